// --save-parameters FILE: every settable BMS row read into a parameter set once logged in. A set
// that cannot be saved is not lost: it goes to stdout as JSON after the error line.
#pragma once

#include "bmsjob.h"

namespace bms {

class SaveParametersJob : public BmsJob {
    Q_OBJECT
public:
    SaveParametersJob(MainWindow& window, AppContext& context, QString path);
    QString prepare() override;

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    QString m_path;
};

} // namespace bms
