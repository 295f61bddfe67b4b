// Saving the BMS's parameters as a set: every settable row of the parameter pages (cell
// voltage to signal, GB/T included) is read one after the other, paced so the bus is not
// flooded, and what its display showed goes into a JSON file with the installation's identity
// and the UTC time. Layout (tools read it):
//   {"generated": "...Z", "device": "...", "firmware": "...",
//    "rows": [{"object": "<the row's edit or combo box>", "caption": "...", "value": "..."}]}
// A row that gives no answer within its time has the value "no answer".
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace bms {

class BmsDebugWindow;
class ParameterTable;

class ParameterSetReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kPaceMs = 60;          // between one answer and the next request
    static constexpr int kAnswerTimeoutMs = 1500;

    struct Entry {
        QPointer<ParameterTable> table;
        int row = 0;
        QString object;
        QString caption;
    };
    // The settable rows of the window's parameter pages, in page order.
    static std::vector<Entry> collect(BmsDebugWindow& window);

    ParameterSetReader(BmsDebugWindow& window, QObject* parent = nullptr);
    void start();
    void cancel();
    bool running() const { return m_running; }
    int total() const { return int(m_entries.size()); }
    int done() const { return int(m_rows.size()); }
    int unanswered() const { return m_unanswered; }
    QJsonObject result() const;

    static constexpr const char* kNoAnswer = "no answer";

Q_SIGNALS:
    void progressed(int done, int total);
    void finished(bool cancelled);

private:
    void next();
    void poll();
    QPointer<BmsDebugWindow> m_window;
    std::vector<Entry> m_entries;
    std::vector<QJsonObject> m_rows;
    QTimer m_timer;
    int m_waitedMs = 0;
    int m_unanswered = 0;
    bool m_running = false;
    bool m_waiting = false;
};

} // namespace bms
