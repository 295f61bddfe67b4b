// The EMS window against the simulated EMS: the storage units fill their columns and the ones
// that do not report time out, the summary adds them up, every register row saves and reads
// back, the clock is set, synchronised and reported, periods save and read back, run shot
// starts the countdown, and a unit numbered above 15 raises the notice.
#include "emsmodule.h"
#include "emsperiodpage.h"
#include "emswindow.h"
#include "simrig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

using namespace bms;
using Rig = bms::test::SimRig<EmsWindow>;

// Drives the EMS window through its named widgets against a simulated installation with four
// units. Most tests share one rig, created before the first and dropped after the last, so what
// one test saves is still there for the next. A typical test types into an edit box or picks a
// combo item, clicks the save button, waits for the value label to say "Done", clicks the read
// button and compares what the label then shows. The waits poll with a timeout, because answers
// arrive through the event loop. The unit above 15 gets a rig of its own.
class TestE2eEms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void unitsAndSummary();
    void saveThenReadBack_data();
    void saveThenReadBack();
    void clockSetSyncAndReport();
    void periodSaveAndReadBack();
    void runShotStartsTheCountdown();
    void unitAboveFifteen();

private:
    // Shorthand for the text a table cell shows. Names run unitCell_<row>_<unit>, so
    // "unitCell_4_2" is row 4 of unit 2; the summary column is globalCell_<row>.
    QString cell(const QString& name) const { return r->text(name); }
    std::unique_ptr<Rig> r;
};

void TestE2eEms::initTestCase()
{
    r = std::make_unique<Rig>();
    sim::SimOptions o;
    o.bics = 2;
    o.seed = 3;
    // Four units fill columns 0 to 3, which leaves columns 4 to 15 without a sender;
    // unitsAndSummary relies on both.
    o.emsUnits = 4;
    QVERIFY(r->start(o));
}

void TestE2eEms::cleanupTestCase() { r.reset(); }

void TestE2eEms::unitsAndSummary()
{
    // Every unit reports once a second and the table refreshes once a second.
    QVERIFY(QTest::qWaitFor([&] { return cell("unitCell_16_3") == u"0" || cell("unitCell_16_3") == u"1"; }, 5000));
    // The summary is awaited separately, after row 16 of the last simulated unit has turned to 0
    // or 1. The checks below it mostly read the table without further waiting.
    QVERIFY(QTest::qWaitFor([&] { return cell("globalCell_16") == u"0" || cell("globalCell_16") == u"1"; }, 5000));
    double socSum = 0;
    for (int u = 0; u < 4; ++u) {
        bool ok = false;
        // The ok flag matters here: a cell still showing "*" would convert to 0, which lies inside
        // the accepted 0 to 100.
        const double soc = cell(QStringLiteral("unitCell_4_%1").arg(u)).toDouble(&ok);
        QVERIFY2(ok && soc >= 0 && soc <= 100, qPrintable(cell(QStringLiteral("unitCell_4_%1").arg(u))));
        socSum += soc;
        // No ok flag is needed for the two voltages: text that is no number converts to 0, and the
        // lower bound of 2.5 on minV then fails the check.
        const double maxV = cell(QStringLiteral("unitCell_8_%1").arg(u)).toDouble();
        const double minV = cell(QStringLiteral("unitCell_9_%1").arg(u)).toDouble();
        QVERIFY2(maxV >= minV && minV > 2.5 && maxV < 3.8, qPrintable(QStringLiteral("%1 %2").arg(maxV).arg(minV)));
        QCOMPARE(cell(QStringLiteral("unitCell_15_%1").arg(u)), QStringLiteral("ON"));
    }
    QCOMPARE(cell("unitCell_14_3"), QStringLiteral("预警"));   // the simulated unit 3's standing warning
    // Unit 1 has no warning, so its cell keeps the "*" placeholder. This shows that the warning of
    // unit 3 stays in its own column.
    QCOMPARE(cell("unitCell_14_1"), QStringLiteral("*"));
    for (int u = 4; u < 16; ++u)
        QCOMPARE(cell(QStringLiteral("unitCell_16_%1").arg(u)), QStringLiteral("超时"));
    // The summary's SOC is the mean of the units' (they move slowly; a decimal or two of drift).
    QVERIFY(std::abs(cell("globalCell_4").toDouble() - socSum / 4) < 1.0);
    QVERIFY(cell("globalCell_5") != u"*");
    QVERIFY(r->waitValue(QStringLiteral("0号电表值标签")).endsWith(u'W'));
    QVERIFY(r->waitValue(QStringLiteral("全局PCS控制目标值标签")).contains(QStringLiteral("基准SOC=")));
    QVERIFY(r->waitValue(QStringLiteral("AC_MPPT控制目标值标签")).startsWith(QStringLiteral("AC_MPPT数量 = ")));
}

void TestE2eEms::saveThenReadBack_data()
{
    QTest::addColumn<QString>("key");     // the row's caption X
    QTest::addColumn<QString>("value");   // typed, or "#N" for combo item N
    QTest::addColumn<QString>("shown");
    QTest::newRow("adjusted charge") << "调节最大充电功率" << "1234.5" << "1234.5";
    // Typed without a decimal, shown with one: power values come back formatted to one decimal
    // place, so 4321 reads "4321.0".
    QTest::newRow("adjusted discharge") << "调节最大放电功率" << "4321" << "4321.0";
    QTest::newRow("off-grid") << "并网或离网" << "#0" << "OFF_Grid";
    // Both choices of the same row are saved in turn, so the label has to follow the change and
    // cannot pass on a value that was there from the start.
    QTest::newRow("on-grid") << "并网或离网" << "#1" << "ON_Grid";
    QTest::newRow("work mode 3") << "并网工作模式" << "#3" << "3_Set_Power_Chg";
    QTest::newRow("limit charge") << "限制最大充电功率" << "250.5" << "250.5";
    QTest::newRow("limit discharge") << "限制最大放电功率" << "99999" << "99999.0";
    QTest::newRow("run mode timer") << "运行控制方式" << "#1" << "Timer_Ctrl";
    QTest::newRow("reserve multi") << "保留1" << "#1" << "01";
    QTest::newRow("capacity reference") << "根据用户容量自动限制充电功率_功率自动控制参考" << "#0" << "0_Max_Phase_Power_x3";
    QTest::newRow("installed capacity") << "用户安装电力容量" << "300000" << "300000.0";
    QTest::newRow("backflow reference") << "并网放电防倒流功率自动控制_功率自动控制参考" << "#1" << "1_Total_Power";
    QTest::newRow("minimum grid load") << "保留最小电网负载" << "1500" << "1500.0";
    // A count, unlike the powers above, is shown without a decimal.
    QTest::newRow("AC-MPPT count") << "安装AC_MPPT数量" << "7" << "7";
    QTest::newRow("protection on") << "是否启用参数保护" << "#1" << "YES";
    // Rows run in this order on the shared rig, so the protection is left off for the tests that
    // follow.
    QTest::newRow("protection off") << "是否启用参数保护" << "#0" << "NO";
}

// Builds the widget names from the row's caption, so one body serves all rows. For the caption 保留1
// the combo is 保留1选择组合框, the buttons are 保存保留1按钮 and 读保留1按钮, and the label is 保留1值标签. A caption
// that differs from the window's finds no widget.
void TestE2eEms::saveThenReadBack()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    if (value.startsWith(u'#')) {
        auto* combo = r->find<QComboBox>(key + QStringLiteral("选择组合框"));
        QVERIFY(combo);
        // Drops the "#" and takes the rest as the item index: "#3" selects item 3.
        combo->setCurrentIndex(value.mid(1).toInt());
    } else {
        auto* edit = r->find<QLineEdit>(key + QStringLiteral("设定编辑框"));
        QVERIFY(edit);
        edit->setText(value);
    }
    const QString display = key + QStringLiteral("值标签");
    QVERIFY(r->click(QStringLiteral("保存") + key + QStringLiteral("按钮")));
    QCOMPARE(r->waitValue(display), QStringLiteral("Done"));
    QVERIFY(r->click(QStringLiteral("读") + key + QStringLiteral("按钮")));
    // The label still holds "Done" from the save and may show "Wait" during the read. Waiting
    // until it is neither keeps the comparison from seeing a leftover of the earlier step.
    QVERIFY(QTest::qWaitFor([&] { return r->text(display) != u"Wait" && r->text(display) != u"Done"; }, 4000));
    QCOMPARE(r->text(display), shown);
}

void TestE2eEms::clockSetSyncAndReport()
{
    // Set a date and time of our own, read them back.
    const std::pair<const char*, const char*> date[] = {{"年设定编辑框", "24"}, {"月设定编辑框", "5"}, {"日设定编辑框", "17"},
                                                        {"星期设定编辑框", "5"}};
    // The four date boxes are filled first because a single button saves them together.
    for (auto [name, v] : date)
        r->find<QLineEdit>(QString::fromUtf8(name))->setText(QString::fromLatin1(v));
    QVERIFY(r->click(QStringLiteral("保存日期按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("年值标签")), QStringLiteral("Done"));
    QVERIFY(r->click(QStringLiteral("读日期按钮")));
    // Waits for the month to turn into the saved 5, then reads the other three labels as they
    // stand.
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("月值标签")) == u"5"; }, 4000));
    QCOMPARE(r->text(QStringLiteral("年值标签")), QStringLiteral("24"));
    QCOMPARE(r->text(QStringLiteral("日值标签")), QStringLiteral("17"));
    QCOMPARE(r->text(QStringLiteral("星期值标签")), QStringLiteral("5"));   // 17 May 2024 was a Friday

    // Synchronise with this computer: the EMS reads back this computer's time.
    r->window->syncComputerTime(QDateTime::currentDateTime());
    QCOMPARE(r->waitValue(QStringLiteral("时值标签")), QStringLiteral("Done"));
    QVERIFY(r->click(QStringLiteral("读时间按钮")));
    // The seconds label is the one waited for; hour and minute are taken along with it below.
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("秒值标签")) != u"Wait" && r->text(QStringLiteral("秒值标签")) != u"Done"; }, 4000));
    const QTime now = QTime::currentTime();
    const QTime ems(r->text(QStringLiteral("时值标签")).toInt(), r->text(QStringLiteral("分值标签")).toInt(),
                    r->text(QStringLiteral("秒值标签")).toInt());
    // Allows two seconds either way, also across midnight: an EMS time of 23:59:59 against
    // 00:00:01 here gives secsTo of -86398, and 86400 - 2 = 86398 is the second bound.
    QVERIFY2(std::abs(ems.secsTo(now)) <= 2 || std::abs(ems.secsTo(now)) >= 86398, qPrintable(ems.toString()));

    // The EMS reports its clock when asked.
    QVERIFY(r->click(QStringLiteral("读内部时间按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("内部时间值标签")).contains(QStringLiteral("星期")); }, 4000));
    const QDate today = QDate::currentDate();
    // Year and month are compared without zero padding, such as "2024-5-". During the hour after
    // midnight the date is not insisted on, since the report may have been made on the day before.
    QVERIFY2(r->text(QStringLiteral("内部时间值标签")).startsWith(QStringLiteral("%1-%2-").arg(today.year()).arg(today.month()))
                 || QTime::currentTime().hour() == 0,
             qPrintable(r->text(QStringLiteral("内部时间值标签"))));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("内部时间获取标签")).startsWith(QStringLiteral("获取于")); }, 3000));
}

void TestE2eEms::periodSaveAndReadBack()
{
    EmsPeriodPage& page = r->window->periods();
    // Two steps lead to period 3, so the page starts at period 1.
    page.next();
    page.next();   // period 3
    QCOMPARE(page.period(), 3);
    // Lets the page's own read of period 3 finish before the boxes are filled and saved.
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("开始时值标签")) != u"Wait"; }, 4000));
    r->find<QCheckBox>(QStringLiteral("是否使用该时段选择框"))->setChecked(true);
    const std::pair<const char*, const char*> boxes[] = {{"开始时设定编辑框", "8"}, {"开始分设定编辑框", "30"},
                                                         {"结束时设定编辑框", "17"}, {"结束分设定编辑框", "5"},
                                                         {"功率限制设定编辑框", "1234.5"}};
    for (auto [name, v] : boxes)
        r->find<QLineEdit>(QString::fromUtf8(name))->setText(QString::fromLatin1(v));
    // The item index is also what the label shows after reading back, hence the "4" compared at
    // the end.
    r->find<QComboBox>(QStringLiteral("工作模式选择组合框"))->setCurrentIndex(4);
    QVERIFY(r->click(QStringLiteral("保存时段按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("功率限制值标签")) == u"Done"; }, 4000));
    // "Done" on the power limit is not taken as the end of the save; the page is left only once it
    // reports that no save is in progress.
    QVERIFY(QTest::qWaitFor([&] { return !page.saving(); }, 2000));
    // Away and back: ">" reads period 4 (never written), "<" reads period 3 again.
    page.next();
    // Seeing Not_Used first proves that the labels changed to period 4, so the Used awaited next
    // must come from a fresh read of period 3 and not from what was typed.
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("是否使用该时段值标签")) == u"Not_Used"; }, 4000));
    page.previous();
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("是否使用该时段值标签")) == u"Used"; }, 4000));
    QCOMPARE(r->text(QStringLiteral("开始时值标签")), QStringLiteral("8"));
    QCOMPARE(r->text(QStringLiteral("开始分值标签")), QStringLiteral("30"));
    QCOMPARE(r->text(QStringLiteral("结束时值标签")), QStringLiteral("17"));
    QCOMPARE(r->text(QStringLiteral("结束分值标签")), QStringLiteral("5"));
    QCOMPARE(r->text(QStringLiteral("工作模式值标签")), QStringLiteral("4"));
    QCOMPARE(r->text(QStringLiteral("功率限制值标签")), QStringLiteral("1234.5"));
}

void TestE2eEms::runShotStartsTheCountdown()
{
    r->find<QLineEdit>(QStringLiteral("停机倒计时设定编辑框"))->setText(QStringLiteral("60"));
    QVERIFY(r->click(QStringLiteral("RunShot按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("停机倒计时值标签")), QStringLiteral("Done"));
    QVERIFY(r->click(QStringLiteral("读停机倒计时按钮")));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("停机倒计时值标签")) != u"Wait"; }, 4000));
    const int left = r->text(QStringLiteral("停机倒计时值标签")).toInt();
    // Some of the countdown may have run off before it is read, so 57 passes as well as 60. Text
    // that is no number converts to 0 and fails.
    QVERIFY2(left > 50 && left <= 60, qPrintable(r->text(QStringLiteral("停机倒计时值标签"))));
    // Running: the global PCS target says so.
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("全局PCS控制目标值标签")).startsWith(QStringLiteral("开机")); }, 3000));
    // Stops the run again, so the shared installation is not left counting down. The label held a
    // number just before, so the "Done" awaited next belongs to this click.
    QVERIFY(r->click(QStringLiteral("Stop按钮")));
    QCOMPARE(r->waitValue(QStringLiteral("停机倒计时值标签")), QStringLiteral("Done"));
    QVERIFY(QTest::qWaitFor([&] { return r->text(QStringLiteral("全局PCS控制目标值标签")).startsWith(QStringLiteral("关机")); }, 3000));
}

void TestE2eEms::unitAboveFifteen()
{
    // A separate installation, since the option for the high-numbered unit is set before the
    // start. It lives only as long as this function, beside the shared rig.
    Rig big;
    sim::SimOptions o;
    o.bics = 1;
    o.seed = 4;
    o.emsUnits = 1;
    o.emsBigUnit = true;
    QVERIFY(big.start(o));
    QVERIFY(QTest::qWaitFor([&] { return big.text(QStringLiteral("编号大于15号的储能单元值标签")) == QStringLiteral("检测到编号超过15的电池！"); },
                            5000));
    // The ordinary unit must still fill column 0 while the notice is up.
    QVERIFY(QTest::qWaitFor([&] { return big.text(QStringLiteral("unitCell_16_0")) == u"0" || big.text(QStringLiteral("unitCell_16_0")) == u"1"; }, 5000));
    // The high-numbered unit must not land in one of the sixteen columns: with one ordinary unit,
    // columns 1 to 15 all have to stay timed out.
    for (int u = 1; u < 16; ++u)
        QCOMPARE(big.text(QStringLiteral("unitCell_16_%1").arg(u)), QStringLiteral("超时"));
}

QTEST_MAIN(TestE2eEms)
#include "tst_e2e_ems.moc"
