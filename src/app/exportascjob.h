// --export-asc IN OUT: the CAN frames of a recording (or a candump or ASC log) as an ASC text
// log, its header in the wall clock of the zone given (the machine's by default); needs no display.
#pragma once

#include "candumpjob.h"

namespace bms {

class ExportAscJob : public CandumpJob {
    Q_OBJECT
public:
    ExportAscJob(QString recording, QString log, const LogTimeZone& zone = {});
};

} // namespace bms
