// --export-asc IN OUT: the CAN frames of a recording as an ASC text log; needs no display.
#pragma once

#include "candumpjob.h"

namespace bms {

class ExportAscJob : public CandumpJob {
    Q_OBJECT
public:
    ExportAscJob(QString recording, QString log);
};

} // namespace bms
