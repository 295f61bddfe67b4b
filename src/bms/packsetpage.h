// Page "整组设置": the pack's rated capacity and voltage (with the rated energy computed from the
// two displays), its charge and discharge limits, and the SOC calibration.
#pragma once

#include "parameterrowspage.h"

namespace bms {

class ValueLabel;

class PackSetPage : public ParameterRowsPage {
    Q_OBJECT
public:
    explicit PackSetPage(BmsDebugWindow& window);
    // The rated energy from the capacity and voltage displays as they are shown; unchanged while
    // either holds no number ("*", "Wait", "Done").
    void updateRatedEnergy();

private:
    ValueLabel* m_energy;
};

} // namespace bms
