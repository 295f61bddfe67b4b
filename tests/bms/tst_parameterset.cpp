// A parameter set's identity against the connected BMS's: what the window shows of the connected
// firmware counts only when it is a value the BMS gave. Whether a row's display holds a value (a
// set's, what a Save sent): the forms a number is written in, the decimals the display shows, a
// combo's item by its text, label or number, texts that are no numbers.
#include "parameterrow.h"
#include "parameterset.h"

#include <QTest>

using namespace bms;

namespace {

using F = RowWire::Family;
using S = RowWire::Show;
using V = RowWire::Value;
using I = RowSpec::Input;

// Rows as the windows' tables describe them: a single shown with 3 and with 1 decimals, a signed
// byte, a page's own row, combos answered with a label (in two languages), with the item's
// number and with the item's own hex text, and a row of hex digits.
const RowSpec kCapacity{.key = "容量", .unit = "Ah", .wire = {.value = V::Float, .show = S::Float, .decimals = 3}};
const RowSpec kVoltage{.key = "电压", .unit = "V", .wire = {.value = V::Float, .show = S::Float, .decimals = 1}};
const RowSpec kTemperature{.key = "温度", .wire = {.value = V::Byte, .show = S::Signed}};
const RowSpec kCustom{.key = "功率", .wire = {.family = F::Custom}};
const RowSpec kSource{.key = "来源", .input = I::Combo, .items = "00-充电机测量值|01-独立的电流检测|02-BMC测量值",
                      .wire = {.value = V::Byte, .show = S::Named}, .labels = "充电机测量值|独立的电流检测|BMC测量值",
                      .otherLabel = "未设置"};
const RowSpec kGrid{.key = "并网", .input = I::Combo, .items = "OFF Grid|ON Grid", .wire = {.value = V::Byte, .show = S::Named},
                    .labels = "OFF_Grid|ON_Grid", .otherLabel = "Not Set", .labelsChinese = "离网|并网"};
const RowSpec kSensors{.key = "温感", .input = I::Combo, .items = "不使用温感|1个温感|2个温感",
                       .wire = {.value = V::Byte, .show = S::Signed}};
const RowSpec kBattery{.key = "电池类型", .input = I::Combo, .items = "01|02|03|04|05|06|07|08|FF",
                       .wire = {.family = F::FixedPair, .value = V::ItemText, .show = S::Raw}};
const RowSpec kCanId{.key = "CANID", .wire = {.value = V::HexText, .show = S::Raw}};

const RowSpec* rowNamed(const QString& name)
{
    static const QHash<QString, const RowSpec*> rows{{"capacity", &kCapacity}, {"voltage", &kVoltage},
                                                     {"temperature", &kTemperature}, {"custom", &kCustom},
                                                     {"source", &kSource}, {"grid", &kGrid},
                                                     {"sensors", &kSensors}, {"battery", &kBattery},
                                                     {"can id", &kCanId}};
    return rows.value(name);
}

} // namespace

class TestParameterSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void differenceFrom_data()
    {
        QTest::addColumn<QString>("connectedFirmware");
        QTest::addColumn<QString>("difference");
        const QString other = QStringLiteral("the set is of device 100000000, firmware 20240612; connected: device 100000000, firmware %1");
        QTest::newRow("the same firmware") << "20240612" << "";
        QTest::newRow("another firmware") << "19990101" << other.arg(QStringLiteral("19990101"));
        QTest::newRow("not read") << "*" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("nothing") << "" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("waiting") << "Wait" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("an error") << "Error" << other.arg(QStringLiteral("unknown"));
        QTest::newRow("a write's echo") << "Done" << other.arg(QStringLiteral("unknown"));
    }
    void differenceFrom()
    {
        QFETCH(QString, connectedFirmware);
        QFETCH(QString, difference);
        ParameterSet set;
        set.device = QStringLiteral("100000000");
        set.firmware = QStringLiteral("20240612");
        QCOMPARE(set.differenceFrom(QStringLiteral("100000000"), connectedFirmware), difference);
    }

    void rowHolds_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("wanted");   // a set's value, what a Save sent
        QTest::addColumn<QString>("shown");    // what the row's display shows
        QTest::addColumn<bool>("holds");
        QTest::newRow("whole number, three decimals shown") << "capacity" << "150" << "150.000" << true;
        QTest::newRow("one decimal, three shown") << "capacity" << "150.0" << "150.000" << true;
        QTest::newRow("a space before it") << "capacity" << " 150" << "150.000" << true;
        QTest::newRow("with its unit") << "capacity" << "150 Ah" << "150.000" << true;
        QTest::newRow("an exponent") << "capacity" << "1.5e2" << "150.000" << true;
        QTest::newRow("another number") << "capacity" << "151" << "150.000" << false;
        QTest::newRow("more decimals, rounding to it") << "capacity" << "150.0004" << "150.000" << true;
        QTest::newRow("more decimals, rounding away") << "capacity" << "150.0006" << "150.000" << false;
        QTest::newRow("halfway, rounded down") << "voltage" << "384.55" << "384.5" << true;
        QTest::newRow("halfway, rounded up") << "voltage" << "384.55" << "384.6" << true;
        QTest::newRow("past halfway") << "voltage" << "384.56" << "384.5" << false;
        QTest::newRow("negative") << "capacity" << "-2.5" << "-2.500" << true;
        QTest::newRow("negative against positive") << "capacity" << "-2.5" << "2.500" << false;
        QTest::newRow("a number against an error") << "capacity" << "150" << "Error" << false;
        QTest::newRow("whole degrees, negative") << "temperature" << "-25.0" << "-25" << true;
        QTest::newRow("a plus sign") << "temperature" << "+5" << "5" << true;
        QTest::newRow("whole degrees, the other sign") << "temperature" << "-25" << "25" << false;
        QTest::newRow("a page's row: the same number") << "custom" << "6600" << "6600.0" << true;
        QTest::newRow("a page's row: decimals unknown") << "custom" << "6600.04" << "6600.0" << false;
        QTest::newRow("words, the same") << "custom" << "On" << "On" << true;
        QTest::newRow("words, another case") << "custom" << "On" << "on" << false;
        QTest::newRow("infinity is no number") << "custom" << "inf" << "INF" << false;
        QTest::newRow("item text against its label") << "source" << "01-独立的电流检测" << "独立的电流检测" << true;
        QTest::newRow("label against label") << "source" << "独立的电流检测" << "独立的电流检测" << true;
        QTest::newRow("item number against its label") << "source" << "1" << "独立的电流检测" << true;
        QTest::newRow("item text against another label") << "source" << "01-独立的电流检测" << "BMC测量值" << false;
        QTest::newRow("item text against the other label") << "source" << "00-充电机测量值" << "未设置" << false;
        QTest::newRow("item text against its Chinese label") << "grid" << "ON Grid" << "并网" << true;
        QTest::newRow("Chinese label against the English one") << "grid" << "并网" << "ON_Grid" << true;
        QTest::newRow("item text against another English label") << "grid" << "ON Grid" << "OFF_Grid" << false;
        QTest::newRow("item text against its number") << "sensors" << "1个温感" << "1" << true;
        QTest::newRow("item text against another number") << "sensors" << "2个温感" << "1" << false;
        QTest::newRow("item text against a number of no item") << "sensors" << "2个温感" << "7" << false;
        QTest::newRow("hex item against itself") << "battery" << "08" << "08" << true;
        QTest::newRow("item number against the hex item") << "battery" << "7" << "08" << true;
        QTest::newRow("another hex item") << "battery" << "FF" << "08" << false;
        QTest::newRow("hex digits, the same") << "can id" << "00FF" << "00FF" << true;
        QTest::newRow("hex digits are no exponent") << "can id" << "1E1" << "10" << false;
        QTest::newRow("hex digits typed in lower case") << "can id" << "00ff" << "00FF" << true;
        QTest::newRow("other hex digits") << "can id" << "00FE" << "00FF" << false;
    }
    void rowHolds()
    {
        QFETCH(QString, row);
        QFETCH(QString, wanted);
        QFETCH(QString, shown);
        QFETCH(bool, holds);
        const RowSpec* spec = rowNamed(row);
        QVERIFY(spec);
        QCOMPARE(RowCodec::holds(*spec, wanted, shown), holds);
    }

    // A set names a combo's item in any form the row shows it in.
    void itemIndex_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("item text") << "source" << "02-BMC测量值" << 2;
        QTest::newRow("label") << "source" << "BMC测量值" << 2;
        QTest::newRow("Chinese label") << "grid" << "离网" << 0;
        QTest::newRow("number") << "sensors" << "2" << 2;
        QTest::newRow("hex item text first") << "battery" << "08" << 7;
        QTest::newRow("the other label") << "source" << "未设置" << -1;
        QTest::newRow("a fraction") << "sensors" << "1.5" << -1;
        QTest::newRow("negative") << "sensors" << "-1" << -1;
        QTest::newRow("no item") << "source" << "独立" << -1;
    }
    void itemIndex()
    {
        QFETCH(QString, row);
        QFETCH(QString, text);
        QFETCH(int, index);
        const RowSpec* spec = rowNamed(row);
        QVERIFY(spec);
        QCOMPARE(RowCodec::itemIndex(*spec, text), index);
    }
};

QTEST_GUILESS_MAIN(TestParameterSet)
#include "tst_parameterset.moc"
