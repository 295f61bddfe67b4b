/*
 * Collects the cell voltages and temperatures of a battery pack per BIC and derives figures,
 * exports and a picture from them. storeCellFrame() decodes single CAN frames into a CellFrameSet;
 * store() then files such a set under its BIC number, counted from 1, and missed() counts the
 * sweeps that brought none. Nothing derived is cached: stats() goes through the stored sets on
 * each call, and packJson(), csv() and paint() build on it. BIC numbers beyond the size given to
 * setInstalled() are ignored when storing. Stale sets stay available for display and export but
 * take no part in the pack statistics.
 */
#include "packoverviewmodel.h"

#include "bmslivetext.h"
#include "codec.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bms {

// Decodes one frame into the set and returns its number, 1 to 7, or 0 if the identifier does not
// fit, in which case the set is untouched. Frame 1 carries counts, balancing and a mask, frames 2
// to 5 carry four voltages each, frames 6 and 7 four temperatures each. The frames may come in any
// order, since each writes its own fields.
int storeCellFrame(CellFrameSet& set, const CanMessage& msg, int* boardTemperature)
{
    if (msg.canId.size() < 6)
        return 0;
    // The sixth character of the identifier is the frame number; the size check above makes this
    // access valid.
    const QChar digit = msg.canId.at(5);
    if (digit < u'1' || digit > u'7')
        return 0;
    const int frame = digit.unicode() - '0';
    if (frame == 1) {
        set.bicCellCount = int(wordField(msg.word1, 1, 2));
        set.bicSensorCount = int(wordField(msg.word1, 3, 2));
        set.voltageFramesSeen |= 1u;
        set.balanceBits = quint16(wordField(msg.word1, 5, 4));
        // The caller may pass null if it has no use for the board temperature.
        if (boardTemperature)
            *boardTemperature = signedByteText(msg.word2.left(2)).toInt();
        // One field serves two masks, and its top bit says which: 8003 sets the voltage mask to 3,
        // 0005 the temperature mask to 5. A single frame 1 therefore updates one mask and leaves
        // the other as it was.
        const qint64 w = wordField(msg.word2, 5, 4);
        if (w & 0x8000)
            set.voltageMask = quint16(w & 0x7FFF);
        else
            set.temperatureMask = quint8(w & 0x7F);
    } else if (frame <= 5) {
        // Frame 2 starts at index 0 and frame 5 at index 12, so the four frames cover cells 1 to
        // 16.
        const size_t base = size_t(4 * (frame - 2));
        set.milliVolts[base] = quint16(wordField(msg.word1, 1, 4));
        set.milliVolts[base + 1] = quint16(wordField(msg.word1, 5, 4));
        set.milliVolts[base + 2] = quint16(wordField(msg.word2, 1, 4));
        set.milliVolts[base + 3] = quint16(wordField(msg.word2, 5, 4));
        // Frames 2 to 5 set bits 1 to 4, beside bit 0 from frame 1; with all five seen the value
        // is 0x1F.
        set.voltageFramesSeen |= quint8(1u << (frame - 1));
    } else {
        // Frame 6 fills indices 0 to 3, frame 7 indices 4 to 7. Each temperature is the first byte
        // of a four-digit group; the second byte is not read. No bit is set in voltageFramesSeen,
        // which tracks frames 1 to 5.
        const size_t base = size_t(4 * (frame - 6));
        set.temperatures[base] = signedByteText(msg.word1.mid(0, 2)).toInt();
        set.temperatures[base + 1] = signedByteText(msg.word1.mid(4, 2)).toInt();
        set.temperatures[base + 2] = signedByteText(msg.word2.mid(0, 2)).toInt();
        set.temperatures[base + 3] = signedByteText(msg.word2.mid(4, 2)).toInt();
    }
    return frame;
}

namespace {
// Takes its argument by value because nth_element reorders it. An empty list gives 0, so callers
// have to check for values themselves before using the result.
double medianOf(std::vector<int> v)
{
    if (v.empty())
        return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    if (v.size() % 2)
        return v[mid];
    // For an even count, the lower middle value is the largest one in front of mid, because
    // nth_element leaves nothing greater there. For {3, 1, 4, 2} mid is 2, upper is 3, lower is 2
    // and the median 2.5.
    const int upper = v[mid];
    const int lower = *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid));
    return (lower + upper) / 2.0;
}

// The counts come from a two-digit hex field and can be as high as 255. Capping them here keeps
// loops that run up to cellsOf() or sensorsOf() inside the arrays.
int cellsOf(const CellFrameSet& s) { return std::min(s.bicCellCount, CellFrameSet::kCells); }
int sensorsOf(const CellFrameSet& s) { return std::min(s.bicSensorCount, CellFrameSet::kSensors); }

// Rounds to the nearest multiple of step: 3301.26 with a step of 0.5 becomes 3301.5.
QJsonValue rounded(double v, double step) { return std::round(v / step) * step; }

// Greys that deviationColor() cannot produce, as its colours have at least one channel at 255.
const QColor kMasked(200, 200, 200);
const QColor kAbsent(245, 245, 245);
const QColor kStale(170, 170, 170);
} // namespace

// Growing adds unread BICs and keeps the stored ones; shrinking drops the sets of the highest
// numbers.
void PackOverviewModel::setInstalled(int bics)
{
    m_bics.resize(size_t(std::clamp(bics, 0, 255)));
}

// Replaces the previous set of this BIC as a whole, so old and new readings are not mixed, and
// starts its count of missed sweeps afresh.
void PackOverviewModel::store(int bic, const CellFrameSet& set, int boardTemperature, qint64 nowMs)
{
    if (bic < 1 || bic > installed())
        return;
    Bic& b = m_bics[size_t(bic - 1)];
    b.cells = set;
    // The arrival marks belong to the collecting of a set; the stored copy carries none.
    b.cells.arrived.fill(false);
    b.boardTemperature = boardTemperature;
    b.readAtMs = nowMs;
    b.missedSweeps = 0;
}

// Counts a sweep without a reading. The old values and their read time stay, which lets the views
// show them together with their age.
void PackOverviewModel::missed(int bic)
{
    if (bic >= 1 && bic <= installed())
        ++m_bics[size_t(bic - 1)].missedSweeps;
}

// Works in two passes, because outliers are measured against the median and that needs the
// complete list of values first. Unread and stale BICs and hidden channels contribute no values.
// Voltages and temperatures are judged separately, each with its own median and threshold.
PackOverviewModel::Stats PackOverviewModel::stats() const
{
    Stats s;
    s.bicsInstalled = installed();
    std::vector<int> mv, temps;
    for (int n = 1; n <= installed(); ++n) {
        const Bic& b = bic(n);
        if (!b.read())
            continue;
        // Counted before the stale check and including hidden cells, so cellsInstalled can exceed
        // cellsRead. A BIC that was never read adds nothing, as its cell count is not known.
        s.cellsInstalled += cellsOf(b.cells);
        if (b.stale())
            continue;
        ++s.bicsRead;
        for (int c = 1; c <= cellsOf(b.cells); ++c)
            if (!b.cells.cellHidden(c))
                mv.push_back(b.cells.milliVolts[size_t(c - 1)]);
        for (int t = 1; t <= sensorsOf(b.cells); ++t)
            if (!b.cells.sensorHidden(t))
                temps.push_back(b.cells.temperatures[size_t(t - 1)]);
    }
    s.cellsRead = int(mv.size());
    s.sensorsRead = int(temps.size());
    s.sensorMedian = medianOf(temps);
    // Skipped without temperatures, when the median is just the placeholder 0. The comparison is
    // strict: a sensor exactly at the threshold is no outlier.
    for (int n = 1; n <= installed() && !temps.empty(); ++n) {
        const Bic& b = bic(n);
        if (!b.read() || b.stale())
            continue;
        for (int t = 1; t <= sensorsOf(b.cells); ++t) {
            const int v = b.cells.temperatures[size_t(t - 1)];
            if (!b.cells.sensorHidden(t) && std::abs(v - s.sensorMedian) > m_sensorThreshold)
                s.sensorOutliers.push_back({n, t, v, v - s.sensorMedian});
        }
    }
    // The sensor figures are already complete at this point. Everything below needs at least one
    // voltage: the mean divides by the count, and the spread dereferences min and max.
    if (mv.empty())
        return s;
    s.median = medianOf(mv);
    double sum = 0;
    for (int v : mv)
        sum += v;
    s.mean = sum / double(mv.size());
    double sq = 0;
    for (int v : mv)
        sq += (v - s.mean) * (v - s.mean);
    // Divides by the number of cells, not by one less: 3300 and 3310 have the mean 3305, a square
    // sum of 50 and a deviation of 5.
    s.stddev = std::sqrt(sq / double(mv.size()));

    // Must apply the same filters as the first pass, so that the extremes and outliers come from
    // the very cells behind the median.
    for (int n = 1; n <= installed(); ++n) {
        const Bic& b = bic(n);
        if (!b.read() || b.stale())
            continue;
        for (int c = 1; c <= cellsOf(b.cells); ++c) {
            if (b.cells.cellHidden(c))
                continue;
            const int v = b.cells.milliVolts[size_t(c - 1)];
            // The deviation is signed and refers to the median, which a few bad cells shift far
            // less than the mean.
            const CellRef ref{n, c, v, v - s.median};
            // The first of equal extremes in BIC, cell order.
            if (!s.min || v < s.min->value)
                s.min = ref;
            if (!s.max || v > s.max->value)
                s.max = ref;
            if (std::abs(ref.deviation) > m_threshold)
                s.outliers.push_back(ref);
        }
    }
    // Both are set here: mv was not empty, and the loop has visited the same cells again.
    s.spread = s.max->value - s.min->value;
    return s;
}

// Extremes of a single BIC. Unlike stats() this includes a stale BIC, so its last values can still
// be exported. If it was never read or its cells are all hidden, any stays false and the numbers
// mean nothing.
PackOverviewModel::BicFigures PackOverviewModel::figures(int n) const
{
    BicFigures f;
    const Bic& b = bic(n);
    if (!b.read())
        return f;
    for (int c = 1; c <= cellsOf(b.cells); ++c) {
        if (b.cells.cellHidden(c))
            continue;
        const int v = b.cells.milliVolts[size_t(c - 1)];
        // The first visible cell seeds both extremes, so no start value can pass for a
        // measurement.
        f.min = f.any ? std::min(f.min, v) : v;
        f.max = f.any ? std::max(f.max, v) : v;
        f.any = true;
    }
    f.spread = f.max - f.min;
    return f;
}

// The width shared by all rows: the largest cell count among the BICs read so far, stale ones
// included. With no count known yet, the full kCells columns are used.
int PackOverviewModel::cellColumns() const
{
    int n = 0;
    for (const Bic& b : m_bics)
        if (b.read())
            n = std::max(n, cellsOf(b.cells));
    return n ? n : CellFrameSet::kCells;
}

// Has no such fallback: without known sensors the result is 0, and gridSize() reserves one column
// itself.
int PackOverviewModel::sensorColumns() const
{
    int n = 0;
    for (const Bic& b : m_bics)
        if (b.read())
            n = std::max(n, sensorsOf(b.cells));
    return n;
}

// Returns -1 for a BIC that was never read; callers check read() or replace the number.
double PackOverviewModel::ageSeconds(int n, qint64 nowMs) const
{
    const Bic& b = bic(n);
    return b.read() ? double(nowMs - b.readAtMs) / 1000.0 : -1.0;
}

// Gives one entry per installed BIC in ascending order, read or not; withArchive() relies on this
// order. Values appear twice: padded to a common width with null for gaps, and as number and value
// lists without gaps. With cell 2 of three hidden, voltages_mV is [3300, null, 3302], cells is [1,
// 3] and voltages is [3300, 3302].
QJsonArray PackOverviewModel::cellsJson(qint64 nowMs) const
{
    QJsonArray out;
    const int columns = cellColumns();
    const int sensorColumnsShown = sensorColumns();
    for (int n = 1; n <= installed(); ++n) {
        const Bic& b = bic(n);
        QJsonArray volts, temps, balancing, shownCells, shownVolts, shownSensors, shownTemps;
        for (int c = 1; c <= columns; ++c) {
            // A hidden cell is still present: its voltage becomes null, but its balancing bit is
            // reported.
            const bool present = b.read() && c <= cellsOf(b.cells);
            const bool shown = present && !b.cells.cellHidden(c);
            volts.append(shown ? QJsonValue(int(b.cells.milliVolts[size_t(c - 1)])) : QJsonValue());
            balancing.append(present ? QJsonValue(bool((b.cells.balanceBits >> (c - 1)) & 1)) : QJsonValue());
            if (shown) {
                shownCells.append(c);
                shownVolts.append(int(b.cells.milliVolts[size_t(c - 1)]));
            }
        }
        QJsonObject tStats;
        int tMin = 0, tMax = 0;
        for (int t = 1; t <= sensorColumnsShown; ++t) {
            const bool shown = b.read() && t <= sensorsOf(b.cells) && !b.cells.sensorHidden(t);
            // Reading before testing shown stays within the array, because the column count comes
            // from sensorsOf() and is capped at kSensors.
            const int v = b.cells.temperatures[size_t(t - 1)];
            temps.append(shown ? QJsonValue(v) : QJsonValue());
            if (shown) {
                // An empty list marks the first shown sensor, so this has to run before the append
                // below.
                tMin = shownTemps.isEmpty() ? v : std::min(tMin, v);
                tMax = shownTemps.isEmpty() ? v : std::max(tMax, v);
                shownSensors.append(t);
                shownTemps.append(v);
            }
        }
        // Without a shown sensor the statistics stay an empty object instead of claiming a minimum
        // and maximum of 0. The voltage statistics do the same by way of any.
        if (!shownTemps.isEmpty())
            tStats = QJsonObject{{"min", tMin}, {"max", tMax}, {"spread", tMax - tMin}};
        const BicFigures f = figures(n);
        QJsonObject vStats;
        if (f.any)
            vStats = QJsonObject{{"min", f.min}, {"max", f.max}, {"spread", f.spread}};
        out.append(QJsonObject{{"bic", n},
                               {"voltages_mV", volts},
                               {"temperatures_C", temps},
                               {"balancing", balancing},
                               {"age_s", b.read() ? rounded(ageSeconds(n, nowMs), 0.1) : QJsonValue()},
                               {"stale", b.stale()},
                               {"boardTemperature_C", b.read() ? QJsonValue(b.boardTemperature) : QJsonValue()},
                               {"cells", shownCells},
                               {"voltages", shownVolts},
                               {"voltageStats", vStats},
                               {"sensors", shownSensors},
                               {"temperatures", shownTemps},
                               {"temperatureStats", tStats}});
    }
    return out;
}

// Pack-wide figures of one stats() call. Without a readable cell the voltage figures are null, so
// that a reader cannot take the zeros for measurements; counts and thresholds are given
// regardless.
QJsonObject PackOverviewModel::packJson() const
{
    const Stats s = stats();
    auto ref = [](const std::optional<CellRef>& r) {
        return r ? QJsonValue(QJsonObject{{"bic", r->bic}, {"cell", r->cell}, {"mV", r->value}}) : QJsonValue();
    };
    QJsonArray outliers;
    // The median of whole millivolts ends in .0 or .5, so rounding to 0.5 loses nothing; the same
    // goes for the sensors below.
    for (const CellRef& o : s.outliers)
        outliers.append(QJsonObject{{"bic", o.bic}, {"cell", o.cell}, {"mV", o.value}, {"deviation_mV", rounded(o.deviation, 0.5)}});
    QJsonArray sensorOutliers;
    for (const CellRef& o : s.sensorOutliers)
        sensorOutliers.append(QJsonObject{{"bic", o.bic}, {"sensor", o.cell}, {"C", o.value}, {"deviation_C", rounded(o.deviation, 0.5)}});
    const bool any = s.cellsRead > 0;
    return QJsonObject{{"median_mV", any ? rounded(s.median, 0.5) : QJsonValue()},
                       {"mean_mV", any ? rounded(s.mean, 0.1) : QJsonValue()},
                       {"stddev_mV", any ? rounded(s.stddev, 0.1) : QJsonValue()},
                       {"spread_mV", any ? QJsonValue(s.spread) : QJsonValue()},
                       {"min", ref(s.min)},
                       {"max", ref(s.max)},
                       {"outliers", outliers},
                       {"threshold_mV", m_threshold},
                       {"sensor_outliers", sensorOutliers},
                       {"sensor_threshold_C", m_sensorThreshold},
                       {"bics_read", s.bicsRead},
                       {"bics_installed", s.bicsInstalled},
                       {"cells_read", s.cellsRead},
                       {"cells_installed", s.cellsInstalled}};
}

// Fills the gaps of a sweep with archived entries. The sweep must be in the form cellsJson()
// returns, with BIC n at index n - 1. A BIC that was read in the sweep keeps its own data.
QJsonArray PackOverviewModel::withArchive(QJsonArray sweep, const QJsonArray& archive)
{
    // The first entry can stand for the rest, since cellsJson() pads its rows to one width.
    const int cellWidth = sweep.isEmpty() ? 0 : int(sweep.at(0).toObject()["voltages_mV"].toArray().size());
    const int sensorWidth = sweep.isEmpty() ? 0 : int(sweep.at(0).toObject()["temperatures_C"].toArray().size());
    // the values at their channel numbers, null elsewhere
    const auto spread = [](const QJsonArray& numbers, const QJsonArray& values, int width) {
        // Widens the row if the archive knows a higher channel than the sweep. Numbers [1, 3] with
        // values [3300, 3302] and width 4 give [3300, null, 3302, null].
        for (const QJsonValue& n : numbers)
            width = std::max(width, n.toInt());
        QJsonArray out;
        for (int i = 0; i < width; ++i)
            out.append(QJsonValue());
        // Lists of unequal length are used up to the shorter one, and numbers below 1 are skipped,
        // as they would give a negative index.
        for (qsizetype i = 0; i < numbers.size() && i < values.size(); ++i)
            if (numbers[i].toInt() >= 1)
                out[numbers[i].toInt() - 1] = values[i];
        return out;
    };
    for (const QJsonValue& v : archive) {
        QJsonObject a = v.toObject();
        const int bic = a["bic"].toInt();
        a["voltages_mV"] = spread(a["cells"].toArray(), a["voltages"].toArray(), cellWidth);
        a["temperatures_C"] = spread(a["sensors"].toArray(), a["temperatures"].toArray(), sensorWidth);
        // The null age tells archived values from fresh ones. It also leaves a merged entry open,
        // so a later archive record for the same BIC overwrites an earlier one.
        a["age_s"] = QJsonValue();
        if (bic >= 1 && bic <= sweep.size()) {
            QJsonObject entry = sweep[bic - 1].toObject();
            if (!entry["age_s"].isNull())
                continue;   // the sweep's set is the complete one
            // Archived keys replace those of the empty entry; keys the archive lacks remain as the
            // sweep had them.
            for (auto it = a.begin(); it != a.end(); ++it)
                entry[it.key()] = it.value();
            // entry is a copy, so the merged object has to be written back.
            sweep[bic - 1] = entry;
        } else if (bic > sweep.size()) {
            sweep.append(a);
        }
    }
    return sweep;
}

// Describes one outlying cell with its deviation in whole millivolts. A deviation of 12.5 is
// rounded away from zero and shown as +13, -12.5 as −13.
QString PackOverviewModel::outlierText(const CellRef& r, UiLanguage language)
{
    const QString mv = QString::number(std::lround(r.deviation));
    // number() writes no plus sign and uses a hyphen for negative values; both are adjusted here,
    // the hyphen to the typographic minus.
    const QString signedMv = r.deviation > 0 ? QStringLiteral("+") + mv : QString(mv).replace(u'-', QChar(0x2212));
    if (language == UiLanguage::Chinese)
        return QStringLiteral("BIC %1 单体 %2：%3，%4 mV").arg(r.bic).arg(r.cell).arg(milliVoltText(r.value), signedMv);
    return QStringLiteral("BIC %1 cell %2: %3 V, %4 mV").arg(r.bic).arg(r.cell).arg(r.value / 1000.0, 0, 'f', 3).arg(signedMv);
}

// Keeps half degrees, unlike the millivolt text: -7.5 is shown as −7.5.
QString PackOverviewModel::sensorOutlierText(const CellRef& r, UiLanguage language)
{
    const double d = std::round(r.deviation * 2) / 2;   // the median of an even count ends in .5
    const QString degrees = QString::number(std::abs(d));
    // The sign is chosen separately and put before the absolute value; a deviation of 0 gets none.
    const QString signedDegrees = (d > 0 ? QStringLiteral("+") : d < 0 ? QString(QChar(0x2212)) : QString()) + degrees;
    if (language == UiLanguage::Chinese)
        return QStringLiteral("BIC %1 传感器 %2：%3 °C，%4 °C").arg(r.bic).arg(r.cell).arg(r.value).arg(signedDegrees);
    return QStringLiteral("BIC %1 sensor %2: %3 °C, %4 °C").arg(r.bic).arg(r.cell).arg(r.value).arg(signedDegrees);
}

// Writes one row per cell and sensor of each BIC that was read. Stale BICs are included with their
// age, though the medians behind the deviations come from the current ones alone.
QString PackOverviewModel::csv(qint64 nowMs) const
{
    const Stats s = stats();
    QString out = QStringLiteral("kind,bic,number,value,deviation,balancing,age_s\n");
    for (int n = 1; n <= installed(); ++n) {
        const Bic& b = bic(n);
        if (!b.read())
            continue;
        const QString age = QString::number(ageSeconds(n, nowMs), 'f', 1);
        // A hidden channel keeps its row but leaves value and deviation empty, so the column count
        // stays the same: cell 7 of BIC 3 gives cell_mV,3,7,,,0,1.5 when it is not balancing and
        // 1.5 s old.
        const auto row = [&](const char* kind, int number, bool hidden, int value, double median, const QString& balancing) {
            out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7\n")
                       .arg(QLatin1String(kind))
                       .arg(n)
                       .arg(number)
                       .arg(hidden ? QString() : QString::number(value), hidden ? QString() : QString::number(value - median, 'f', 1),
                            balancing, age);
        };
        for (int c = 1; c <= cellsOf(b.cells); ++c)
            row("cell_mV", c, b.cells.cellHidden(c), b.cells.milliVolts[size_t(c - 1)], s.median,
                ((b.cells.balanceBits >> (c - 1)) & 1) ? QStringLiteral("1") : QStringLiteral("0"));
        // Balancing does not apply to sensors, so that column is empty.
        for (int t = 1; t <= sensorsOf(b.cells); ++t)
            row("sensor_C", t, b.cells.sensorHidden(t), b.cells.temperatures[size_t(t - 1)], s.sensorMedian, QString());
    }
    return out;
}

// --- the picture -------------------------------------------------------------------------------

QColor PackOverviewModel::deviationColor(double deviation, double range)
{
    // Deviations beyond the range keep the full colour, and a range of 0 or less yields white
    // instead of a division by zero.
    const double x = range > 0 ? std::clamp(deviation / range, -1.0, 1.0) : 0.0;
    // The smaller the deviation, the closer the other two channels are to 255: 10 of a range of 40
    // gives a fade of 191, a pale red.
    const int fade = int(std::lround(255 * (1.0 - std::abs(x))));
    // towards red above the median, towards blue below
    return x >= 0 ? QColor(255, fade, fade) : QColor(fade, fade, 255);
}

// Cells reach full colour at twice the outlier threshold, so an outlier shows at least half
// strength. The lower bound of 1 keeps the range above 0 for a threshold of 0. Sensors use a fixed
// 10 degrees.
double PackOverviewModel::colorRange(Grid grid) const { return grid == Grid::Cells ? 2.0 * std::max(1, m_threshold) : 10.0; }

// Must agree with the geometry in paint(), which fills this area and places its legend below the
// same number of rows. At least one row and one column are reserved, so the size stays sensible
// with nothing installed.
QSize PackOverviewModel::gridSize(Grid grid) const
{
    const PackGridLayout& l = kPackGridLayout;
    const int columns = grid == Grid::Cells ? cellColumns() : std::max(1, sensorColumns());
    const int rows = std::max(1, installed());
    return {l.rowHeader + columns * l.cellSize + l.figuresWidth, l.columnHeader + rows * l.cellSize + l.legendHeight};
}

// Reverses the geometry of paint(): turns a position into BIC and channel, both from 1. Outside
// the grid it returns a default CellRef. A channel without a reading gives the value 0, hidden
// ones are not singled out, and the deviation is left at 0.
PackOverviewModel::CellRef PackOverviewModel::at(Grid grid, QPoint pos) const
{
    const PackGridLayout& l = kPackGridLayout;
    const int columns = grid == Grid::Cells ? cellColumns() : sensorColumns();
    // The header must be tested before dividing: integer division rounds towards zero, so a
    // position just left of the grid would otherwise land in column 1. The row below needs the
    // same test.
    const int col = pos.x() >= l.rowHeader ? (pos.x() - l.rowHeader) / l.cellSize + 1 : 0;
    const int row = pos.y() >= l.columnHeader ? (pos.y() - l.columnHeader) / l.cellSize + 1 : 0;
    if (col < 1 || col > columns || row < 1 || row > installed())
        return {};
    const Bic& b = bic(row);
    CellRef r{row, col, 0, 0};
    if (grid == Grid::Cells && b.read() && col <= cellsOf(b.cells))
        r.value = b.cells.milliVolts[size_t(col - 1)];
    else if (grid == Grid::Sensors && b.read() && col <= sensorsOf(b.cells))
        r.value = b.cells.temperatures[size_t(col - 1)];
    return r;
}

// Draws one grid with headers, row figures and legend at the painter's origin. The painter's state
// is saved and restored, so image() can draw two grids with the same painter.
void PackOverviewModel::paint(QPainter& p, Grid grid, qint64 nowMs, UiLanguage language) const
{
    const PackGridLayout& l = kPackGridLayout;
    const bool cells = grid == Grid::Cells;
    const Stats s = stats();
    const int columns = cells ? cellColumns() : sensorColumns();
    const double median = cells ? s.median : s.sensorMedian;
    const double range = colorRange(grid);
    const QSize size = gridSize(grid);
    p.save();
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    QFont small = p.font();
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(Qt::black);
    for (int c = 1; c <= columns; ++c)
        p.drawText(QRect(l.rowHeader + (c - 1) * l.cellSize, 0, l.cellSize, l.columnHeader), Qt::AlignCenter, QString::number(c));
    if (cells)
        p.drawText(QRect(l.rowHeader + columns * l.cellSize + 4, 0, l.figuresWidth - 4, l.columnHeader), Qt::AlignVCenter,
                   tr2(language, QStringLiteral("min / max / spread mV"), QStringLiteral("最低/最高/压差 mV")));

    for (int n = 1; n <= installed(); ++n) {
        const Bic& b = bic(n);
        const int y = l.columnHeader + (n - 1) * l.cellSize;
        p.setPen(b.stale() ? kStale : QColor(Qt::black));
        p.drawText(QRect(0, y, l.rowHeader - 4, l.cellSize), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("BIC %1").arg(n));
        const int count = cells ? cellsOf(b.cells) : sensorsOf(b.cells);
        for (int c = 1; c <= columns; ++c) {
            const QRect r(l.rowHeader + (c - 1) * l.cellSize, y, l.cellSize, l.cellSize);
            const bool present = b.read() && c <= count;
            const bool hidden = present && (cells ? b.cells.cellHidden(c) : b.cells.sensorHidden(c));
            // Read before it is known whether the channel exists; the index is valid because the
            // column count never exceeds the array size.
            const int value = cells ? b.cells.milliVolts[size_t(c - 1)] : b.cells.temperatures[size_t(c - 1)];
            // The order of the cases matters: an absent channel has no valid mask or value, and a
            // hidden one keeps its own grey even in a stale row.
            QColor fill = !present ? kAbsent : hidden ? kMasked : b.stale() ? kStale : deviationColor(value - median, range);
            // Leaving one pixel free on each side lets the white background form the grid lines.
            p.fillRect(r.adjusted(1, 1, -1, -1), fill);
            if (hidden) {
                p.setPen(QColor(120, 120, 120));
                p.drawLine(r.topLeft() + QPoint(3, 3), r.bottomRight() - QPoint(3, 3));
            }
            // Stale values are not part of the statistics, so they get no outlier frame, balancing
            // dot or extreme mark.
            if (!present || hidden || b.stale())
                continue;
            // The same strict comparison as in stats(), so the framed squares are the ones in the
            // outlier lists.
            if (std::abs(value - median) > (cells ? m_threshold : m_sensorThreshold)) {
                p.setPen(QPen(Qt::black, 2));
                p.drawRect(r.adjusted(1, 1, -2, -2));
            }
            if (cells && ((b.cells.balanceBits >> (c - 1)) & 1)) {
                p.setBrush(QColor(200, 0, 160));
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRect(r.right() - 7, r.top() + 3, 5, 5));
                // Without this reset the frame of the next outlier would be filled with the colour
                // of the dot, since drawRect() uses the current brush.
                p.setBrush(Qt::NoBrush);
            }
            // Only the one cell recorded in stats() is marked, even if others share its value. If
            // all voltages are equal, minimum and maximum are the same cell and the upward
            // triangle wins.
            if (cells && ((s.max && s.max->bic == n && s.max->cell == c) || (s.min && s.min->bic == n && s.min->cell == c))) {
                p.setPen(Qt::black);
                p.drawText(r, Qt::AlignCenter, s.max && s.max->bic == n && s.max->cell == c ? QStringLiteral("▲") : QStringLiteral("▼"));
            }
        }
        p.setPen(b.stale() ? kStale : QColor(Qt::black));
        const QRect fr(l.rowHeader + columns * l.cellSize + 4, y, l.figuresWidth - 4, l.cellSize);
        // The space to the right first explains why a row has no colours; figures appear only for
        // current rows of the cell grid.
        if (!b.read()) {
            p.drawText(fr, Qt::AlignVCenter, tr2(language, QStringLiteral("not read"), QStringLiteral("未读")));
        } else if (b.stale()) {
            p.drawText(fr, Qt::AlignVCenter,
                       tr2(language, QStringLiteral("stale, %1 s old"),
                                     QStringLiteral("过时 %1 s")).arg(ageSeconds(n, nowMs), 0, 'f', 0));
        } else if (cells) {
            const BicFigures f = figures(n);
            if (f.any)
                p.drawText(fr, Qt::AlignVCenter, QStringLiteral("%1 / %2 / %3").arg(f.min).arg(f.max).arg(f.spread));
        }
    }

    // legend: the scale from -range to +range around the median
    const int ly = l.columnHeader + std::max(1, installed()) * l.cellSize + 6;
    // The scale follows the grid but keeps at least 120 pixels, so that its three captions have
    // room when there are few columns or none.
    const int lw = std::max(120, columns * l.cellSize);
    // deviationColor is linear in each channel on either side of the median: one gradient
    QLinearGradient scale(l.rowHeader, 0, l.rowHeader + lw, 0);
    scale.setColorAt(0, deviationColor(-range, range));
    // The middle stop is needed: blending straight from blue to red would pass through purple
    // instead of white.
    scale.setColorAt(0.5, deviationColor(0, range));
    scale.setColorAt(1, deviationColor(range, range));
    p.fillRect(QRect(l.rowHeader, ly, lw, 10), scale);
    p.setPen(Qt::black);
    const QString unit = cells ? QStringLiteral("mV") : QStringLiteral("°C");
    p.drawText(QRect(l.rowHeader, ly + 10, lw, 14), Qt::AlignLeft, QStringLiteral("−%1 %2").arg(range).arg(unit));
    p.drawText(QRect(l.rowHeader, ly + 10, lw, 14), Qt::AlignHCenter, tr2(language, QStringLiteral("median"),
                                                                                    QStringLiteral("中位数")));
    p.drawText(QRect(l.rowHeader, ly + 10, lw, 14), Qt::AlignRight, QStringLiteral("+%1 %2").arg(range).arg(unit));
    p.restore();
}

// Puts the cell grid above the sensor grid in one image, as wide as the wider of the two.
QImage PackOverviewModel::image(qint64 nowMs, UiLanguage language) const
{
    const QSize a = gridSize(Grid::Cells), b = gridSize(Grid::Sensors);
    QImage img(std::max(a.width(), b.width()), a.height() + b.height(), QImage::Format_RGB32);
    // paint() whitens only its own grid area; this covers the strip beside the narrower grid,
    // which a new QImage leaves uninitialised.
    img.fill(Qt::white);
    QPainter p(&img);
    paint(p, Grid::Cells, nowMs, language);
    // Moves the origin below the first grid, since paint() draws from (0, 0).
    p.translate(0, a.height());
    paint(p, Grid::Sensors, nowMs, language);
    return img;
}

} // namespace bms
