/*
 * Edits the module's settings through one ParameterTable that serves two modes. The radio buttons
 * call setMemoryMode(), which switches the identifier the table sends with and resets its
 * displays, since values read in one mode say nothing about the other. Answers come in through
 * decode() and go to the same table whichever mode is set.
 */
#include "coolingheatingwindow.h"

#include "bmsdebugwindow.h"
#include "namedwidgets.h"
#include "parametertables.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bms {

namespace {

// The first column holds the object names given to the widgets in the constructor; a name changed
// in one place must be changed in the other.
constexpr Caption kCaptions[] = {
    {"", "制冷和加热控制模块设定", "Cooling and Heating control module Settings"},
    {"设定参数记忆选择框", "设定参数（记忆）", "Setting (memory)"},
    {"临时调节参数选择框", "临时调节参数（重启失效）", "Temporary adjust (restart failure)"},
    {"切换至运行信息界面按钮", "切换至运行信息界面", "Switch to the run-info interface"},
};

constexpr int kStoredOnlyRow = 7;   // item 07, "临时调节最大超量"

} // namespace

CoolingHeatingWindow::CoolingHeatingWindow(AppContext& context, BmsDebugWindow* bms)
    : ModuleWindow(context, WindowKind::Cooling, kRoute), m_bms(bms)
{
    setObjectName(QStringLiteral("coolingHeatingWindow"));
    resize(741, 315);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_memory = new QRadioButton(QStringLiteral("设定参数（记忆）"), this);
    m_memory->setObjectName(QStringLiteral("设定参数记忆选择框"));
    m_temporary = new QRadioButton(QStringLiteral("临时调节参数（重启失效）"), this);
    m_temporary->setObjectName(QStringLiteral("临时调节参数选择框"));
    auto* runInfo = new QPushButton(QStringLiteral("切换至运行信息界面"), this);
    runInfo->setObjectName(QStringLiteral("切换至运行信息界面按钮"));
    setActionClass(runInfo, ActionClass::Read);
    top->addWidget(m_memory);
    top->addWidget(m_temporary);
    top->addStretch(1);
    top->addWidget(runInfo);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    m_table = new ParameterTable(context, coolingHeatingRows(), this);
    m_table->build(this, grid);
    grid->setColumnStretch(7, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(m_memory, &QRadioButton::clicked, this, [this] { setMemoryMode(true); });
    connect(m_temporary, &QRadioButton::clicked, this, [this] { setMemoryMode(false); });
    connect(runInfo, &QPushButton::clicked, this, &CoolingHeatingWindow::showRunInfo);
    // Needs the built table, because it reaches into a row's buttons.
    setMemoryMode(true);
    fitButtonsToText(this);   // the form's 741 pixels hold the rows with buttons as wide as their texts
}

bool CoolingHeatingWindow::memoryMode() const { return m_memory->isChecked(); }

void CoolingHeatingWindow::setMemoryMode(bool memory)
{
    // setChecked() does not emit clicked, so this cannot call itself again. For temporary mode Qt
    // refuses the first call, as one button of an exclusive group has to stay checked; the second
    // call then checks the other button and thereby unchecks this one.
    m_memory->setChecked(memory);
    m_temporary->setChecked(!memory);
    m_table->setOpItemId(memory ? kMemoryId : kTemporaryId);
    m_table->resetDisplays();
    // Item 07 is a stored setting only.
    const ParameterTable::Row& storedOnly = m_table->row(kStoredOnlyRow);
    storedOnly.read->setEnabled(memory);
    storedOnly.save->setEnabled(memory);
}

void CoolingHeatingWindow::decode(const CanMessage& msg)
{
    // Both answer identifiers are treated alike: the answer does not tell the mode.
    if (msg.canId == u"09A1FE11" || msg.canId == u"09A1FE13")
        m_table->handle(msg);
}

void CoolingHeatingWindow::showRunInfo()
{
    // The QPointer becomes null when the BMS window is destroyed, and the button then does
    // nothing.
    if (m_bms)
        m_bms->tabs()->setCurrentIndex(BmsDebugWindow::kMonitorPage);
}

std::span<const Caption> CoolingHeatingWindow::captionTable() const { return kCaptions; }

void CoolingHeatingWindow::languageApplied(UiLanguage language)
{
    m_table->applyLanguage(language);
    // Captions differ in length between the languages, so the button widths have to be fitted
    // again after the texts change.
    fitButtonsToText(this);
}

} // namespace bms
