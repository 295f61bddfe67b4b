/*
 * Shows and calibrates DC energy meters over CAN by sending request words and filling labels from
 * the replies. A button marks its label as waiting and sends; decode later routes the answer by
 * identifier to the data or settings handler, which finds the label from the address in word 1.
 * Energies arrive as two halves that are paired in DcMeterState before a value is shown. Subtotal
 * reads and clears run as timed steps on m_sequence, because they need a fresh total first. While
 * such a run lasts, the selected meter must not change, since only its replies are accepted.
 */
#include "dcmeterwindow.h"

#include "checkedinput.h"
#include "codec.h"
#include "confirmation.h"
#include "namedwidgets.h"
#include "parameterrow.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace bms {

namespace {

// The last hex digit F is free for the common settings identifier because the meters use 0 to E in
// the same place of 09A210Cx and 09A210Dx.
constexpr quint32 kConfigRequest = 0x09A210CF;
constexpr quint32 kConfigReply = 0x09A210DF;

// The energy registers of a meter (group 4): the fractional part's address; the whole kWh
// follows four bytes on.
constexpr quint32 kTotalAddress[] = {0x08, 0x10};                 // forward, reverse
// Same layout as the totals: the fraction is at the address itself and the whole kWh at address +
// 4, so 0x18 pairs with 0x1C.
constexpr quint32 kBaselineAddress[] = {0x18, 0x20, 0x28, 0x30};   // fwd 1, rev 1, fwd 2, rev 2
// Subtotals alternate forward and reverse, so 0 and 2 belong to total 0, and 1 and 3 to total 1.
// The order of kBaselineAddress and kSubtotalNames must keep to this.
constexpr int totalOf(int subtotal) { return subtotal % 2; }
constexpr const char* kTotalNames[] = {"正向总电能", "反向总电能"};
constexpr const char* kSubtotalNames[] = {"正向总电能小计1", "反向总电能小计1", "正向总电能小计2", "反向总电能小计2"};

// current, voltage
constexpr const char* kKinds[] = {"电流", "电压"};
// Index 0 is current and 1 is voltage here and in the arrays below, matching the kind argument of
// the calibration methods and the order of the two group boxes.
constexpr const char* kUnits[] = {"A", "V"};
// The first digit B contains the write bit 8, the second digit 2 is the settings group, and the
// low digits are the addresses that onConfigReply switches on. The read words use the same
// addresses with 0 as the first digit.
constexpr quint32 kRangeWrite[] = {0xB2000006, 0xB200000E};
constexpr quint32 kZeroWrite[] = {0xB200000A, 0xB2000012};
// Indexed by the step combo box, so the order must match its entries 0.01%, 0.1%, 1% and 10%.
constexpr double kSteps[] = {0.0001, 0.001, 0.01, 0.1};
// Turns the current factor held by the meter into the range shown in A: a factor of 2.5 reads as
// 100 A.
constexpr float kCurrentScale = 40.0f;
constexpr float kVoltageScale = 2.48f;   // the single nearest to 2.48

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

constexpr EchoIds kConfigIds{kConfigRequest, kConfigReply};
constexpr RowSpec kBasic[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None}, kConfigIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "模块ID", .english = "Module ID", .rule = InputRule::signedRange(0, 14)}, kConfigIds, 0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
    echoRow({.key = "报告数据周期（秒）", .english = "Report period (s)", .rule = InputRule::signedRange(1, 100)}, kConfigIds, 0x02000004, 0x82000004, 2, 0x04, V::Byte, S::Unsigned),
};
// One entry per row of kBasic, in the same order. A nullptr leaves the row without a starting
// text, as for the firmware version, which is declared without an input.
constexpr const char* kInitialBasic[] = {nullptr, "0", "1"};

// The values' English names: the window shows its Chinese captions in both languages.
constexpr ValueName kValueNames[] = {
    {"电流量程（A）值标签", "Current range (A)"},
    {"电流零点偏移调整值标签", "Current zero offset"},
    {"电压量程（V）值标签", "Voltage range (V)"},
    {"电压零点偏移调整值标签", "Voltage zero offset"},
    {"电表编号值标签", "Module number read"},
    {"正向总电能值标签", "Forward total energy"},
    {"反向总电能值标签", "Reverse total energy"},
    {"正向总电能小计1值标签", "Forward energy subtotal 1"},
    {"反向总电能小计1值标签", "Reverse energy subtotal 1"},
    {"正向总电能小计2值标签", "Forward energy subtotal 2"},
    {"反向总电能小计2值标签", "Reverse energy subtotal 2"},
};

constexpr Caption kCaptions[] = {{"", "直流电能表信息", "直流电能表信息"}};

// A total in the meter's words; its whole part must fit the 32-bit register.
constexpr InputRule kTotal = InputRule::decimalRange(0, 4294967295.999);
// The bounds lie just inside what a single can hold (about 3.4028e38), so a text that passes still
// converts to a finite value.
constexpr InputRule kAnyDecimal = InputRule::decimalRange(-3.4e38, 3.4e38);

} // namespace

DcMeterWindow::DcMeterWindow(AppContext& context, DcMeterState& state)
    : ModuleWindow(context, WindowKind::DcMeter, kRoute), m_state(state)
{
    setObjectName(QStringLiteral("dcMeterWindow"));
    auto* l = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("直流电能表选择夹"));
    tabs->addTab(buildLivePage(), QStringLiteral("实时数据"));
    tabs->addTab(buildSettingsPage(), QStringLiteral("参数设置"));
    tabs->addTab(buildFactoryPage(), QStringLiteral("出厂设置"));
    l->addWidget(tabs);
    // The names in kValueNames are the ones the page builders give their labels, so the pages have
    // to exist by now. A label renamed in a builder must be renamed in that table too.
    nameValues(this, kValueNames);
    m_seconds.setInterval(1000);
    connect(&m_seconds, &QTimer::timeout, this, &DcMeterWindow::secondTick);
    m_seconds.start();
    // Asks running() instead of assuming false, so the meter buttons stay disabled if another run
    // on the same sequence is still going.
    connect(&m_sequence, &StepSequence::finished, this, [this] { setSequenceRunning(m_sequence.running()); });
}

QWidget* DcMeterWindow::buildLivePage()
{
    auto* page = named(new QWidget, QStringLiteral("实时数据页"));
    auto* l = new QVBoxLayout(page);
    auto* head = new QHBoxLayout;
    head->addWidget(namedLabel(QStringLiteral("读取的模块编号标记标签"), QStringLiteral("读取的模块编号"), page));
    m_previous = namedButton(QStringLiteral("上一个电表按钮"), QStringLiteral("<"), ActionClass::Read, page);
    m_number = fixedDisplay(QStringLiteral("电表编号值标签"), page, 40);
    m_number->setLocal();   // the window's own choice, not a reading
    m_number->setText(QStringLiteral("0"));
    m_next = namedButton(QStringLiteral("下一个电表按钮"), QStringLiteral(">"), ActionClass::Read, page);
    for (QPushButton* b : {m_previous, m_next})
        b->setFixedWidth(32);
    head->addWidget(m_previous);
    head->addWidget(m_number);
    head->addWidget(m_next);
    head->addStretch(1);
    l->addLayout(head);
    connect(m_previous, &QPushButton::clicked, this, &DcMeterWindow::previousMeter);
    connect(m_next, &QPushButton::clicked, this, &DcMeterWindow::nextMeter);

    auto* g = new QGridLayout;
    int line = 0;
    // Places a caption in column 0 and its value label in column 1 of the current grid line. The
    // line counter is captured by reference and advanced by the caller, so a Read button added
    // before the increment lands on the same line.
    const auto display = [&](const char* caption) {
        const QString c = QString::fromUtf8(caption);
        g->addWidget(namedLabel(c + QStringLiteral("标记标签"), c, page), line, 0);
        ValueLabel* d = fixedDisplay(c + QStringLiteral("值标签"), page, 120);
        g->addWidget(d, line, 1);
        return d;
    };
    // 读 reads; Save and Clear write the meter's totals
    const auto button = [&](const QString& name, const QString& text, int column, auto slot) {
        // The action class follows from the first character of the object name, so renaming a
        // button can turn a read into a setting or the reverse.
        QPushButton* b = namedButton(name, text, name.startsWith(u'读') ? ActionClass::Read : ActionClass::Setting, page);
        g->addWidget(b, line, column);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_voltage = display("电压");
    ++line;
    m_current = display("电流");
    button(QStringLiteral("读电压和电流按钮"), QStringLiteral("Read"), 3, [this] { readLive(); });
    ++line;
    m_power = display("功率");
    ++line;
    for (int t = 0; t < 2; ++t) {
        const QString name = QString::fromUtf8(kTotalNames[t]);
        m_totals[size_t(t)] = display(kTotalNames[t]);
        g->addWidget(new QLabel(QStringLiteral("kWh"), page), line, 2);
        // Captures t by value, since the slot runs long after the loop variable is gone.
        button(QStringLiteral("读") + name + QStringLiteral("按钮"), QStringLiteral("Read"), 3, [this, t] { readTotal(t); });
        // shown only while "更改出厂参数" is ticked
        m_totalEdits[size_t(t)] = namedEdit(name + QStringLiteral("设定编辑框"), QStringLiteral("0"), page);
        g->addWidget(m_totalEdits[size_t(t)], line, 4);
        m_totalSaves[size_t(t)] = button(QStringLiteral("保存") + name + QStringLiteral("按钮"), QStringLiteral("Save"), 5,
                                         [this, t] { saveTotal(t); });
        // Ties the edit to its Save button through the button's object name, so the button has to
        // be created first.
        setSentBy(m_totalEdits[size_t(t)], m_totalSaves[size_t(t)]->objectName());
        m_totalEdits[size_t(t)]->setVisible(false);
        m_totalSaves[size_t(t)]->setVisible(false);
        ++line;
    }
    const QString hint = confirmationHint(context().settings().confirmationCode, UiLanguage::Chinese);
    for (int s = 0; s < 4; ++s) {
        const QString name = QString::fromUtf8(kSubtotalNames[s]);
        m_subtotals[size_t(s)] = display(kSubtotalNames[s]);
        g->addWidget(new QLabel(QStringLiteral("kWh"), page), line, 2);
        button(QStringLiteral("读") + name + QStringLiteral("按钮"), QStringLiteral("Read"), 3, [this, s] { readSubtotal(s); });
        m_codes[size_t(s)] = namedEdit(name + QStringLiteral("确认码输入框"), QString(), page, 50);
        g->addWidget(m_codes[size_t(s)], line, 4);
        // The Clear button does not exist yet, so its object name is spelled out here. It must
        // stay equal to the name given to that button below.
        setSentBy(m_codes[size_t(s)], QStringLiteral("清") + name + QStringLiteral("按钮"));
        g->addWidget(namedLabel(name + QStringLiteral("提示标签"), hint, page), line, 5);
        button(QStringLiteral("清") + name + QStringLiteral("按钮"), QStringLiteral("Clear"), 6, [this, s] { clearSubtotal(s); });
        ++line;
    }
    g->setColumnStretch(7, 1);
    l->addLayout(g);
    l->addStretch(1);
    return page;
}

QWidget* DcMeterWindow::buildSettingsPage()
{
    auto* page = named(new QWidget, QStringLiteral("参数设置页"));
    auto* l = new QVBoxLayout(page);
    // Builds the same box twice, for current and then voltage. Only the second row differs: a
    // sensor output in A/mV for current, and a fixed range or an extension resistor for voltage.
    for (int k = 0; k < 2; ++k) {
        const QString kind = QString::fromUtf8(kKinds[k]);
        const QString group = kind + QStringLiteral("检测");
        QGroupBox* box = namedGroup(group + QStringLiteral("分组框"), group, page);
        auto* g = new QGridLayout(box);
        const QString range = kind + QStringLiteral("量程（") + QString::fromUtf8(kUnits[k]) + QStringLiteral("）");
        const QString zero = kind + QStringLiteral("零点偏移调整");
        // 读 reads, Save writes a range, the steps and the zero settings calibrate
        const auto button = [&](const QString& name, const QString& text, int row, int column, auto slot) {
            // The name prefix decides the class: 读 is a read, 保存 a setting, and all other names,
            // such as 电流检测_加大按钮, count as calibration.
            const ActionClass cls = name.startsWith(u'读')     ? ActionClass::Read
                                    : name.startsWith(u"保存") ? ActionClass::Setting
                                                               : ActionClass::Calibration;
            QPushButton* b = namedButton(name, text, cls, box);
            g->addWidget(b, row, column);
            connect(b, &QPushButton::clicked, this, slot);
        };
        // range row
        g->addWidget(namedLabel(range + QStringLiteral("标记标签"), range, box), 0, 0);
        m_range[size_t(k)] = fixedDisplay(range + QStringLiteral("值标签"), box);
        g->addWidget(m_range[size_t(k)], 0, 1);
        button(QStringLiteral("读") + range + QStringLiteral("按钮"), QStringLiteral("Read"), 0, 2, [this, k] {
            m_range[size_t(k)]->setWait();
            // Addresses 06 and 0E come back in the reply, where onConfigReply uses them to find
            // the label that was just set waiting.
            sendConfig(wordText(k == 0 ? 0x02000006 : 0x0200000E), QStringLiteral("00000000"));
        });
        button(group + QStringLiteral("_加大按钮"), QStringLiteral("加大"), 0, 3, [this, k] { stepRange(k, true); });
        m_step[size_t(k)] = namedCombo(group + QStringLiteral("_步长选择组合框"), QStringLiteral("0.01%|0.1%|1%|10%"), box);
        setSentBy(m_step[size_t(k)], group + QStringLiteral("_加大按钮"));
        setSentBy(m_step[size_t(k)], group + QStringLiteral("_减小按钮"));
        g->addWidget(m_step[size_t(k)], 0, 4);
        button(group + QStringLiteral("_减小按钮"), QStringLiteral("减小"), 0, 5, [this, k] { stepRange(k, false); });
        if (k == 0) {
            g->addWidget(namedLabel(QStringLiteral("传感器输出值标记标签"), QStringLiteral("传感器输出值"), box), 1, 0);
            m_sensorOutput = namedEdit(QStringLiteral("传感器输出值设定编辑框"), QString(), box);
            g->addWidget(m_sensorOutput, 1, 1);
            setSentBy(m_sensorOutput, QStringLiteral("保存") + range + QStringLiteral("按钮"));
            g->addWidget(new QLabel(QStringLiteral("A/mV"), box), 1, 2);
            button(QStringLiteral("保存") + range + QStringLiteral("按钮"), QStringLiteral("Save"), 1, 3, [this] { saveCurrentRange(); });
        } else {
            // saveVoltageRange maps the entries by index (0, 1, 2), so their order is part of the
            // calculation.
            m_voltageRange = namedCombo(QStringLiteral("电压量程选择组合框"), QStringLiteral("100V|200V|400V"), box);
            g->addWidget(m_voltageRange, 1, 0);
            m_extended = named(new QCheckBox(QStringLiteral("扩展"), box), QStringLiteral("扩展选择框"));
            g->addWidget(m_extended, 1, 1);
            m_resistance = namedEdit(QStringLiteral("扩展电阻设定编辑框"), QStringLiteral("1"), box);
            // Matches the unticked box at the start. From then on the toggled handler keeps
            // exactly one of the range list and the resistance edit enabled.
            m_resistance->setEnabled(false);
            g->addWidget(m_resistance, 1, 2);
            for (QWidget* input : {static_cast<QWidget*>(m_voltageRange), static_cast<QWidget*>(m_extended), static_cast<QWidget*>(m_resistance)})
                setSentBy(input, QStringLiteral("保存") + range + QStringLiteral("按钮"));
            g->addWidget(new QLabel(QStringLiteral("Kohm"), box), 1, 3);
            button(QStringLiteral("保存") + range + QStringLiteral("按钮"), QStringLiteral("Save"), 1, 4, [this] { saveVoltageRange(); });
            // Ticking the box also selects 400V, because the extension resistance is added to the
            // same base of 800 that the 400V entry uses in saveVoltageRange.
            connect(m_extended, &QCheckBox::toggled, this, [this](bool on) {
                m_resistance->setEnabled(on);
                m_voltageRange->setEnabled(!on);
                if (on)
                    m_voltageRange->setCurrentIndex(2);   // "400V"
            });
        }
        m_live[size_t(k)] = fixedDisplay(QStringLiteral("实时") + kind + QStringLiteral("值标签"), box, 200);
        // nothing beside it names it (the unit of the range row's input stands to its left)
        m_live[size_t(k)]->describe(k == 0 ? "实时电流" : "实时电压", k == 0 ? "Live current" : "Live voltage", nullptr);
        g->addWidget(m_live[size_t(k)], 1, 5, 1, 2);
        // zero row
        g->addWidget(namedLabel(zero + QStringLiteral("标记标签"), zero, box), 2, 0);
        m_zero[size_t(k)] = fixedDisplay(zero + QStringLiteral("值标签"), box);
        g->addWidget(m_zero[size_t(k)], 2, 1);
        button(QStringLiteral("读") + zero + QStringLiteral("按钮"), QStringLiteral("Read"), 2, 2, [this, k] {
            m_zero[size_t(k)]->setWait();
            sendConfig(wordText(k == 0 ? 0x0200000A : 0x02000012), QStringLiteral("00000000"));
        });
        button(group + QStringLiteral("_自动按钮"), QStringLiteral("自动"), 2, 3, [this, k] { autoZero(k); });
        // The starting text has to be a valid number: resetZero and both range saves refuse to run
        // while this edit holds anything else.
        m_zeroEdit[size_t(k)] = namedEdit(zero + QStringLiteral("设定编辑框"), QStringLiteral("0.0"), box);
        g->addWidget(m_zeroEdit[size_t(k)], 2, 4);
        setSentBy(m_zeroEdit[size_t(k)], group + QStringLiteral("_手动按钮"));
        button(group + QStringLiteral("_手动按钮"), QStringLiteral("手动"), 2, 5, [this, k] { manualZero(k); });
        button(group + QStringLiteral("_复位按钮"), QStringLiteral("复位"), 2, 6, [this, k] { resetZero(k); });
        g->setColumnStretch(7, 1);
        l->addWidget(box);
    }
    QGroupBox* basic = namedGroup(QStringLiteral("基础设置分组框"), QStringLiteral("基础设置"), page);
    auto* bg = new QGridLayout(basic);
    m_basic = new ParameterTable(context(), kBasic, this);
    m_basic->build(basic, bg);
    // kInitialBasic is read with the row index, so a row added to kBasic needs an entry there as
    // well.
    for (int i = 0; i < m_basic->size(); ++i)
        if (kInitialBasic[i])
            m_basic->row(i).edit->setText(QString::fromLatin1(kInitialBasic[i]));
    bg->setColumnStretch(7, 1);
    l->addWidget(basic);
    l->addStretch(1);
    return page;
}

QWidget* DcMeterWindow::buildFactoryPage()
{
    auto* page = named(new QWidget, QStringLiteral("出厂设置页"));
    auto* l = new QVBoxLayout(page);
    QGroupBox* group = namedGroup(QStringLiteral("出厂标定分组框"), QStringLiteral("出厂标定"), page);
    auto* gl = new QVBoxLayout(group);
    auto* change = named(new QCheckBox(QStringLiteral("更改出厂参数"), group), QStringLiteral("更改出厂参数选择框"));
    gl->addWidget(change);
    // The edits and Save buttons being toggled sit on the live page, beside the totals they
    // change, not on this page.
    connect(change, &QCheckBox::toggled, this, [this](bool on) {
        for (int t = 0; t < 2; ++t) {
            m_totalEdits[size_t(t)]->setVisible(on);
            m_totalSaves[size_t(t)]->setVisible(on);
        }
    });
    l->addWidget(group);
    l->addStretch(1);
    return page;
}

std::span<const Caption> DcMeterWindow::captionTable() const { return kCaptions; }

// Stops the ageing of the live values but leaves m_sequence alone, so a subtotal read or clear
// under way carries on, unlike in closeEvent.
void DcMeterWindow::stopTimers() { m_seconds.stop(); }

void DcMeterWindow::closeEvent(QCloseEvent* event)
{
    m_seconds.stop();
    // The remaining steps would otherwise still send reads or baseline writes for a window that
    // has been closed.
    m_sequence.cancel();   // nothing more is sent
    ModuleWindow::closeEvent(event);
}

// Appends the meter as one hex digit: 0 gives 09A210C0 and 14 gives 09A210CE. A value of 15 would
// produce the settings identifier, which the limits in previousMeter and nextMeter rule out.
QString DcMeterWindow::dataId(int meter) const { return QStringLiteral("09A210C") + QString::number(meter, 16).toUpper(); }

void DcMeterWindow::sendData(int meter, const QString& word1, const QString& word2) { sendCan(dataId(meter), word1, word2); }

void DcMeterWindow::sendConfig(const QString& word1, const QString& word2) { sendCan(wordText(kConfigRequest), word1, word2); }

// ---- selection, live values, totals -----------------------------------------------------------------

void DcMeterWindow::previousMeter()
{
    // The steps under way keep the meter they started with, while decode drops replies from any
    // meter but m_meter. Switching now would lose the answers they wait for.
    if (m_sequence.running())
        return;
    m_meter = std::max(0, m_meter - 1);
    m_number->setText(QString::number(m_meter));
}

void DcMeterWindow::nextMeter()
{
    if (m_sequence.running())
        return;
    // Stops at 14 instead of wrapping round to 0.
    m_meter = std::min(kMeters - 1, m_meter + 1);
    m_number->setText(QString::number(m_meter));
}

void DcMeterWindow::setSequenceRunning(bool running)
{
    m_previous->setEnabled(!running);
    m_next->setEnabled(!running);
}

void DcMeterWindow::readLive()
{
    // Power has no request of its own: updatePower works it out when the voltage and current
    // replies come in, so its label waits along with theirs.
    for (ValueLabel* l : {m_voltage, m_current, m_power})
        l->setWait();
    sendData(m_meter, QStringLiteral("34000000"), QStringLiteral("00000000"));
    sendData(m_meter, QStringLiteral("34000004"), QStringLiteral("00000000"));
}

void DcMeterWindow::sendTotalRead(int meter, int total)
{
    // The two halves are requested separately. For the reverse total the words are 34000010 for
    // the fraction and 34000014 for the whole kWh, and onMeterReply joins them again.
    const quint32 a = kTotalAddress[total];
    sendData(meter, wordText(0x34000000 | a), QStringLiteral("00000000"));
    sendData(meter, wordText(0x34000000 | (a + 4)), QStringLiteral("00000000"));
}

void DcMeterWindow::readTotal(int total)
{
    m_totals[size_t(total)]->setWait();
    sendTotalRead(m_meter, total);
}

std::array<QString, 2> DcMeterWindow::energyWords(const QString& text)
{
    // Splits the text at the point, so "12.345" gives 345 Wh as a single and 12 kWh as an integer.
    // "7" and "7." get a fraction of 0, and ".5" gets a whole part of 0. The text must be a plain,
    // non-negative decimal; saveTotal checks its input for that and clearSubtotal passes a
    // formatted total.
    const qsizetype point = text.indexOf(u'.');
    const QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 || point + 1 >= text.size() ? QStringLiteral("0.0")
                                                                   : QStringLiteral("0.") + text.mid(point + 1);
    return {floatToHex8(numberToText(textToNumber(fraction) * 1000.0)), decToHex8(whole.isEmpty() ? QStringLiteral("0") : whole)};
}

void DcMeterWindow::saveTotal(int total)
{
    const QString text = m_totalEdits[size_t(total)]->text();
    // Checked before the split, because the whole part is sent as a 32-bit integer and both
    // registers must be written from the same valid text.
    if (!kTotal.check(text)) {
        raiseError();
        return;
    }
    const auto words = energyWords(text);
    const quint32 a = kTotalAddress[total];
    sendData(m_meter, wordText(0xB4000000 | a), words[0]);
    sendData(m_meter, wordText(0xB4000000 | (a + 4)), words[1]);
    m_totals[size_t(total)]->setWait();
}

// ---- subtotals: a total minus its baseline --------------------------------------------------------

void DcMeterWindow::readSubtotal(int s)
{
    const int meter = m_meter;   // taken now; "<" and ">" wait for the end
    const quint32 baseline = kBaselineAddress[s];
    std::vector<StepSequence::Step> steps{
        {0, [this, s, meter] {
             const int t = totalOf(s);
             // Forgetting the old total makes showSubtotal hold back the baseline until both
             // halves of the new total have arrived. Otherwise the subtotal could be worked out
             // from an outdated total.
             m_state.totalKnown[size_t(t)] = false;
             m_totals[size_t(t)]->setWait();
             sendTotalRead(meter, t);
             m_subtotals[size_t(s)]->setWait();
         }},
        {kPauseMs, [this, meter, baseline] {
             sendData(meter, wordText(0x34000000 | baseline), QStringLiteral("00000000"));
             sendData(meter, wordText(0x34000000 | (baseline + 4)), QStringLiteral("00000000"));
         }},
    };
    // Set before the start, so that a finish signalled while start is still running has the last
    // word and the buttons do not stay disabled.
    setSequenceRunning(true);
    m_sequence.start(std::move(steps));
}

void DcMeterWindow::clearSubtotal(int s)
{
    QLineEdit* code = m_codes[size_t(s)];
    const bool confirmed = code->text() == context().settings().confirmationCode;
    // Emptied whether or not the code was right, so each clear needs the code typed again.
    code->clear();
    if (!confirmed) {
        raiseError();
        return;
    }
    const int meter = m_meter;
    const int t = totalOf(s);
    const quint32 baseline = kBaselineAddress[s];
    // Shared by all the steps: each lambda holds its own copy of its captures, so a plain bool set
    // in one step would not be seen by the next.
    auto done = std::make_shared<bool>(false);
    std::vector<StepSequence::Step> steps{{0, [this, s, t, meter] {
                                               // Must be false before the read goes out, as the
                                               // later steps take true as the sign that a fresh
                                               // total has arrived.
                                               m_state.totalKnown[size_t(t)] = false;
                                               m_totals[size_t(t)]->setWait();
                                               sendTotalRead(meter, t);
                                               m_subtotals[size_t(s)]->setWait();
                                           }}};
    // Every pause looks for the fresh total; once it is in, it becomes the new baseline.
    for (int i = 1; i <= kClearSteps; ++i)
        steps.push_back({kPauseMs, [this, s, t, meter, baseline, done, last = i == kClearSteps] {
                             // Once the baseline is written the remaining steps do nothing, but
                             // the sequence still runs through them. The meter buttons therefore
                             // stay disabled for the full ten pauses of 500 ms, about 5 s.
                             if (*done)
                                 return;
                             if (m_state.totalKnown[size_t(t)]) {
                                 *done = true;
                                 // Formatted with three decimals, which is whole Wh: a total of
                                 // 12.345 kWh is written as a fraction of 345 Wh and 12 kWh, so
                                 // the subtotal starts again from about 0.
                                 const auto words = energyWords(formatFixed(m_state.total[size_t(t)], 3));
                                 sendData(meter, wordText(0xB4000000 | baseline), words[0]);
                                 sendData(meter, wordText(0xB4000000 | (baseline + 4)), words[1]);
                             } else if (last) {
                                 // no fresh total: nothing is written, the clear failed
                                 m_subtotals[size_t(s)]->setFailed();
                                 raiseError();
                             }
                         }});
    setSequenceRunning(true);
    m_sequence.start(std::move(steps));
}

void DcMeterWindow::showSubtotal(int s)
{
    // Called when a baseline half arrives and again when a total is complete, so the two may come
    // in either order. The total is tested before take(), so that a complete baseline is not used
    // up while the total is still missing.
    const int t = totalOf(s);
    if (!m_state.totalKnown[size_t(t)])
        return;   // the halves wait for the total
    const auto parts = m_state.baselineParts[size_t(s)].take();
    if (!parts)
        return;
    // A total of 120.500 kWh with a baseline of 100.250 kWh shows 20.250.
    m_subtotals[size_t(s)]->setValue(formatMeasured(m_state.total[size_t(t)] - DcMeterState::energy(*parts), 3));
}

// ---- calibration --------------------------------------------------------------------------------------

bool DcMeterWindow::zeroTextValid(int kind) const { return bool(kAnyDecimal.check(m_zeroEdit[size_t(kind)]->text())); }

void DcMeterWindow::autoZero(int kind)
{
    const int age = kind == 0 ? m_currentAge : m_voltageAge;
    // The ages start at 100 and go back to 0 with each live reply, so this also refuses when no
    // reply has come in yet. The offset must be based on a reading at most two ticks old.
    if (age > kLiveSeconds) {
        raiseError();
        return;
    }
    const double x = shownNumber(m_zero[size_t(kind)]->text());
    const double v = kind == 0 ? m_lastCurrent : m_lastVoltage;
    // The live reading is taken off the offset shown in the label: an offset of 0.5 with a reading
    // of 0.2 sends 0.3.
    sendConfig(wordText(kZeroWrite[kind]), floatToHex8(numberToText(x - v)));
    m_zero[size_t(kind)]->setWait();
}

void DcMeterWindow::manualZero(int kind)
{
    if (!zeroTextValid(kind)) {
        raiseError();
        return;
    }
    sendConfig(wordText(kZeroWrite[kind]), floatToHex8(m_zeroEdit[size_t(kind)]->text()));
    m_zero[size_t(kind)]->setWait();
}

void DcMeterWindow::resetZero(int kind)
{
    // Zero is sent whatever the edit holds, yet an invalid text there still blocks the reset. The
    // range saves therefore test the same condition before they call this method.
    if (!zeroTextValid(kind)) {
        raiseError();
        return;
    }
    sendConfig(wordText(kZeroWrite[kind]), QStringLiteral("00000000"));
    m_zero[size_t(kind)]->setWait();
}

void DcMeterWindow::stepRange(int kind, bool up)
{
    const int index = m_step[size_t(kind)]->currentIndex();
    // A reference into m_state, so the new factor is stored there and the next step builds on it
    // without waiting for a range read.
    float& k = kind == 0 ? m_state.currentFactor : m_state.voltageFactor;
    // Before any range reply the factor is unknown (0): a step would write 0.
    if (index < 0 || index > 3 || k == 0.0f || !std::isfinite(k)) {
        raiseError();
        return;
    }
    const double s = kSteps[index];
    // Steps are relative to the present factor: from 21, 1% up gives 21.21 and 1% down gives
    // 20.79. Up and then down does not return exactly to the start, as 21.21 less 1% is 20.9979.
    const double next = up ? double(k) * (1.0 + s) : double(k) - double(k) * s;
    k = float(next);
    m_range[size_t(kind)]->setWait();
    sendConfig(wordText(kRangeWrite[kind]), floatToHex8(floatToText(k)));
}

void DcMeterWindow::saveCurrentRange()
{
    const QString text = m_sensorOutput->text();
    // Zero is refused because stepRange treats a factor of 0 as unknown. The zero edit is tested
    // here too, so that resetZero below cannot refuse while the range is still sent.
    if (!InputRule::decimalAbove(0, 3.4e38).check(text) || !zeroTextValid(0)) {
        raiseError();
        return;
    }
    resetZero(0);
    // The sensor output is itself the factor, so the typed text goes out unscaled; 2.5 A/mV later
    // reads back as a range of 100 A.
    sendConfig(wordText(kRangeWrite[0]), floatToHex8(text));
    m_range[0]->setWait();
}

void DcMeterWindow::saveVoltageRange()
{
    // Everything is checked before anything is sent.
    double r = 0;
    if (m_extended->isChecked()) {
        const Checked<double> extra = InputRule::decimalRange(0, 1e30).check(m_resistance->text());
        if (!extra) {
            raiseError();
            return;
        }
        // An extension of 0 gives 800, the same as the 400V entry, and an extension of 100 gives
        // 900.
        r = extra.value + 800;
    } else {
        const int index = m_voltageRange->currentIndex();
        if (index < 0 || index > 2) {
            raiseError();
            return;
        }
        r = (index == 0 ? 200 : index == 1 ? 400 : 800);
    }
    // The entries 100V, 200V and 400V give factors of 21, 41 and 81. Multiplied by 2 × 2.48 in
    // onConfigReply, they are shown as about 104, 203 and 402 V.
    const float factor = float((r + 10) / 10);
    if (!std::isfinite(factor) || !zeroTextValid(1)) {
        raiseError();
        return;
    }
    m_range[1]->setWait();
    // Cannot refuse here, as zeroTextValid(1) has just passed. The offset is reset before the new
    // factor goes out.
    resetZero(1);
    sendConfig(wordText(kRangeWrite[1]), floatToHex8(floatToText(factor)));
}

void DcMeterWindow::secondTick()
{
    // The cap keeps the counters from overflowing in a window left open; any age above
    // kLiveSeconds has the same effect.
    m_voltageAge = std::min(m_voltageAge + 1, 1000000);
    m_currentAge = std::min(m_currentAge + 1, 1000000);
}

// ---- answers ------------------------------------------------------------------------------------------

double DcMeterWindow::shownNumber(const QString& text)
{
    // Strips the unit letters first and then one prefix: "1.500kV" becomes "1.500k" and then 1.500
    // × 1000 = 1500.
    QString t = text.trimmed();
    while (!t.isEmpty() && (t.back() == u'V' || t.back() == u'A' || t.back() == u'W'))
        t.chop(1);
    double scale = 1;
    if (t.endsWith(u'k')) {
        scale = 1e3;
        t.chop(1);
    } else if (t.endsWith(u'M')) {
        scale = 1e6;
        t.chop(1);
    }
    // Covers an empty label or one that holds a message instead of a reading, which then counts as
    // 0 in updatePower.
    if (!isDecimalNumber(t))
        return 0;
    return textToNumber(t) * scale;
}

void DcMeterWindow::updatePower(bool flash)
{
    // Recomputed on either reply; its background flips on a current reply only, so that a
    // voltage and current pair flashes it once instead of flipping it back.
    const double p = shownNumber(m_voltage->text()) * shownNumber(m_current->text());
    const QString text = formatEngineering(numberToText(p)) + QStringLiteral("W");
    if (flash)
        m_power->setFreshValue(text);
    else
        m_power->setValue(text);
}

void DcMeterWindow::onMeterReply(const CanMessage& msg)
{
    const QString& w1 = msg.word1;
    // The second digit must be 4, the group of the energy and live registers; a word of any other
    // form is ignored.
    if (w1.size() != 8 || !isHexText(w1) || w1.at(1) != u'4')
        return;
    // Bit 8 of the first digit tells a write reply from a read reply: in B4000014 it is set, in
    // 34000014 it is not. Both give the address 0x14, the whole part of the reverse total.
    const bool write = hexToUint(w1.left(1)) & 8;
    const quint32 a = quint32(wordField(w1, 3, 6));
    const auto live = [&](int kind) {
        const float value = hexToFloat(msg.word2);
        const QString number = std::isfinite(value) ? formatEngineering(floatToText(value)) : formatMeasured(value, 1);
        const QString unit = QString::fromUtf8(kUnits[kind]);
        ValueLabel* label = kind == 0 ? m_current : m_voltage;
        label->setFreshValue(number + unit);
        m_live[size_t(kind)]->setValue(QStringLiteral("实时") + QString::fromUtf8(kKinds[kind]) + number + unit
                                       + QStringLiteral("_#") + QString::number(m_meter));
        // Copied after setFreshValue has run, so the label on the settings page shows the same
        // background as the one on the live page.
        setBackground(m_live[size_t(kind)], background(label));
        (kind == 0 ? m_currentAge : m_voltageAge) = 0;
        (kind == 0 ? m_lastCurrent : m_lastVoltage) = value;
        // Comes after the label update because the power is read back from the label texts.
        updatePower(kind == 0);
    };
    if (a == 0x00) {
        live(1);
        return;
    }
    if (a == 0x04) {
        live(0);
        return;
    }
    // Gives 0 for the fraction, 1 for the whole part and -1 for another register. With first =
    // 0x10, address 0x14 gives 1.
    const auto part = [&](quint32 first) { return a == first ? 0 : a == first + 4 ? 1 : -1; };
    for (int t = 0; t < 2; ++t) {
        const int p = part(kTotalAddress[t]);
        if (p < 0)
            continue;
        if (write) {
            m_totals[size_t(t)]->setDone();
            return;
        }
        m_state.totalParts[size_t(t)].put(p, quint32(hexToUint(msg.word2)));
        // Yields a pair once both halves are in, so a single half changes neither the total nor
        // its label.
        if (const auto parts = m_state.totalParts[size_t(t)].take()) {
            m_state.total[size_t(t)] = DcMeterState::energy(*parts);
            m_state.totalKnown[size_t(t)] = true;
            m_totals[size_t(t)]->setValue(formatMeasured(m_state.total[size_t(t)], 3));
            // a baseline that waited for this total can show now
            for (int s = t; s < 4; s += 2)
                showSubtotal(s);
        }
        return;
    }
    for (int s = 0; s < 4; ++s) {
        const int p = part(kBaselineAddress[s]);
        if (p < 0)
            continue;
        if (write) {
            // The answer to a baseline write from clearSubtotal; the new subtotal appears with the
            // next read.
            m_subtotals[size_t(s)]->setDone();
            return;
        }
        m_state.baselineParts[size_t(s)].put(p, quint32(hexToUint(msg.word2)));
        showSubtotal(s);
        return;
    }
}

void DcMeterWindow::onConfigReply(const CanMessage& msg)
{
    // The basic settings table sees each settings reply first, before the group test below can
    // return.
    m_basic->handle(msg);
    const QString& w1 = msg.word1;
    if (w1.size() != 8 || !isHexText(w1) || w1.at(1) != u'2')
        return;
    const bool write = hexToUint(w1.left(1)) & 8;
    const quint32 a = quint32(wordField(w1, 3, 6));
    const float value = hexToFloat(msg.word2);
    ValueLabel* target = nullptr;
    QString text;
    switch (a) {
    case 0x06:
        target = m_range[0];
        // A write reply does not touch the factor, so the value stepRange has stored stays the
        // base for the next step.
        if (!write)
            m_state.currentFactor = value;
        text = formatMeasured(double(value) * double(kCurrentScale), 3);
        break;
    case 0x0A:
        target = m_zero[0];
        text = formatMeasured(value, 5);
        break;
    case 0x0E:
        target = m_range[1];
        if (!write)
            m_state.voltageFactor = value;
        text = formatMeasured(double(value) * double(kVoltageScale) * 2.0, 3);
        break;
    case 0x12:
        target = m_zero[1];
        text = formatMeasured(value, 5);
        break;
    // Addresses 00 and 04, the module ID and the report period, end up here; m_basic has already
    // been given them above.
    default:
        return;
    }
    // A write reply just confirms, so the text worked out above is used for read replies alone.
    write ? target->setDone() : target->setValue(text);
}

void DcMeterWindow::decode(const CanMessage& msg)
{
    // The settings reply is tested first, as it shares the 09A210D prefix with the meter replies.
    // Of those, the one whose last digit equals m_meter is accepted, such as 09A210DE for meter
    // 14; late answers from a meter selected earlier are dropped.
    const QString& id = msg.canId;
    if (id == wordText(kConfigReply)) {
        onConfigReply(msg);
    } else if (id.size() == 8 && id.startsWith(u"09A210D") && isHexText(id.mid(7))
               && int(hexToUint(id.mid(7))) == m_meter) {
        onMeterReply(msg);
    }
}

} // namespace bms
