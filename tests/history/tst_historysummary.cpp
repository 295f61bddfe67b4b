// The report's summary of parameters: this session's changes and the differences from a
// baseline set, on a real main window with the BMS window logged in to the simulator.
#include "bmsregistration.h"
#include "historysummary.h"
#include "report.h"
#include "shellfixture.h"
#include "simserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace bms;

class TestHistorySummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSummaryListsChangesAndBaselineDifferences();
};

void TestHistorySummary::theSummaryListsChangesAndBaselineDifferences()
{
    test::ShellFixture f;
    registerBmsWindows(f.catalog);
    f.create();
    sim::SimServer server;
    sim::SimOptions o;
    o.port = 0;
    o.mode = sim::SimOptions::Mode::Direct;
    QVERIFY(server.start(o));
    ConnectionSettings s = f.window->currentSettings();
    s.serialTransport = false;
    s.networkModeIndex = kDirectNetwork;
    s.host = QStringLiteral("127.0.0.1");
    s.port = QString::number(server.port());
    s.deviceNumber = QStringLiteral("100000000");
    s.password = o.password;
    f.window->applySettings(s);
    SessionParameterChanges changes(f.context);
    f.window->onStartStop();
    QTRY_VERIFY_WITH_TIMEOUT(f.link.loggedIn(), 8000);
    ModuleWindow* bms = f.window->openWindow(QStringLiteral("bms"));
    QVERIFY(bms);
    const auto text = [&](const QString& name) { return bms->findChild<QLabel*>(name)->text(); };

    // A Save answered and read back, and one refused.
    bms->findChild<QLineEdit*>(QStringLiteral("放电终止电压设定编辑框"))->setText(QStringLiteral("2900"));
    bms->findChild<QPushButton*>(QStringLiteral("保存放电终止电压按钮"))->click();
    QTRY_COMPARE(text(QStringLiteral("放电终止电压值标签")), QStringLiteral("Done"));
    bms->findChild<QPushButton*>(QStringLiteral("读放电终止电压按钮"))->click();
    QTRY_COMPARE(text(QStringLiteral("放电终止电压值标签")), QStringLiteral("2900"));
    bms->findChild<QLineEdit*>(QStringLiteral("充电终止电压设定编辑框"))->setText(QStringLiteral("abc"));
    bms->findChild<QPushButton*>(QStringLiteral("保存充电终止电压按钮"))->click();

    f.writeFile(QStringLiteral("b.json"),
                QJsonDocument(QJsonObject{{"rows", QJsonArray{QJsonObject{{"object", "放电终止电压设定编辑框"}, {"value", "2900"}},
                                                             QJsonObject{{"object", "充电终止电压设定编辑框"}, {"value", "3565"}}}}})
                    .toJson());
    const QString baseline = f.dir.filePath(QStringLiteral("b.json"));
    MainWindow& window = *f.window;
    const QJsonObject report = buildReport({window, f.context, f.catalog, QString(),
                                            {[&](UiLanguage l) { return changes.part(l); },
                                             [&](UiLanguage l) { return baselinePart(window, baseline, l); }}});
    const QJsonObject summary = report.value(QStringLiteral("summary")).toObject();
    QCOMPARE(summary.value(QStringLiteral("parts")).toArray(),
             (QJsonArray{QStringLiteral("parameterChanges"), QStringLiteral("baselineDifferences")}));
    const QJsonArray changed = summary.value(QStringLiteral("parameterChanges")).toObject().value(QStringLiteral("rows")).toArray();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0].toObject().value(QStringLiteral("caption")).toString(), QStringLiteral("Stop discharge voltage"));
    QVERIFY2(changed[0].toObject().value(QStringLiteral("text")).toString().endsWith(QStringLiteral("→ 2900 (Done)")),
             qPrintable(changed[0].toObject().value(QStringLiteral("text")).toString()));
    QCOMPARE(changed[1].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("* → abc (refused)"));
    // The row read agrees with the baseline; the one never read is not known to hold it.
    const QJsonArray differing = summary.value(QStringLiteral("baselineDifferences")).toObject().value(QStringLiteral("rows")).toArray();
    QCOMPARE(differing.size(), 1);
    QCOMPARE(differing[0].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("baseline 3565, device *"));

    // No changes, no baseline: nothing on the summary page.
    SessionParameterChanges none(f.context);
    QVERIFY(!none.part(UiLanguage::English));
    QVERIFY(!baselinePart(window, QString(), UiLanguage::English));
}

QTEST_MAIN(TestHistorySummary)
#include "tst_historysummary.moc"
