// --export-candump IN OUT: the CAN frames of a recording as a candump log; needs no display.
#pragma once

#include "batchjob.h"

namespace bms {

struct CandumpResult;

class CandumpJob : public BatchJob {
    Q_OBJECT
public:
    CandumpJob(QString recording, QString log);
    QString prepare() override;
    void start() override;

protected:
    // The same frames in another format, under its own option (--export-asc).
    using Exporter = CandumpResult (*)(const QString& recording, const QString& log);
    CandumpJob(QString option, Exporter exporter, QString recording, QString log);

private:
    Exporter m_export;
    QString m_recording;
    QString m_log;
};

} // namespace bms
