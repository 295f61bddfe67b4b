// --apply-parameters FILE: every row of a parameter set written through its own Save and read
// back. The rows to be written are read first into a "before write" snapshot of the history
// (WriteBackup); when a row gives no value nothing is written and the run exits 1. A set of another device or firmware than the connected BMS is refused (exit 2) unless
// --any-device is given. Rows the BMS window does not have are said before the writing starts
// and cost no time. The summary counts the rows written, verified, mismatched, refused, unknown
// and unanswered; every row that was not verified follows with its reason, the unknown ones up to
// kUnknownNamed, then their count.
#pragma once

#include "parametersetjob.h"

namespace bms {

class ApplyParametersJob : public ParameterSetJob {
    Q_OBJECT
public:
    static constexpr int kUnknownNamed = 10;

    ApplyParametersJob(MainWindow& window, AppContext& context, QString path, bool anyDevice);

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    void write(BmsDebugWindow& bms);
    void report(const ParameterSetWriter& writer);
};

} // namespace bms
