/*
 * Sends fixed requests from three buttons and turns the answers into text. decode splits the first
 * word into a two-digit kind, a flag byte and a four-digit value; the second word holds the time
 * of day or a fraction of a minute. Kind 10 updates fix and time, 11 the latitude and 12 the
 * longitude, so a full position takes several messages. Both coordinates go through degreesText.
 */
#include "gpswindow.h"

#include "codec.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace bms {

namespace {

constexpr Caption kCaptions[] = {
    {"", "定位信息", "GPS position info"},
    {"持续读取按钮", "持续读取", "Continuous reading"},
    {"读取5秒按钮", "读取5秒", "Read 5 second"},
    {"停止读取按钮", "停止读取", "Stop reading"},
};

// The position's values, which stand without captions, named in English.
constexpr ValueName kValueNames[] = {
    {"定位状态值标签", "Fix state"},
    {"GPS时间值标签", "GPS time"},
    {"纬度值标签", "Latitude"},
    {"经度值标签", "Longitude"},
};
} // namespace

GpsWindow::GpsWindow(AppContext& context) : ModuleWindow(context, WindowKind::Gps, kRoute)
{
    setObjectName(QStringLiteral("gpsWindow"));
    auto* l = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // The second byte sets the duration: FF for continuous reports, 05 for five seconds, 00 to
    // stop.
    const std::pair<const char*, const char*> requests[] = {
        {"持续读取按钮", "10FFFFFF"}, {"读取5秒按钮", "1005FFFF"}, {"停止读取按钮", "1000FFFF"}};
    for (auto [name, word1] : requests) {
        // The caption is the object name without its last two characters, so names in this table
        // must end in 按钮.
        QPushButton* b = namedButton(QString::fromUtf8(name), QString::fromUtf8(name).chopped(2), ActionClass::Read, this);
        buttons->addWidget(b);
        const QString w1 = QString::fromLatin1(word1);
        connect(b, &QPushButton::clicked, this, [this, w1] { sendCan(QStringLiteral("09A20016"), w1, QStringLiteral("FFFFFFFF")); });
    }
    buttons->addStretch(1);
    l->addLayout(buttons);
    m_fix = fixedDisplay(QStringLiteral("定位状态值标签"), this, 120);
    m_time = fixedDisplay(QStringLiteral("GPS时间值标签"), this, 240);
    m_latitude = fixedDisplay(QStringLiteral("纬度值标签"), this, 240);
    m_longitude = fixedDisplay(QStringLiteral("经度值标签"), this, 240);
    for (ValueLabel* v : {m_fix, m_time, m_latitude, m_longitude})
        l->addWidget(v);
    nameValues(this, kValueNames);
    l->addStretch(1);
}

std::span<const Caption> GpsWindow::captionTable() const { return kCaptions; }

// The number is split by its decimal digits: 11622 is 116 degrees and 22 minutes, and with a
// fraction of 0.5 the result is 116.37500000, from 22.5 / 60. Padding to three digits leaves a
// degree digit for small values: 7 becomes 007, degree 0 and minute 07.
QString GpsWindow::degreesText(qint64 degreesMinutes, float minuteFraction)
{
    const QString d = padLeftZeros(QString::number(degreesMinutes), 3);
    const int minutes = d.right(2).toInt();
    // A minute is 0 up to (not including) 60, its fraction 0 up to 1: anything else (NaN, a
    // fraction of 1e30, 75 whole minutes) is no position, and a coordinate made from it would
    // look plausible.
    if (minutes > 59 || !std::isfinite(minuteFraction) || minuteFraction < 0 || minuteFraction >= 1)
        return {};
    qint64 degrees = d.left(d.size() - 2).toLongLong();
    const float f = float(minutes / 60.0 + double(minuteFraction) / 60.0);
    const QString fixed = formatFixed(f, 8);
    // "0.xxxxxxxx" normally; "1.00000000" when 59.99999' rounds up: one degree more
    const qsizetype point = fixed.indexOf(u'.');
    // With 3959 and a fraction of 0.9999999, fixed is 1.00000000, so 39 becomes 40 and the
    // decimals are zeros.
    degrees += point > 0 ? fixed.left(point).toLongLong() : 0;
    return QString::number(degrees) + QStringLiteral(".") + fixed.right(8);
}

void GpsWindow::decode(const CanMessage& msg)
{
    if (msg.canId != u"09A20017" || msg.word1.size() != 8)
        return;
    const QString kind = msg.word1.left(2);
    // Bit 7 means valid for kind 10, north for 11 and east for 12; a coordinate's direction is
    // shown by its prefix, not by a sign.
    const bool bit7 = wordField(msg.word1, 3, 2) & 0x80;
    const qint64 v = wordField(msg.word1, 5, 4);
    if (kind == u"10") {
        m_fix->setValue(bit7 ? tr2(QStringLiteral("Valid"), QStringLiteral("有效")) : tr2(QStringLiteral("Invalid"), QStringLiteral("无效")));
        // The second word is a number whose decimal digits read hhmmss: 81530 is padded to 081530
        // and shown as 08:15:30.
        const QString t = padLeftZeros(QString::number(hexToUint(msg.word2)), 6);
        // The last three digits after padding are the milliseconds, so 7 is shown as 007.
        const QString ms = padLeftZeros(QString::number(v), 6).right(3);
        m_time->setValue(tr2(QStringLiteral("Time: "), QStringLiteral("时间： ")) + t.mid(0, 2) + u':' + t.mid(2, 2) + u':'
                         + t.mid(4, 2) + u'.' + ms);
    } else if (kind == u"11" || kind == u"12") {
        const bool latitude = kind == u"11";
        const QString prefix = latitude ? (bit7 ? tr2(QStringLiteral("North:"), QStringLiteral("北纬："))
                                                : tr2(QStringLiteral("South:"), QStringLiteral("南纬：")))
                                        : (bit7 ? tr2(QStringLiteral("East:"), QStringLiteral("东经："))
                                                : tr2(QStringLiteral("West:"), QStringLiteral("西经：")));
        const QString degrees = degreesText(v, hexToFloat(msg.word2));
        (latitude ? m_latitude : m_longitude)->setValue(degrees.isEmpty() ? QStringLiteral("*") : prefix + degrees);
    }
}

} // namespace bms
