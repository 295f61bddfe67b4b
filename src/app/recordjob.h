// --record FILE: the link recorded from the start of the run to its end. It runs alongside the
// other jobs (alone, beside a person using the windows). A file that stops taking lines ends the
// recording with the notice and a console line, the link goes on, and the run exits with 1.
#pragma once

#include "batchjob.h"

namespace bms {

class RunningSession;

class RecordJob : public BatchJob {
    Q_OBJECT
public:
    RecordJob(RunningSession& session, QString path);
    QString prepare() override;
    void start() override;
    bool endsRun() const override { return false; }
    void wrapUp() override;   // stops the recording, which writes what is gathered

private:
    RunningSession& m_session;
    QString m_path;
};

} // namespace bms
