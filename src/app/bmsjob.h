// A job on the BMS window once the link has logged in (--save-parameters, --apply-parameters):
// it waits for the login, at most kLoginMs, and when the link gives up first it says why ("not
// logged in: connection refused by 127.0.0.1:9"); then it opens the window and begins.
#pragma once

#include "batchjob.h"

#include <QElapsedTimer>
#include <functional>

class QTimer;

namespace bms {

class AppContext;
class BmsDebugWindow;
class Link;
class MainWindow;

class BmsJob : public BatchJob {
    Q_OBJECT
public:
    static constexpr int kLoginMs = 20000;

    BmsJob(QString option, MainWindow& window, AppContext& context);
    void start() final;

protected:
    // Logged in, the BMS window open.
    virtual void begin(BmsDebugWindow& bms) = 0;
    Link& link();
    // "12 of 54 rows" on stderr, at most every two seconds.
    void progressRows(int done, int total);
    // The exit code of a run that never logged in (default kFailed).
    void setUnreachableCode(int code) { m_unreachableCode = code; }
    // Calls `then(true)` once `ready` holds, checked every 20 ms, or `then(false)` after `timeoutMs`.
    void whenReady(std::function<bool()> ready, int timeoutMs, std::function<void(bool)> then);

private:
    void loggedIn();
    void checkGivenUp();
    QString endpoint();

    MainWindow& m_window;
    AppContext& m_context;
    QTimer* m_deadline;
    QString m_transportReason;   // why the transport would not open or went away
    QString m_lastLog;           // the link's last console line
    bool m_begun = false;
    int m_unreachableCode = kFailed;
    QElapsedTimer m_sinceProgress;
};

} // namespace bms
