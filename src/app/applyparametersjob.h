// --apply-parameters FILE: every row of a parameter set written through its own Save and read
// back. A set of another device or firmware than the connected BMS is refused (exit 2) unless
// --any-device is given. The summary counts the rows written, verified, mismatched, refused,
// unknown and unanswered; every row that was not verified follows with its reason.
#pragma once

#include "bmsjob.h"
#include "parameterset.h"

#include <optional>

namespace bms {

class ApplyParametersJob : public BmsJob {
    Q_OBJECT
public:
    ApplyParametersJob(MainWindow& window, AppContext& context, QString path, bool anyDevice);
    QString prepare() override;   // reads the set

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    void write(BmsDebugWindow& bms);
    void report(const ParameterSetWriter& writer);

    QString m_path;
    bool m_anyDevice;
    std::optional<ParameterSet> m_set;
};

} // namespace bms
