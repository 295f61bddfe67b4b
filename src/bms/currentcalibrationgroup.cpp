/*
 * Builds the calibration controls and turns their input into CAN requests whose identifiers come
 * from the spec. The actions go through send(), which marks a display as waiting and passes on two
 * words of eight hex digits. handle() matches an answer to its request and completes that display.
 * Both calibration methods report on the range display and both zero settings on the zero display,
 * so after a setting these show that it was done; the resulting number takes a separate read.
 */
#include "currentcalibrationgroup.h"

#include "bmsdebugwindow.h"
#include "codec.h"
#include "namedwidgets.h"
#include "parameterrow.h"
#include "powermeterpage.h"
#include "valuelabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cfloat>
#include <cmath>

namespace bms {

namespace {
const QString kFiller = QStringLiteral("FFFFFFFF");
// step() passes on just the index of the chosen item, so this order has to agree with the one
// PowerMeterPage::step() expects.
constexpr const char* kStepItems = "0.01%|0.1%|1%|10%";
} // namespace

// The spec is kept by reference and used for later requests and answers, so it must outlive the
// group; a temporary would leave m_spec dangling.
CurrentCalibrationGroup::CurrentCalibrationGroup(BmsDebugWindow& window, const CurrentCalibrationSpec& spec,
                                                 QWidget* parent)
    : QGroupBox(QString::fromUtf8(spec.title), parent), m_window(window), m_spec(spec), m_grid(new QGridLayout(this))
{
    setObjectName(QString::fromUtf8(spec.groupName));
    QGridLayout* g = m_grid;
    g->addWidget(namedLabel(name("选择BMC型号标记"), QString::fromUtf8(spec.modelTitle), this), 1, 1);
    g->addWidget(namedLabel(name("传感器输出值标记"), QStringLiteral("传感器输出值"), this), 1, 2);
    g->addWidget(namedLabel(name("总电流检测标定方式1标记标签"), QStringLiteral("方式1：标定传感器"), this), 2, 0);
    m_model = namedCombo(QString::fromUtf8(spec.modelName), QString::fromUtf8(spec.modelItems), this);
    g->addWidget(m_model, 2, 1);
    m_sensor = namedEdit(name("电流传感器参数输入编辑框"), QString(), this);
    g->addWidget(m_sensor, 2, 2);
    g->addWidget(new QLabel(QStringLiteral("A/mV"), this), 2, 3);
    QPushButton* cal = namedButton(name("电流检测标定按钮"), QStringLiteral("标定"), ActionClass::Calibration, this);
    g->addWidget(cal, 2, 4);
    g->addWidget(namedLabel(name("总电流检测标定方式2标记标签"), QStringLiteral("方式2：步进微调"), this), 3, 0);
    m_step = namedCombo(name("总电流检测步进微调选择组合框"), QString::fromUtf8(kStepItems), this);
    g->addWidget(m_step, 3, 1);
    QPushButton* up = namedButton(name("总电流检测步进微调加大按钮"), QStringLiteral("加大"), ActionClass::Calibration, this);
    QPushButton* down = namedButton(name("总电流检测步进微调减小按钮"), QStringLiteral("减小"), ActionClass::Calibration, this);
    g->addWidget(up, 3, 2);
    g->addWidget(down, 3, 3);
    g->addWidget(namedLabel(name("核对电流量程标记标签"), QStringLiteral("核对电流量程"), this), 4, 0);
    m_range = fixedDisplay(name("核对电流量程值标签"), this, 120);
    g->addWidget(m_range, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("A"), this), 4, 2);
    QPushButton* readRangeButton = namedButton(name("读总电流量程按钮"), QStringLiteral("读取"), ActionClass::Read, this);
    g->addWidget(readRangeButton, 4, 3);
    g->addWidget(namedLabel(name("电流传感器零位标记标签"), QStringLiteral("电流传感器零位"), this), 5, 0);
    m_zero = fixedDisplay(name("电流传感器零位值标签"), this, 120);
    g->addWidget(m_zero, 5, 1);
    QPushButton* readZeroButton = namedButton(name("读电流传感器零位按钮"), QStringLiteral("读取"), ActionClass::Read, this);
    QPushButton* autoZeroButton = namedButton(name("自动设置电流传感器零位按钮"), QStringLiteral("自动"), ActionClass::Calibration, this);
    m_zeroEdit = namedEdit(name("电流传感器零位设定编辑框"), QString(), this);
    QPushButton* manualZeroButton = namedButton(name("手动设置电流传感器零位按钮"), QStringLiteral("手动"), ActionClass::Calibration, this);
    g->addWidget(readZeroButton, 5, 2);
    g->addWidget(autoZeroButton, 5, 3);
    g->addWidget(m_zeroEdit, 5, 4);
    g->addWidget(manualZeroButton, 5, 5);
    // The controls end at column 5; the empty column 6 takes up the spare width.
    g->setColumnStretch(6, 1);

    connect(cal, &QPushButton::clicked, this, &CurrentCalibrationGroup::calibrate);
    connect(up, &QPushButton::clicked, this, [this] { step(true); });
    connect(down, &QPushButton::clicked, this, [this] { step(false); });
    connect(readRangeButton, &QPushButton::clicked, this, &CurrentCalibrationGroup::readRange);
    connect(readZeroButton, &QPushButton::clicked, this, &CurrentCalibrationGroup::readZero);
    connect(autoZeroButton, &QPushButton::clicked, this, &CurrentCalibrationGroup::autoZero);
    connect(manualZeroButton, &QPushButton::clicked, this, &CurrentCalibrationGroup::manualZero);
}

// The prefix keeps object names distinct when two instances exist side by side.
QString CurrentCalibrationGroup::name(const char* base) const
{
    return QString::fromUtf8(m_spec.namePrefix) + QString::fromUtf8(base);
}

// The display is set to waiting before the request goes out, so the wait mark cannot overwrite an
// answer.
void CurrentCalibrationGroup::send(ValueLabel* display, quint32 id, const QString& word1, const QString& word2)
{
    display->setWait();
    m_window.sendRequest(wordText(id), word1, word2);
}

void CurrentCalibrationGroup::calibrate()
{
    // The model counts by its index alone, so the order of the spec's modelItems matters, not
    // their wording.
    const std::optional<float> c = PowerMeterPage::currentCoefficient(m_sensor->text(), m_model->currentIndex());
    std::optional<QString> word;
    if (c && m_spec.scaleAsNumberText)
        word = floatToHex8(numberToText(double(*c)));
    else if (c)
        word = PowerMeterPage::floatWord(*c);
    // Empty when the sensor text and model give no coefficient; the error is raised and the
    // display keeps its content, as nothing is sent.
    if (!word) {
        m_window.context().raiseError();
        return;
    }
    send(m_range, m_spec.calibrateId, QStringLiteral("00FFFFFF"), *word);
}

void CurrentCalibrationGroup::step(bool up)
{
    const std::optional<float> s = PowerMeterPage::step(m_step->currentIndex());
    if (!s) {
        m_window.context().raiseError();
        return;
    }
    // The word is a factor around 1, not the step itself: a step of 0.01 sends 1.01 for up and
    // 0.99 for down. The leading 01 tells this method from the 00 of calibrate(), which uses the
    // same identifier.
    send(m_range, m_spec.calibrateId, QStringLiteral("01FFFFFF"), *PowerMeterPage::floatWord(up ? 1.0f + *s : 1.0f - *s));
}

void CurrentCalibrationGroup::readRange() { send(m_range, m_spec.rangeReadId, kFiller, kFiller); }

void CurrentCalibrationGroup::readZero() { send(m_zero, m_spec.zeroReadId, kFiller, kFiller); }

void CurrentCalibrationGroup::autoZero() { send(m_zero, m_spec.zeroSetId, QStringLiteral("00FFFFFF"), kFiller); }

void CurrentCalibrationGroup::manualZero()
{
    const std::optional<int> zero = PowerMeterPage::manualZero(m_zeroEdit->text());
    if (!zero) {
        m_window.context().raiseError();
        return;
    }
    // One mode byte, two bytes of zero value and one filler byte make up the eight digits: 500 is
    // hex 01F4 and gives "0101F4FF".
    send(m_zero, m_spec.zeroSetId, QStringLiteral("01") + toHex4(*zero) + QStringLiteral("FF"), kFiller);
}

bool CurrentCalibrationGroup::handle(const CanMessage& msg)
{
    // The answer identifier is derived from the request's, so the spec needs to hold request
    // identifiers only.
    const auto is = [&](quint32 request) { return msg.canId == wordText(RowWire::answerId(request)); };
    const bool ack = msg.word1.left(2).toUpper() == u"AA";
    if (is(m_spec.rangeReadId))
        m_range->setValue(formatMeasured(hexToFloat(msg.word1), 3));
    else if (is(m_spec.calibrateId)) {
        // An answer without AA still counts as handled, but the display stays at waiting.
        if (ack)
            m_range->setDone();
    } else if (is(m_spec.zeroReadId))
        m_zero->setValue(QString::number(wordField(msg.word1, 1, 4)));
    else if (is(m_spec.zeroSetId)) {
        if (ack)
            m_zero->setDone();
    } else
        return false;
    // True means that the identifier belongs to this group, not that the module accepted the
    // setting.
    return true;
}

} // namespace bms
