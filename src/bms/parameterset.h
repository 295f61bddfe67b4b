// Saving the BMS's parameters as a set: every settable row of the parameter pages (cell
// voltage to signal, GB/T included) is read one after the other, paced so the bus is not
// flooded, and what its display showed goes into a JSON file with the installation's identity
// and the UTC time. Layout (tools read it):
//   {"generated": "...Z", "device": "...", "firmware": "...",
//    "rows": [{"object": "<the row's edit or combo box>", "caption": "...", "value": "..."}]}
// A row that gives no answer within its time has the value "no answer". A row answered with no
// value (Error, or a write's Done) has no row; it is listed in "unread" with its state:
//   "unread": [{"object": "...", "caption": "...", "state": "error"}]
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <optional>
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
        // Whether the row, showing `shown`, holds the set's `wanted`: the row's own rule
        // (RowCodec::holds), the value model's (ValueModel::sameValue) once the row is gone.
        bool holds(const QString& wanted, const QString& shown) const;
    };
    // The settable rows of the window's parameter pages, in page order.
    static std::vector<Entry> collect(BmsDebugWindow& window);

    ParameterSetReader(BmsDebugWindow& window, QObject* parent = nullptr);
    // Reads only these rows (of the window's) from the next start on: a part of the set, which
    // is not told as a read of the set (AppContext::parameterSetRead).
    void restrictTo(const QSet<QString>& objects)
    {
        m_only = objects;
        m_restricted = true;
    }
    void start();
    void cancel();
    bool running() const { return m_running; }
    int total() const { return int(m_entries.size()); }
    int done() const { return int(m_rows.size() + m_unread.size()); }
    int unanswered() const { return m_unanswered; }
    // Rows answered with no value: not in the set (result()'s "unread").
    int unread() const { return int(m_unread.size()); }
    // "热敏电阻类型, 单体数量" of the unread rows, for the notice
    QString unreadCaptions() const;
    QJsonObject result() const;
    // Whether the row `object` of the last start, showing `shown`, holds `wanted` (Entry::holds;
    // the value model's rule for a row it did not read).
    bool holds(const QString& object, const QString& wanted, const QString& shown) const;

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
    std::vector<QJsonObject> m_unread;
    QTimer m_timer;
    int m_waitedMs = 0;
    int m_unanswered = 0;
    bool m_running = false;
    bool m_waiting = false;
    QSet<QString> m_only;
    bool m_restricted = false;
};

// Writing a parameter set back: each chosen row gets the set's value through its own Save (the
// same checks as typing it), then is read again and marked verified when the display shows the
// set's value by the row's own rule (Entry::holds: "150" is verified by "150.000", a combo's item
// by its label or number), mismatched otherwise. A row that does not take the value is refused with the
// reason: a value that is no text, one the row does not take, a Save the device answered with
// anything but "Done" (its display's text), a link that is or went down. A Save or read without
// an answer in time is unanswered; a row the window does not have is unknown.
class ParameterSetWriter : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Pending, Verified, Mismatched, Refused, Unanswered, Missing };
    struct Item {
        QString object;
        QString value;      // what the set says
        Outcome outcome = Outcome::Pending;
        QString readBack{};   // what the display showed after the write
        QString reason{};     // why it was refused
        bool written = false;   // the device acknowledged the Save
    };

    // The rows of a set file (only "object" and "value" are needed); nothing when it is none. A
    // row whose object or value is no text is kept, refused with the reason; rows the set
    // recorded without an answer are left out.
    static std::optional<std::vector<Item>> parse(const QJsonObject& set);
    static QString outcomeText(Outcome o);

    ParameterSetWriter(BmsDebugWindow& window, std::vector<Item> items, QObject* parent = nullptr);
    void start();
    void cancel();
    bool running() const { return m_running; }
    const std::vector<Item>& items() const { return m_items; }
    int count(Outcome o) const;
    int written() const;
    // "54 rows: 54 written, 54 verified, 0 mismatched, 0 refused, 0 unknown, 0 unanswered"
    QString summary() const;

Q_SIGNALS:
    void progressed(int done, int total);
    void finished(bool cancelled);

private:
    enum class Step { Save, Read };
    void begin();
    void poll();
    void settle(Outcome o, const QString& reason = QString(), bool asked = true);
    const ParameterSetReader::Entry* entryOf(const QString& object) const;
    QPointer<BmsDebugWindow> m_window;
    std::vector<Item> m_items;
    std::vector<ParameterSetReader::Entry> m_entries;
    size_t m_index = 0;
    Step m_step = Step::Save;
    int m_waitedMs = 0;
    bool m_running = false;
    QTimer m_timer;
};

// A parameter set as its file holds it: whose it is, and its rows.
struct ParameterSet {
    // A set of every row is under 10 kB; anything much larger is no set and is not parsed.
    static constexpr qint64 kMaxFileBytes = 4 << 20;

    QString device;     // the installation it was read from; empty in a preset or a hand-written set
    QString firmware;
    QString chemistry;  // a preset's
    QString source;
    std::vector<ParameterSetWriter::Item> items;

    static std::optional<ParameterSet> fromJson(const QJsonObject& set);
    // Nothing when the file cannot be read, is too large or is no set, with why in `error`
    // ("cannot read x.json: No such file or directory").
    static std::optional<ParameterSet> read(const QString& path, QString* error);
    // The set's identity against the connected BMS's, when they differ ("the set is of device
    // 999999999, firmware 19990101; connected: device 100000000, firmware 20240612"); empty when
    // they agree or the set names neither. A firmware not read yet ("*") differs.
    QString differenceFrom(const QString& device, const QString& firmware) const;
};

// Saves a set read by ParameterSetReader (a regular file or a new name only); the error, or empty.
QString writeParameterSetFile(const QJsonObject& set, const QString& path);

} // namespace bms
