// --save-parameters FILE: every settable BMS row read into a parameter set once logged in.
#pragma once

#include "bmsjob.h"

namespace bms {

class SaveParametersJob : public BmsJob {
    Q_OBJECT
public:
    SaveParametersJob(MainWindow& window, AppContext& context, QString path);

protected:
    void begin(BmsDebugWindow& bms) override;

private:
    QString m_path;
};

} // namespace bms
