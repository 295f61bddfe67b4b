// --apply-parameters FILE: every row of a parameter set written through its own Save and read
// back. The summary counts the rows written, verified, mismatched, refused, unknown and
// unanswered; every row that was not verified follows with its reason.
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
