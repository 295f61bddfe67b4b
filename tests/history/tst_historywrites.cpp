// Every write reaches the history through its action: the writes of windows without parameter
// rows (the WiFi blocks, the DC meter's totals and ranges, the BIC page's channel masks, the BIC
// calibration's REF, the gateway password) are parameter changes of the inputs they send, a
// password masked in the file, and a press that writes nothing but itself is one row.
#include "allwindows.h"
#include "desktophistory.h"
#include "historyfile.h"
#include "modulewindow.h"
#include "runningsession.h"
#include "shellfixture.h"
#include "simserver.h"
#include "valuelabel.h"

#include <QTest>

using namespace bms;

class TestHistoryWrites : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWriteIsAChange_data()
    {
        QTest::addColumn<QString>("window");      // short name; "" the main window's password page
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("inputs");  // object=text
        QTest::addColumn<QStringList>("rows");    // object|sent|answer, as the file holds them
        QTest::newRow("WiFi name") << "wifi" << "保存WiFi名称按钮" << QStringList{"WiFi名称设定编辑框=site-7"}
                                   << QStringList{"WiFi名称设定编辑框|site-7|unanswered"};
        QTest::newRow("WiFi password") << "wifi" << "保存WiFi密码按钮" << QStringList{"WiFi密码设定编辑框=Secret-42"}
                                       << QStringList{"WiFi密码设定编辑框|***|unanswered"};
        QTest::newRow("WiFi server") << "wifi" << "保存服务器地址按钮" << QStringList{"服务器地址设定编辑框=10.0.0.9"}
                                     << QStringList{"服务器地址设定编辑框|10.0.0.9|unanswered"};
        QTest::newRow("WiFi port") << "wifi" << "保存服务器端口按钮" << QStringList{"服务器端口设定编辑框=10001"}
                                   << QStringList{"服务器端口设定编辑框|10001|unanswered"};
        QTest::newRow("DC meter total") << "dcmeter" << "保存正向总电能按钮" << QStringList{"正向总电能设定编辑框=1234.5"}
                                        << QStringList{"正向总电能设定编辑框|1234.5|unanswered"};
        QTest::newRow("DC meter current range") << "dcmeter" << "保存电流量程（A）按钮" << QStringList{"传感器输出值设定编辑框=7.5"}
                                                << QStringList{"传感器输出值设定编辑框|7.5|unanswered"};
        QTest::newRow("DC meter voltage range")
            << "dcmeter" << "保存电压量程（V）按钮" << QStringList{"电压量程选择组合框=200V"}
            << QStringList{"电压量程选择组合框|200V|unanswered", "扩展选择框|0|unanswered", "扩展电阻设定编辑框|1|unanswered"};
        QTest::newRow("BIC voltage mask") << "bms" << "保存BIC电压通道屏蔽设置按钮" << QStringList{"电压通道2设定选择框=0"}
                                          << QStringList{"电压通道1设定选择框|1|unanswered", "电压通道2设定选择框|0|unanswered"};
        QTest::newRow("BIC REF") << "biccal" << "保存REF按钮" << QStringList{"REF设定编辑框=2501"}
                                 << QStringList{"REF设定编辑框|2501|unanswered"};
        QTest::newRow("gateway password") << "" << "savePasswordButton" << QStringList{"newPasswordEdit=Gate-991", "repeatPasswordEdit=Gate-991"}
                                          << QStringList{"newPasswordEdit|***|unanswered", "repeatPasswordEdit|***|unanswered"};
        QTest::newRow("a relay, sending no input") << "switch" << "开关3开按钮" << QStringList{} << QStringList{"开关3开按钮||unanswered"};
        // a preset only opens its set for review: nothing written, nothing recorded
        QTest::newRow("a chemistry preset") << "bms" << "磷酸铁锂按钮" << QStringList{} << QStringList{};
    }
    void everyWriteIsAChange()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, rows);
        bms::test::ShellFixture f;
        f.catalog = WindowCatalog{};
        registerAllWindows(f.catalog);
        f.writeFile(QStringLiteral("FactoryMode.txt"), "on\n");
        f.create();
        const QString path = f.dir.filePath(QStringLiteral("history.sqlite"));
        auto history = std::make_unique<DesktopHistory>(path, f.context, f.window->session());
        sim::SimServer server;
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.bics = 2;
        QVERIFY(server.start(o));
        f.pointAt(server.port(), o.password, QString::number(o.device));
        f.window->onStartStop();
        QTRY_VERIFY_WITH_TIMEOUT(f.link.loggedIn(), 8000);

        QString name = QStringLiteral("commPasswordPage");
        if (window.isEmpty()) {
            f.window->show();
        } else {
            ModuleWindow* w = f.window->openWindow(window);
            QVERIFY(w);
            name = modelWindowName(w);
        }
        ValueModel& model = f.link.values();
        if (window == u"biccal") {
            // the REF goes to the BIC the BMS window shows (as its cell detail answer sets it)
            ModuleWindow* bms = f.window->openWindow(QStringLiteral("bms"));
            QVERIFY(bms);
            bms->findChild<ValueLabel*>(QStringLiteral("实时BIC编号值标签"))->setValue(QStringLiteral("1"));
        }
        QString why;
        for (const QString& assignment : inputs)
            QVERIFY2(model.assign(name, assignment.section(u'=', 0, 0), assignment.section(u'=', 1), &why), qPrintable(why));
        QVERIFY2(model.press(name, button, &why), qPrintable(why));
        history->commit();

        HistoryFile file(path);
        const QStringList held = file.rows(QStringLiteral("SELECT object, sent, answer FROM parameter_changes WHERE window = '%1' ORDER BY id").arg(name));
        for (const QString& row : rows)
            QVERIFY2(held.contains(row), qPrintable(held.join(u'\n')));
        if (rows.isEmpty())
            QVERIFY2(held.isEmpty(), qPrintable(held.join(u'\n')));
        // no secret typed reaches the file anywhere
        for (const QString& assignment : inputs)
            if (assignment.contains(u"Secret-") || assignment.contains(u"Gate-"))
                QVERIFY(file.rows(QStringLiteral("SELECT count(*) FROM parameter_changes WHERE sent LIKE '%%1%' OR before LIKE '%%1%'")
                                      .arg(assignment.section(u'=', 1)))
                        == QStringList{QStringLiteral("0")});
    }
};

QTEST_MAIN(TestHistoryWrites)
#include "tst_historywrites.moc"
