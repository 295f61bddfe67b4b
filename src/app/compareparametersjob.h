// --compare-parameters FILE: every settable BMS row read once logged in, as --save-parameters
// reads them, and the rows of the set FILE whose value the device does not hold printed as
// "object<TAB>caption<TAB>set<TAB>device". A set of another device or firmware than the connected
// BMS is refused as --apply-parameters refuses it, unless --any-device is given. Exit 0 when none
// differ, 1 when any do (a row the device did not answer differs), 2 when FILE is no set or
// another BMS's, kUnreachable when the site could not be reached (no login, or the link went down
// before every row was read).
#pragma once

#include "parametersetjob.h"

namespace bms {

class CompareParametersJob : public ParameterSetJob {
    Q_OBJECT
public:
    static constexpr int kUnreachable = 3;

    CompareParametersJob(MainWindow& window, AppContext& context, QString path, bool anyDevice = false);
    QString prepare() override;

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    void compare(BmsDebugWindow& bms);
};

} // namespace bms
