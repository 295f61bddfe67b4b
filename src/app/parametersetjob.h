// What --apply-parameters and --compare-parameters share: the set FILE read before the link
// starts, and, once logged in, the set's identity against the connected BMS's. A set read from
// another device or firmware is refused (exit 2) unless --any-device is given; a set that names
// neither (a preset, a hand-written set) goes with any BMS.
#pragma once

#include "bmsjob.h"
#include "parameterset.h"

#include <functional>
#include <optional>

namespace bms {

class ParameterSetJob : public BmsJob {
    Q_OBJECT
public:
    QString prepare() override;   // reads the set

protected:
    // What the job does with another BMS's set when --any-device is given: `does` ("writes")
    // in the refusal, `doing` ("writing") in the progress line.
    ParameterSetJob(QString option, MainWindow& window, AppContext& context, QString path, bool anyDevice,
                    const char* does, const char* doing);
    // Asks the BMS for its firmware when the set names one, then compares the identities: calls
    // `then` when the job may go on; ends the job with 2 when it may not.
    void checkIdentity(BmsDebugWindow& bms, std::function<void(BmsDebugWindow&)> then);

    QString m_path;
    std::optional<ParameterSet> m_set;

private:
    void decide(BmsDebugWindow& bms, const std::function<void(BmsDebugWindow&)>& then);

    bool m_anyDevice;
    const char* m_does;
    const char* m_doing;
};

} // namespace bms
