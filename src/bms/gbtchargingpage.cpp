#include "gbtchargingpage.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "currentcalibrationgroup.h"
#include "namedwidgets.h"
#include "parameterrow.h"
#include "registercommand.h"
#include "stepsequence.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace bms {

namespace {

using F = RowWire::Family;
using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// Shared wire description for the one-byte settings of kBasic, which differ by item number and by
// how the value is shown. Items 0 to 4 belong to rows 1 to 5 of that table, so the item is one
// less than the row; row 0 is a float and has an ID pair of its own.
constexpr RowWire setting(int item, S show = S::Signed)
{
    return {.family = F::IndexByte, .readId = 0x09A0FA10, .writeId = 0x09A0FA12, .item = item, .value = V::Byte,
            .show = show};
}

// Every control of these pages keeps its caption in both languages; the English names the value
// for whoever lists it (the report).
constexpr RowSpec kBasic[] = {
    {.key = "充电插座电流限制值", .english = "Socket current limit", .unit = "A", .rule = InputRule::decimalRange(0.1, 400),
     .wire = {.family = F::IndexByte, .readId = 0x09A0FA14, .writeId = 0x09A0FA16, .item = 0, .value = V::Float,
              .show = S::Float, .decimals = 1},
     .fixedCaptions = true},
    {.key = "测量电流值来源", .english = "Measured current source", .input = I::Combo,
     .items = "00-充电机测量值|01-独立的电流检测|02-BMC测量值", .wire = setting(0, S::Named),
     .labels = "充电机测量值|独立的电流检测|BMC测量值", .otherLabel = "未设置", .fixedCaptions = true},
    {.key = "报告给充电机最高的SOC", .english = "Highest SOC reported to charger", .unit = "%", .rule = InputRule::unsignedRange(0, 100),
     .wire = setting(1), .fixedCaptions = true},
    {.key = "充电插座温度保护值", .english = "Socket temperature protection", .unit = "℃", .rule = InputRule::unsignedRange(0, 95),
     .wire = setting(2), .fixedCaptions = true},
    {.key = "充电插座温度预警值", .english = "Socket temperature warning", .unit = "℃", .rule = InputRule::unsignedRange(0, 95),
     .wire = setting(3), .fixedCaptions = true},
    {.key = "充电插座温度传感器数量", .english = "Socket temperature sensors", .input = I::Combo, .items = "不使用温感|1个温感|2个温感",
     .wire = setting(4), .fixedCaptions = true},
};

constexpr RowSpec kRunning[] = {
    {.key = "调节充电电流", .chinese = "调节充电电流（本次有效）", .english = "Adjust charge current (this charge only)", .unit = "A",
     .rule = InputRule::decimalRange(0.1, 400),
     .wire = {.family = F::IndexByte, .readId = 0x09A0FA34, .writeId = 0x09A0FA36, .item = 0, .value = V::Float,
              .show = S::Float, .decimals = 1},
     .saveCaption = "调节", .fixedCaptions = true},
    {.key = "CCM模块版本", .english = "CCM module version", .input = I::None,
     .wire = {.family = F::IndexByte, .readId = 0x09A0FA38, .item = 0, .value = V::Word32, .show = S::Unsigned},
     .fixedCaptions = true},
};

constexpr RowWire chargerReport(int nn)
{
    return {.family = F::IndexByte, .readId = 0x09A0FA20, .item = nn, .value = V::Byte, .show = S::FlaggedFloat,
            .decimals = 1};
}
constexpr RowSpec kCharger[] = {
    {.key = "充电机最高输出电压", .english = "Charger max output voltage", .unit = "V", .input = I::None, .wire = chargerReport(0),
     .fixedCaptions = true},
    {.key = "充电机最低输出电压", .english = "Charger min output voltage", .unit = "V", .input = I::None, .wire = chargerReport(1),
     .fixedCaptions = true},
    {.key = "充电机最大输出电流", .english = "Charger max output current", .unit = "A", .input = I::None, .wire = chargerReport(2),
     .fixedCaptions = true},
    {.key = "充电机最小输出电流", .english = "Charger min output current", .unit = "A", .input = I::None, .wire = chargerReport(3),
     .fixedCaptions = true},
    {.key = "充电机报告当前输出电压", .english = "Charger present output voltage", .unit = "V", .input = I::None, .wire = chargerReport(4),
     .fixedCaptions = true},
    {.key = "充电机报告当前输出电流", .english = "Charger present output current", .unit = "A", .input = I::None, .wire = chargerReport(5),
     .fixedCaptions = true},
    {.key = "充电机12V供电电压", .english = "Charger 12V supply voltage", .unit = "V", .input = I::None,
     .wire = {.family = F::FixedPair, .readId = 0x09A0FA26, .show = S::FloatWord1, .decimals = 2}, .fixedCaptions = true},
};

// AC: register access on 09A0FA0D; reads and writes of 4-byte singles.
struct AcRegister { const char* read; const char* write; int group; int address; };
constexpr AcRegister kAcRegisters[] = {
    {"30000000", "B0000000", 0, 0},
    {"32000004", "B2000004", 2, 4},
    {"32000000", "B2000000", 2, 0},
};
constexpr InputRule kAnyDecimal = InputRule::decimalRange(-3.4e38, 3.4e38);
constexpr RowSpec kAc[] = {
    {.key = "临时调节充电功率", .english = "Temporary charge power", .unit = "W", .rule = kAnyDecimal, .wire = {.family = F::Custom},
     .fixedCaptions = true},
    {.key = "PWM峰值电压校准系数", .english = "PWM peak voltage calibration factor", .rule = kAnyDecimal, .wire = {.family = F::Custom},
     .fixedCaptions = true},
    {.key = "枪头电阻校准系数", .english = "Gun resistor calibration factor", .rule = kAnyDecimal, .wire = {.family = F::Custom},
     .fixedCaptions = true},
};

// The gun information: register group 1, one label each.
struct GunField { const char* title; int address; };
// The position here is also the index into m_gun, and the address ties an answer to its label. An
// added entry needs a slot in m_gun and a case in onAcRegister(), where an unlisted address falls
// to the default and is shown as run or stop. Address 40 is also the one that readGunInformation()
// reads as a single byte.
constexpr GunField kGun[] = {
    {"充电PWM峰电压", 4}, {"充电PWM占空比", 8}, {"充电插头识别", 12}, {"充电PWM频率", 16},
    {"充电机目标电压", 32}, {"充电机目标电流", 36}, {"充电机启停状态", 40},
};

constexpr CurrentCalibrationSpec kPortCurrent{
    "独立的直流充电口电流检测标定分组框", "独立的直流充电口电流检测标定", "直流充电口", "直流充电口模块型号选择组合框",
    "50mV|40mV|25mV", "选择型号", 0x09A0FA1A, 0x09A0FA18, 0x09A0FA1C, 0x09A0FA1E, true};

const QString kStatement = QStringLiteral(
    "1、请先设置好其它各页的参数，再使用本页的设置。\n"
    "2、充电机与充电接口须符合《GB/T 20234.3-2015 电动汽车传导充电用连接装置 第3部分：直流充电接口》与"
    "《GB/T 27930-2015 电动汽车非车载传导式充电机与电池管理系统之间的通信协议》。\n"
    "3、这些电动汽车标准在适合的场合也可用于其它的充电应用。\n"
    "4、成套电池系统的合规设计与认证由使用者负责。");

// The values outside the rows, named in English for the model (their captions stay Chinese).
constexpr ValueName kValueNames[] = {
    {"实时电流值标签", "Live current"},
    {"复位充电故障状态值标签", "Reset charge fault state"},
    {"直流充电插座温度值值标签", "DC socket temperatures"},
    {"直流充电口电流检测值值标签", "DC port current"},
    {"电池组当前电压值标签", "Pack present voltage"},
    {"电池组当前电流值标签", "Pack present current"},
    {"电池组当前功率值标签", "Pack present power"},
    {"充电机报告当前暂停状态值标签", "Charger pause state"},
    {"充电启动停止控制值标签", "Charge start/stop control"},
    {"充电PWM峰电压值标签", "PWM peak voltage"},
    {"充电PWM占空比值标签", "PWM duty cycle"},
    {"充电插头识别值标签", "Plug identification"},
    {"充电PWM频率值标签", "PWM frequency"},
    {"充电机目标电压值标签", "Charger target voltage"},
    {"充电机目标电流值标签", "Charger target current"},
    {"充电机启停状态值标签", "Charger run state"},
    {"充电插头值标签", "Socket state"},
    {"插座连接值标签", "Socket connection"},
};

// Gives back the page and, through `layout`, the box layout installed on it. The page has no
// parent yet; it gets one when the caller's result is added to a tab widget.
QWidget* tablePage(const QString& name, QVBoxLayout*& layout)
{
    auto* w = named(new QWidget, name);
    layout = new QVBoxLayout(w);
    return w;
}

} // namespace

GbtChargingPage::GbtChargingPage(BmsDebugWindow& window)
    : QWidget(nullptr), m_window(window), m_gunSequence(new StepSequence(this, StepSequence::Overlap::Parallel))
{
    setObjectName(QStringLiteral("GB/T充电页"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("GB/T充电选择夹"));
    auto* dc = named(new QWidget, QStringLiteral("直流页"));
    auto* dl = new QVBoxLayout(dc);
    auto* heading = namedLabel(QStringLiteral("国标充电设置页面标题标签"),
                               QStringLiteral("需配套安装代号为R4417的控制模块。该模块可兼容《GB/T 27930-2015》"
                                              "（中国的电动汽车充电技术标准）标准中的通信协议部分。"),
                               dc);
    heading->setWordWrap(true);
    dl->addWidget(heading);
    auto* dcTabs = named(new QTabWidget(dc), QStringLiteral("直流充电设置选择夹"));
    dcTabs->addTab(buildBasic(), QStringLiteral("基础设置"));
    dcTabs->addTab(buildRunning(), QStringLiteral("运行信息"));
    dcTabs->addTab(buildCharger(), QStringLiteral("充电机信息"));
    dcTabs->addTab(buildStatement(), QStringLiteral("重要声明"));
    dl->addWidget(dcTabs, 1);
    tabs->addTab(dc, QStringLiteral("直流"));
    tabs->addTab(buildAc(), QStringLiteral("交流"));
    layout->addWidget(tabs);
    nameValues(this, kValueNames);
    window.decoder().addHandler(bmsrow::GbtCharging, [this](const CanMessage& m) { onAnswer(m); });
}

QWidget* GbtChargingPage::buildBasic()
{
    QVBoxLayout* l = nullptr;
    QWidget* page = tablePage(QStringLiteral("基础设置页"), l);
    auto* grid = new QGridLayout;
    auto* basic = new ParameterTable(m_window.context(), kBasic, this);
    basic->build(page, grid);
    grid->setColumnStretch(7, 1);
    m_tables.push_back(basic);
    l->addLayout(grid);
    m_calibration = new CurrentCalibrationGroup(m_window, kPortCurrent, page);
    QGridLayout* cg = m_calibration->grid();
    cg->addWidget(namedLabel(QStringLiteral("实时电流标记标签"), QStringLiteral("实时电流"), m_calibration), 0, 0);
    m_liveCurrent = fixedDisplay(QStringLiteral("实时电流值标签"), m_calibration, 120);
    cg->addWidget(m_liveCurrent, 0, 1);
    QPushButton* read = namedButton(QStringLiteral("读实时电流按钮"), QStringLiteral("读取"), ActionClass::Read, m_calibration);
    cg->addWidget(read, 0, 2);
    connect(read, &QPushButton::clicked, this, [this] { send(m_liveCurrent, "09A0FA32", "FFFFFFFF"); });
    l->addWidget(m_calibration);
    l->addStretch(1);
    return page;
}

QWidget* GbtChargingPage::buildRunning()
{
    QVBoxLayout* l = nullptr;
    QWidget* page = tablePage(QStringLiteral("运行信息页"), l);
    auto* grid = new QGridLayout;
    auto* rows = new ParameterTable(m_window.context(), kRunning, this);
    rows->build(page, grid);
    m_tables.push_back(rows);
    int line = rows->size();
    // Rows of their own: a button and what the module answered.
    const auto row = [&](const QString& key, const QString& button, ValueLabel*& display, const char* id,
                         const char* word1, const char* unit = nullptr) {
        grid->addWidget(namedLabel(key + QStringLiteral("标记标签"), key, page), line, 1);
        if (unit)
            grid->addWidget(namedLabel(key + QStringLiteral("单位标签"), QString::fromUtf8(unit), page), line, 2);
        display = fixedDisplay(key + QStringLiteral("值标签"), page, 200);
        grid->addWidget(display, line, 3, 1, 2);
        QPushButton* b = namedButton(button, button.endsWith(QStringLiteral("按钮")) && button.startsWith(u'读')
                                                 ? QStringLiteral("读取") : key,
                                     // a read, or the reset of the charging fault state
                                     button.startsWith(u'读') ? ActionClass::Read : ActionClass::Power, page);
        grid->addWidget(b, line, 5);
        ValueLabel* target = display;
        connect(b, &QPushButton::clicked, this, [this, target, id, word1] { send(target, id, word1); });
        ++line;
    };
    row(QStringLiteral("复位充电故障状态"), QStringLiteral("复位充电故障状态按钮"), m_resetAnswer, "09A0FA0E", "00FFFFFF");
    row(QStringLiteral("直流充电插座温度值"), QStringLiteral("读直流充电插座温度值按钮"), m_socketTemperatures, "09A0FA30",
        "FFFFFFFF");
    row(QStringLiteral("直流充电口电流检测值"), QStringLiteral("读直流充电口电流检测值按钮"), m_portCurrent, "09A0FA32",
        "FFFFFFFF", "A");
    LiveMirrors& mirrors = m_window.mirrors();
    for (auto [key, mirror] : {std::pair{"电池组当前电压", &mirrors.gbtVoltage}, std::pair{"电池组当前电流", &mirrors.gbtCurrent},
                               std::pair{"电池组当前功率", &mirrors.gbtPower}}) {
        const QString k = QString::fromUtf8(key);
        grid->addWidget(namedLabel(k + QStringLiteral("标记标签"), k, page), line, 1);
        *mirror = fixedDisplay(k + QStringLiteral("值标签"), page, 200);
        grid->addWidget(*mirror, line, 3, 1, 2);
        ++line;
    }
    grid->setColumnStretch(7, 1);
    l->addLayout(grid);
    l->addStretch(1);
    return page;
}

QWidget* GbtChargingPage::buildCharger()
{
    QVBoxLayout* l = nullptr;
    QWidget* page = tablePage(QStringLiteral("充电机信息页"), l);
    auto* grid = new QGridLayout;
    auto* rows = new ParameterTable(m_window.context(), kCharger, this);
    rows->build(page, grid);
    m_tables.push_back(rows);
    const int line = rows->size();
    const QString key = QStringLiteral("充电机报告当前暂停状态");
    grid->addWidget(namedLabel(key + QStringLiteral("标记标签"), key, page), line, 1);
    m_pauseState = fixedDisplay(key + QStringLiteral("值标签"), page);
    grid->addWidget(m_pauseState, line, 3);
    QPushButton* read = namedButton(QStringLiteral("读") + key + QStringLiteral("按钮"), QStringLiteral("读取"), ActionClass::Read, page);
    QPushButton* pause = namedButton(QStringLiteral("暂停按钮"), QStringLiteral("暂停"), ActionClass::Power, page);
    QPushButton* resume = namedButton(QStringLiteral("继续按钮"), QStringLiteral("继续"), ActionClass::Power, page);
    grid->addWidget(read, line, 5);
    grid->addWidget(pause, line + 1, 5);
    grid->addWidget(resume, line + 1, 6);
    connect(read, &QPushButton::clicked, this, [this] { send(m_pauseState, "09A0FA22", "FFFFFFFF"); });
    connect(pause, &QPushButton::clicked, this, [this] { send(m_pauseState, "09A0FA24", "0100FFFF"); });
    connect(resume, &QPushButton::clicked, this, [this] { send(m_pauseState, "09A0FA24", "0101FFFF"); });
    grid->setColumnStretch(7, 1);
    l->addLayout(grid);
    l->addStretch(1);
    return page;
}

QWidget* GbtChargingPage::buildStatement()
{
    QVBoxLayout* l = nullptr;
    QWidget* page = tablePage(QStringLiteral("重要声明页"), l);
    auto* text = named(new QPlainTextEdit(kStatement, page), QStringLiteral("重要声明文本框"));
    text->setReadOnly(true);
    l->addWidget(text);
    return page;
}

QWidget* GbtChargingPage::buildAc()
{
    QVBoxLayout* l = nullptr;
    QWidget* page = tablePage(QStringLiteral("交流页"), l);
    auto* grid = new QGridLayout;
    grid->addWidget(namedLabel(QStringLiteral("充电启动停止控制标记标签"), QStringLiteral("充电启动停止控制"), page), 0, 1);
    m_startStop = fixedDisplay(QStringLiteral("充电启动停止控制值标签"), page);
    grid->addWidget(m_startStop, 0, 3);
    QPushButton* start = namedButton(QStringLiteral("启动按钮"), QStringLiteral("启动"), ActionClass::Power, page);
    QPushButton* stop = namedButton(QStringLiteral("停止按钮"), QStringLiteral("停止"), ActionClass::Power, page);
    grid->addWidget(start, 0, 5);
    grid->addWidget(stop, 0, 6);
    connect(start, &QPushButton::clicked, this, [this] { send(m_startStop, "09A0FA0D", "80000004", "01000000"); });
    connect(stop, &QPushButton::clicked, this, [this] { send(m_startStop, "09A0FA0D", "80000004", "02000000"); });
    m_acRows = new ParameterTable(m_window.context(), kAc, this);
    m_acRows->build(page, grid, 1);
    m_acRows->row(1).edit->setText(QStringLiteral("1.0"));
    m_acRows->row(2).edit->setText(QStringLiteral("1.0"));
    m_acRows->setCustomRequest([](int row, bool write, double, const QString& text) -> std::optional<CanMessage> {
        const AcRegister& r = kAcRegisters[row];
        if (write)
            return CanMessage{QStringLiteral("09A0FA0D"), QString::fromLatin1(r.write), floatToHex8(text)};
        return CanMessage{QStringLiteral("09A0FA0D"), QString::fromLatin1(r.read), QStringLiteral("00000000")};
    });
    grid->setColumnStretch(7, 1);
    l->addLayout(grid);

    auto* gun = namedGroup(QStringLiteral("枪头信息分组框"), QStringLiteral("枪头信息"), page);
    auto* gg = new QGridLayout(gun);
    for (size_t i = 0; i < std::size(kGun); ++i) {
        const QString title = QString::fromUtf8(kGun[i].title);
        gg->addWidget(namedLabel(title + QStringLiteral("标记标签"), title, gun), int(i), 0);
        m_gun[i] = fixedDisplay(title + QStringLiteral("值标签"), gun, 120);
        gg->addWidget(m_gun[i], int(i), 1);
    }
    QPushButton* readGun = namedButton(QStringLiteral("读枪头信息按钮"), QStringLiteral("读取"), ActionClass::Read, gun);
    gg->addWidget(readGun, 0, 2);
    gg->setColumnStretch(3, 1);
    connect(readGun, &QPushButton::clicked, this, &GbtChargingPage::readGunInformation);
    l->addWidget(gun);

    auto* socket = new QHBoxLayout;
    m_socketTitle = namedLabel(QStringLiteral("插座状态标记标签"), QStringLiteral("插座状态"), page);
    m_socketTitle->setFrameShape(QFrame::StyledPanel);
    setBackground(m_socketTitle, colors::white);
    m_plug = fixedDisplay(QStringLiteral("充电插头值标签"), page, 140);
    m_connection = fixedDisplay(QStringLiteral("插座连接值标签"), page, 90);
    socket->addWidget(m_socketTitle);
    socket->addWidget(m_plug);
    socket->addWidget(m_connection);
    socket->addStretch(1);
    l->addLayout(socket);
    l->addStretch(1);
    return page;
}

// `display` may be null for a request that has no label. The label is set to waiting before the
// request goes out, so that the waiting mark cannot overwrite an answer.
void GbtChargingPage::send(ValueLabel* display, const char* id, const char* word1, const char* word2)
{
    if (display)
        display->setWait();
    m_window.sendRequest(QString::fromLatin1(id), QString::fromLatin1(word1), QString::fromLatin1(word2));
}

// Marks all the gun labels as waiting at once, then sends one read per register, spaced by timer.
// Answers are matched by register address and not by their turn, so a late or lost one cannot put
// a value under the wrong title.
void GbtChargingPage::readGunInformation()
{
    for (ValueLabel* l : m_gun)
        l->setWait();
    std::vector<StepSequence::Step> steps;
    BmsDebugWindow& w = m_window;
    // The pause belongs to the step it stands in front of: the first read has 0 and goes without
    // delay, the later ones have kGunReadPauseMs.
    int pause = 0;
    for (const GunField& f : kGun) {
        const bool last = f.address == 40;
        // Four bytes each, then the run state's one byte; 200 ms after each of the six.
        const QString word1 = buildRegisterCommand(false, last ? 1 : 4, 1, quint32(f.address));
        // The step runs after this function has returned, so the command word is captured by
        // value. `w` refers to the window object itself and not to a local, so capturing it by
        // reference stays valid.
        steps.push_back({pause, [&w, word1] { w.sendRequest(QStringLiteral("09A0FA0D"), word1, QStringLiteral("00000000")); }});
        pause = kGunReadPauseMs;
    }
    m_gunSequence->start(std::move(steps));
}

// Sorts an AC answer by group and address together, since an address alone is ambiguous: address 4
// is start and stop in group 0, the PWM peak voltage in group 1 and its calibration factor in
// group 2.
void GbtChargingPage::onAcRegister(const CanMessage& msg)
{
    const RegisterCommand c = RegisterCommand::fromWord(msg.word1);
    if (c.group == 0 && c.address == 4) {
        // A write answer confirms start or stop. A read answer for this register is dropped, and
        // the return keeps it away from the matching below.
        if (c.write)
            m_startStop->setDone();
        return;
    }
    for (int i = 0; i < int(std::size(kAcRegisters)); ++i) {
        if (kAcRegisters[i].group == c.group && quint32(kAcRegisters[i].address) == c.address) {
            // A write answer is passed on as a confirmation with empty text, and a read answer as
            // the register's float with three decimals.
            m_acRows->show(i, c.write ? RowEffect{i, true, {}}
                                      : RowEffect{i, false, formatMeasured(hexToFloat(msg.word2), 3)});
            return;
        }
    }
    // From here on only read answers of group 1, the gun information, are of interest; this page
    // writes nothing to that group.
    if (c.group != 1 || c.write)
        return;
    const double v = hexToFloat(msg.word2);
    for (size_t i = 0; i < std::size(kGun); ++i) {
        if (quint32(kGun[i].address) != c.address)
            continue;
        QString text;
        switch (kGun[i].address) {
        case 4: text = formatMeasured(v, 1, u"V"); break;
        // The duty cycle arrives as a fraction: 0.5 is shown as 50 percent.
        case 8: text = formatMeasured(v * 100.0, 0, u"%"); break;
        // The R= prefix is put on finite values only; for infinity or NaN the text of
        // formatMeasured() stands alone.
        case 12: text = std::isfinite(v) ? QStringLiteral("R=") + formatMeasured(v, 0) : formatMeasured(v, 0); break;
        case 16: text = formatMeasured(v, 0, u"Hz"); break;
        case 32: text = formatMeasured(v, 1, u"V"); break;
        case 36: text = formatMeasured(v, 3, u"A"); break;
        // Address 40 is the run state, so the text comes from the raw data word and the float in
        // `v` is not used. The value 1 shows as running, any other as stopped.
        default: text = wordField(msg.word2, 1, 2) == 1 ? QStringLiteral("运行") : QStringLiteral("停机"); break;
        }
        m_gun[i]->setValue(text);
    }
}

void GbtChargingPage::onAnswer(const CanMessage& msg)
{
    // The tables see every message, with no early return between them, and the branches below
    // still run afterwards. The calibration group differs: a message it accepts ends here.
    for (ParameterTable* t : m_tables)
        t->handle(msg);
    if (m_calibration->handle(msg))
        return;
    const QString& id = msg.canId;
    const QString b1 = msg.word1.left(2).toUpper();
    // Counts bytes from 1, two hex digits each: in 01190000, byte(2) is "19". The digits keep
    // their case, unlike b1, which is upper-cased for the comparisons.
    const auto byte = [&](int k) { return msg.word1.mid(2 * k - 2, 2); };
    // Answers come under 09A1 instead of 09A0, with the last number one higher than in the
    // request: 09A0FA32 is answered by 09A1FA33, 09A0FA30 by 09A1FA31. The AC register ID is the
    // exception and keeps its 0D.
    if (id == u"09A1FA33") {
        m_liveCurrent->setValue(formatMeasured(hexToFloat(msg.word2), 4));
        // The live current is shown whatever the first byte says, but the port current depends on
        // it: 01 shows the value, 00 and 02 show "Not used", and another code leaves that label as
        // it was.
        if (b1 == u"01")
            m_portCurrent->setValue(formatMeasured(hexToFloat(msg.word2), 3));
        else if (b1 == u"00" || b1 == u"02")
            m_portCurrent->setValue(QStringLiteral("Not used"));
    } else if (id == u"09A1FA31") {
        // The first byte is the number of sensors and decides how many of the following bytes are
        // temperatures. A count above 2 changes nothing on the label.
        if (b1 == u"00")
            m_socketTemperatures->setValue(QStringLiteral("No Sensor"));
        else if (b1 == u"01")
            m_socketTemperatures->setValue(QStringLiteral("1: ") + signedByteText(byte(2)) + QStringLiteral(",  2: No Sensor"));
        else if (b1 == u"02")
            m_socketTemperatures->setValue(QStringLiteral("1: ") + signedByteText(byte(2)) + QStringLiteral(",  2: ")
                                           + signedByteText(byte(3)));
    } else if (id == u"09A1FA0F") {
        if (msg.word1.left(4).toUpper() == u"00AA")
            m_resetAnswer->setValue(QStringLiteral("Module is received"));
    } else if (id == u"09A1FA23") {
        if (b1 == u"01")
            m_pauseState->setValue(byte(2) == u"01" ? QStringLiteral("Continue") : QStringLiteral("Pause"));
        else
            m_pauseState->setValue(QStringLiteral("Not read"));
    } else if (id == u"09A1FA25") {
        if (b1 == u"AA")
            m_pauseState->setDone();
    } else if (id == u"09A1FA0D") {
        onAcRegister(msg);
    } else if (id == u"09A1FA0C" && b1 == u"00") {
        // One field holds two things: bit 0x80 says whether a plug is detected and the two lowest
        // bits give the connection. 0x83, for example, shows a detected plug and 已连接. The mask
        // with 3 also keeps the index within the four entries of the table.
        const qint64 state = wordField(msg.word1, 3, 2);
        m_plug->setValue(state & 0x80 ? QStringLiteral("检测到充电插头") : QStringLiteral("无充电插头"));
        static const char* const kConnection[] = {"无连接", "故障", "半连接", "已连接"};
        m_connection->setValue(QString::fromUtf8(kConnection[state & 3]));
        // Swaps white and silver on each socket report, so the title blinks while reports keep
        // coming and stands still when they stop. No button on this page requests them.
        setBackground(m_socketTitle, background(m_socketTitle) == colors::white ? colors::silver : colors::white);
    }
}

} // namespace bms
