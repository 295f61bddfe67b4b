#include "emsperiodpage.h"

#include "checkedinput.h"
#include "codec.h"
#include "link.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bms {

namespace {

constexpr const char* kTimeNames[] = {"开始时", "开始分", "结束时", "结束分"};
constexpr int kTimeMax[] = {23, 59, 23, 59};
constexpr InputRule kPowerLimit = InputRule::singleRange(1, 1e8);

// The period's values named in English (the page shows its Chinese captions only).
constexpr ValueName kValueNames[] = {
    {"时段编号值标签", "Working period number"},
    {"是否使用该时段值标签", "Period in use"},
    {"开始时值标签", "Start hour"},
    {"开始分值标签", "Start minute"},
    {"结束时值标签", "End hour"},
    {"结束分值标签", "End minute"},
    {"工作模式值标签", "Working mode"},
    {"功率限制值标签", "Power limit"},
};
} // namespace

EmsPeriodPage::EmsPeriodPage(Link& link, const QString& request, std::function<void()> invalid, QWidget* parent)
    : QWidget(parent), m_link(link), m_request(request), m_invalid(std::move(invalid))
{
    setObjectName(QStringLiteral("时段设置页"));
    auto* l = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("设置工作时段："), this));
    m_previous = namedButton(QStringLiteral("上一时段按钮"), QStringLiteral("<"), ActionClass::Read, this);
    m_number = fixedDisplay(QStringLiteral("时段编号值标签"), this, 40);
    m_number->setLocal();   // the window's own choice, not a reading
    m_number->setText(QStringLiteral("1"));
    m_next = namedButton(QStringLiteral("下一时段按钮"), QStringLiteral(">"), ActionClass::Read, this);
    for (QPushButton* b : {m_previous, m_next})
        b->setFixedWidth(32);
    head->addWidget(m_previous);
    head->addWidget(m_number);
    head->addWidget(m_next);
    head->addStretch(1);
    l->addLayout(head);

    auto* g = new QGridLayout;
    int line = 0;
    const auto title = [&](const char* caption) {
        const QString c = QString::fromUtf8(caption);
        g->addWidget(namedLabel(c + QStringLiteral("标记标签"), c, this), line, 0);
        ValueLabel* d = fixedDisplay(c + QStringLiteral("值标签"), this);
        g->addWidget(d, line, 1);
        return d;
    };
    m_displays[0] = title("是否使用该时段");
    m_used = named(new QCheckBox(QStringLiteral("使用"), this), QStringLiteral("是否使用该时段选择框"));
    g->addWidget(m_used, line++, 2);
    for (int i = 0; i < 4; ++i) {
        m_displays[size_t(i + 1)] = title(kTimeNames[i]);
        m_times[size_t(i)] = namedEdit(QString::fromUtf8(kTimeNames[i]) + QStringLiteral("设定编辑框"), QString(), this);
        g->addWidget(m_times[size_t(i)], line++, 2);
    }
    m_displays[5] = title("工作模式");
    m_mode = namedCombo(QStringLiteral("工作模式选择组合框"),
                        QStringLiteral("0_WattMeter_Adj_DisChg|1_WattMeter_Adj_Chg|2_Fixed_Power_DisChg|3_Fixed_Power_Chg|"
                                       "4_Run_In_OFF_Grid"),
                        this);
    g->addWidget(m_mode, line++, 2);
    m_displays[6] = title("功率限制");
    m_power = namedEdit(QStringLiteral("功率限制设定编辑框"), QString(), this);
    g->addWidget(m_power, line, 2);
    g->addWidget(new QLabel(QStringLiteral("W"), this), line++, 3);
    m_readButton = namedButton(QStringLiteral("读时段按钮"), QStringLiteral("Read"), ActionClass::Read, this);
    m_saveButton = namedButton(QStringLiteral("保存时段按钮"), QStringLiteral("Save"), ActionClass::Setting, this);
    nameValues(this, kValueNames);
    // Save writes the whole period as typed
    for (QLineEdit* e : findChildren<QLineEdit*>())
        setSentBy(e, m_saveButton->objectName());
    for (QComboBox* c : findChildren<QComboBox*>())
        setSentBy(c, m_saveButton->objectName());
    g->addWidget(m_readButton, line, 1);
    g->addWidget(m_saveButton, line, 2);
    g->setColumnStretch(4, 1);
    l->addLayout(g);
    l->addStretch(1);

    connect(m_previous, &QPushButton::clicked, this, &EmsPeriodPage::previous);
    connect(m_next, &QPushButton::clicked, this, &EmsPeriodPage::next);
    connect(m_readButton, &QPushButton::clicked, this, &EmsPeriodPage::read);
    connect(m_saveButton, &QPushButton::clicked, this, &EmsPeriodPage::save);
    connect(&m_save, &StepSequence::finished, this, [this] { setSaving(false); });
}

void EmsPeriodPage::send(const QString& word1, const QString& word2) { m_link.sendCan(m_request, word1, word2); }

int EmsPeriodPage::period() const { return int(textToInt(m_number->text())); }

// At 1 or 10 the number stays put, and previous() or next() just reads the same period again.
void EmsPeriodPage::setPeriod(int n) { m_number->setText(QString::number(std::clamp(n, 1, kPeriods))); }

void EmsPeriodPage::showAll(const QString& text)
{
    for (ValueLabel* d : m_displays)
        d->setValue(text);
}

void EmsPeriodPage::previous()
{
    if (saving())
        return;
    setPeriod(period() - 1);
    showAll(QStringLiteral("*"));
    read();
}

void EmsPeriodPage::next()
{
    if (saving())
        return;
    setPeriod(period() + 1);
    showAll(QStringLiteral("*"));
    read();
}

void EmsPeriodPage::read()
{
    if (saving())
        return;
    // A new read starts from no words: a half read from before cannot complete it.
    m_readWords.clear();
    showAll(QStringLiteral("Wait"));
    // Taken once, so that the four requests concern one period. Period 2 has the words 0x40, 0x44,
    // 0x48 and 0x4C, and its first request is 32000040.
    const int n = period();
    std::vector<StepSequence::Step> steps;
    for (int k = 0; k < 4; ++k)
        steps.push_back({k == 0 ? 0 : kWordGapMs, [this, n, k] {
                             send(QStringLiteral("32") + wordText(wordAddress(n, k)).right(6), QStringLiteral("00000000"));
                         }});
    m_read.start(std::move(steps));
}

// Layout by bytes: 1 used, 2 to 5 the times, 6 the mode, 7 to 10 the power as a float, 11 to 16
// zero. From 8:16 to 17:32 in mode 2 begins 010810112002. The float lies across the second and
// third words.
std::optional<QString> EmsPeriodPage::record() const
{
    // An unused period is saved as zeros; the other boxes are neither checked nor sent.
    if (!m_used->isChecked())
        return QString(32, u'0');
    QString r = QStringLiteral("01");
    for (int i = 0; i < 4; ++i) {
        const Checked<qint64> v = checkedSigned(m_times[size_t(i)]->text(), 0, kTimeMax[i]);
        if (!v)
            return std::nullopt;
        r += toHex2(int(v.value));
    }
    // With nothing selected the index is -1, which is no byte value.
    if (m_mode->currentIndex() < 0)
        return std::nullopt;
    r += toHex2(m_mode->currentIndex());
    if (!kPowerLimit.check(m_power->text()))
        return std::nullopt;
    r += floatToHex8(m_power->text());
    return r + QString(12, u'0');
}

void EmsPeriodPage::setSaving(bool saving)
{
    for (QPushButton* b : {m_previous, m_next, m_readButton, m_saveButton})
        b->setEnabled(!saving);
}

void EmsPeriodPage::save()
{
    if (saving())
        return;
    const std::optional<QString> r = record();
    if (!r) {
        m_invalid();
        return;
    }
    showAll(QStringLiteral("Wait"));
    // A read still going would mix its requests with the save, and its answers could replace the
    // waiting marks.
    m_read.cancel();
    const int n = period();
    const QString rec = *r;
    std::vector<StepSequence::Frame> frames;
    for (int k = 0; k < 4; ++k)
        frames.push_back({k == 0 ? 0 : kWordGapMs,
                          {m_request, QStringLiteral("B2") + wordText(wordAddress(n, k)).right(6), rec.mid(8 * k, 8)}});
    // The last word is followed by the same pause, so that its echo can come before the page
    // is free again.
    setSaving(true);
    // The frames go at 0, 200, 400 and 600 ms and the pause ends at 800 ms; the finished signal
    // then frees the buttons.
    m_save.startFrames(m_link, std::move(frames), kWordGapMs);
}

void EmsPeriodPage::stop()
{
    m_read.cancel();
    m_save.release();
    setSaving(false);
}

void EmsPeriodPage::acceptPeriodReply(quint32 address, bool write, const QString& word2)
{
    // Brings the address back to that of period 1: for period 3, 0x54 minus 0x20 is 0x34, which is
    // word 1. A reply for another period falls outside the four values and is dropped.
    const qint64 r = qint64(address) - 16 * qint64(period() - 1);
    if (r != 0x30 && r != 0x34 && r != 0x38 && r != 0x3C)
        return;
    const int word = int((r - 0x30) / 4);
    if (write) {
        m_acks.put(word, true);
        if (m_acks.take())
            showAll(QStringLiteral("Done"));
        return;
    }
    // Brought to eight digits, because the joined record is cut up by position.
    m_readWords.put(word, wordText(quint32(hexToUint(word2))));
    const auto words = m_readWords.take();
    if (!words)
        return;
    const QString rec = (*words)[0] + (*words)[1] + (*words)[2] + (*words)[3];
    const auto byte = [&](int b) { return hexToUint(rec.mid(2 * (b - 1), 2)); };
    m_displays[0]->setValue(byte(1) == 1 ? QStringLiteral("Used") : QStringLiteral("Not_Used"));
    for (int b = 2; b <= 6; ++b)
        m_displays[size_t(b - 1)]->setValue(QString::number(byte(b)));
    const float power = hexToFloat(rec.mid(12, 8));
    m_displays[6]->setValue(std::isfinite(power) ? numberToText(power) : formatMeasured(power, 0));
}

} // namespace bms
