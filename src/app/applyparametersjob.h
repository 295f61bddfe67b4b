// --apply-parameters FILE: every row of a parameter set written through its own Save and read
// back; the summary counts the outcomes and every row that was not verified follows.
#pragma once

#include "bmsjob.h"
#include "parameterset.h"

#include <optional>

namespace bms {

class ApplyParametersJob : public BmsJob {
    Q_OBJECT
public:
    ApplyParametersJob(MainWindow& window, AppContext& context, QString path);
    QString prepare() override;   // reads the set

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    void report(const ParameterSetWriter& writer);

    QString m_path;
    std::optional<std::vector<ParameterSetWriter::Item>> m_items;
};

} // namespace bms
