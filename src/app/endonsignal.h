// SIGTERM, SIGINT and SIGHUP end a run the way closing the main window does: the event loop
// ends with 128 + the signal's number, and what follows it runs as after a close (the jobs say
// their last words, the recording is written, the session gets its end and the history is
// committed). The handler only writes the signal's number into a pipe; the event loop reads it.
// A second signal of the same kind while the run ends is not caught: it ends the process at once.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace bms {

class EndOnSignal : public QObject {
    Q_OBJECT
public:
    // `end` runs on this thread's event loop with the signal's number; by default it ends the
    // application's event loop with 128 + that number.
    explicit EndOnSignal(std::function<void(int signal)> end = {}, QObject* parent = nullptr);
    ~EndOnSignal() override;

private:
    void readSignal();

    std::function<void(int)> m_end;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace bms
