/*
 * Builds the page from four groups of rows and adds a computed energy display to the first. Each
 * answer to a capacity row calls updateRatedEnergy(), which works from the texts of the two
 * displays, so the energy follows what is shown.
 */
#include "packsetpage.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "namedwidgets.h"
#include "parametertables.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QLabel>

namespace bms {

PackSetPage::PackSetPage(BmsDebugWindow& window)
    : ParameterRowsPage(window, "整组设置页",
                        {{"容量参数分组框", "容量", capacityRows(), bmsrow::PackParameters},
                         {"充电能力参数分组框", "充电接受能力", chargeAbilityRows(), bmsrow::PackParameters},
                         {"放电能力参数分组框", "放电输出能力", dischargeAbilityRows(), bmsrow::PackParameters},
                         {"SOC分组框", "SOC", socRows(), bmsrow::SocCalibration}})
{
    // The rated energy stands below the rated voltage: no caption, input or buttons.
    QGridLayout* g = grid(0);
    const int row = table(0).size();
    m_energy = fixedDisplay(QStringLiteral("额定电量值标签"), g->parentWidget());
    g->addWidget(new QLabel(QStringLiteral("kWh"), g->parentWidget()), row, 2);
    g->addWidget(m_energy, row, 3);
    table(0).setAnswered([this](int) { updateRatedEnergy(); });
}

void PackSetPage::updateRatedEnergy()
{
    // Rows 0 and 1 of the first group must stay capacity and voltage, in whatever order
    // capacityRows() lists the others.
    const QString capacity = table(0).row(0).display->text();
    const QString voltage = table(0).row(1).display->text();
    if (!isDecimalNumber(capacity) || !isDecimalNumber(voltage))
        return;
    // The division turns Wh into kWh: 280 and 400 give 280 * 400 / 1000 = 112.
    m_energy->setValue(formatMeasured(textToNumber(capacity) * textToNumber(voltage) / 1000.0, 3));
}

} // namespace bms
