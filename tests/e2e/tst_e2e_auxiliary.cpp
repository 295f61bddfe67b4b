// The auxiliary windows against the simulated modules: settings save and read back, the data
// logger's clock is set and read, the WiFi texts and port go out and come back, the sensors,
// GPS and the building's reports arrive by themselves, a timed switch output switches back.
#include "auxmodules.h"
#include "clockgroup.h"
#include "dataloggerwindow.h"
#include "environmentwindow.h"
#include "gpswindow.h"
#include "nrf24window.h"
#include "parallellinkwindow.h"
#include "roomwindow.h"
#include "simrig.h"
#include "switchwindow.h"
#include "valuelabel.h"
#include "wifiwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace bms;

namespace {

// Every rig in these tests starts from the same options, with a fixed seed, so the simulations are
// set up alike from run to run.
sim::SimOptions options()
{
    sim::SimOptions o;
    o.bics = 1;
    o.seed = 9;
    return o;
}

// Saves one setting, reads it back and returns the text its label ends up showing. The widgets are
// found by names built from the key. A failed stage returns a marker in angle brackets, so the
// caller's QCOMPARE prints where it stopped.
template <class Rig>
QString saveAndRead(Rig& r, const QString& key, const QString& value)
{
    // A value such as "#2" selects entry 2 of the combo box; other text is typed into the edit
    // box. A text setting that itself starts with # therefore cannot be passed.
    if (value.startsWith(u'#'))
        r.template find<QComboBox>(key + QStringLiteral("选择组合框"))->setCurrentIndex(value.mid(1).toInt());
    else
        r.template find<QLineEdit>(key + QStringLiteral("设定编辑框"))->setText(value);
    const QString display = key + QStringLiteral("值标签");
    if (!r.click(QStringLiteral("保存") + key + QStringLiteral("按钮")))
        return QStringLiteral("<no save>");
    // The save must be acknowledged before the read is sent, or the value read back would prove
    // nothing about it.
    if (r.waitValue(display) != u"Done")
        return QStringLiteral("<no Done: %1>").arg(r.text(display));
    r.click(QStringLiteral("读") + key + QStringLiteral("按钮"));
    // The "Done" left by the save and the "Wait" of the pending read both have to be passed over;
    // any other text counts as the answer. If the read click fails, the label stays as it is and
    // this times out.
    if (!QTest::qWaitFor([&] { return r.text(display) != u"Wait" && r.text(display) != u"Done"; }, 4000))
        return QStringLiteral("<no answer>");
    return r.text(display);
}

} // namespace

// Each test starts its own rig with its own simulation, so none relies on settings saved by
// another. Where a test uses two windows, an inner block destroys the first rig before the second
// starts.
class TestE2eAuxiliary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parallelAndRadio();
    void dataLogger();
    void wifi();
    void sensorsAndSwitches();
    void gpsAndRoom();
};

void TestE2eAuxiliary::parallelAndRadio()
{
    {
        bms::test::SimRig<ParallelLinkWindow> r;
        QVERIFY(r.start(options()));
        QCOMPARE(saveAndRead(r, QStringLiteral("通信地址ID"), QStringLiteral("12")), QStringLiteral("12"));
        // For combo settings the expected text is the label's wording for the chosen entry: index
        // 2 reads back as 250K, not as 2.
        QCOMPARE(saveAndRead(r, QStringLiteral("转换后的CAN通信波特率"), QStringLiteral("#2")), QStringLiteral("250K"));
        QCOMPARE(saveAndRead(r, QStringLiteral("RS485-Modbus-RTU通信波特率"), QStringLiteral("#3")), QStringLiteral("19200"));
    }
    bms::test::SimRig<Nrf24Window> r;
    QVERIFY(r.start(options()));
    QCOMPARE(saveAndRead(r, QStringLiteral("无线主机设置_用户号"), QStringLiteral("123456789")), QStringLiteral("123456789"));
    QCOMPARE(saveAndRead(r, QStringLiteral("无线主机设置_频点"), QStringLiteral("125")), QStringLiteral("125"));
    QCOMPARE(saveAndRead(r, QStringLiteral("无线从机设置_组号"), QStringLiteral("7")), QStringLiteral("7"));
    // Typed in lower case and expected in upper case: the label shows the id as formatted from the
    // answer, not an echo of the input.
    QCOMPARE(saveAndRead(r, QStringLiteral("开始CANID"), QStringLiteral("09a10000")), QStringLiteral("09A10000"));
    // The firmware version is only read, with nothing to save, so the helper does not apply.
    QVERIFY(r.click(QStringLiteral("读无线从机设置_固件版本按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("无线从机设置_固件版本值标签")), QStringLiteral("65537"));
}

void TestE2eAuxiliary::dataLogger()
{
    bms::test::SimRig<DataLoggerWindow> r;
    QVERIFY(r.start(options()));
    // A fixed time is passed in place of the computer's own, which makes every value read back
    // below known in advance.
    r.window->clock().syncComputerTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    // The time and the date are acknowledged on separate labels, so both must show Done before
    // anything is read back.
    QCOMPARE(r.waitValue(QStringLiteral("时值标签")), QStringLiteral("Done"));
    QCOMPARE(r.waitValue(QStringLiteral("年值标签")), QStringLiteral("Done"));
    QVERIFY(r.click(QStringLiteral("读日期按钮")));
    // The label still holds Done from the sync, so the test polls for the expected year itself,
    // shown as two digits: 2030 becomes 30. Month, day and weekday are compared straight after it.
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("年值标签")) == u"30"; }, 4000));
    QCOMPARE(r.text(QStringLiteral("月值标签")), QStringLiteral("1"));
    QCOMPARE(r.text(QStringLiteral("日值标签")), QStringLiteral("2"));
    QCOMPARE(r.text(QStringLiteral("星期值标签")), QStringLiteral("3"));   // a Wednesday
    QVERIFY(r.click(QStringLiteral("读时间按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("时值标签")) == u"3"; }, 4000));
    // The clock was set to 03:04:05, which leaves 55 seconds before a running clock would change
    // the minute. The seconds are not compared.
    QCOMPARE(r.text(QStringLiteral("分值标签")), QStringLiteral("4"));
}

void TestE2eAuxiliary::wifi()
{
    bms::test::SimRig<WifiWindow> r;
    QVERIFY(r.start(options()));
    QVERIFY(r.click(QStringLiteral("读服务器地址按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("服务器地址值标签")) == QStringLiteral("relay.bmsdesk.local"); }, 4000));
    // A name mixing Chinese and ASCII characters must survive the trip in both directions.
    QCOMPARE(saveAndRead(r, QStringLiteral("WiFi名称"), QStringLiteral("机房-AP")), QStringLiteral("机房-AP"));
    // the password read back is masked like its box until "显示" is ticked
    QCOMPARE(saveAndRead(r, QStringLiteral("WiFi密码"), QStringLiteral("s3cret-pass")), QString(11, QChar(0x25CF)));
    // Ticking the box changes the label at once, without another read: the eleven dots, one for
    // each character, turn into the text.
    r.find<QCheckBox>(QStringLiteral("显示密码选择框"))->setChecked(true);
    QCOMPARE(r.text(QStringLiteral("WiFi密码值标签")), QStringLiteral("s3cret-pass"));
    QCOMPARE(saveAndRead(r, QStringLiteral("服务器端口"), QStringLiteral("8080")), QStringLiteral("8080"));
    QCOMPARE(saveAndRead(r, QStringLiteral("用途"), QStringLiteral("#1")), QStringLiteral("For_EMS"));
    QCOMPARE(saveAndRead(r, QStringLiteral("CAN通信波特率"), QStringLiteral("#0")), QStringLiteral("1M"));
    QVERIFY(r.click(QStringLiteral("测试联网并开机自动连接按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("测试联网并开机自动连接值标签")), QStringLiteral("Done"));
}

void TestE2eAuxiliary::sensorsAndSwitches()
{
    {
        bms::test::SimRig<EnvironmentWindow> r;
        QVERIFY(r.start(options()));
        // A star is what the label shows until a value has arrived. No button is clicked, so the
        // value must come by itself.
        QVERIFY(r.waitValue(QStringLiteral("传感器7温度值标签"), 5000) != u"*");
        // Text that is not a number converts to 0, which the lower limit of 10 then rejects.
        const double t = r.text(QStringLiteral("传感器7温度值标签")).toDouble();
        QVERIFY2(t > 10 && t < 30, qPrintable(r.text(QStringLiteral("传感器7温度值标签"))));
        // The X row follows whichever sensor number is typed, so its humidity should appear once
        // sensor 5 reports.
        r.find<QLineEdit>(QStringLiteral("传感器X编号设定编辑框"))->setText(QStringLiteral("5"));
        QVERIFY(QTest::qWaitFor([&] { return r.text(QStringLiteral("传感器X湿度值标签")) != u"*"; }, 5000));
        // the start number moves the sensors' numbers: 8 and up are not rows 0..7
        QCOMPARE(saveAndRead(r, QStringLiteral("传感器起始编号"), QStringLiteral("8")), QStringLiteral("8"));
    }
    bms::test::SimRig<SwitchWindow> r;
    QVERIFY(r.start(options()));
    // Points at the outputs inside the rig's running simulation, so the test can check that they
    // really switch and not just that the window shows Done. It must not be used after the rig is
    // gone.
    sim::SwitchOutputs* outputs = sim::switchOutputs(*r.server.installation().module(QStringLiteral("Switches")));
    QVERIFY(outputs);
    QVERIFY(r.click(QStringLiteral("开关2开按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("开关2值标签")), QStringLiteral("Done"));
    QVERIFY(outputs->on[2]);
    r.find<QLineEdit>(QStringLiteral("开关X编号设定编辑框"))->setText(QStringLiteral("200"));
    r.find<QLineEdit>(QStringLiteral("开关X定时设定编辑框"))->setText(QStringLiteral("1"));
    QVERIFY(r.click(QStringLiteral("开关X定时开按钮")));
    QCOMPARE(r.waitValue(QStringLiteral("开关X值标签")), QStringLiteral("Done"));
    // This check has to come within the one second set above, while the output is still on.
    QVERIFY(outputs->on[200]);
    QVERIFY(QTest::qWaitFor([&] { return !outputs->on[200]; }, 3000));   // switched back after a second
    // Output 2 was switched on without a time, so the expiry of output 200 must leave it alone.
    QVERIFY(outputs->on[2]);
    QCOMPARE(saveAndRead(r, QStringLiteral("模拟量或PWM初始值"), QStringLiteral("128")), QStringLiteral("128"));
}

void TestE2eAuxiliary::gpsAndRoom()
{
    {
        bms::test::SimRig<GpsWindow> r;
        QVERIFY(r.start(options()));
        QVERIFY(r.waitValue(QStringLiteral("纬度值标签")).startsWith(QStringLiteral("North:22.9")));
        QVERIFY(r.waitValue(QStringLiteral("经度值标签")).startsWith(QStringLiteral("East:113.6")));
        QCOMPARE(r.waitValue(QStringLiteral("定位状态值标签")), QStringLiteral("Valid"));
        QVERIFY(r.text(QStringLiteral("GPS时间值标签")).startsWith(QStringLiteral("Time: ")));
        // stop: no more reports
        QVERIFY(r.click(QStringLiteral("停止读取按钮")));
        // Gives a report already on its way time to arrive, so that it cannot overwrite the star
        // set next.
        QTest::qWait(300);
        // With the star in place, any later report would replace it; finding it unchanged after
        // 1.5 seconds shows that the reports have stopped.
        r.find<ValueLabel>(QStringLiteral("纬度值标签"))->setStar();
        QTest::qWait(1500);
        QCOMPARE(r.text(QStringLiteral("纬度值标签")), QStringLiteral("*"));
        QVERIFY(r.click(QStringLiteral("读取5秒按钮")));
        QVERIFY(r.waitValue(QStringLiteral("纬度值标签")).startsWith(QStringLiteral("North:")));
    }
    bms::test::SimRig<RoomWindow> r;
    QVERIFY(r.start(options()));
    // These values arrive unasked and vary, so mostly the unit at the end is checked; the tank
    // state is a fixed text and is compared whole.
    QVERIFY(r.waitValue(QStringLiteral("水流量值标签"), 5000).endsWith(QStringLiteral("升/秒")));
    QVERIFY(r.waitValue(QStringLiteral("室内1_温度和湿度值标签"), 5000).endsWith(u'%'));
    QCOMPARE(r.waitValue(QStringLiteral("膨胀水箱水空值标签"), 5000), QStringLiteral("不缺水"));
    QVERIFY(r.waitValue(QStringLiteral("电表总有功功率值标签"), 5000).endsWith(u'W'));
}

// The windows are widgets and need a full GUI application, which this main creates.
QTEST_MAIN(TestE2eAuxiliary)
#include "tst_e2e_auxiliary.moc"
