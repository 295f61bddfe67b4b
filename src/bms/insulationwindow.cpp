/*
 * Drives the debugging window of a monitoring module over CAN. Button handlers put the value
 * labels into their wait state and send a request, and settings go out through the parameter
 * table, which calls back into request(). Incoming frames arrive in decode(), which passes
 * periodic reports and register answers on to their own handlers. Alarm bits and bus activity are
 * not drawn at once: the handlers latch them in flags, and a timer tick turns the flags into
 * colours and clears them.
 */
#include "insulationwindow.h"

#include "codec.h"
#include "namedwidgets.h"
#include "parameterrow.h"
#include "powermeterpage.h"
#include "registercommand.h"
#include "valuelabel.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cfloat>

namespace bms {

namespace {

// Shared by the settings and the firmware query; the register command in the first data word tells
// them apart.
const QString kRegisterRequest = QStringLiteral("09A0FB02");
const QString kFiller = QStringLiteral("FFFFFFFF");

using F = RowWire::Family;

// Residual-current settings: registers of group 2, floats. The Hall transformer's rating is the
// current at 5 V output; the module stores a fifth of it. It must be above 0, the warning and
// protection values at least 0.
constexpr RowSpec kResidual[] = {
    {.key = "霍尔互感器规格", .english = "Hall transformer rating", .unit = "mA", .rule = InputRule::decimalAbove(0, 3.4e38),
     .wire = {.family = F::Custom, .address = 0x00}, .readName = "读霍尔互感器规格按钮"},
    {.key = "漏电预警值", .english = "Leakage warning value", .unit = "mA", .rule = InputRule::decimalRange(0, 3.4e38),
     .wire = {.family = F::Custom, .address = 0x04}},
    {.key = "漏电保护值", .english = "Leakage protection value", .unit = "mA", .rule = InputRule::decimalRange(0, 3.4e38),
     .wire = {.family = F::Custom, .address = 0x08}},
};
// The insulation-resistance type's rows stand on the page without requests.
constexpr RowSpec kResistance[] = {
    {.key = "介入电阻", .english = "Insertion resistance", .unit = "Ohm", .wire = {.family = F::Inert}},
    {.key = "注入测试电压", .english = "Injected test voltage", .unit = "V", .wire = {.family = F::Inert}},
    {.key = "绝缘预警值", .english = "Insulation warning value", .unit = "Ohm", .wire = {.family = F::Inert}},
    {.key = "绝缘保护值", .english = "Insulation protection value", .unit = "Ohm", .wire = {.family = F::Inert}},
};

// The English names of the module's readings (the window shows its Chinese captions only).
constexpr ValueName kValueNames[] = {
    {"固件版本值标签", "Firmware version"},
    {"传感器类型值标签", "Sensor type"},
    {"测量值值标签", "Measured value"},
};
} // namespace

// Builds the page top down: status area, then the two settings tabs, then the wiring. The timer
// starts last, once the lamps and labels that tick() dereferences exist.
InsulationMonitorWindow::InsulationMonitorWindow(AppContext& context)
    : ModuleWindow(context, WindowKind::Insulation, kRoute)
{
    setObjectName(QStringLiteral("insulationMonitorWindow"));
    setWindowTitle(QStringLiteral("绝缘监测模块调试"));
    resize(563, 430);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    m_serious = new Lamp(QStringLiteral("严重漏电或故障指示灯"), {}, this);
    m_general = new Lamp(QStringLiteral("一般漏电指示灯"), {}, this);
    m_serious->setFixedSize(36, 18);
    m_general->setFixedSize(36, 18);
    top->addWidget(m_serious, 0, 0);
    top->addWidget(namedLabel(QStringLiteral("严重漏电或故障标记标签"), QStringLiteral("严重漏电或故障"), this), 0, 1);
    top->addWidget(m_general, 1, 0);
    top->addWidget(namedLabel(QStringLiteral("一般漏电标记标签"), QStringLiteral("一般漏电"), this), 1, 1);
    m_activity = namedLabel(QStringLiteral("Module_ACT标签"), QStringLiteral("Module_ACT"), this);
    m_activity->setFrameShape(QFrame::Box);
    m_activity->setAlignment(Qt::AlignCenter);
    m_activity->setFixedSize(m_activity->sizeHint() + QSize(16, 4));
    setBackground(m_activity, colors::white);
    top->addWidget(m_activity, 0, 2);
    QPushButton* start = namedButton(QStringLiteral("StartRead按钮"), QStringLiteral("Start Read"), ActionClass::Read, this);
    top->addWidget(start, 1, 2);
    top->addWidget(namedLabel(QStringLiteral("固件版本标记标签"), QStringLiteral("固件版本"), this), 2, 0, 1, 2);
    m_firmware = fixedDisplay(QStringLiteral("固件版本值标签"), this, 150);
    top->addWidget(m_firmware, 2, 2);
    QPushButton* readFirmwareButton = namedButton(QStringLiteral("读固件版本按钮"), QStringLiteral("Read"), ActionClass::Read, this);
    top->addWidget(readFirmwareButton, 2, 3);
    top->addWidget(namedLabel(QStringLiteral("传感器类型标记标签"), QStringLiteral("传感器类型"), this), 3, 0, 1, 2);
    m_sensorType = fixedDisplay(QStringLiteral("传感器类型值标签"), this, 150);
    top->addWidget(m_sensorType, 3, 2);
    top->addWidget(namedLabel(QStringLiteral("测量值标记标签"), QStringLiteral("测量值"), this), 4, 0, 1, 2);
    m_measured = fixedDisplay(QStringLiteral("测量值值标签"), this, 150);
    nameValues(this, kValueNames);
    top->addWidget(m_measured, 4, 2);
    top->setColumnStretch(4, 1);
    layout->addLayout(top);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("绝缘监测模块设置选择夹"));
    // Created without a parent; addTab() below hands the page to the tab widget, which owns it
    // from then on. The resistance page is handled the same way.
    auto* residual = new QWidget;
    residual->setObjectName(QStringLiteral("剩余电流型模块设置页"));
    auto* rl = new QVBoxLayout(residual);
    auto* rg = new QGridLayout;
    m_residual = new ParameterTable(context, kResidual, this);
    m_residual->build(residual, rg);
    rg->setColumnMinimumWidth(1, 110);
    rl->addLayout(rg);
    auto* note = namedLabel(QStringLiteral("剩余电流型模块设置说明标签"),
                       QStringLiteral("1、设置剩余电流型的模块时，搭配的霍尔互感器必须选用正负12伏供电、正负5V信号输出的规格；\n"
                                      "2、霍尔互感器规格设置：霍尔互感器输出5V时，所对应的电流值，输入并点击保存。然后重新读取核对。"),
                       residual);
    note->setWordWrap(true);
    rl->addWidget(note);
    rl->addStretch(1);
    tabs->addTab(residual, QStringLiteral("剩余电流型模块设置"));
    auto* resistance = new QWidget;
    resistance->setObjectName(QStringLiteral("绝缘电阻型模块设置页"));
    auto* sl = new QVBoxLayout(resistance);
    auto* sg = new QGridLayout;
    m_resistance = new ParameterTable(context, kResistance, this);
    m_resistance->build(resistance, sg);
    sg->setColumnMinimumWidth(1, 110);
    sl->addLayout(sg);
    sl->addStretch(1);
    tabs->addTab(resistance, QStringLiteral("绝缘电阻型模块设置"));
    layout->addWidget(tabs, 1);
    // The same texts in both languages: "Read" and "Save" as the buttons of this window say.
    for (ParameterTable* t : {m_residual, m_resistance})
        t->applyLanguage(UiLanguage::English);
    // Has to stay after applyLanguage(), so that the Chinese keys are what the captions end up
    // showing while the buttons keep their English texts.
    for (ParameterTable* t : {m_residual, m_resistance})
        for (int i = 0; i < t->size(); ++i)
            t->row(i).caption->setText(QString::fromUtf8(t->row(i).spec->key));

    // Only the residual table gets a request builder, because its rows are of the Custom family;
    // the resistance rows are Inert. The lambda holds this window, which is also passed to the
    // table at its creation.
    m_residual->setCustomRequest(
        [this](int row, bool write, double value, const QString& text) { return request(row, write, value, text); });
    connect(start, &QPushButton::clicked, this, &InsulationMonitorWindow::startRead);
    connect(readFirmwareButton, &QPushButton::clicked, this, &InsulationMonitorWindow::readFirmware);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &InsulationMonitorWindow::tick);
    m_timer.start();
}

// Builds the CAN message for one residual-current row, for a read or a write. The row supplies
// just the register address; the group is fixed at 2, the same group onRegisterAnswer() expects in
// the reply. An empty result means there is no message to send.
std::optional<CanMessage> InsulationMonitorWindow::request(int row, bool write, double value, const QString& text) const
{
    const int address = m_residual->row(row).spec->wire.address;
    // A read carries no value, so its second word is zero and neither value nor text is looked at.
    if (!write)
        return CanMessage{kRegisterRequest, buildRegisterCommand(false, 1, 2, quint32(address)), QStringLiteral("00000000")};
    // The rating goes as a fifth, formatted as a single; the other two as typed.
    const std::optional<QString> word2 =
        address == 0x00 ? PowerMeterPage::floatWord(value / 5.0) : std::optional<QString>(floatToHex8(text));
    // Without a data word nothing may be sent. As an example of the scaling above, a rating
    // entered as 100 mA travels as 20, and onRegisterAnswer() multiplies it by 5 again.
    if (!word2)
        return std::nullopt;
    return CanMessage{kRegisterRequest, buildRegisterCommand(true, 4, 2, quint32(address)), *word2};
}

// Asks for a report. Only the two labels that onReport() fills go into the wait state, and they do
// so before sending, so that the wait state cannot overwrite an answer.
void InsulationMonitorWindow::startRead()
{
    m_sensorType->setWait();
    m_measured->setWait();
    sendCan(QStringLiteral("09A0FAFF"), kFiller, kFiller);
}

// Reads group 1, address 0, the pair onRegisterAnswer() recognises as the firmware version.
void InsulationMonitorWindow::readFirmware()
{
    m_firmware->setWait();
    sendCan(kRegisterRequest, buildRegisterCommand(false, 1, 1, 0), QStringLiteral("00000000"));
}

void InsulationMonitorWindow::decode(const CanMessage& msg)
{
    // Repeats the prefixes of kRoute, so a frame handed in by another path cannot light the
    // activity indicator.
    if (!msg.canId.startsWith(u"09A0FB") && !msg.canId.startsWith(u"09A1FB"))
        return;
    // Set for each frame with a matching prefix, including those whose identifier neither branch
    // below handles.
    m_activityFlag = true;
    if (msg.canId == u"09A0FB00")
        onReport(msg);
    else if (msg.canId == u"09A1FB03")
        onRegisterAnswer(msg);
}

// Unpacks a report: the first two hex digits of word 1 are alarm bits, the next two the sensor
// type, and word 2 is the measured value as a float. With word 1 beginning 8100, both alarm flags
// are set and the type is 00.
void InsulationMonitorWindow::onReport(const CanMessage& msg)
{
    // The flags are only ever set here and cleared in tick(). A report without alarm bits
    // therefore cannot wipe out an alarm that the lamps have not shown yet.
    const qint64 flags = wordField(msg.word1, 1, 2);
    if (flags & 0x01)
        m_generalFlag = true;
    if (flags & 0x80)
        m_seriousFlag = true;
    // mid() counts from 0 while wordField() counts from 1, so this is the second byte, directly
    // after the flags.
    const QString type = msg.word1.mid(2, 2);
    const double value = hexToFloat(msg.word2);
    if (type == u"00") {
        m_sensorType->setValue(QStringLiteral("剩余电流型") + type);
        m_measured->setValue(formatMeasured(value, 1, u"mA"));
    } else if (type == u"01") {
        m_sensorType->setValue(QStringLiteral("绝缘电阻型") + type);
        m_measured->setValue(formatMeasured(value, 1, u"Ohm"));
    } else {
        // The raw type digits stay visible behind the caption, so an unknown type 7F can still be
        // identified. Its value is not shown, because the unit is unknown.
        m_sensorType->setValue(QStringLiteral("未定义") + type);
        m_measured->setValue(QStringLiteral("unknown"));
    }
}

// Assigns an answer to its label or row by the group and address it carries, not by remembering
// which request is open.
void InsulationMonitorWindow::onRegisterAnswer(const CanMessage& msg)
{
    const RegisterCommand c = RegisterCommand::fromWord(msg.word1);
    // The group must be checked along with the address: address 0 in group 2 is the transformer
    // rating.
    if (c.group == 1 && c.address == 0) {
        m_firmware->setValue(QString::number(hexToUint(msg.word2)));
        return;
    }
    if (c.group != 2)
        return;
    for (int i = 0; i < m_residual->size(); ++i) {
        if (quint32(m_residual->row(i).spec->wire.address) != c.address)
            continue;
        // Undoes the division made in request() for the rating at address 0: a stored 20 is shown
        // as 100. The other two values are taken as they are.
        const double v = hexToFloat(msg.word2) * (c.address == 0 ? 5.0 : 1.0);
        // The answer to a write passes on no value, just the fact that the row was written; the
        // answer to a read brings the formatted number.
        m_residual->show(i, c.write ? RowEffect{i, true, {}} : RowEffect{i, false, formatMeasured(v, 1)});
    }
}

void InsulationMonitorWindow::closeEvent(QCloseEvent* event)
{
    m_timer.stop();   // the window is deleted later; its tick ends now
    ModuleWindow::closeEvent(event);
}

// The activity indicator is green for one tick after a frame arrived. The lamps are updated on the
// second, fourth and further even ticks, thus every 500 ms, from the flags gathered since their
// last update.
void InsulationMonitorWindow::tick()
{
    setBackground(m_activity, m_activityFlag ? colors::green : colors::white);
    m_activityFlag = false;
    if (m_blinkPhase) {
        // The pairs hold pointers to the member flags, so the reset inside the loop reaches the
        // members. Since a flag is dropped once shown, a lamp stays red only if a new report sets
        // it within the next 500 ms; slower reports make it blink.
        for (auto [lamp, flag] : {std::pair{m_serious, &m_seriousFlag}, std::pair{m_general, &m_generalFlag}}) {
            lamp->setColor(*flag ? colors::red : colors::white);
            *flag = false;
        }
    }
    m_blinkPhase = !m_blinkPhase;
}

} // namespace bms
