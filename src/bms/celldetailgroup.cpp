/*
 * Shows the cells and temperature sensors of one selected BIC and lets the user pick which one.
 * Replies arrive through handlers added to the window's decoder: count replies enable reading and
 * bound the selection, and cell frames of the selected BIC are stored in the shared cell state and
 * then drawn from there into the table and chart. The same drawing steps refresh the per-BIC
 * archive used for the report. Arrival flags set by the frames are used up by a separate refresh
 * that colours the number labels.
 */
#include "celldetailgroup.h"
#include "namedwidgets.h"

#include <algorithm>

#include "bmsdebugwindow.h"
#include "bmslivetext.h"
#include "bmswidgets.h"
#include "cellvoltagechart.h"
#include "codec.h"
#include "packoverviewmodel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace bms {

namespace {

// A fixed-size cell of the table, wide enough for `widest` in the current font, so a new
// value never re-lays out the page.
QLabel* cellLabel(const QString& name, QWidget* parent, int minWidth, const QString& widest = {})
{
    auto* l = namedLabel(name, QStringLiteral("*"), parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::StyledPanel);
    // The frame on both sides and 8 pixels of slack are added to the text: 60 pixels of text with
    // a 1-pixel frame need 70, which beats a minimum of 64. With no sample text the minimum
    // normally decides.
    const int textWidth = l->fontMetrics().horizontalAdvance(widest) + 2 * l->frameWidth() + 8;
    l->setFixedSize(qMax(minWidth, textWidth), l->sizeHint().height());
    l->setAutoFillBackground(true);
    return l;
}

ValueLabel* smallValue(const char* name, QWidget* parent)
{
    // The names passed in contain Chinese characters, so the bytes must be read as UTF-8.
    auto* v = new ValueLabel(QString::fromUtf8(name), parent);
    v->setFixedSize(40, v->sizeHint().height());
    v->setAlignment(Qt::AlignCenter);
    return v;
}
} // namespace

// The window must already have its state and decoder when this runs, because both are used here.
// m_cells is a reference into the window's state, not a copy, so whatever changes there is seen at
// the next redraw.
CellDetailGroup::CellDetailGroup(BmsDebugWindow& window, QWidget* parent)
    : QGroupBox(parent), m_window(window), m_state(window.state()), m_cells(window.state().cells)
{
    setObjectName(QStringLiteral("单体信息分组框"));
    auto* outer = new QGridLayout(this);

    // --- count, current BIC and selection lines ------------------------------------------
    auto* lines = new QGridLayout;
    m_count = smallValue("系统安装BIC数量值标签", this);
    lines->addWidget(namedLabel(QStringLiteral("系统安装BIC数量标记标签1"), QStringLiteral("系统安装了"), this), 0, 0);
    lines->addWidget(m_count, 0, 1);
    lines->addWidget(namedLabel(QStringLiteral("系统安装BIC数量标记标签2"), QStringLiteral("个BIC"), this), 0, 2, 1, 3);

    m_currentBic = smallValue("实时BIC编号值标签", this);
    m_boardTemp = smallValue("电路板温度值标签", this);
    lines->addWidget(namedLabel(QStringLiteral("实时BIC编号标记标签1"), QStringLiteral("当前第"), this), 1, 0);
    lines->addWidget(m_currentBic, 1, 1);
    lines->addWidget(namedLabel(QStringLiteral("实时BIC编号标记标签2"), QStringLiteral("号BIC,电路板温度"), this), 1, 2);
    lines->addWidget(m_boardTemp, 1, 3);

    m_selection = smallValue("计划读取BIC编号值标签", this);
    m_prev = new QPushButton(QStringLiteral("<"), this);
    m_prev->setObjectName(QStringLiteral("上一个BIC按钮"));
    setActionClass(m_prev, ActionClass::Read);
    m_next = new QPushButton(QStringLiteral(">"), this);
    m_next->setObjectName(QStringLiteral("下一个BIC按钮"));
    setActionClass(m_next, ActionClass::Read);
    for (QPushButton* b : {m_prev, m_next})
        b->setFixedWidth(32);
    lines->addWidget(namedLabel(QStringLiteral("计划读取BIC编号标记标签1"), QStringLiteral("计划读取第"), this), 2, 0);
    lines->addWidget(m_selection, 2, 1);
    lines->addWidget(namedLabel(QStringLiteral("计划读取BIC编号标记标签2"), QStringLiteral("号BIC单体信息"), this), 2, 2);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(m_prev);
    arrows->addWidget(m_next);
    arrows->addStretch(1);
    lines->addLayout(arrows, 2, 3, 1, 2);

    m_reading = new QCheckBox(QStringLiteral("读取单体信息"), this);
    m_reading->setObjectName(QStringLiteral("读取单体信息选择框"));
    m_showMasked = new QPushButton(QStringLiteral("*"), this);
    m_showMasked->setObjectName(QStringLiteral("显示屏蔽通道按钮"));
    setActionClass(m_showMasked, ActionClass::Read);
    m_showMasked->setFixedWidth(32);
    m_balanceLamp = new Lamp(QStringLiteral("均衡详情指示灯"), {}, this);
    m_balanceLamp->setFixedSize(18, 18);
    m_balanceLamp->setColor(colors::silver);
    auto* readRow = new QHBoxLayout;
    readRow->addWidget(m_reading);
    readRow->addWidget(m_showMasked);
    readRow->addWidget(m_balanceLamp);
    readRow->addStretch(1);
    lines->addLayout(readRow, 3, 0, 1, 5);
    lines->setColumnStretch(4, 1);
    outer->addLayout(lines, 0, 0, 1, 2);

    // --- cell and sensor table -----------------------------------------------------------
    auto* table = new QGridLayout;
    table->setVerticalSpacing(1);
    table->addWidget(namedLabel(QStringLiteral("单体序号标记标签"), QStringLiteral("单体"), this), 0, 0);
    table->addWidget(namedLabel(QStringLiteral("单体电压标记标签"), QStringLiteral("电压"), this), 0, 1);
    table->addWidget(namedLabel(QStringLiteral("平衡状态标记标签"), QStringLiteral("平衡"), this), 0, 2);
    table->addWidget(namedLabel(QStringLiteral("温度传感器标记标签"), QStringLiteral("传感器"), this), 0, 3);
    table->addWidget(namedLabel(QStringLiteral("温度值标记标签"), QStringLiteral("温度"), this), 0, 4);
    // Row 0 holds the headings, so cell i sits in grid row i while the arrays are indexed from 0.
    // The sensors below share rows 1 to 8 in columns 3 and 4.
    for (int i = 1; i <= CellFrameSet::kCells; ++i) {
        const QString n = QString::number(i);
        QLabel* number = cellLabel(QStringLiteral("单体序号标签") + n, this, 26);
        number->setText(n);
        setBackground(number, bmscolor::voltageNumber);
        m_cellNumbers[size_t(i - 1)] = number;
        m_voltages[size_t(i - 1)] = cellLabel(QStringLiteral("单体电压值标签") + n, this, 64, QStringLiteral("8.888V"));
        m_balance[size_t(i - 1)] = cellLabel(QStringLiteral("平衡状态值标签") + n, this, 40, QStringLiteral("Balance"));
        table->addWidget(number, i, 0);
        table->addWidget(m_voltages[size_t(i - 1)], i, 1);
        table->addWidget(m_balance[size_t(i - 1)], i, 2);
    }
    for (int i = 1; i <= CellFrameSet::kSensors; ++i) {
        const QString n = QString::number(i);
        QLabel* number = cellLabel(QStringLiteral("温度传感器序号标签") + n, this, 26);
        number->setText(n);
        setBackground(number, bmscolor::temperatureNumber);
        m_sensorNumbers[size_t(i - 1)] = number;
        m_temperatures[size_t(i - 1)] = cellLabel(QStringLiteral("温度值标签") + n, this, 44, QStringLiteral("-188"));
        table->addWidget(number, i, 3);
        table->addWidget(m_temperatures[size_t(i - 1)], i, 4);
    }
    outer->addLayout(table, 1, 0, Qt::AlignTop);

    m_chart = new CellVoltageChart(this);
    outer->addWidget(m_chart, 1, 1);
    outer->setColumnStretch(1, 1);

    // The clicked signal fires for the user and for click(), but not for setChecked(), which
    // disableReading depends on to switch the box off without running onReadingClicked.
    connect(m_reading, &QCheckBox::clicked, this, &CellDetailGroup::onReadingClicked);
    connect(m_prev, &QPushButton::clicked, this, [this] { stepBic(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { stepBic(+1); });
    connect(m_showMasked, &QPushButton::clicked, this, &CellDetailGroup::showMasked);

    // The handlers capture this and the decoder has no call to remove them, so the group must
    // exist for as long as the decoder delivers messages.
    BmsReplyDecoder& d = window.decoder();
    d.addHandler(bmsrow::BicCountRegister, [this](const CanMessage& m) {
        // The row takes both read and write replies. A write reply is only an acknowledgement, so
        // it must not be read as a count; it just marks the settings page, whose label may be
        // null.
        if (RegisterCommand::fromWord(m.word1).write) {
            if (QLabel* l = m_window.bicSettingsCountLabel())
                setLabelText(l, QStringLiteral("Done"));
        } else {
            onBicCount(m, BicCountForm::Register);
        }
    });
    d.addHandler(bmsrow::BicCountLegacy, [this](const CanMessage& m) { onBicCount(m, BicCountForm::Legacy); });
    d.addHandler(bmsrow::CellFrame, [this](const CanMessage& m) {
        // The last two characters of the identifier carry the BIC number in hex, so with BIC 10
        // selected only identifiers ending in "0A" pass. This keeps late frames of a previously
        // selected BIC out of the shared cell values.
        if (readingChecked() && m.canId.size() == 8 && QStringView(m.canId).right(2) == toHex2(m_state.selectedBic))
            onCellFrame(m);
    });
}

bool CellDetailGroup::readingChecked() const { return m_reading->isChecked(); }

void CellDetailGroup::showSelection() { setLabelText(m_selection, QString::number(m_state.selectedBic)); }

void CellDetailGroup::resetCountLabel() { setLabelText(m_count, QStringLiteral("*")); }

// Puts the labels back to "*" and zeroes the stored values. The hide masks, the arrival flags, the
// installed count and the archive are left as they are.
void CellDetailGroup::resetCellDetail()
{
    for (QLabel* l : {static_cast<QLabel*>(m_selection), static_cast<QLabel*>(m_currentBic),
                      static_cast<QLabel*>(m_boardTemp)})
        setLabelText(l, QStringLiteral("*"));
    // With both counts at zero each cell and sensor counts as hidden, so a redraw before the next
    // frame 1 shows "*" instead of zeros.
    m_cells.clearValues();
    for (int i = 0; i < CellFrameSet::kCells; ++i) {
        setLabelText(m_voltages[size_t(i)], QStringLiteral("*"));
        setBackground(m_voltages[size_t(i)], bmscolor::cellVoltage);
        setLabelText(m_balance[size_t(i)], QStringLiteral("*"));
        setBackground(m_balance[size_t(i)], bmscolor::cellVoltage);
        setForeground(m_balance[size_t(i)], colors::black);
    }
    for (QLabel* t : m_temperatures) {
        setLabelText(t, QStringLiteral("*"));
        setBackground(t, bmscolor::cellTemperature);
    }
    m_chart->clear(m_window.language());
}

// Locks reading until onBicCount enables the box again. The displayed values stay, because
// unchecking in code does not go through onReadingClicked; a caller that wants them gone must also
// call resetCellDetail.
void CellDetailGroup::disableReading()
{
    m_prev->setEnabled(false);
    m_next->setEnabled(false);
    m_state.selectedBic = 1;
    m_reading->setChecked(false);
    m_reading->setEnabled(false);
}

void CellDetailGroup::onReadingClicked(bool checked)
{
    if (checked) {
        showSelection();
        m_prev->setEnabled(true);
        m_next->setEnabled(true);
        // Each new reading session starts with no cell or sensor hidden by the user.
        m_cells.clearMasks();
    } else {
        resetCellDetail();
        m_prev->setEnabled(false);
        m_next->setEnabled(false);
        // Switching off forgets the selection, so the next session starts at BIC 1.
        m_state.selectedBic = 1;
    }
}

// Moves the selection by one at most; only the sign of delta counts. At either end, and for a
// delta of 0, the number stays but the rest still runs, which selectBic uses to apply a selection
// it has set itself.
void CellDetailGroup::stepBic(int delta)
{
    if (delta < 0 && m_state.selectedBic > 1)
        --m_state.selectedBic;
    else if (delta > 0 && m_state.selectedBic < m_state.installedBicCount)
        ++m_state.selectedBic;
    showSelection();
    // The masks are by cell position and belong to the BIC just left, so they must not hide cells
    // of the next one.
    m_cells.clearMasks();
    // Until the new BIC's frames are in, the chart's summary must not mix in the last BIC.
    m_cells.voltageFramesSeen = 0;
    m_chart->showCells(m_cells, m_window.language());
}

void CellDetailGroup::selectBic(int bic)
{
    // A click instead of setChecked runs onReadingClicked, which enables the arrows and clears the
    // masks. It has to come before the selection is set.
    if (!m_reading->isChecked() && m_reading->isEnabled())
        m_reading->click();
    // Still unchecked means that the box is disabled, so the request is dropped without changing
    // the selection.
    if (!m_reading->isChecked())
        return;
    // std::clamp needs its upper bound to be no less than the lower one, hence the inner max: with
    // a count of 0, a request for BIC 5 gives 1.
    m_state.selectedBic = std::clamp(bic, 1, std::max(1, m_state.installedBicCount));
    stepBic(0);
}

void CellDetailGroup::showMasked()
{
    // The masks must go first, since both redraws consult them. The redraws also put the cells
    // shown again back into the archive.
    m_cells.clearMasks();
    redrawVoltages();
    redrawTemperatures();
}

void CellDetailGroup::onBicCount(const CanMessage& msg, BicCountForm form)
{
    // Where the count sits follows the reply that carries it, not the "旧版本" box: the box may
    // have been toggled while the request was on its way.
    const qint64 count = form == BicCountForm::Legacy ? wordField(msg.word1, 1, 2) : wordField(msg.word2, 1, 2);
    // The count is the upper limit for stepBic and selectBic, so it is stored before the selection
    // is checked against it.
    m_state.installedBicCount = int(count);
    m_state.bicCountKnown = true;
    m_window.context().link().values().updateIdentity([count](InstallationIdentity& id) { id.bicCount = int(count); });
    // A smaller count pulls the selection back: with BIC 6 selected and a new count of 4 it
    // becomes 4, and a count of 0 gives 1. The masks and frame marks of the old BIC go with it.
    if (m_state.selectedBic > std::max(1, m_state.installedBicCount)) {
        m_state.selectedBic = std::max(1, m_state.installedBicCount);
        m_cells.clearMasks();
        m_cells.voltageFramesSeen = 0;
        // While reading is off the selection label is left alone, so a reset "*" is not replaced
        // by a number.
        if (readingChecked())
            showSelection();
    }
    const QString text = QString::number(count);
    setLabelText(m_count, text);
    if (QLabel* l = m_window.bicSettingsCountLabel())
        setLabelText(l, text);
    // A known count is what makes reading possible; this undoes the lock set by disableReading.
    m_reading->setEnabled(true);
}

// Stores a frame first and then redraws only the part it affects. Frame 1 updates the balance
// column and board temperature, frames 2 to 5 the voltages, and 6 and 7 the temperatures.
void CellDetailGroup::onCellFrame(const CanMessage& msg)
{
    int boardTemperature = 0;
    const int frame = storeCellFrame(m_cells, msg, &boardTemperature);
    // A result of 0 means that nothing usable was stored. Returning here also protects the index
    // below, which would otherwise be -1.
    if (frame == 0)
        return;
    m_cells.arrived[size_t(frame - 1)] = true;

    if (frame == 1) {
        setLabelText(m_currentBic, QString::number(hexToUint(msg.canId.right(2))));
        for (int i = 1; i <= CellFrameSet::kCells; ++i) {
            QLabel* b = m_balance[size_t(i - 1)];
            // Cells beyond the reported count show "*" whatever their balance bit says. For the
            // rest bit i - 1 decides: balanceBits of 5 turns cells 1 and 3 ON.
            if (i > m_cells.bicCellCount) {
                setLabelText(b, QStringLiteral("*"));
                setForeground(b, colors::black);
            } else if ((m_cells.balanceBits >> (i - 1)) & 1) {
                setLabelText(b, QStringLiteral("ON"));
                setForeground(b, colors::red);
            } else {
                setLabelText(b, QStringLiteral("OFF"));
                setForeground(b, colors::black);
            }
        }
        setLabelText(m_boardTemp, QString::number(boardTemperature));
    } else if (frame <= 5) {
        redrawVoltages();
    } else {
        redrawTemperatures();
    }
}

// Redraws all 16 voltages, not just the four of the latest frame, so that a change in the count or
// the masks reaches every label.
void CellDetailGroup::redrawVoltages()
{
    for (int i = 1; i <= CellFrameSet::kCells; ++i) {
        QLabel* v = m_voltages[size_t(i - 1)];
        setLabelText(v, m_cells.cellHidden(i) ? QStringLiteral("*") : milliVoltText(m_cells.milliVolts[size_t(i - 1)]));
        setBackground(v, bmscolor::cellVoltage);
    }
    m_chart->showCells(m_cells, m_window.language());
    // what this BIC's cells showed, for the report
    if (m_cells.voltagesComplete()) {
        // Indexing creates the entry on first use. Only the voltage half is rewritten here;
        // redrawTemperatures looks after the other half.
        CellArchive& a = m_state.cellArchive[m_state.selectedBic];
        a.milliVolts.clear();
        a.cellNumbers.clear();
        // The reported count can be as high as 255, so it is cut to the 16 cells there are values
        // for.
        for (int i = 1; i <= std::min(m_cells.bicCellCount, CellFrameSet::kCells); ++i)
            if (!m_cells.cellHidden(i)) {
                // Numbers are kept beside the values because hidden cells leave gaps: with cell 3
                // hidden out of 5 the numbers are 1, 2, 4, 5.
                a.cellNumbers.push_back(i);
                a.milliVolts.push_back(m_cells.milliVolts[size_t(i - 1)]);
            }
    }
}

void CellDetailGroup::redrawTemperatures()
{
    for (int i = 1; i <= CellFrameSet::kSensors; ++i) {
        QLabel* t = m_temperatures[size_t(i - 1)];
        setLabelText(t, m_cells.sensorHidden(i) ? QStringLiteral("*") : QString::number(m_cells.temperatures[size_t(i - 1)]));
        setBackground(t, bmscolor::cellTemperature);
    }
    CellArchive& a = m_state.cellArchive[m_state.selectedBic];
    a.temperatures.clear();
    a.sensorNumbers.clear();
    for (int i = 1; i <= std::min(m_cells.bicSensorCount, CellFrameSet::kSensors); ++i)
        if (!m_cells.sensorHidden(i)) {
            a.sensorNumbers.push_back(i);
            a.temperatures.push_back(m_cells.temperatures[size_t(i - 1)]);
        }
}

// Shows which frames came in since the previous call: their number labels turn cyan, and the
// following call returns them to their normal colour unless the frame has arrived again.
void CellDetailGroup::refreshNumberLabels()
{
    // The pointer must lead to four consecutive labels, the number that one frame covers. The flag
    // is taken by reference so that clearing it here changes the shared state.
    auto flash = [](bool& arrived, QLabel* const* labels, const QColor& rest) {
        const QColor& c = arrived ? bmscolor::cyan : rest;
        for (int i = 0; i < 4; ++i)
            setBackground(labels[i], c);
        arrived = false;
    };
    // Frame 2 covers cells 1 to 4, and frame 5 starts at index 4 * 3 = 12, which is cell 13.
    for (int frame = 2; frame <= 5; ++frame)
        flash(m_cells.arrived[size_t(frame - 1)], &m_cellNumbers[size_t(4 * (frame - 2))], bmscolor::voltageNumber);
    // Frame 6 covers sensors 1 to 4 and frame 7 sensors 5 to 8.
    for (int frame = 6; frame <= 7; ++frame)
        flash(m_cells.arrived[size_t(frame - 1)], &m_sensorNumbers[size_t(4 * (frame - 6))], bmscolor::temperatureNumber);
    // Frame 1 has no number labels of its own, so the balance lamp signals it.
    if (m_cells.arrived[0]) {
        m_balanceLamp->setColor(bmscolor::cyan);
        // The lamp's own colour remembers the last flash: only cyan is turned back to silver, and
        // any other colour is left untouched.
        m_cells.arrived[0] = false;
    } else if (m_balanceLamp->color() == bmscolor::cyan) {
        m_balanceLamp->setColor(colors::silver);
    }
}

void CellDetailGroup::languageApplied(UiLanguage language) { m_chart->setLanguage(language); }

} // namespace bms
