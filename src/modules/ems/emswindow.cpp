/*
 * Puts together the EMS window, a set of tabs over three control-target displays, and carries the
 * traffic between its widgets and the EMS. Button handlers put a display into its waiting state
 * and send two words of eight hex digits; the answers come back separately through decode, which
 * sorts them by identifier to the unit table, the parameter tables, the clock, the period page or
 * a display. Repeating timers drive ages, lamps and blinking, and one more repeats the run-hold
 * command. The tables are also reached by position in m_tables, so the order in which the pages
 * are built matters.
 */
#include "emswindow.h"

#include "acmeterreport.h"
#include "checkedinput.h"
#include "clockgroup.h"
#include "codec.h"
#include "controltarget.h"
#include "emsperiodpage.h"
#include "emsunittable.h"
#include "modulelamps.h"
#include "namedwidgets.h"
#include "parameterrow.h"
#include "registercommand.h"
#include "systemsettings.h"
#include "trendpage.h"
#include "valuelabel.h"
#include "windowcatalog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

namespace bms {

namespace {

// The same identifier stands as a number in kEms and in the ClockGroup set-up; all three have to
// agree, or part of the window would talk to another address.
const QString kRequest = QStringLiteral("09A21000");

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// Powers: a decimal of at least 0.0001 W.
constexpr InputRule kPower = InputRule::decimalRange(0.0001, 3.4e38);

// Requests on 09A21000, answers on 09A21010; group 0 needs the digit "0", the others are masked.
constexpr EchoIds kEms{0x09A21000, 0x09A21010, false};

// "调节值" (register group 0).
constexpr RowSpec kAdjustments[] = {
    echoRow({.key = "调节最大充电功率", .english = "Adjust max charge power", .unit = "W", .rule = kPower}, kEms, 0x00000000, 0xB0000000, 0, 0x00, V::Float, S::Float),
    echoRow({.key = "调节最大放电功率", .english = "Adjust max discharge power", .unit = "W", .rule = kPower}, kEms, 0x00000004, 0xB0000004, 0, 0x04, V::Float, S::Float),
    echoRow({.key = "并网或离网", .english = "On or off grid", .input = I::Combo, .items = "OFF Grid|ON Grid", .labels = "OFF_Grid|ON_Grid",
         .otherLabel = "Not Set", .labelsChinese = "离网|并网"}, kEms, 0x00000008, 0x80000008, 0, 0x08, V::Byte, S::Named),
    echoRow({.key = "并网工作模式", .english = "On-grid working mode", .input = I::Combo,
         .items = "0_WattMeter_Adj_DisChg|1_WattMeter_Adj_Chg|2_Fixed_Power_DisChg|3_Fixed_Power_Chg",
         .labels = "0_WattMeter_Adj_DisChg|1_WattMeter_Adj_Chg|2_Set_Power_DisChg|3_Set_Power_Chg", .otherLabel = "Not Set"}, kEms, 0x00000009, 0x80000009, 0, 0x09, V::Byte, S::Named),
    echoRow({.key = "停机倒计时", .english = "Stop countdown", .unit = "S", .input = I::None}, kEms, 0x3000000A, 0xB000000A, 0, 0x0A, V::Word32, S::Unsigned),
};
// Index of the stop countdown in kAdjustments. Run Shot, Run Hold and Stop reach its display
// through this number, and setRunHoldControls uses rows 2 and 3 of the same table, so inserting or
// moving a row means changing these too.
constexpr int kCountdownRow = 4;

// "设定值" (register group 2).
constexpr RowSpec kSetValues[] = {
    echoRow({.key = "限制最大充电功率", .english = "Max charge power limit", .unit = "W", .rule = kPower}, kEms, 0x02000000, 0xB2000000, 2, 0x00, V::Float, S::Float),
    echoRow({.key = "限制最大放电功率", .english = "Max discharge power limit", .unit = "W", .rule = kPower}, kEms, 0x02000004, 0xB2000004, 2, 0x04, V::Float, S::Float),
    echoRow({.key = "运行控制方式", .english = "Run control mode", .input = I::Combo, .items = "Manual_Ctrl|Timer_Ctrl|External_Ctrl", .labels = "Manual_Ctrl|Timer_Ctrl|External_Ctrl",
         .otherLabel = "Not_Set"}, kEms, 0x0200002F, 0x8200002F, 2, 0x2F, V::Byte, S::Named),
    echoRow({.key = "保留1", .chinese = "*", .english = "Reserved 1", .input = I::Combo, .items = "Single|Multi", .labels = "00|01", .otherLabel = "00"}, kEms, 0x0200001F, 0x8200001F, 2, 0x1F, V::Byte, S::Named),
};

// "并网设置": two groups whose rows share a caption, so their names carry the group's.
constexpr RowSpec kCapacityControl[] = {
    echoRow({.key = "根据用户容量自动限制充电功率_功率自动控制参考", .chinese = "功率自动控制参考", .english = "Power control reference (charge limit by capacity)", .input = I::Combo,
         .items = "0_Max_Phase_Power_x3|1_Total_Power",
         .labels = "0_Max_Phase_Power_x3|1_Total_Power", .otherLabel = "Not Set"}, kEms, 0x02000015, 0x82000015, 2, 0x15, V::Byte, S::Named),
    echoRow({.key = "用户安装电力容量", .english = "User installed power capacity", .unit = "W", .rule = kPower}, kEms, 0x02000016, 0xB2000016, 2, 0x16, V::Float, S::Float),
};
constexpr RowSpec kBackflowControl[] = {
    echoRow({.key = "并网放电防倒流功率自动控制_功率自动控制参考", .chinese = "功率自动控制参考", .english = "Power control reference (anti-backflow)", .input = I::Combo,
         .items = "0_Min_Phase_Power_x3|1_Total_Power",
         .labels = "0_Min_Phase_Power_x3|1_Total_Power", .otherLabel = "Not Set"}, kEms, 0x02000014, 0x82000014, 2, 0x14, V::Byte, S::Named),
    echoRow({.key = "保留最小电网负载", .english = "Minimum grid load kept", .unit = "W", .rule = kPower}, kEms, 0x02000008, 0xB2000008, 2, 0x08, V::Float, S::Float),
};

// "光伏控制": the count goes into one byte.
constexpr RowSpec kPvControl[] = {
    echoRow({.key = "安装AC_MPPT数量", .english = "AC MPPT installed", .rule = InputRule::signedRange(1, 255)}, kEms, 0x02000020, 0x82000020, 2, 0x20, V::Byte, S::Unsigned),
};

// "other": protection, identity; the EMS number's edit and Save live in the factory group.
constexpr RowSpec kOther[] = {
    echoRow({.key = "是否启用参数保护", .input = I::Combo, .items = "NO|YES", .saveCaption = "保存", .readCaption = "读取"}, kEms, 0x06000000, 0x86000000, 6, 0x00, V::Byte, S::NoYes),
    echoRow({.key = "EMS编号", .english = "EMS number", .rule = InputRule::signedRange(100000000, 999999999), .inputName = "标定EMS编号设定编辑框",
         .saveName = "保存标定EMS编号按钮"}, kEms, 0x37000000, 0xB7000000, 7, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kEms, 0x37000004, 0, 7, 0x04, V::Word32, S::Unsigned),
};
// Index of the EMS number in kOther; buildOther uses it to find the edit and Save button that it
// moves into the factory group.
constexpr int kEmsNumberRow = 1;

// Values whose captions the window shows in Chinese only, named in English.
constexpr ValueName kValueNames[] = {
    {"内部时间获取标签", "Internal time age"},
    {"复位时钟故障标志值标签", "Reset clock fault flag"},
};

// The keys are the object names the labels get when they are built. Those of the unit table are
// put together in EmsUnitTable from its row titles, so a title changed there needs its key changed
// here.
constexpr Caption kCaptions[] = {
    {"", "EMS设置窗口", "EMS设置窗口"},
    {"充电容量标记标签", "充电容量", "Chg_Cap"},
    {"放电容量标记标签", "放电容量", "DisChg_Cap"},
    {"实时功率标记标签", "实时功率", "Power"},
    {"实时电压标记标签", "实时电压", "Voltage"},
    {"实时电流标记标签", "实时电流", "Current"},
    {"最高单体电压标记标签", "最高单体电压", "Max_Cell_V"},
    {"最低单体电压标记标签", "最低单体电压", "Min_Cell_V"},
    {"最高单体温度标记标签", "最高单体温度", "Max_Cell_T"},
    {"最低单体温度标记标签", "最低单体温度", "Min_Cell_T"},
    {"充电接受能力标记标签", "充电接受能力", "Chg_Accept"},
    {"放电接受能力标记标签", "放电接受能力", "DisChg_Accept"},
    {"故障和预警标记标签", "故障和预警", "Warn_Fauit"},
    {"主接触器标记标签", "主接触器", "Main_Relay"},
    {"最近更新标记标签", "最近更新", "Latest_ACK"},
    {"globalCell_1", "全局", "All"},
    {"0号电表标记标签", "0号电表", "P_Meter0"},
    {"1号电表标记标签", "1号电表", "P_Meter1"},
    {"2号电表标记标签", "2号电表", "P_Meter2"},
    {"全局PCS控制目标标记标签", "全局PCS控制目标", "All_PCS_Control_Target"},
    {"本机PCS控制目标标记标签", "本机PCS控制目标", "Local_PCS_Control_Target"},
    {"AC_MPPT控制目标标记标签", "AC_MPPT控制目标", "AC_MPPT_Control_Target"},
    {"内部时间标记标签", "内部时间", "EMS_Time"},
};

} // namespace

// The pages come first because later steps use what they create: the summary listener needs
// m_units from buildRunInfo, and nameValues concerns labels made by buildRunInfo and
// buildGlobalSettings.
EmsWindow::EmsWindow(AppContext& context) : ModuleWindow(context, WindowKind::Ems, kRoute)
{
    setObjectName(QStringLiteral("emsWindow"));
    resize(1200, 760);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("EMS项目选择夹"));
    tabs->addTab(buildRunInfo(), QStringLiteral("运行信息"));
    // This has to be the first page that calls addTable: the run control code takes m_tables[0] to
    // be the table of kAdjustments.
    tabs->addTab(buildGlobalSettings(), QStringLiteral("全局设置"));
    // Created without a parent; the tab widget takes it over in addTab. The callback lets the page
    // report a refused input through this window's raiseError.
    m_periods = new EmsPeriodPage(link(), kRequest, [this] { raiseError(); });
    tabs->addTab(m_periods, QStringLiteral("时段设置"));
    tabs->addTab(buildOnGrid(), QStringLiteral("并网设置"));
    tabs->addTab(buildPvControl(), QStringLiteral("光伏控制"));
    tabs->addTab(buildOther(), QStringLiteral("other"));
    nameValues(this, kValueNames);
    // the installation's totals over time (powers come in W and are shown in kW)
    static constexpr TrendPage::SeriesSpec kTrends[] = {
        {"SOC", TrendKind::Percent, "SOC"},
        {"Power", TrendKind::Power, "实时功率", 1e-3},
        {"Chg_Cap", TrendKind::Energy, "充电容量"},
        {"DisChg_Cap", TrendKind::Energy, "放电容量"},
        {"Chg_Accept", TrendKind::Power, "充电接受能力", 1e-3},
        {"DisChg_Accept", TrendKind::Power, "放电接受能力", 1e-3}};
    m_trends = new TrendPage(QStringLiteral("趋势页"), kTrends, this);
    tabs->addTab(m_trends, QStringLiteral("趋势"));
    m_tabs = tabs;
    // Index i is used for both the totals and kTrends, so the series must stay in the order the
    // unit table reports: SOC, power, charge and discharge capacity, charge and discharge
    // acceptance. The listener runs while a summary is being decoded, which is why m_trends is set
    // before it is installed.
    m_units->setSummaryListener([this](const std::array<double, 6>& totals) {
        // at the recorded time when replaying, the wall clock otherwise
        for (int i = 0; i < 6; ++i)
            link().replaying() ? m_trends->add(i, totals[size_t(i)], link().messageTimeMs()) : m_trends->add(i, totals[size_t(i)]);
    });
    layout->addWidget(tabs, 1);
    // The three control targets under the tab control.
    auto* targets = new QGridLayout;
    int line = 0;
    // Each pair holds the address of a member pointer, so the loop can store the new display in
    // m_globalTarget, m_localTarget or m_mpptTarget for onTarget to use later.
    for (auto [title, label] : {std::pair{"全局PCS控制目标", &m_globalTarget}, std::pair{"本机PCS控制目标", &m_localTarget},
                                std::pair{"AC_MPPT控制目标", &m_mpptTarget}}) {
        const QString t = QString::fromUtf8(title);
        targets->addWidget(namedLabel(t + QStringLiteral("标记标签"), t, this), line, 0);
        *label = fixedDisplay(t + QStringLiteral("值标签"), this, 700);
        targets->addWidget(*label, line++, 1);
    }
    targets->setColumnStretch(2, 1);
    layout->addLayout(targets);

    // These three timers start with the window and run until stopTimers.
    for (auto [timer, ms, tick] : {std::tuple{&m_dataTimer, kDataTickMs, &EmsWindow::dataTick},
                                   std::tuple{&m_lampTimer, kLampTickMs, &EmsWindow::lampTick},
                                   std::tuple{&m_alarmTimer, kAlarmTickMs, &EmsWindow::alarmTick}}) {
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, this, tick);
        timer->start();
    }
    // Only prepared here; runHold starts it and stop ends it.
    m_runHold.setInterval(kRunHoldMs);
    connect(&m_runHold, &QTimer::timeout, this, &EmsWindow::runHoldTick);
}

QWidget* EmsWindow::buildRunInfo()
{
    auto* page = named(new QWidget, QStringLiteral("运行信息页"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QStringLiteral("不论组建单机系统、或是多机并联系统，以下参数，为全局所有储能单元的总控制参数"), page));
    auto* info = namedGroup(QStringLiteral("信息分组框"), QStringLiteral("信息"), page);
    auto* g = new QGridLayout(info);
    g->addWidget(namedLabel(QStringLiteral("内部时间标记标签"), QStringLiteral("内部时间"), info), 0, 0);
    m_time = fixedDisplay(QStringLiteral("内部时间值标签"), info, 230);
    g->addWidget(m_time, 0, 1);
    m_clockAgeLabel = fixedDisplay(QStringLiteral("内部时间获取标签"), info, 140);
    g->addWidget(m_clockAgeLabel, 0, 2);
    QPushButton* read = namedButton(QStringLiteral("读内部时间按钮"), QStringLiteral("Read"), ActionClass::Read, info);
    g->addWidget(read, 0, 3);
    connect(read, &QPushButton::clicked, this, &EmsWindow::readClock);
    // parameter fault, BMS message time-out, and the parameter warning that is never driven
    static constexpr const char* kColumns[] = {"Set", "BMS"};
    static constexpr ModuleLamps::Place kLamps[] = {
        {"参数故障指示灯", 0, 0}, {"BMS超时指示灯", 0, 1}, {"参数预警指示灯", 1, 0}};
    // The order of kLamps gives the lamp numbers used in onStatus: 0 is the parameter fault and 1
    // the BMS time-out.
    m_lamps = new ModuleLamps(QStringLiteral("EMS_ACT"), kColumns, kLamps, info);
    g->addWidget(m_lamps, 0, 4, 2, 1);
    g->setColumnStretch(5, 1);
    l->addWidget(info);
    m_units = new EmsUnitTable(page);
    l->addWidget(m_units);
    auto* meters = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        const QString t = QStringLiteral("%1号电表").arg(i);
        meters->addWidget(namedLabel(t + QStringLiteral("标记标签"), t, page));
        m_meters[size_t(i)] = fixedDisplay(t + QStringLiteral("值标签"), page, 120);
        meters->addWidget(m_meters[size_t(i)]);
    }
    meters->addStretch(1);
    // The notice was created without a parent; it gets the page as its parent once this row joins
    // the page's layout on the next line.
    meters->addWidget(m_units->notice());
    l->addLayout(meters);
    l->addStretch(1);
    return page;
}

QWidget* EmsWindow::buildGlobalSettings()
{
    auto* page = named(new QWidget, QStringLiteral("全局设置页"));
    // the tallest page: it scrolls where the screen is lower than it
    auto* l = new QVBoxLayout(scrolledContent(page));

    auto* adjust = namedGroup(QStringLiteral("调节值分组框"), QStringLiteral("调节值"), page);
    ParameterTable* adjustments = addTable(kAdjustments, adjust);
    // addTable has just given the group a QGridLayout, so the static cast holds; with another kind
    // of layout it would be undefined behaviour.
    auto* ag = static_cast<QGridLayout*>(adjust->layout());
    // The stop countdown: its seconds and the three run buttons on the row below its display.
    const int line = adjustments->size();
    ag->addWidget(new QLabel(QStringLiteral("输入时间："), adjust), line, 1, Qt::AlignRight);
    m_countdown = namedEdit(QStringLiteral("停机倒计时设定编辑框"), QString(), adjust);
    ag->addWidget(m_countdown, line, 4);
    // the run state of the EMS
    m_runShot = namedButton(QStringLiteral("RunShot按钮"), QStringLiteral("Run Shot"), ActionClass::Power, adjust);
    m_runHoldButton = namedButton(QStringLiteral("RunHold按钮"), QStringLiteral("Run Hold"), ActionClass::Power, adjust);
    QPushButton* stopButton = namedButton(QStringLiteral("Stop按钮"), QStringLiteral("Stop"), ActionClass::Power, adjust);
    for (QPushButton* b : {m_runShot, m_runHoldButton, stopButton})
        setSentBy(m_countdown, b->objectName());
    ag->addWidget(m_runShot, line, 5);
    ag->addWidget(m_runHoldButton, line, 6);
    ag->addWidget(stopButton, line, 7);
    connect(m_runShot, &QPushButton::clicked, this, &EmsWindow::runShot);
    connect(m_runHoldButton, &QPushButton::clicked, this, &EmsWindow::runHold);
    connect(stopButton, &QPushButton::clicked, this, &EmsWindow::stop);
    l->addWidget(adjust);

    // The clock group knows nothing of this window: it sends and reports refused input through the
    // two callbacks, and onClockRegister offers it the register replies. Its registers are in
    // group 3, apart from the period registers in group 2.
    m_clock = new ClockGroup({.request = 0x09A21000, .reply = 0x09A21010, .group = 3, .timeAddress = 0x00},
                             [this](const CanMessage& m) { return link().sendCan(m); }, [this] { raiseError(); }, page);
    ClockGroup* clock = m_clock;
    QGridLayout* cg = clock->grid();
    QPushButton* sync = namedButton(QStringLiteral("同步电脑时间按钮"), QStringLiteral("同步电脑时间"), ActionClass::Setting, clock);
    cg->addWidget(sync, clock->nextRow(), 1, 1, 3);
    // The time is taken at the click, not when the page is built.
    connect(sync, &QPushButton::clicked, this, [this] { syncComputerTime(QDateTime::currentDateTime()); });
    cg->addWidget(new QLabel(QStringLiteral("复位时钟故障标志"), clock), clock->nextRow() + 1, 0, 1, 2);
    m_clockFaultReset = fixedDisplay(QStringLiteral("复位时钟故障标志值标签"), clock, 60);
    cg->addWidget(m_clockFaultReset, clock->nextRow() + 1, 2);
    QPushButton* reset = namedButton(QStringLiteral("Reset按钮"), QStringLiteral("Reset"), ActionClass::Setting, clock);
    cg->addWidget(reset, clock->nextRow() + 1, 3);
    connect(reset, &QPushButton::clicked, this, &EmsWindow::resetClockFault);
    l->addWidget(clock);

    auto* set = namedGroup(QStringLiteral("设定值分组框"), QStringLiteral("设定值"), page);
    addTable(kSetValues, set);
    l->addWidget(set);
    l->addStretch(1);
    return page;
}

// Fills an empty group with a parameter table and records it in m_tables, which decode walks
// through for register replies. A table left out of that list would send its requests but never
// see an answer. The window is the table's parent, so the list does not own it.
ParameterTable* EmsWindow::addTable(std::span<const RowSpec> rows, QGroupBox* group)
{
    auto* grid = new QGridLayout(group);
    auto* table = new ParameterTable(context(), rows, this);
    table->build(group, grid);
    // Spare width goes to column 8, to the right of the columns in use, so that the controls stay
    // together on the left.
    grid->setColumnStretch(8, 1);
    m_tables.push_back(table);
    return table;
}

QWidget* EmsWindow::buildOnGrid()
{
    auto* page = named(new QWidget, QStringLiteral("并网设置页"));
    auto* l = new QVBoxLayout(page);
    // The spans are written out because std::pair would otherwise turn each array into a plain
    // pointer and lose its number of rows.
    for (auto [title, rows] : {std::pair{"根据用户容量自动限制充电功率", std::span<const RowSpec>(kCapacityControl)},
                               std::pair{"并网放电防倒流功率自动控制", std::span<const RowSpec>(kBackflowControl)}}) {
        const QString t = QString::fromUtf8(title);
        QGroupBox* group = namedGroup(t + QStringLiteral("分组框"), t, page);
        addTable(rows, group);
        l->addWidget(group);
    }
    l->addStretch(1);
    return page;
}

QWidget* EmsWindow::buildPvControl()
{
    auto* page = named(new QWidget, QStringLiteral("光伏控制页"));
    auto* l = new QVBoxLayout(page);
    QGroupBox* group = namedGroup(QStringLiteral("光伏控制分组框"), QStringLiteral("光伏控制"), page);
    addTable(kPvControl, group);
    l->addWidget(group);
    l->addStretch(1);
    return page;
}

QWidget* EmsWindow::buildOther()
{
    auto* page = named(new QWidget, QStringLiteral("other页"));
    auto* l = new QVBoxLayout(page);
    QGroupBox* group = namedGroup(QStringLiteral("other分组框"), QString(), page);
    ParameterTable* other = addTable(kOther, group);
    l->addWidget(group);
    // The EMS number is calibrated in the factory group: its edit and Save move there, and the
    // answer shows in the EMS number display above.
    m_factoryGroup = namedGroup(QStringLiteral("出厂设置分组框"), QStringLiteral("出厂设置"), page);
    auto* fg = new QGridLayout(m_factoryGroup);
    fg->setColumnMinimumWidth(0, 36);
    fg->setColumnMinimumWidth(1, 330);
    fg->addWidget(namedLabel(QStringLiteral("标定EMS编号标记标签"), QStringLiteral("标定EMS编号"), m_factoryGroup), 0, 1);
    const ParameterTable::Row& number = other->row(kEmsNumberRow);
    // Adding the widgets to this layout moves them out of the table's group into the factory
    // group, so they are hidden along with it. The table's row still points at them, and the
    // number's display stays where it was.
    fg->addWidget(number.edit, 0, 4);
    fg->addWidget(number.save, 0, 6);
    QPushButton* factory = namedButton(QStringLiteral("进入工厂模式按钮"), QStringLiteral("进入工厂模式"), ActionClass::Power, m_factoryGroup);
    fg->addWidget(factory, 1, 1);
    fg->setColumnStretch(7, 1);
    connect(factory, &QPushButton::clicked, this, &EmsWindow::enterFactoryMode);
    // Factory mode is looked up once here, while the page is being built.
    m_factoryGroup->setVisible(context().factoryMode());
    l->addWidget(m_factoryGroup);
    l->addStretch(1);
    return page;
}

void EmsWindow::enterFactoryMode()
{
    // The EMS's access code is a setting (bmsdesk.ini); a code that is not two words of eight
    // hex digits is not sent.
    const SystemSettings& s = context().settings();
    // Both tests are needed: the text must be hex digits, and each word exactly eight of them.
    // Otherwise the user gets the error signal and nothing is sent.
    if (!isHexText(s.emsFactoryWord1) || !isHexText(s.emsFactoryWord2) || s.emsFactoryWord1.size() != 8
        || s.emsFactoryWord2.size() != 8) {
        raiseError();
        return;
    }
    // This goes to an identifier of its own, so it calls sendCan directly instead of send, which
    // is tied to kRequest.
    sendCan(QStringLiteral("09A00000"), s.emsFactoryWord1.toUpper(), s.emsFactoryWord2.toUpper());
}

std::span<const Caption> EmsWindow::captionTable() const { return kCaptions; }

void EmsWindow::stopTimers()
{
    // With m_runHold stopped, the countdown is no longer refreshed. The trend page has timers of
    // its own, which are stopped separately.
    for (QTimer* t : {&m_dataTimer, &m_lampTimer, &m_alarmTimer, &m_runHold})
        t->stop();
    m_trends->stopTimers();
}

void EmsWindow::languageApplied(UiLanguage language)
{
    // The tab is looked up by its page, so its position may change without touching this line.
    m_tabs->setTabText(m_tabs->indexOf(m_trends), tr2(language, QStringLiteral("Trends"), QStringLiteral("趋势")));
    m_trends->setLanguage(language);
}

// A period read ends here, while a period Save already begun still sends its remaining words.
void EmsWindow::stopSequences() { m_periods->stop(); }

void EmsWindow::closeEvent(QCloseEvent* event)
{
    stopTimers();   // run hold ends with the window
    stopSequences();
    ModuleWindow::closeEvent(event);
}

void EmsWindow::send(const QString& word1, const QString& word2) { sendCan(kRequest, word1, word2); }

// ---- run control ------------------------------------------------------------------------------------

void EmsWindow::runShot()
{
    // Whole seconds, 1 to 4,200,000,000, the whole text ("1e3" and "60.9" are no count).
    const Checked<qint64> seconds = checkedUnsigned(m_countdown->text(), 1, 4200000000LL);
    if (!seconds) {
        raiseError();
        return;
    }
    // The display waits before the command goes out, so that the waiting state cannot cover an
    // answer that has already come in.
    m_tables[0]->row(kCountdownRow).display->setWait();
    // The word B000000A is the write form of the countdown register in kAdjustments. 3600 seconds
    // go out as 00000E10; the upper limit of 4,200,000,000 lies below the 32-bit maximum of
    // 4,294,967,295, so the cast loses nothing.
    send(QStringLiteral("B000000A"), wordText(quint32(seconds.value)));
}

// Locks or frees what would interfere with a hold: both run buttons, the countdown input and rows
// 2 and 3 of the adjustments, which are the on/off-grid choice and the on-grid mode. Stop is left
// out on purpose of the hold, since it is the button that ends it; the power limits stay usable as
// well.
void EmsWindow::setRunHoldControls(bool enabled)
{
    m_runHoldButton->setEnabled(enabled);
    m_runShot->setEnabled(enabled);
    m_countdown->setEnabled(enabled);
    for (int row : {2, 3}) {
        m_tables[0]->row(row).combo->setEnabled(enabled);
        m_tables[0]->row(row).save->setEnabled(enabled);
    }
}

void EmsWindow::runHold()
{
    // Nothing at once: the first refresh goes out with the first tick.
    m_runHold.start(kRunHoldMs);
    // Run Shot is locked because its value would be overwritten with ten seconds at the next tick.
    setRunHoldControls(false);
}

void EmsWindow::runHoldTick()
{
    m_tables[0]->row(kCountdownRow).display->setWait();
    // Writes 0x0A, ten seconds, to the same register as Run Shot. Each tick sets the countdown to
    // ten again, so it does not run out as long as the ticks come sooner than that.
    send(QStringLiteral("B000000A"), QStringLiteral("0000000A"));
}

void EmsWindow::stop()
{
    m_tables[0]->row(kCountdownRow).display->setWait();
    // Zero can only be sent from here, as Run Shot accepts 1 and up. Ticks and clicks run in the
    // same event loop, so no refresh can slip in between this command and the stopping of the
    // timer.
    send(QStringLiteral("B000000A"), QStringLiteral("00000000"));
    m_runHold.stop();
    setRunHoldControls(true);
}

// ---- the clock ---------------------------------------------------------------------------------------

void EmsWindow::readClock()
{
    // The two displays are filled from different places: the time by a status message in onStatus,
    // the age by the next dataTick, whether or not an answer has come.
    m_time->setWait();
    m_clockAgeLabel->setWait();
    send(QStringLiteral("80000030"), QStringLiteral("01000000"));
}

void EmsWindow::syncComputerTime(const QDateTime& now) { m_clock->syncComputerTime(now); }

void EmsWindow::resetClockFault()
{
    // Ended by onClockRegister when the write reply for address 0x31 in group 0 arrives.
    m_clockFaultReset->setWait();
    send(QStringLiteral("80000031"), QStringLiteral("01000000"));
}

// ---- decoding ------------------------------------------------------------------------------------------

void EmsWindow::onClockRegister(const CanMessage& msg)
{
    // The clock group has first claim on a reply; what it takes is not looked at further.
    if (m_clock->handle(msg))
        return;
    const QString& w1 = msg.word1;
    // The digits are picked out by position below, and at(1) needs a second character to exist, so
    // anything but eight hex digits is dropped.
    if (w1.size() != 8 || !isHexText(w1))
        return;
    // The first digit carries the write flag in its top bit, the second the group in its low three
    // bits, and the last six the address. 82000034 is thus a write in group 2 at 0x34, the second
    // word of period 1.
    const bool write = hexToUint(w1.left(1)) & 8;
    const int group = int(hexToUint(w1.mid(1, 1)) & 7);
    const qint64 address = wordField(w1, 3, 6);
    // Group 0 is matched by the digit itself, since the mask above would also turn an 8 into 0. In
    // group 2 the period range starts at 0x30, just after the run control mode at 0x2F, so the two
    // do not overlap.
    if (w1.at(1) == u'0' && address == 0x31 && write)
        m_clockFaultReset->setDone();
    else if (group == 2 && address >= EmsPeriodPage::kFirstAddress && address <= EmsPeriodPage::kLastAddress)
        m_periods->acceptPeriodReply(quint32(address), write, msg.word2);
}

void EmsWindow::onStatus(const CanMessage& msg)
{
    m_lamps->noteActivity();
    const QString& w1 = msg.word1;
    if (w1.startsWith(u"0300")) {
        // The age restarts even when the message reports a clock error, because it tells when the
        // EMS was last heard, not whether its time is right.
        m_clockAge = 0;
        // One byte holds three things: bit 7 the clock error, bits 4 to 6 the weekday and the low
        // four bits the month, so 0x35 means weekday 3 and month 5.
        const qint64 m = wordField(w1, 5, 2);
        if (m & 0x80) {
            m_time->setValue(QStringLiteral("时钟错误"));
            return;
        }
        // Byte k of word 2, counted from 1: year since 2000, hour, minute, second. The values are
        // plain binary, so 0x18 is 24 and not 18, and they are shown without leading zeros.
        const auto b = [&](int k) { return wordField(msg.word2, 2 * k - 1, 2); };
        m_time->setValue(QStringLiteral("%1-%2-%3，%4:%5:%6，星期%7")
                             .arg(2000 + b(1)).arg(m & 15).arg(wordField(w1, 7, 2))
                             .arg(b(2)).arg(b(3)).arg(b(4)).arg((m >> 4) & 7));
    } else if (w1.startsWith(u"00")) {
        // The two bits are independent: 0xC0 raises both alarms and 0x00 clears both.
        const qint64 flags = wordField(w1, 3, 2);
        m_lamps->setAlarm(0, flags & 0x80);   // parameter fault
        m_lamps->setAlarm(1, flags & 0x40);   // BMS message time-out
    } else if (w1.startsWith(u"01")) {
        m_units->acceptSummaryPart(w1, msg.word2);
    }
}

// The kind chooses how the single in word 2 is worded: 0 is a coefficient without a unit, 1 a
// power in watts, and any other a power limit with the number of AC_MPPT units. That number is the
// low five bits of the first byte, so 0x25 gives 5; the PCS head text is not used there.
void EmsWindow::onTarget(ValueLabel* label, const CanMessage& msg, int kind)
{
    // every arrival flips the background, so that it shows
    const qint64 s = wordField(msg.word1, 1, 2);
    const double f = hexToFloat(msg.word2);
    const QString head = pcsTargetHead(msg.word1);
    if (kind == 0)
        label->setFreshValue(head + QStringLiteral("，系数=") + formatMeasured(f, 6, kTargetValueChars));
    else if (kind == 1)
        label->setFreshValue(head + QStringLiteral("，功率=") + formatMeasured(f, 6, u"W", kTargetValueChars));
    else
        label->setFreshValue(QStringLiteral("AC_MPPT数量 = ") + QString::number(s & 31) + QStringLiteral("，")
                             + QStringLiteral("功率限制值 = ") + formatMeasured(f, 1, u"W", kTargetValueChars));
}

void EmsWindow::decode(const CanMessage& msg)
{
    const QString& id = msg.canId;
    // Unit reports differ in their upper bits from unit to unit, so they are tested with a mask
    // before the exact identifiers. 09A10003 passes; 09A21010 masks to 0x21010 and goes on to the
    // comparisons.
    if ((hexToUint(id) & 0xFFFF0) == 0x10000) {
        m_units->acceptUnitFrame(id, msg.word1, msg.word2);
    } else if (id == u"09A21010") {
        // The reply is offered to every table and then to the clock and period code, without
        // stopping at the first taker.
        for (ParameterTable* t : m_tables)
            t->handle(msg);
        onClockRegister(msg);
    } else if (id == u"09A21011") {
        onStatus(msg);
    } else if (id == u"09A21012") {
        onTarget(m_globalTarget, msg, 0);
    } else if (id == u"09A21041") {
        onTarget(m_localTarget, msg, 1);
    } else if (id == u"09A21061") {
        onTarget(m_mpptTarget, msg, 2);
    } else if (const auto report = parseAcMeterReport(msg); report && report->offset == 0x00) {
        // the total active power of an AC meter module
        m_meters[size_t(report->meter)]->setFreshValue(report->text());
    }
}

// ---- timers ----------------------------------------------------------------------------------------------

void EmsWindow::dataTick()
{
    // The age is shown before it is raised, so a time received just before the tick reads 0
    // seconds. Past the valid limit the time itself gives way to a star, so that an old reading is
    // not taken for the current one.
    if (m_clockAge <= kClockValidSeconds) {
        m_clockAgeLabel->setValue(QStringLiteral("获取于") + QString::number(m_clockAge) + QStringLiteral("秒前"));
    } else {
        m_clockAgeLabel->setValue(QStringLiteral("时间无效"));
        m_time->setStar();
    }
    // The cap keeps the counter from overflowing in a window left open for a long time; it only
    // has to lie above the valid limit.
    if (m_clockAge < 1000000)
        ++m_clockAge;
    // The ages here and in the unit table count ticks but are shown as seconds, so this timer has
    // to stay at one second.
    m_units->refreshTable();
}

void EmsWindow::lampTick()
{
    m_lamps->lampTick();
    // Shares the lamps' timer, so changing kLampTickMs also changes the pace of the table's header
    // cells.
    m_units->blinkTable();
}

void EmsWindow::alarmTick() { m_lamps->alarmTick(); }

void registerEmsWindows(WindowCatalog& catalog)
{
    // No window is created here. The catalogue gets a function that makes a new one for each call,
    // together with the address of the same route constant that the constructor passes to
    // ModuleWindow.
    catalog.add({WindowKind::Ems, QStringLiteral("ems"), QStringLiteral("EMS调试"), QStringLiteral("EMS Debug"),
                 [](AppContext& context) -> ModuleWindow* { return new EmsWindow(context); }, &EmsWindow::kRoute});
}

} // namespace bms
