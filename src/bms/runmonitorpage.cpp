/*
 * Builds the live monitoring page and fills it from the BMS frames. The constructor lays out the
 * labels and lamps, then registers one handler per decoder row. A handler decodes the words of its
 * message and writes the labels directly, or leaves flags in the BmsWindowState shared with the
 * window. The fault, warning and HCM lamps are painted from those flags later, by blinkLamps and
 * refreshLamps, so a frame's arrival and its lamp change are separate steps. The live age counts
 * from the last refreshLamps call that found a complete set, so refreshLiveAge depends on
 * refreshLamps being called.
 */
#include "runmonitorpage.h"

#include "bmsdebugwindow.h"
#include "bmslivetext.h"
#include "bmswidgets.h"
#include "celldetailgroup.h"
#include "codec.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace bms {

namespace {
// Wide enough for the longest estimate in either language (272 hours 59 minutes).
int estimateLabelWidth(const QFontMetrics& fm)
{
    // 300 pixels is the floor and the loop can only widen it. 16379 minutes is 272 * 60 + 59 and
    // fits below the flag bits 0x4000 and 0x8000, so each language is measured with and without
    // the charging bit.
    int width = 300;
    for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese})
        for (const int charging : {0, 0x8000})
            width = std::max(width, fm.horizontalAdvance(estimateText(0x4000 | charging | 16379, language)) + 12);
    return width;
}

QLabel* caption(const char* objectName, const char* text, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (*objectName)
        l->setObjectName(QString::fromUtf8(objectName));
    return l;
}

// Byte k (1..4) of a word as its two hex digits.
QString byteText(const QString& word, int k) { return word.mid(2 * (k - 1), 2); }

struct LampRow {
    const char* caption;
    const char* fault;
    const char* warning;
};
// The index is the bit number: onStatusFrame puts bit k of the fault and warning bytes into flag
// k, and blinkLamps paints lamp k from it. Reordering the rows would show a fault beside the wrong
// caption.
constexpr std::array<LampRow, BmsWindowState::kLamps> kLampRows = {{
    {"BIC", "BIC通信故障指示灯", "BIC通信预警指示灯"},
    {"Cell-V", "单体电压故障指示灯", "单体电压预警指示灯"},
    {"Cell-T", "温度故障指示灯", "温度预警指示灯"},
    {"PCC", "PCC故障指示灯", "PCC预警指示灯"},
    {"INSUL", "绝缘故障指示灯", "绝缘预警指示灯"},
    {"Contact", "触点故障指示灯", "触点预警指示灯"},
    {"Set", "参数故障指示灯", "参数预警指示灯"},
    {"Other", "其他故障指示灯", "其他预警指示灯"},
}};
} // namespace

RunMonitorPage::RunMonitorPage(BmsDebugWindow& window, QWidget* parent)
    : QWidget(parent), m_window(window), m_state(window.state())
{
    auto* top = new QHBoxLayout(this);

    // --- live values -------------------------------------------------------------------------
    auto* live = new QGroupBox(this);
    live->setObjectName(QStringLiteral("实时数据分组框"));
    auto* g = new QGridLayout(live);
    int row = 0;
    auto value = [&](const char* name) {
        auto* v = new ValueLabel(QString::fromUtf8(name), live);
        // A fixed size: a new text repaints the label but never re-lays out the page.
        v->setFixedSize(110, v->sizeHint().height());
        return v;
    };
    // Takes the next free grid row through the captured counter, so the order of the calls is the
    // order on the page.
    auto addRow = [&](const char* captionName, const char* text, ValueLabel* v, QWidget* extra = nullptr) {
        g->addWidget(caption(captionName, text, live), row, 0);
        g->addWidget(v, row, 1);
        if (extra)
            g->addWidget(extra, row, 2);
        ++row;
    };
    m_soc = value("电量值标签");
    m_soc->describe(nullptr, nullptr, "%");
    m_socBar = new QProgressBar(live);
    m_socBar->setObjectName(QStringLiteral("SOC进度条"));
    m_socBar->setRange(0, 102);   // raw SOC reaches 102.3 %
    m_socBar->setTextVisible(false);
    m_socBar->setMaximumHeight(16);
    m_socBarPending.setSingleShot(true);
    connect(&m_socBarPending, &QTimer::timeout, this, &RunMonitorPage::applySocBar);
    addRow("预计电量标记标签", "预计电量", m_soc, m_socBar);
    // The value rows in page order; the two limit rows carry the voltage limit beside the current.
    struct ValueRow {
        ValueLabel* RunMonitorPage::*member;
        const char* valueName;
        const char* captionName;
        const char* caption;
        const char* unit;   // what the value's text ends with ("" a bare number)
        ValueLabel* RunMonitorPage::*limit = nullptr;
        const char* limitName = nullptr;
    };
    using P = RunMonitorPage;
    // Each entry names the members to fill by pointer to member, so one loop creates, stores and
    // places the labels. Entries that omit the last two fields get null there and show no limit
    // label.
    const ValueRow valueRows[] = {
        {&P::m_current, "电流值标签", "电流标记标签", "电流", "A"},
        {&P::m_totalVoltage, "总电压值标签", "总电压标记标签", "总电压", "V"},
        {&P::m_power, "功率值标签", "功率标记标签", "功率", "kW"},
        {&P::m_maxCellVoltage, "最高单体电压值标签", "最高单体电压标记标签", "最高单体电压", "V"},
        {&P::m_minCellVoltage, "最低单体电压值标签", "最低单体电压标记标签", "最低单体电压", "V"},
        {&P::m_maxCellTemp, "最高单体温度值标签", "最高单体温度标记标签", "最高单体温度", "℃"},
        {&P::m_minCellTemp, "最低单体温度值标签", "最低单体温度标记标签", "最低单体温度", "℃"},
        {&P::m_chargeAccept, "充电接受能力值标签", "充电控制标记标签", "充电接受能力", "A",
         &P::m_maxChargeVoltage, "最高充电电压标签"},
        {&P::m_dischargeOutput, "放电输出能力值标签", "放电控制标记标签", "放电输出能力", "A",
         &P::m_minDischargeVoltage, "最低放电电压标签"},
        {&P::m_bmcTemp, "管理器主机温度值标签", "管理器主机温度标记标签", "管理器主机温度", "℃"},
        {&P::m_maxBicTemp, "最高BIC温度值标签", "最高BIC温度标记标签", "最高BIC电路板温度", "℃"},
        {&P::m_minBicTemp, "最低BIC温度值标签", "最低BIC温度标记标签", "最低BIC电路板温度", "℃"},
        {&P::m_supply, "低压供电12V值标签", "低压供电12V值标记标签", "12V供电电源", "V"},
    };
    for (const ValueRow& r : valueRows) {
        this->*r.member = value(r.valueName);
        (this->*r.member)->describe(nullptr, nullptr, r.unit);
        ValueLabel* limit = nullptr;
        if (r.limit) {
            limit = this->*r.limit = new ValueLabel(QString::fromUtf8(r.limitName), live);
            limit->setFixedSize(90, limit->sizeHint().height());
        }
        addRow(r.captionName, r.caption, this->*r.member, limit);
    }

    m_estimate = new QLabel(QStringLiteral("****"), live);
    m_estimate->setObjectName(QStringLiteral("预计时间标签"));
    // Fixed in both directions: a label of fixed size never asks its page to lay out again,
    // however fast a garbled or changing frame rewrites it.
    m_estimate->setFixedSize(estimateLabelWidth(m_estimate->fontMetrics()), m_estimate->sizeHint().height());
    g->addWidget(m_estimate, row++, 0, 1, 3);

    auto* runRow = new QHBoxLayout;
    m_runLamp = new Lamp(QStringLiteral("运行信息指示灯"), {}, live);
    m_runLamp->setFixedSize(18, 18);
    m_runLamp->setColor(colors::silver);
    m_liveAge = new QLabel(live);
    m_liveAge->setObjectName(QStringLiteral("实时数据时间标签"));

    runRow->addWidget(m_runLamp);
    runRow->addWidget(m_liveAge, 1);
    g->addLayout(runRow, row++, 0, 1, 3);
    // row is now one past the last used row; stretching that empty row takes up the spare height
    // and keeps the values at the top.
    g->setRowStretch(row, 1);

    // --- fault grid, contactor, heating/cooling module ------------------------------------
    auto* middle = new QVBoxLayout;
    auto* grid = new QGroupBox(this);
    grid->setObjectName(QStringLiteral("故障预警分组框"));
    auto* fg = new QGridLayout(grid);
    fg->addWidget(new QLabel(QStringLiteral("FAIL"), grid), 0, 1, Qt::AlignCenter);
    fg->addWidget(new QLabel(QStringLiteral("WARN"), grid), 0, 2, Qt::AlignCenter);
    for (int k = 0; k < BmsWindowState::kLamps; ++k) {
        fg->addWidget(new QLabel(QString::fromUtf8(kLampRows[size_t(k)].caption), grid), k + 1, 0);
        m_faultLamps[size_t(k)] = new Lamp(QString::fromUtf8(kLampRows[size_t(k)].fault), {}, grid);
        m_warningLamps[size_t(k)] = new Lamp(QString::fromUtf8(kLampRows[size_t(k)].warning), {}, grid);
        m_faultLamps[size_t(k)]->setFixedSize(36, 18);
        m_warningLamps[size_t(k)]->setFixedSize(36, 18);
        fg->addWidget(m_faultLamps[size_t(k)], k + 1, 1);
        fg->addWidget(m_warningLamps[size_t(k)], k + 1, 2);
    }
    middle->addWidget(grid);

    auto* relay = new QGroupBox(QStringLiteral("主接触器"), this);
    relay->setObjectName(QStringLiteral("主接触器标记框"));
    auto* rl = new QHBoxLayout(relay);
    m_contactorLamp = new ValueLabel(relay);   // what the BMS reports: a value of the model
    m_contactorLamp->setObjectName(QStringLiteral("分压继电器指示灯"));
    m_contactorLamp->setAlignment(Qt::AlignCenter);
    m_contactorLamp->setFixedSize(60, 22);
    m_contactorLamp->setFrameShape(QFrame::Box);
    rl->addWidget(m_contactorLamp);
    showContactor(false);
    middle->addWidget(relay);

    auto* hcm = new QGroupBox(QStringLiteral("HCM"), this);
    hcm->setObjectName(QStringLiteral("HCM分组框"));
    auto* hl = new QGridLayout(hcm);
    auto hcmLabel = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), hcm);
        l->setObjectName(QString::fromUtf8(name));
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::Box);
        l->setMinimumWidth(56);
        return l;
    };
    m_hcmAct = hcmLabel("HCM通信指示灯", "ACT");
    m_hcmHeating = hcmLabel("HCM加热指示灯", "Heating");
    m_hcmCooling = hcmLabel("HCM制冷指示灯", "Cooling");
    m_hcmError = hcmLabel("HCM故障指示灯", "ERR");
    setBackground(m_hcmAct, colors::silver);
    setBackground(m_hcmHeating, colors::grey);
    setBackground(m_hcmCooling, colors::grey);
    // Black on black hides the ERR text; blinkLamps makes it readable by changing the background
    // while a fault is reported.
    setBackground(m_hcmError, colors::black);
    setForeground(m_hcmError, colors::black);
    hl->addWidget(m_hcmAct, 0, 0);
    hl->addWidget(m_hcmError, 0, 1);
    hl->addWidget(m_hcmHeating, 1, 0);
    hl->addWidget(m_hcmCooling, 1, 1);
    middle->addWidget(hcm);
    middle->addStretch(1);

    m_cells = new CellDetailGroup(window, this);

    top->addWidget(live);
    top->addLayout(middle);
    top->addWidget(m_cells, 1);

    // --- decoder rows ------------------------------------------------------------------------
    BmsReplyDecoder& d = window.decoder();
    // Registered after the widgets exist, because the handlers write through the member pointers
    // without null checks. They capture this, so the page must live as long as the decoder can
    // call them.
    d.addHandler(bmsrow::ChargeLimits, [this](const CanMessage& m) { onChargeLimits(m); });
    d.addHandler(bmsrow::DischargeLimits, [this](const CanMessage& m) { onDischargeLimits(m); });
    d.addHandler(bmsrow::CurrentVoltage, [this](const CanMessage& m) { onCurrentVoltage(m); });
    d.addHandler(bmsrow::PackState, [this](const CanMessage& m) { onPackState(m); });
    d.addHandler(bmsrow::StatusFrame, [this](const CanMessage& m) { onStatusFrame(m); });
    d.addHandler(bmsrow::HcmStatus, [this](const CanMessage& m) { onHcmStatus(m); });

    // m_shownAge starts at -2 and the age without a live set is -1, so this first call sees a
    // difference and writes the text for "nothing received yet".
    refreshLiveAge();
}

void RunMonitorPage::resetValues()
{
    for (ValueLabel* v : {m_soc, m_current, m_power, m_totalVoltage, m_maxCellVoltage, m_minCellVoltage,
                          m_maxCellTemp, m_minCellTemp, m_chargeAccept, m_dischargeOutput, m_bmcTemp,
                          m_maxBicTemp, m_minBicTemp, m_supply})
        v->setStar();
    // A pending timeout would otherwise put the last wanted SOC back into the bar after the reset.
    m_socBarPending.stop();
    if (m_socBar->value() != 0)
        m_socBar->setValue(0);
}

void RunMonitorPage::onChargeLimits(const CanMessage& msg)
{
    m_chargeAccept->setValue(currentText(hexToFloat(msg.word1)));
    m_maxChargeVoltage->setValue(QLatin1StringView("Max:") + formatMeasured(hexToFloat(msg.word2), 1, u"V"));
}

void RunMonitorPage::onDischargeLimits(const CanMessage& msg)
{
    m_dischargeOutput->setValue(currentText(hexToFloat(msg.word1)));
    m_minDischargeVoltage->setValue(QLatin1StringView("Min:") + formatMeasured(hexToFloat(msg.word2), 1, u"V"));
}

void RunMonitorPage::onCurrentVoltage(const CanMessage& msg)
{
    const double current = hexToFloat(msg.word1);
    const double voltage = hexToFloat(msg.word2);
    m_current->setValue(currentText(current));
    m_totalVoltage->setValue(formatMeasured(voltage, 1, u"V"));
    m_power->setValue(powerText(current * voltage));

    // Mirrors on the calibration and GB/T pages, once those pages exist.
    LiveMirrors& mirror = m_window.mirrors();
    if (mirror.calibrationVoltage)
        mirror.calibrationVoltage->setValue(formatMeasured(voltage, 5, u"V"));
    if (mirror.calibrationCurrent)
        mirror.calibrationCurrent->setValue(formatMeasured(current, 5, u"A"));
    // Reads the label's text back, so this has to come after the setValue calls above.
    if (mirror.gbtVoltage)
        mirror.gbtVoltage->setValue(m_totalVoltage->text());
    if (mirror.gbtCurrent)
        mirror.gbtCurrent->setValue(m_current->text());
    if (mirror.gbtPower)
        mirror.gbtPower->setValue(m_power->text());
    // The background flips between silver and white on every frame, so a stream of unchanged
    // values is still visible as live. The colour of calibrationCurrent is the only state: the
    // other mirrors get the colour derived from it, and none flips while that label is absent.
    if (mirror.calibrationCurrent) {
        const QColor next = background(mirror.calibrationCurrent) == colors::silver ? colors::white : colors::silver;
        for (ValueLabel* v : {mirror.calibrationVoltage, mirror.calibrationCurrent, mirror.gbtVoltage,
                              mirror.gbtCurrent, mirror.gbtPower})
            if (v)
                setBackground(v, next);
    }
}

void RunMonitorPage::showContactor(bool closed)
{
    setLabelText(m_contactorLamp, closed ? QStringLiteral("ON") : QStringLiteral("OFF"));
    setBackground(m_contactorLamp, closed ? colors::green : colors::black);
    setForeground(m_contactorLamp, closed ? colors::black : colors::white);
}

void RunMonitorPage::showSocBar(int value)
{
    // A progress bar repaints itself at once on every change of its value: under a flood of
    // changing frames it takes at most one value per kSocBarIntervalMs, the latest one.
    m_socBarWanted = value;
    // A running timer will pick up m_socBarWanted itself, so storing the value above is enough.
    if (m_socBarPending.isActive())
        return;
    if (m_socBarShown.isValid() && m_socBarShown.elapsed() < kSocBarIntervalMs) {
        // With the last paint 30 ms ago, the timer runs for the remaining 70 ms. The very first
        // value finds m_socBarShown invalid and is painted at once.
        m_socBarPending.start(int(kSocBarIntervalMs - m_socBarShown.elapsed()));
        return;
    }
    applySocBar();
}

void RunMonitorPage::applySocBar()
{
    m_socBarShown.start();
    if (m_socBar->value() != m_socBarWanted)
        m_socBar->setValue(m_socBarWanted);
}

void RunMonitorPage::onPackState(const CanMessage& msg)
{
    // The first four digits pack two things: bit 15 is the contactor, bits 0 to 9 are the SOC in
    // tenths of a percent. 0x8352 gives a closed contactor and 0x352 = 850, which is 85.0 %. Bits
    // 10 to 14 are ignored here.
    const qint64 high = wordField(msg.word1, 1, 4);
    showContactor(high & 0x8000);
    const int soc = int(high & 0x3FF);
    m_soc->setValue(socText(soc));
    showSocBar(socBarValue(soc));
    m_maxCellVoltage->setValue(milliVoltText(wordField(msg.word1, 5, 4)));
    m_minCellVoltage->setValue(milliVoltText(wordField(msg.word2, 1, 4)));
    m_maxCellTemp->setValue(signedByteText(byteText(msg.word2, 3)));
    m_minCellTemp->setValue(signedByteText(byteText(msg.word2, 4)));
}

void RunMonitorPage::onStatusFrame(const CanMessage& msg)
{
    // Bit k of the first byte is fault k, bit k of the second byte is warning k. A first byte of
    // 05 sets fault flags 0 and 2, the rows BIC and Cell-T.
    const qint64 faults = wordField(msg.word1, 1, 2);
    const qint64 warnings = wordField(msg.word1, 3, 2);
    for (int k = 0; k < BmsWindowState::kLamps; ++k) {
        // Assigned, not accumulated: if several frames arrive between two blinks, the last one
        // decides the lamp.
        m_state.faultFlags[size_t(k)] = (faults >> k) & 1;
        m_state.warningFlags[size_t(k)] = (warnings >> k) & 1;
    }
    // The whole bytes are kept beside the flags because blinkLamps clears the flags after each
    // use.
    m_state.reportedFaults = quint8(faults);
    m_state.reportedWarnings = quint8(warnings);
    m_bmcTemp->setValue(signedByteText(byteText(msg.word1, 3)));
    m_maxBicTemp->setValue(signedByteText(byteText(msg.word1, 4)));
    m_minBicTemp->setValue(signedByteText(byteText(msg.word2, 1)));
    // A 16-bit field in digits 3 to 6 of word2, whose top bits are flags for estimateText. The
    // text takes the language of this moment; after a language switch the next status frame brings
    // the new wording.
    setLabelText(m_estimate, estimateText(int(wordField(msg.word2, 3, 4)), m_window.language()));
    m_supply->setValue(supplyText(int(wordField(msg.word2, 7, 2))));
}

void RunMonitorPage::onHcmStatus(const CanMessage& msg)
{
    // Bit 0 is the fault, bit 1 cooling and bit 2 heating, so 05 means fault and heating. These
    // three stay set after being painted, whereas hcmMessageSeen is used up by the next
    // refreshLamps.
    const qint64 bits = wordField(msg.word1, 1, 2);
    m_state.hcmFault = bits & 1;
    m_state.hcmCooling = bits & 2;
    m_state.hcmHeating = bits & 4;
    m_state.hcmSecondsSinceMessage = 0;
    m_state.hcmMessageSeen = true;
}

void RunMonitorPage::refreshLamps()
{
    // Each flag is consumed when painted: the lamp is cyan for one refresh and returns to silver
    // at the next call unless another set has completed. The age timer restarts here, so it counts
    // from this call and not from the frame.
    if (m_state.liveSetComplete) {
        m_runLamp->setColor(bmscolor::cyan);
        m_state.liveSetComplete = false;
        m_sinceLiveSet.start();
    } else {
        m_runLamp->setColor(colors::silver);
    }
    if (m_state.hcmMessageSeen) {
        setBackground(m_hcmAct, colors::green);
        m_state.hcmMessageSeen = false;
    } else {
        setBackground(m_hcmAct, colors::silver);
    }
}

void RunMonitorPage::blinkLamps()
{
    for (int k = 0; k < BmsWindowState::kLamps; ++k) {
        bool& fault = m_state.faultFlags[size_t(k)];
        m_faultLamps[size_t(k)]->setColor(fault ? colors::red : colors::white);
        // Cleared once painted, so a lamp stays lit only if a status frame sets the flag again
        // before the next call; without frames the grid turns white.
        fault = false;
        bool& warning = m_state.warningFlags[size_t(k)];
        m_warningLamps[size_t(k)]->setColor(warning ? bmscolor::orange : colors::white);
        warning = false;
    }
    const bool fresh = m_state.hcmFresh();
    // The label's own background is the blink phase. From grey, the first active call gives white,
    // the next the lit colour, then white again. Stale HCM data counts as off, whatever the stored
    // state says.
    auto blink = [fresh](QLabel* label, bool on, const QColor& lit) {
        if (on && fresh)
            setBackground(label, background(label) == colors::white ? lit : colors::white);
        else
            setBackground(label, colors::grey);
    };
    blink(m_hcmCooling, m_state.hcmCooling, bmscolor::blue);
    blink(m_hcmHeating, m_state.hcmHeating, bmscolor::orange);
    // The black text is readable only in this branch, on white or red; the other one goes back to
    // black on black.
    if (m_state.hcmFault && fresh) {
        setForeground(m_hcmError, colors::black);
        setBackground(m_hcmError, background(m_hcmError) == colors::white ? colors::red : colors::white);
    } else {
        setBackground(m_hcmError, colors::black);
        setForeground(m_hcmError, colors::black);
    }
}

QString RunMonitorPage::liveAgeText() const
{
    if (m_shownAge < 0)
        return tr2(m_language, QStringLiteral("No live set received yet"), QStringLiteral("尚未收到完整的实时数据"));
    return tr2(m_language, QStringLiteral("Last live set %1 s ago").arg(m_shownAge),
                           QStringLiteral("最近一组实时数据：%1 秒前").arg(m_shownAge));
}

void RunMonitorPage::refreshLiveAge()
{
    // Whole seconds, rounded down: 4999 ms is 4, while 5000 ms is 5 and turns the text red. -1
    // stands for no set yet and keeps the normal colour.
    const qint64 age = m_sinceLiveSet.isValid() ? m_sinceLiveSet.elapsed() / 1000 : -1;
    if (age == m_shownAge)
        return;
    m_shownAge = age;
    m_liveAge->setText(liveAgeText());
    // Older than a few seconds: the BMS stopped broadcasting, say so in red.
    setForeground(m_liveAge, age >= 5 ? colors::red : QPalette().color(QPalette::WindowText));
}

void RunMonitorPage::languageApplied(UiLanguage language)
{
    m_language = language;
    // Written directly because refreshLiveAge returns early for an unchanged age and would leave
    // the old language standing. The colour depends on the age alone and stays as it is.
    m_liveAge->setText(liveAgeText());
}

} // namespace bms
