// --export-candump IN OUT: the CAN frames of a recording (or a candump or ASC log) as a candump
// log; needs no display.
#pragma once

#include "batchjob.h"
#include "canlogformats.h"

namespace bms {

struct CandumpResult;

class CandumpJob : public BatchJob {
    Q_OBJECT
public:
    // An ASC log's times are read in `zone`.
    CandumpJob(QString recording, QString log, const LogTimeZone& zone = {});
    QString prepare() override;
    void start() override;

protected:
    // The same frames in another format, under its own option (--export-asc).
    using Exporter = CandumpResult (*)(const QString& recording, const QString& log, const LogTimeZone& zone);
    CandumpJob(QString option, Exporter exporter, QString recording, QString log, const LogTimeZone& zone);

private:
    Exporter m_export;
    QString m_recording;
    QString m_log;
    LogTimeZone m_zone;
};

} // namespace bms
