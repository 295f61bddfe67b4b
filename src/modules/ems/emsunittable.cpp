/*
 * Builds a grid of labels and fills it from two streams: six-frame reports of single units and a
 * four-part summary of the installation. The accept methods write no label: a complete unit set
 * waits in m_completed, a complete summary becomes waiting texts at once. refreshTable then
 * decodes the waiting sets, moves the texts into the labels and advances the ages, which count its
 * own calls, so it needs a steady one-second caller. blinkTable works beside it on the header row.
 */
#include "emsunittable.h"

#include "captions.h"
#include "codec.h"
#include "modulelamps.h"
#include "valuelabel.h"

#include <QLabel>

#include <cmath>

namespace bms {

namespace {

// Geometry of the form: cells 54 x 20, the grid from x = 168, the global column at x = 104 and
// the row titles at x = 8.
constexpr int kCellW = 54;
constexpr int kCellH = 20;
constexpr int kGridX = 168;
constexpr int kGlobalX = 104;
constexpr int kTitleX = 8;

const QColor kStaleText{140, 140, 140};
const QColor kStaleBack{190, 190, 190};

// Row titles (row 1 has none); the language-dependent ones are in the window's caption table.
constexpr const char* kTitles[EmsUnitTable::kRows] = {
    nullptr, "充电容量", "放电容量", "SOC", "实时功率", "实时电压", "实时电流", "最高单体电压",
    "最低单体电压", "最高单体温度", "最低单体温度", "充电接受能力", "放电接受能力", "故障和预警", "主接触器", "最近更新"};

// A cell is a value of the window's model like any display (its caption is its row and column).
QLabel* cell(QWidget* parent, const QString& name, int x, int y, int w = kCellW)
{
    // Qt keeps setGeometry from going below a widget's minimum size, so the minimum is cleared
    // first; otherwise a cell could come out wider than its column.
    auto* l = new ValueLabel(name, parent);
    l->setMinimumWidth(0);
    l->setGeometry(x, y, w, kCellH);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    return l;
}

// Bytes `first`..`first + n - 1` (1-based) of 16 hex digits as a number.
quint32 bytesOf(const QString& digits, int first, int n)
{
    return quint32(hexToUint(digits.mid(2 * (first - 1), 2 * n)));
}
float singleOf(const QString& digits, int first)
{
    return hexToFloat(digits.mid(2 * (first - 1), 8));
}

} // namespace

EmsUnitTable::EmsUnitTable(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("储能单元表"));
    setFixedSize(kGridX + kCellW * kUnits + 2, kCellH * kRows + 2);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    for (int r = 1; r <= kRows; ++r) {
        const int y = kCellH * (r - 1);
        if (kTitles[r - 1]) {
            auto* t = new QLabel(QString::fromUtf8(kTitles[r - 1]), this);
            t->setObjectName(QString::fromUtf8(kTitles[r - 1]) + QStringLiteral("标记标签"));
            t->setGeometry(kTitleX, y, kGlobalX - kTitleX - 2, kCellH);
        }
        const QString rowCaption = kTitles[r - 1] ? QString::fromUtf8(kTitles[r - 1]) + QStringLiteral("标记标签") : QString();
        m_global[size_t(r - 1)] = cell(this, QStringLiteral("globalCell_%1").arg(r), kGlobalX, y);
        setCellCaption(m_global[size_t(r - 1)], rowCaption, QStringLiteral("全局"), QStringLiteral("all units"));
        m_global[size_t(r - 1)]->setFont(small);
        setBackground(m_global[size_t(r - 1)], colors::white);
        for (int u = 0; u < kUnits; ++u) {
            QLabel* c = cell(this, QStringLiteral("unitCell_%1_%2").arg(r).arg(u), kGridX + kCellW * u, y);
            c->setFont(small);
            setBackground(c, colors::white);
            m_cells[size_t(r - 1)][size_t(u)] = c;
            setCellCaption(c, rowCaption, QStringLiteral("%1号单元").arg(u), QStringLiteral("unit %1").arg(u));
            if (r == 1)
                c->setText(QString::number(u));
        }
    }
    m_global[0]->setText(QStringLiteral("全局"));
    // An age of 1000 is far above the limit of 16, so a unit reads as timed out until its first
    // complete set. The -1 matches neither fresh nor stale, so the first refresh sets the colours.
    m_unitAge.fill(kStartAge);
    m_unitUpdated.fill(false);
    m_shownStale.fill(-1);

    m_notice = new QLabel(QStringLiteral("编号大于15号的储能单元"));
    m_notice->setObjectName(QStringLiteral("编号大于15号的储能单元值标签"));
    m_notice->setAutoFillBackground(true);
    m_notice->setFrameShape(QFrame::Box);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setFixedSize(260, kCellH + 4);
}

QString EmsUnitTable::valueText(float x, bool magnitude)
{
    // NaN and infinities go first because the comparisons below cannot sort them out. With
    // magnitude set, -2500 gets an SI prefix; without it, -2500 is not above 1 and is written with
    // one decimal.
    if (!std::isfinite(x))
        return formatMeasured(x, 1);
    if (magnitude ? std::fabs(x) > 1.0f : x > 1.0f)
        return formatSiPrefix(floatToText(x));
    return formatFixed(x, 1);
}

void EmsUnitTable::setCell(int row, int unit, const QString& text)
{
    // Rows count from 1, units from 0. A non-null text means that a write is waiting.
    m_pending[size_t(row - 1)][size_t(unit)] = text;
    m_dirty = true;
}

void EmsUnitTable::setGlobal(int row, const QString& text)
{
    m_pendingGlobal[size_t(row - 1)] = text;
    m_dirty = true;
}

void EmsUnitTable::acceptUnitFrame(const QString& canId, const QString& word1, const QString& word2)
{
    // The bits from 20 up carry the unit, offset by 0x9A, and the low four the frame number:
    // 0x0A910003 gives 0xA9 - 0x9A = 15 and frame 3. The signed type lets prefixes below 0x9A come
    // out negative, to be dropped further down.
    const qint64 v = hexToUint(canId);
    const qint64 u = (v >> 20) - 0x9A;
    const int f = int(v & 15);
    if (u >= kUnits) {
        m_bigUnitAge = 0;
        return;
    }
    if (u < 0 || f > 6)
        return;
    if (f == 0)
        return;   // accepted and not used
    // Fields of any length from the link: a short word counts as what its digits say.
    const auto digits = [](const QString& w) { return wordText(quint32(hexToUint(w))); };
    Frames& frames = m_frames[size_t(u)];
    frames.put(f - 1, digits(word1) + digits(word2));
    if (auto all = frames.take()) {
        // Decoded on the refresh: a flood completes a unit many times a second, and only the
        // last set of frames before the refresh is ever shown.
        m_unitAge[size_t(u)] = 0;
        m_unitUpdated[size_t(u)] = true;
        m_completed[size_t(u)] = std::move(*all);
        m_dirty = true;
    }
}

// Current and voltage share frame 3. Power is their product, and the leading singles of frames 1
// and 2 are multiplied by the same voltage for the two acceptance rows.
void EmsUnitTable::decodeUnit(int u, const std::array<QString, 6>& frame)
{
    // frame[k] is frame k + 1
    const float current = singleOf(frame[2], 1);
    const float voltage = singleOf(frame[2], 5);
    setCell(2, u, valueText(singleOf(frame[5], 1), false));
    setCell(3, u, valueText(singleOf(frame[5], 5), false));
    setCell(7, u, valueText(current, true));
    setCell(6, u, valueText(voltage, false));
    setCell(5, u, valueText(float(current * voltage), true));
    setCell(12, u, valueText(float(singleOf(frame[0], 1) * voltage), false));
    setCell(13, u, valueText(float(singleOf(frame[1], 1) * voltage), false));
    // Two values share this word: bit 15 is the main contactor and the low ten bits are SOC in
    // tenths of a percent, so 0x81F4 shows ON and 500 / 10 = 50.0.
    const quint32 status = bytesOf(frame[3], 1, 2);
    setCell(15, u, status & 0x8000 ? QStringLiteral("ON") : QStringLiteral("OFF"));
    setCell(4, u, formatFixed(double(status & 1023) / 10.0, 1));
    setCell(8, u, formatFixed(bytesOf(frame[3], 3, 2) / 1000.0, 3));
    setCell(9, u, formatFixed(bytesOf(frame[3], 5, 2) / 1000.0, 3));
    setCell(10, u, signedByteText(frame[3].mid(12, 2)));
    setCell(11, u, signedByteText(frame[3].mid(14, 2)));
    if (bytesOf(frame[4], 1, 1) != 0)
        setCell(14, u, QStringLiteral("故障"));
    else if (bytesOf(frame[4], 2, 1) != 0)
        setCell(14, u, QStringLiteral("预警"));
    else
        setCell(14, u, QStringLiteral("*"));
}

void EmsUnitTable::acceptSummaryPart(const QString& word1, const QString& word2)
{
    const QString k = word1.mid(2, 2);
    const int index = k == u"00" ? 0 : k == u"01" ? 1 : k == u"02" ? 2 : k == u"03" ? 3 : -1;
    if (index < 0)
        return;
    const auto digits = [](const QString& w, int n) { return wordText(quint32(hexToUint(w))).right(n); };
    // A part brings 6 bytes, the last two of word 1 and the four of word 2, so four parts make the
    // 24 bytes decoded below.
    m_summary.put(index, digits(word1, 4) + digits(word2, 8));
    const auto parts = m_summary.take();
    if (!parts)
        return;
    const QString g = (*parts)[0] + (*parts)[1] + (*parts)[2] + (*parts)[3];   // G1..G24
    setGlobal(4, formatFixed(double(bytesOf(g, 1, 2) & 1023) / 10.0, 1));
    setGlobal(3, valueText(singleOf(g, 3), false));
    setGlobal(2, valueText(singleOf(g, 7), false));
    setGlobal(5, valueText(singleOf(g, 11), true));
    setGlobal(12, valueText(singleOf(g, 15), false));
    setGlobal(13, valueText(singleOf(g, 19), false));
    m_globalAge = 0;
    m_globalUpdated = true;
    // The listener gets plain numbers at once, without waiting for the refresh.
    if (m_summaryListener)
        m_summaryListener({double(bytesOf(g, 1, 2) & 1023) / 10.0, singleOf(g, 11), singleOf(g, 7), singleOf(g, 3),
                           singleOf(g, 15), singleOf(g, 19)});
}

void EmsUnitTable::refreshTable()
{
    if (m_dirty) {
        m_dirty = false;
        // Decoding comes before the writing loop, so that a set's texts reach the labels in this
        // same call; reset() keeps an old set from being decoded again.
        for (int u = 0; u < kUnits; ++u)
            if (auto& frames = m_completed[size_t(u)]) {
                decodeUnit(u, *frames);
                frames.reset();
            }
        for (int r = 1; r <= kRows; ++r) {
            if (QString& t = m_pendingGlobal[size_t(r - 1)]; !t.isNull()) {
                setLabelText(m_global[size_t(r - 1)], t);
                t = QString();
            }
            for (int u = 0; u < kUnits; ++u)
                if (QString& t = m_pending[size_t(r - 1)][size_t(u)]; !t.isNull()) {
                    setLabelText(m_cells[size_t(r - 1)][size_t(u)], t);
                    t = QString();
                }
        }
    }
    // Shown before it is counted up: a summary just in reads 0, 15 is the last number shown, and
    // 16 turns into the time-out text.
    setLabelText(m_global[kRows - 1], m_globalAge < kFreshSeconds ? QString::number(m_globalAge) : QStringLiteral("超时"));
    if (m_globalAge < kStartAge)
        ++m_globalAge;
    for (int u = 0; u < kUnits; ++u) {
        const bool fresh = m_unitAge[size_t(u)] < kFreshSeconds;
        setLabelText(m_cells[kRows - 1][size_t(u)], fresh ? QString::number(m_unitAge[size_t(u)]) : QStringLiteral("超时"));
        // Colours are set only when a column changes between fresh and stale. Row 1 is left out
        // because blinkTable looks after the header cells.
        if (m_shownStale[size_t(u)] != (fresh ? 0 : 1)) {
            m_shownStale[size_t(u)] = fresh ? 0 : 1;
            for (int r = 2; r <= kRows; ++r) {
                QLabel* c = m_cells[size_t(r - 1)][size_t(u)];
                setForeground(c, fresh ? colors::black : kStaleText);
                setBackground(c, fresh ? colors::white : kStaleBack);
            }
        }
        if (m_unitAge[size_t(u)] < kStartAge)
            ++m_unitAge[size_t(u)];
    }
    ++m_bigUnitAge;
    if (m_bigUnitAge < kFreshSeconds) {
        setLabelText(m_notice, QStringLiteral("检测到编号超过") + QStringLiteral("15") + QStringLiteral("的电池！"));
        setBackground(m_notice, background(m_notice) == colors::silver ? colors::white : colors::silver);
    } else {
        // Held at 15: the next refresh counts it to 16 and lands in this branch again, so the
        // number stays bounded. After a reset to 0 the warning lasts 15 refreshes, ages 1 to 15.
        m_bigUnitAge = kFreshSeconds - 1;
        setLabelText(m_notice, QStringLiteral("*"));
        setBackground(m_notice, colors::silver);
    }
}

void EmsUnitTable::blinkTable()
{
    // The flags are raised as a set or summary completes, not at the refresh, so a header can
    // react before its column shows the new texts.
    blinkOnActivity(m_global[0], m_globalUpdated);
    for (int u = 0; u < kUnits; ++u)
        blinkOnActivity(m_cells[0][size_t(u)], m_unitUpdated[size_t(u)]);
}

} // namespace bms
