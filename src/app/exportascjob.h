// --export-asc IN OUT: the CAN frames of a recording as an ASC text log; needs no display.
#pragma once

#include "batchjob.h"

namespace bms {

class ExportAscJob : public BatchJob {
    Q_OBJECT
public:
    ExportAscJob(QString recording, QString log);
    QString prepare() override;
    void start() override;

private:
    QString m_recording;
    QString m_log;
};

} // namespace bms
