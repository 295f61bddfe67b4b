/*
 * Describes three power modules as constant tables and builds the same window class from whichever
 * description it is given. The constructor lays the rows out as one or two tables and adds notes,
 * a target line and a command test where the description asks for them. Register answers are
 * handled by those tables, so decodeMore() deals with the status message and the PCS target. Two
 * timers drive the lamps from the moment the window is built until it closes; a third sends the
 * simulated EMS command while its checkbox is ticked. Windows and catalog entries point at the
 * descriptions instead of copying them.
 */
#include "powermodulewindow.h"

#include "codec.h"
#include "controltarget.h"
#include "modulelamps.h"
#include "namedwidgets.h"
#include "valuelabel.h"
#include "windowcatalog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bms {

namespace {

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// The validation kinds of these modules.
constexpr InputRule kCount = InputRule::signedRange(1, 255);     // goes into one byte
// The rows using this rule carry their value as one byte, so 255 is the largest that fits; 0 is
// outside the range too.
constexpr InputRule kTimeout = InputRule::signedRange(1, 255);
// For values sent as 32-bit floats: the lower bound keeps out zero and negative numbers, the upper
// one stays just below the largest finite float (about 3.403e38).
constexpr InputRule kPositive = InputRule::decimalRange(0.0001, 3.4e38);

// Used as both the items and the labels of a row, so the choice offered and the value shown read
// the same.
constexpr const char* kNoYes = "NO|YES";

// ---- PCS control module -------------------------------------------------------------------------
constexpr quint32 kPcsRequest = 0x09A21040, kPcsReply = 0x09A21050;
constexpr EchoIds kPcsIds{kPcsRequest, kPcsReply};
// The low byte of each request word repeats the row's offset, and the write word is the read word
// with its top digit changed: 8 for a byte, B (8 plus length code 3) for a float. So 0x02000003 is
// read and 0xB2000003 written. A float fills four offsets, which is why the rows after 0x03 stand
// at 0x07 and 0x0B. Keep both words and the offset in step when changing a row.
constexpr RowSpec kPcsRows[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kPcsIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "PCS安装数量（未）", .english = "PCS installed (unused)", .rule = kCount}, kPcsIds, 0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
    echoRow({.key = "EMS指令超时时间", .english = "EMS command timeout", .unit = "S", .rule = kTimeout}, kPcsIds, 0x02000001, 0x82000001, 2, 0x01, V::Byte, S::Unsigned),
    echoRow({.key = "直接关联我方BMS控制（未）", .english = "Directly controlled by our BMS (unused)", .input = I::Combo, .items = kNoYes, .labels = kNoYes, .otherLabel = "Not Set"}, kPcsIds, 0x02000002, 0x82000002, 2, 0x02, V::Byte, S::Named),
    echoRow({.key = "限制最大充电功率", .english = "Max charge power limit", .unit = "W", .rule = kPositive}, kPcsIds, 0x02000003, 0xB2000003, 2, 0x03, V::Float, S::Float),
    echoRow({.key = "限制最大放电功率", .english = "Max discharge power limit", .unit = "W", .rule = kPositive}, kPcsIds, 0x02000007, 0xB2000007, 2, 0x07, V::Float, S::Float),
    echoRow({.key = "PCS地址来源", .english = "PCS address source", .input = I::Combo, .items = "CAN_Sync|Manual", .labels = "CAN_Sync|Manual", .otherLabel = "Manual"}, kPcsIds, 0x0200000B, 0x8200000B, 2, 0x0B, V::Byte, S::Named),
    // written with length code 3 although the value is one byte, as the module expects
    echoRow({.key = "手动指定首台PCS地址", .english = "First PCS address (manual)", .rule = InputRule::signedRange(1, 247)}, kPcsIds, 0x0200000C, 0xB200000C, 2, 0x0C, V::Byte, S::Unsigned),
    echoRow({.key = "调节最大充电功率", .english = "Adjust max charge power", .unit = "W", .rule = kPositive}, kPcsIds, 0x00000000, 0xB0000000, 0, 0x00, V::Float, S::Float),
    echoRow({.key = "调节最大放电功率", .english = "Adjust max discharge power", .unit = "W", .rule = kPositive}, kPcsIds, 0x00000004, 0xB0000004, 0, 0x04, V::Float, S::Float),
};
constexpr const char* kPcsNotes[] = {"离网运行时，直接关联我方BMS控制，需安装放电继电器",
                                     "直接关联我方BMS控制、且并网运行时，充电功率限制、放电功率限制"};

// ---- MPPT control module ------------------------------------------------------------------------
constexpr quint32 kMpptRequest = 0x09A21060, kMpptReply = 0x09A21070;
constexpr EchoIds kMpptIds{kMpptRequest, kMpptReply};
// The order matters: kMppt splits this table at index 3, so the first three rows stand above the
// tabs and the rest on the second page. A row added before that point needs `tabbedFrom` raised as
// well.
constexpr RowSpec kMpptRows[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kMpptIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "EMS指令超时时间", .english = "EMS command timeout", .unit = "S", .rule = kTimeout}, kMpptIds, 0x02000001, 0x82000001, 2, 0x01, V::Byte, S::Unsigned),
    echoRow({.key = "直接关联我方BMS控制", .english = "Directly controlled by our BMS", .input = I::Combo, .items = kNoYes, .labels = kNoYes, .otherLabel = "Not Set"}, kMpptIds, 0x02000002, 0x82000002, 2, 0x02, V::Byte, S::Named),
    // on the DC_MPPT page
    echoRow({.key = "MPPT安装数量", .english = "MPPT installed", .rule = kCount}, kMpptIds, 0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
    echoRow({.key = "最大充电限制电流", .english = "Max charge current limit", .unit = "A", .rule = kPositive}, kMpptIds, 0x02000003, 0xB2000003, 2, 0x03, V::Float, S::Float),
    echoRow({.key = "调节充电限制电流", .english = "Adjust charge current limit", .unit = "A", .rule = kPositive}, kMpptIds, 0x00000000, 0xB0000000, 0, 0x00, V::Float, S::Float),
};

// ---- charging module ----------------------------------------------------------------------------
constexpr quint32 kChargerRequest = 0x09A210A0, kChargerReply = 0x09A210B0;
constexpr EchoIds kChargerIds{kChargerRequest, kChargerReply};
// The same offset can mean something else in another module: 0x0B is a float voltage here but a
// one-byte address source in the PCS table, so rows cannot be carried over by offset.
constexpr RowSpec kChargerRows[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kChargerIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "模块安装数量", .english = "Modules installed", .rule = kCount}, kChargerIds, 0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
    echoRow({.key = "EMS指令超时时间", .english = "EMS command timeout", .unit = "S", .rule = kTimeout}, kChargerIds, 0x02000001, 0x82000001, 2, 0x01, V::Byte, S::Unsigned),
    echoRow({.key = "直接关联我方BMS控制", .english = "Directly controlled by our BMS", .input = I::Combo, .items = kNoYes, .labels = kNoYes, .otherLabel = "Not Set"}, kChargerIds, 0x02000002, 0x82000002, 2, 0x02, V::Byte, S::Named),
    echoRow({.key = "最大充电电流", .english = "Max charge current", .unit = "A", .rule = kPositive}, kChargerIds, 0x02000003, 0xB2000003, 2, 0x03, V::Float, S::Float),
    echoRow({.key = "模块支持最低电压", .english = "Module min voltage", .unit = "V", .rule = kPositive}, kChargerIds, 0x02000007, 0xB2000007, 2, 0x07, V::Float, S::Float),
    echoRow({.key = "模块支持最高电压", .english = "Module max voltage", .unit = "V", .rule = kPositive}, kChargerIds, 0x0200000B, 0xB200000B, 2, 0x0B, V::Float, S::Float),
    echoRow({.key = "调节充电限制电流", .english = "Adjust charge current limit", .unit = "A", .rule = kPositive}, kChargerIds, 0x00000000, 0xB0000000, 0, 0x00, V::Float, S::Float),
};
constexpr const char* kChargerNotes[] = {"电压调节由EMS或BMS下发命令"};

// Two prefixes, because the messages come from two ranges: 09A2105 covers the reply and the status
// message, 09A2104 covers 09A21041, from which decodeMore() fills the target line. Without the
// second prefix that line would keep its starting text.
const PowerModuleSpec kPcs{.kind = WindowKind::Pcs, .route = {{RouteRule::Match::Prefix, {"09A2105", "09A2104"}}, 110}, .shortName = "pcs", .launcherChinese = "PCS控制模块设置",
                           .launcherEnglish = "PCS Control Module Settings", .title = "PCS控制模块设置窗口",
                           .request = kPcsRequest, .reply = kPcsReply, .status = 0x09A21051, .activity = "PCS_ACT",
                           .rows = kPcsRows, .notes = kPcsNotes, .pcsTarget = true};
const PowerModuleSpec kMppt{.kind = WindowKind::Mppt, .route = {{RouteRule::Match::Prefix, {"09A2107", nullptr}}, 120}, .shortName = "mppt", .launcherChinese = "MPPT控制模块设置",
                            .launcherEnglish = "MPPT Module Settings", .title = "MPPT控制模块设置",
                            .request = kMpptRequest, .reply = kMpptReply, .status = 0x09A21071, .activity = "MPPT_ACT",
                            .rows = kMpptRows, .tabbedFrom = 3, .tabs = {"AC_MPPT", "DC_MPPT"}, .notes = {}};
// The one description with a `command` identifier, so the one whose window gets the EMS command
// test.
const PowerModuleSpec kCharger{.kind = WindowKind::Charger, .route = {{RouteRule::Match::Prefix, {"09A210B", nullptr}}, 130}, .shortName = "charger", .launcherChinese = "充电模块设置",
                               .launcherEnglish = "Charging Module Settings", .title = "充电模块设置窗口",
                               .request = kChargerRequest, .reply = kChargerReply, .status = 0x09A210B1,
                               .activity = "Module_ACT", .rows = kChargerRows, .notes = kChargerNotes,
                               .command = 0x09A210A1};

// The control target's English name (the window shows its Chinese caption only).
constexpr ValueName kValueNames[] = {
    {"PCS控制目标值标签", "PCS control target"},
};
} // namespace

// The references returned by these three functions stay valid for the whole run, which the window
// relies on.
const PowerModuleSpec& pcsModule() { return kPcs; }
const PowerModuleSpec& mpptModule() { return kMppt; }
const PowerModuleSpec& chargingModule() { return kCharger; }

// Stores a reference to `spec`, not a copy, so the description must outlive the window. The
// widgets appear in the order they are added here: rows, tabs, notes, target, command test, lamps.
PowerModuleWindow::PowerModuleWindow(AppContext& context, const PowerModuleSpec& spec)
    : TableWindow(context, spec.kind, spec.route, spec.title), m_spec(spec)
{
    setObjectName(QString::fromUtf8(spec.shortName) + QStringLiteral("Window"));
    auto* l = new QVBoxLayout(this);
    // One table for the rows; with tab pages the rows from `tabbedFrom` on are a second table
    // that shares the first one's answers (the first table takes what is its own).
    const int split = spec.tabbedFrom < 0 ? int(spec.rows.size()) : spec.tabbedFrom;
    auto* top = new QWidget(this);
    auto* topGrid = new QGridLayout(top);
    // Without tab pages `split` is the number of rows, so this table takes them all and the tab
    // block is skipped. For MPPT it takes rows 0 to 2 of six and leaves three for the second page.
    addTable(spec.rows.first(size_t(split)), top, topGrid);
    l->addWidget(top);
    if (split < int(spec.rows.size())) {
        auto* tabs = named(new QTabWidget(this), QString::fromUtf8(spec.shortName) + QStringLiteral("页面选择夹"));
        // This page receives no rows, which is why the second one is made current below. Both
        // pages are created without a parent; addTab() gives them to the tab widget.
        auto* first = named(new QWidget, QString::fromUtf8(spec.tabs[0]) + QStringLiteral("页"));
        auto* second = named(new QWidget, QString::fromUtf8(spec.tabs[1]) + QStringLiteral("页"));
        auto* grid = new QGridLayout(second);
        // The stretch goes to the grid row numbered by the table's size, so that spare height
        // gathers there and does not pull the rows apart.
        grid->setRowStretch(addTable(spec.rows.subspan(size_t(split)), second, grid)->size(), 1);
        tabs->addTab(first, QString::fromUtf8(spec.tabs[0]));
        tabs->addTab(second, QString::fromUtf8(spec.tabs[1]));
        tabs->setCurrentIndex(1);
        l->addWidget(tabs);
    }
    for (const char* note : spec.notes)
        l->addWidget(new QLabel(QString::fromUtf8(note), this));
    if (spec.pcsTarget) {
        m_target = fixedDisplay(QStringLiteral("PCS控制目标值标签"), this, 640);
        m_target->setLocal();   // the window's own choice, not a reading
        nameValues(this, kValueNames);
        // Stands until the first 09A21041 message replaces it.
        m_target->setText(QStringLiteral("PCS受控信息"));
        l->addWidget(m_target);
    }
    if (spec.command)
        buildCommandTest(this, l);
    // the parameter fault; the parameter warning is never driven
    static constexpr const char* kColumns[] = {"Set"};
    static constexpr ModuleLamps::Place kLamps[] = {{"参数故障指示灯", 0, 0}, {"参数预警指示灯", 1, 0}};
    // The two arrays are static, so they remain valid after the constructor returns, whatever the
    // lamps keep of them.
    m_lamps = new ModuleLamps(QString::fromUtf8(spec.activity), kColumns, kLamps, this);
    l->addWidget(m_lamps);
    l->addStretch(1);

    // Both ticks use `m_lamps` without a check, so the timers may start only after the lamps
    // exist.
    m_lampTimer.setInterval(kLampTickMs);
    m_faultTimer.setInterval(kFaultTickMs);
    connect(&m_lampTimer, &QTimer::timeout, this, &PowerModuleWindow::lampTick);
    connect(&m_faultTimer, &QTimer::timeout, this, &PowerModuleWindow::faultTick);
    m_lampTimer.start();
    m_faultTimer.start();
    // Set up but not started; the checkbox from buildCommandTest() does that, and it begins
    // unticked.
    m_command.setInterval(kCommandMs);
    m_command.setTimerType(Qt::PreciseTimer);   // once a second, never early
    connect(&m_command, &QTimer::timeout, this, &PowerModuleWindow::commandTick);
}

// Runs only for a description with a `command` identifier. It creates the two edit boxes that
// commandTick() reads without a null check, so the timer must not be started in a window that
// skipped this.
void PowerModuleWindow::buildCommandTest(QWidget* parent, QBoxLayout* layout)
{
    QGroupBox* group = namedGroup(QStringLiteral("模拟EMS指令控制测试分组框"), QStringLiteral("模拟EMS指令控制测试"), parent);
    auto* g = new QGridLayout(group);
    g->addWidget(namedLabel(QStringLiteral("电流标记标签"), QStringLiteral("电流"), group), 0, 0);
    m_commandCurrent = namedEdit(QStringLiteral("电流设定编辑框"), QString(), group);
    g->addWidget(m_commandCurrent, 0, 1);
    g->addWidget(namedLabel(QStringLiteral("电压标记标签"), QStringLiteral("电压"), group), 1, 0);
    m_commandVoltage = namedEdit(QStringLiteral("电压设定编辑框"), QString(), group);
    g->addWidget(m_commandVoltage, 1, 1);
    auto* periodic = named(new QCheckBox(QStringLiteral("定时发送"), group), QStringLiteral("定时发送选择框"));
    g->addWidget(periodic, 0, 2, 2, 1);
    g->setColumnStretch(3, 1);
    // A started QTimer first fires after a full interval, so the first command leaves one second
    // after ticking the box; unticking stops the sending at once.
    connect(periodic, &QCheckBox::toggled, this, [this](bool on) { on ? m_command.start() : m_command.stop(); });
    layout->addWidget(group);
}

// May be called repeatedly, as stopping an idle timer does nothing. The two lamp timers are
// started in the constructor alone.
void PowerModuleWindow::stopTimers()
{
    for (QTimer* t : {&m_lampTimer, &m_faultTimer, &m_command})
        t->stop();
}

void PowerModuleWindow::closeEvent(QCloseEvent* event)
{
    // Stopped before the base class handles the event; otherwise a closed window that still exists
    // would go on sending commands.
    stopTimers();
    TableWindow::closeEvent(event);
}

void PowerModuleWindow::decodeMore(const CanMessage& msg)
{
    // the register answers went to the row tables
    const QString& id = msg.canId;
    if (id == wordText(m_spec.status)) {
        m_lamps->noteActivity();
        // Bit 0x80 alone decides: a field of 0x81 raises the alarm, 0x7F passes false. It is set
        // anew from each status message.
        m_lamps->setAlarm(0, wordField(msg.word1, 1, 2) & 0x80);
    } else if (m_target && id == u"09A21041") {
        // Word 1 gives the head of the text and word 2 the power as a float. `m_target` is null in
        // windows without a PCS target, hence the check above.
        m_target->setFreshValue(QStringLiteral("PCS控制目标：") + pcsTargetHead(msg.word1) + QStringLiteral("，功率=")
                          + formatMeasured(hexToFloat(msg.word2), 6, u"W", kTargetValueChars));
    }
}

void PowerModuleWindow::lampTick() { m_lamps->lampTick(); }

void PowerModuleWindow::faultTick() { m_lamps->alarmTick(); }

void PowerModuleWindow::commandTick()
{
    // The test plays the EMS: whatever the boxes hold goes out (a text that is no number as 0.0).
    sendCan(wordText(m_spec.command), floatToHex8(m_commandCurrent->text()), floatToHex8(m_commandVoltage->text()));
}

void registerPowerModuleWindows(WindowCatalog& catalog)
{
    // The factory captures the pointer by value and the catalog keeps the address of the route;
    // both outlast this loop because the descriptions are namespace constants.
    for (const PowerModuleSpec* spec : {&kCharger, &kPcs, &kMppt})
        catalog.add({spec->kind, QString::fromUtf8(spec->shortName), QString::fromUtf8(spec->launcherChinese),
                     QString::fromUtf8(spec->launcherEnglish),
                     [spec](AppContext& context) -> ModuleWindow* { return new PowerModuleWindow(context, *spec); },
                     &spec->route});
}

} // namespace bms
