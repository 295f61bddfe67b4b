/*
 * Shows the live pack voltage and current, calibrates the voltage measurement and reads its range
 * back. Texts from the fields pass through static functions that return an empty optional for
 * unusable input, and sendFloat() turns an empty one into an error instead of a request. The
 * voltage calibration, the fine step and the range read wait on the same display, m_voltageRange,
 * which onAnswer() settles by message ID. Current calibration is left to its own group, which is
 * offered each answer first.
 */
#include "powermeterpage.h"

#include "bmsdebugwindow.h"
#include "checkedinput.h"
#include "currentcalibrationgroup.h"
#include "codec.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

namespace bms {

namespace {

const QString kFiller = QStringLiteral("FFFFFFFF");
// Both methods go out under one message ID; the first byte of word 1, 00 or 01, tells which of
// them the float in word 2 belongs to.
const QString kMethod1 = QStringLiteral("00FFFFFF");
const QString kMethod2 = QStringLiteral("01FFFFFF");

// Index for index the same as kStepItems: item 2 reads 1% and gives 0.01. A change to one list
// needs the same change in the other.
constexpr float kSteps[] = {0.0001f, 0.001f, 0.01f, 0.1f};
constexpr const char* kStepItems = "0.01%|0.1%|1%|10%";
constexpr int kModelMilliVolts[] = {50, 40, 25};

constexpr CurrentCalibrationSpec kPackCurrent{
    "电流检测标定分组框", "电流检测标定", "", "BMC型号选择组合框", "BMC-5270(50mV)|BMC-5270(40mV)|BMC-5270(25mV)", "选择BMC版本",
    0x09A0011E, 0x09A0011C, 0x09A00120, 0x09A00122, false};

// A decimal text read as a single: finite, and at least `min`.
std::optional<float> single(const QString& text, double min)
{
    // The upper bound keeps the conversion to float below finite.
    const Checked<double> v = checkedDecimal(text, min, double(FLT_MAX));
    if (!v)
        return std::nullopt;
    return float(v.value);
}

} // namespace

// ---- the arithmetic -------------------------------------------------------------------------------

std::optional<QString> PowerMeterPage::floatWord(double value)
{
    const float f = float(value);
    if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX) || !std::isfinite(f))
        return std::nullopt;
    return floatToHex8(floatToText(f));
}

// Computes (Rx + Ra + Rb) / Rb * 5 / 65535. With the preset 0, 800 and 10 the ratio is 810 / 10 =
// 81 and the result 405 / 65535, about 0.00618.
std::optional<float> PowerMeterPage::voltageCoefficient(const QString& rxText, const QString& raText,
                                                        const QString& rbText)
{
    // Rb is parsed without a lower limit of its own and tested afterwards, because it is the
    // divisor: 0 has to be refused, where Rx and Ra may be 0.
    const auto rx = single(rxText, 0), ra = single(raText, 0), rb = single(rbText, -double(FLT_MAX));
    if (!rx || !ra || !rb || !realGreater(*rb, 0))
        return std::nullopt;
    const double k = (double(*rx) + double(*ra) + double(*rb)) / double(*rb) * 5.0 / 65535.0;
    const float f = float(k);
    if (!std::isfinite(k) || !std::isfinite(f))
        return std::nullopt;
    return f;
}

// Computes sensor * millivolts / 32767: 500 with model 0 gives 500 * 50 / 32767, about 0.763. A
// negative sensor value is accepted and keeps its sign. An index of -1, a combo box with nothing
// chosen, gives no result.
std::optional<float> PowerMeterPage::currentCoefficient(const QString& sensor, int modelIndex)
{
    const auto p = single(sensor, -double(FLT_MAX));
    if (!p || modelIndex < 0 || modelIndex >= int(std::size(kModelMilliVolts)))
        return std::nullopt;
    const double c = double(*p) * kModelMilliVolts[modelIndex] / 32767.0;
    const float f = float(c);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

std::optional<float> PowerMeterPage::step(int item)
{
    if (item < 0 || item >= int(std::size(kSteps)))
        return std::nullopt;
    return kSteps[item];
}

std::optional<int> PowerMeterPage::manualZero(const QString& text)
{
    // A decimal text only ("3e4" is no number here), and the very value that passed the range
    // check is the one whose whole-number part is sent.
    const Checked<double> v = checkedDecimal(text, 20000, 40000);
    if (!v)
        return std::nullopt;
    // The fraction is cut off only after the range check: 32768.9 gives 32768, while 40000.5 is
    // refused.
    return int(std::trunc(v.value));
}

// ---- the page -------------------------------------------------------------------------------------

PowerMeterPage::PowerMeterPage(BmsDebugWindow& window) : QWidget(nullptr), m_window(window)
{
    setObjectName(QStringLiteral("功率表页"));
    auto* layout = new QVBoxLayout(this);

    // Current: above the voltage group.
    m_current = new CurrentCalibrationGroup(window, kPackCurrent, this);
    m_liveCurrent = fixedDisplay("电流检测实时值标签", m_current, 120);
    m_current->grid()->addWidget(m_liveCurrent, 0, 0);
    layout->addWidget(m_current);

    auto* vol = namedGroup("总电压检测标定分组框", "总电压检测标定", this);
    auto* vg = new QGridLayout(vol);
    m_liveVoltage = fixedDisplay("总电压检测实时值标签", vol, 120);
    vg->addWidget(m_liveVoltage, 0, 0);
    vg->addWidget(namedLabel("扩展电阻标记", "扩展电阻", vol), 1, 1);
    vg->addWidget(new QLabel(QStringLiteral("Ra"), vol), 1, 2);
    vg->addWidget(new QLabel(QStringLiteral("Rb"), vol), 1, 3);
    vg->addWidget(namedLabel("总电压检测标定方式1标签", "方式1：设置分压电阻比例", vol), 2, 0);
    m_rx = namedEdit("扩展电阻设定编辑框", "0", vol);
    m_ra = namedEdit("Ra设定编辑框", "800", vol);
    m_rb = namedEdit("Rb设定编辑框", "10", vol);
    vg->addWidget(m_rx, 2, 1);
    vg->addWidget(m_ra, 2, 2);
    vg->addWidget(m_rb, 2, 3);
    QPushButton* calVoltage = namedButton("总电压检测标定按钮", "标定", ActionClass::Calibration, vol);
    vg->addWidget(calVoltage, 2, 4);
    m_builtIn = named(new QCheckBox(QStringLiteral("更改内置电阻"), vol), QStringLiteral("修改内置分压电阻选择框"));
    vg->addWidget(m_builtIn, 2, 5);
    vg->addWidget(namedLabel("总电压检测标定方式2标签", "方式2：步进微调", vol), 3, 0);
    m_voltageStep = namedCombo("总电压检测步进微调选择组合框", kStepItems, vol);
    vg->addWidget(m_voltageStep, 3, 1);
    QPushButton* volUp = namedButton("总电压检测步进微调加大按钮", "加大", ActionClass::Calibration, vol);
    QPushButton* volDown = namedButton("总电压检测步进微调减小按钮", "减小", ActionClass::Calibration, vol);
    vg->addWidget(volUp, 3, 2);
    vg->addWidget(volDown, 3, 3);
    vg->addWidget(namedLabel("核对总电压量程标签", "核对总电压量程", vol), 4, 0);
    m_voltageRange = fixedDisplay("核对总电压量程值标签", vol, 120);
    vg->addWidget(m_voltageRange, 4, 1);
    vg->addWidget(new QLabel(QStringLiteral("V"), vol), 4, 2);
    QPushButton* readVolRange = namedButton("读总电压量程按钮", "读取", ActionClass::Read, vol);
    vg->addWidget(readVolRange, 4, 3);
    vg->setColumnStretch(6, 1);
    layout->addWidget(vol);
    layout->addStretch(1);

    // Ra and Rb are the built-in divider unless the box is ticked.
    m_ra->setEnabled(false);
    m_rb->setEnabled(false);
    // Unticking throws away what was typed and restores the preset, which matters because
    // calibrateVoltage() reads the fields even while they are disabled.
    connect(m_builtIn, &QCheckBox::clicked, this, [this](bool on) {
        m_ra->setEnabled(on);
        m_rb->setEnabled(on);
        if (!on) {
            m_ra->setText(QStringLiteral("800"));
            m_rb->setText(QStringLiteral("10"));
        }
    });
    connect(calVoltage, &QPushButton::clicked, this, &PowerMeterPage::calibrateVoltage);
    connect(volUp, &QPushButton::clicked, this, [this] { stepVoltage(true); });
    connect(volDown, &QPushButton::clicked, this, [this] { stepVoltage(false); });
    connect(readVolRange, &QPushButton::clicked, this, &PowerMeterPage::readVoltageRange);

    // This page only creates the two live labels and hands them over; it does not set their values
    // itself.
    LiveMirrors& mirrors = window.mirrors();
    mirrors.calibrationVoltage = m_liveVoltage;
    mirrors.calibrationCurrent = m_liveCurrent;
    // The handler keeps a bare this, so the page has to live as long as the decoder may call it.
    window.decoder().addHandler(bmsrow::Calibration, [this](const CanMessage& m) { onAnswer(m); });
}

void PowerMeterPage::send(ValueLabel* display, const QString& id, const QString& word1, const QString& word2)
{
    // The waiting mark is set before the request goes out, so that it cannot cover an answer.
    display->setWait();
    m_window.sendRequest(id, word1, word2);
}

void PowerMeterPage::sendFloat(ValueLabel* display, const QString& id, const QString& word1, std::optional<float> value)
{
    // A missing value and one that does not fit a single end the same way: an error, no request,
    // and a display left as it was.
    const std::optional<QString> word = value ? floatWord(*value) : std::nullopt;
    if (!word) {
        m_window.context().raiseError();
        return;
    }
    send(display, id, word1, *word);
}

void PowerMeterPage::calibrateVoltage()
{
    sendFloat(m_voltageRange, QStringLiteral("09A0011A"), kMethod1,
              voltageCoefficient(m_rx->text(), m_ra->text(), m_rb->text()));
}

void PowerMeterPage::stepVoltage(bool up)
{
    // The step becomes a factor: 1% gives 1.01 up and 0.99 down. The two do not cancel out, as
    // 1.01 * 0.99 = 0.9999.
    const std::optional<float> s = step(m_voltageStep->currentIndex());
    sendFloat(m_voltageRange, QStringLiteral("09A0011A"), kMethod2,
              s ? std::optional<float>(up ? 1.0f + *s : 1.0f - *s) : std::nullopt);
}

void PowerMeterPage::readVoltageRange() { send(m_voltageRange, QStringLiteral("09A00118"), kFiller, kFiller); }

void PowerMeterPage::onAnswer(const CanMessage& msg)
{
    if (m_current->handle(msg))
        return;
    const QString& id = msg.canId;
    // The range read brings the value as a float. The calibration answer only confirms, so the new
    // range is seen after another read; other IDs pass without effect.
    if (id == u"09A10119")
        m_voltageRange->setValue(formatMeasured(hexToFloat(msg.word1), 3));
    else if (id == u"09A1011B" && msg.word1.left(2).toUpper() == u"AA")
        m_voltageRange->setDone();
}

} // namespace bms
