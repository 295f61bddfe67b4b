/*
 * Shows live sensor readings with their ages above a small settings table. decodeMore lets only
 * readings through and hands the second word to showReading, which fills the row's labels and sets
 * its age to zero. A one-second timer drives secondTick, which counts the ages up and replaces one
 * that is too old with Invalid. Row kTyped follows the sensor number in the edit box, so one
 * message can fill two rows.
 */
#include "environmentwindow.h"

#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bms {

namespace {

using V = RowWire::Value;
using S = RowWire::Show;
using I = RowSpec::Input;

// Settings answers and sensor readings share the identifier 09A20015, so decodeMore has to tell
// them apart by the first word.
constexpr EchoIds kIds{0x09A20014, 0x09A20015};
constexpr RowSpec kRowsSpec[] = {
    echoRow({.key = "固件版本", .english = "Firmware version", .input = I::None, .readCaption = "读取"}, kIds, 0x01000000, 0, 1, 0x00, V::Word32, S::Unsigned),
    echoRow({.key = "传感器起始编号", .english = "Sensor start number", .rule = InputRule::signedRange(0, 255), .saveCaption = "保存", .readCaption = "读取"}, kIds,
            0x02000000, 0x82000000, 2, 0x00, V::Byte, S::Unsigned),
};

// Each sensor's readings named in English (the grid captions only the columns).
constexpr ValueName kValueNames[] = {
    {"传感器0温度值标签", "Sensor 0 temperature"},
    {"传感器0湿度值标签", "Sensor 0 humidity"},
    {"传感器1温度值标签", "Sensor 1 temperature"},
    {"传感器1湿度值标签", "Sensor 1 humidity"},
    {"传感器2温度值标签", "Sensor 2 temperature"},
    {"传感器2湿度值标签", "Sensor 2 humidity"},
    {"传感器3温度值标签", "Sensor 3 temperature"},
    {"传感器3湿度值标签", "Sensor 3 humidity"},
    {"传感器4温度值标签", "Sensor 4 temperature"},
    {"传感器4湿度值标签", "Sensor 4 humidity"},
    {"传感器5温度值标签", "Sensor 5 temperature"},
    {"传感器5湿度值标签", "Sensor 5 humidity"},
    {"传感器6温度值标签", "Sensor 6 temperature"},
    {"传感器6湿度值标签", "Sensor 6 humidity"},
    {"传感器7温度值标签", "Sensor 7 temperature"},
    {"传感器7湿度值标签", "Sensor 7 humidity"},
    {"传感器X温度值标签", "Sensor X temperature"},
    {"传感器X湿度值标签", "Sensor X humidity"},
};

constexpr Caption kCaptions[] = {
    {"", "BMS系统环境湿度监测数据", "BMS Environmental humidity monitoring data"},
    {"传感器标记标签", "传感器", "Sensor"},
    {"温度值标记标签", "温度值", "Temperature"},
    {"相对湿度标记标签", "相对湿度", "Humidity"},
    {"最近更新到现在标记标签", "最近更新到现在", "Last update to now"},
};

} // namespace

EnvironmentWindow::EnvironmentWindow(AppContext& context)
    : TableWindow(context, WindowKind::Environment, kRoute, "BMS系统环境湿度监测数据")
{
    setObjectName(QStringLiteral("environmentWindow"));
    auto* l = new QVBoxLayout(this);
    auto* tabs = named(new QTabWidget(this), QStringLiteral("环境监测选择夹"));
    auto* page = named(new QWidget, QStringLiteral("数据监控页"));
    tabs->addTab(page, QStringLiteral("数据监控"));
    l->addWidget(tabs);
    auto* pl = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    const std::pair<const char*, int> titles[] = {{"传感器", 0}, {"温度值", 1}, {"相对湿度", 3}, {"最近更新到现在", 5}};
    for (auto [title, column] : titles) {
        const QString t = QString::fromUtf8(title);
        g->addWidget(namedLabel(t + QStringLiteral("标记标签"), t, page), 0, column, 1, 2);
    }
    for (int r = 0; r < kRows; ++r) {
        // Names built from n are used again: languageApplied finds the seconds labels by name, and
        // kValueNames lists the reading labels, with X for the typed row.
        const QString n = r == kTyped ? QStringLiteral("X") : QString::number(r);
        const int line = 1 + r;
        if (r == kTyped) {
            m_typed = namedEdit(QStringLiteral("传感器X编号设定编辑框"), QString(), page, 60);
            g->addWidget(m_typed, line, 0);
        } else {
            g->addWidget(new QLabel(n + QStringLiteral("#"), page), line, 0);
        }
        m_temperature[size_t(r)] = fixedDisplay(QStringLiteral("传感器%1温度值标签").arg(n), page, 80);
        m_humidity[size_t(r)] = fixedDisplay(QStringLiteral("传感器%1湿度值标签").arg(n), page, 80);
        m_age[size_t(r)] = fixedDisplay(QStringLiteral("传感器%1时间值标签").arg(n), page, 80);
        g->addWidget(m_temperature[size_t(r)], line, 1);
        g->addWidget(m_humidity[size_t(r)], line, 3);
        g->addWidget(new QLabel(QStringLiteral("%"), page), line, 4);
        g->addWidget(m_age[size_t(r)], line, 5);
        // the typed row's unit is not translated
        g->addWidget(namedLabel(r == kTyped ? QStringLiteral("传感器X秒标签") : QStringLiteral("传感器%1秒标签").arg(n),
                                QStringLiteral("秒"), page),
                     line, 6);
        // Starting at the limit makes the first tick show Invalid for a sensor that has not
        // reported yet.
        m_ages[size_t(r)] = kMaxAge;
    }
    g->addWidget(new QLabel(QStringLiteral("输入指定的编号（0~255）"), page), kRows + 1, 0, 1, 4);
    g->setColumnStretch(7, 1);
    pl->addLayout(g);
    nameValues(this, kValueNames);
    auto* settings = new QWidget(page);
    addTable(kRowsSpec, settings);
    pl->addWidget(settings);
    pl->addWidget(new QLabel(QStringLiteral("编号设置范围：0~255"), page));
    pl->addStretch(1);

    // After an edit the shown values may belong to another sensor, so they are starred at once;
    // the age turns to Invalid at the next tick. The connection must follow the loop above, whose
    // last pass creates m_typed.
    connect(m_typed, &QLineEdit::textChanged, this, [this] {
        m_temperature[kTyped]->setStar();
        m_humidity[kTyped]->setStar();
        m_ages[kTyped] = kMaxAge;
    });
    m_seconds.setInterval(1000);
    connect(&m_seconds, &QTimer::timeout, this, &EnvironmentWindow::secondTick);
    m_seconds.start();
}

std::span<const Caption> EnvironmentWindow::captionTable() const { return kCaptions; }

void EnvironmentWindow::languageApplied(UiLanguage language)
{
    const QString unit = tr2(language, QStringLiteral("Seconds"), QStringLiteral("秒"));
    for (int r = 0; r < kTyped; ++r)
        if (auto* l = findChild<QLabel*>(QStringLiteral("传感器%1秒标签").arg(r)))
            l->setText(unit);
}

void EnvironmentWindow::secondTick()
{
    for (int r = 0; r < kRows; ++r) {
        int& age = m_ages[size_t(r)];
        // The age is raised before the test: 600 is still shown, and the next tick reaches 601,
        // shows Invalid and goes back to 600. That reset keeps the counter bounded while a sensor
        // is silent. The temperature and humidity labels keep their last values.
        if (++age > kMaxAge) {
            age = kMaxAge;
            m_age[size_t(r)]->setValue(tr2(QStringLiteral("Invalid"), QStringLiteral("无效")));
        } else {
            m_age[size_t(r)]->setValue(QString::number(age));
        }
    }
}

// The first four digits count tenths of a percent: a field worth 600 gives 60.0.
QString EnvironmentWindow::humidityText(const QString& word2) { return formatFixed(double(wordField(word2, 1, 4)) / 10.0, 1); }

QString EnvironmentWindow::temperatureText(const QString& word2)
{
    // The last four digits are read as a signed number, so -55 gives -5.5.
    return formatFixed(textToNumber(signedWordText(word2.mid(4, 4))) / 10.0, 1);
}

void EnvironmentWindow::showReading(int row, const QString& word2)
{
    // The age label itself is not touched here; the next tick shows 1.
    m_ages[size_t(row)] = 0;
    m_humidity[size_t(row)]->setValue(humidityText(word2));
    m_temperature[size_t(row)]->setValue(temperatureText(word2));
}

void EnvironmentWindow::decodeMore(const CanMessage& msg)
{
    const QString& w1 = msg.word1;
    // A reading has 0 as its second digit and the top bit of its first digit clear. The words
    // 01000000 and 02000000 of the settings rows fail the first of these tests, and 82000000 fails
    // both.
    if (msg.canId != u"09A20015" || w1.size() != 8 || !isHexText(w1) || w1.at(1) != u'0' || (hexToUint(w1.left(1)) & 8))
        return;
    // Sensor 3 fills row 3, and the typed row as well if 3 is typed; sensor 20 can appear in the
    // typed row alone.
    const qint64 a = wordField(w1, 3, 6);
    if (a >= 0 && a < kTyped)
        showReading(int(a), msg.word2);
    // the typed row only while its box holds a sensor number
    if (const Checked<qint64> typed = checkedSigned(m_typed->text(), 0, 255); typed && typed.value == a)
        showReading(kTyped, msg.word2);
}

} // namespace bms
