// --export-candump IN OUT: the CAN frames of a recording as a candump log; needs no display.
#pragma once

#include "batchjob.h"

namespace bms {

class CandumpJob : public BatchJob {
    Q_OBJECT
public:
    CandumpJob(QString recording, QString log);
    QString prepare() override;
    void start() override;

private:
    QString m_recording;
    QString m_log;
};

} // namespace bms
