// --compare-parameters FILE: every settable BMS row read once logged in, as --save-parameters
// reads them, and the rows of the set FILE whose value the device does not hold printed as
// "object<TAB>caption<TAB>set<TAB>device". Exit 0 when none differ, 1 when any do (a row the
// device did not answer differs), 2 when FILE is no set.
#pragma once

#include "bmsjob.h"
#include "parameterset.h"

#include <optional>

namespace bms {

class CompareParametersJob : public BmsJob {
    Q_OBJECT
public:
    CompareParametersJob(MainWindow& window, AppContext& context, QString path);
    QString prepare() override;

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    QString m_path;
    std::optional<ParameterSet> m_set;
};

} // namespace bms
