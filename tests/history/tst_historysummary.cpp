// The report's summary of parameters (this session's changes, the differences from a baseline
// set) and the History window's compare with the device now, on a real main window with the BMS
// window logged in to the simulator.
#include "allwindows.h"
#include "bmsregistration.h"
#include "historystore.h"
#include "historywindow.h"
#include "historysummary.h"
#include "report.h"
#include "shellfixture.h"
#include "simserver.h"

#include <QComboBox>
#include <QJsonArray>
#include <QTableWidget>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace bms;

// Each test builds its own Connected fixture, so no window, simulator or history file carries over
// from one to the other.
class TestHistorySummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSummaryListsChangesAndBaselineDifferences();
    void theHistoryWindowComparesASnapshotWithTheDeviceNow();
};

namespace {

// The main window with every window family, connected to the simulated installation.
struct Connected : test::ShellFixture {
    sim::SimServer server;
    explicit Connected(bool allWindows)
    {
        if (allWindows) {
            catalog = WindowCatalog{};
            registerAllWindows(catalog);
        } else {
            registerBmsWindows(catalog);
        }
        create();
    }
    bool start()
    {
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        if (!server.start(o))
            return false;
        pointAt(server.port(), o.password);
        window->onStartStop();
        return QTest::qWaitFor([&] { return link.loggedIn(); }, 8000);
    }
};

} // namespace

void TestHistorySummary::theSummaryListsChangesAndBaselineDifferences()
{
    Connected f(false);
    SessionParameterChanges changes(f.context);
    QVERIFY(f.start());
    ModuleWindow* bms = f.window->openWindow(QStringLiteral("bms"));
    QVERIFY(bms);
    const auto text = [&](const QString& name) { return bms->findChild<QLabel*>(name)->text(); };

    // A row read, then saved, answered and read back; one never read, refused.
    bms->findChild<QPushButton*>(QStringLiteral("读放电终止电压按钮"))->click();
    QTRY_COMPARE(text(QStringLiteral("放电终止电压值标签")), QStringLiteral("2700"));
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
    // The row read before its Save has that value and its age; the one never read says so.
    const QJsonObject first = changed[0].toObject();
    QCOMPARE(first.value(QStringLiteral("before")).toString(), QStringLiteral("2700"));
    QCOMPARE(first.value(QStringLiteral("read")), QJsonValue(true));
    QVERIFY2(first.value(QStringLiteral("beforeAge")).toDouble(-1) >= 0, qPrintable(QJsonDocument(first).toJson()));
    QCOMPARE(first.value(QStringLiteral("text")).toString(), QStringLiteral("2700 → 2900 (Done)"));
    QCOMPARE(changed[1].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("not read → abc (refused)"));
    QCOMPARE(changed[1].toObject().value(QStringLiteral("before")), QJsonValue(QJsonValue::Null));
    QCOMPARE(changed[1].toObject().value(QStringLiteral("read")), QJsonValue(false));
    // A Chinese report names the same rows and answers in Chinese ("Done" as the window shows it).
    const std::optional<SummaryPart> chinese = changes.part(UiLanguage::Chinese);
    QVERIFY(chinese && chinese->rows.size() == 2);
    QCOMPARE(chinese->title, QStringLiteral("本次会话的参数修改"));
    QCOMPARE(chinese->rows[0].first, QStringLiteral("放电终止电压"));
    QVERIFY2(chinese->rows[0].second.endsWith(QStringLiteral("→ 2900 (Done)")), qPrintable(chinese->rows[0].second));
    QCOMPARE(chinese->rows[1], qMakePair(QStringLiteral("充电终止电压"), QStringLiteral("未读取 → abc (未发送)")));
    // The row read agrees with the baseline; the one never read is no difference, it is not read.
    const QJsonArray differing = summary.value(QStringLiteral("baselineDifferences")).toObject().value(QStringLiteral("rows")).toArray();
    QCOMPARE(differing.size(), 2);
    QCOMPARE(differing[0].toObject().value(QStringLiteral("caption")).toString(), QStringLiteral("Not read"));
    QCOMPARE(differing[0].toObject().value(QStringLiteral("text")).toString(),
             QStringLiteral("1 rows of the baseline the device gave no value for: Stop charge voltage"));
    QCOMPARE(differing[1].toObject().value(QStringLiteral("text")).toString(),
             QStringLiteral("all 1 rows the device gave agree with the baseline"));

    // No changes, no baseline: nothing on the summary page.
    SessionParameterChanges none(f.context);
    QVERIFY(!none.part(UiLanguage::English));
    QVERIFY(!baselinePart(window, QString(), UiLanguage::English));
}

// Plants a snapshot with one made-up value, then compares it with the live device; that row must
// be marked as different.
void TestHistorySummary::theHistoryWindowComparesASnapshotWithTheDeviceNow()
{
    Connected f(true);
    HistoryStore store;
    HistoryOptions o;
    o.path = f.dir.filePath(QStringLiteral("h.sqlite"));
    store.open(o);
    store.addSnapshot(QStringLiteral("parameter read"), {{QStringLiteral("放电终止电压设定编辑框"), QStringLiteral("Stop discharge voltage"),
                                                         QStringLiteral("1234")}});
    store.sync();
    // Set before the windows are opened, so the History window finds the store when it is created.
    f.context.setHistory(&store);
    QVERIFY(f.start());
    QVERIFY(f.window->openWindow(QStringLiteral("bms")));
    auto* history = qobject_cast<HistoryWindow*>(f.window->openWindow(QStringLiteral("history")));
    QVERIFY(history);
    // The window fills its lists from answers that arrive later, so the choices can be counted
    // only once no read is pending.
    QTRY_COMPARE(history->pendingReads(), 0);
    auto* right = history->findChild<QComboBox*>(QStringLiteral("右侧选择组合框"));
    QCOMPARE(right->count(), 2);   // the snapshot, the device
    right->setCurrentIndex(1);
    history->compare();
    auto* table = history->findChild<QTableWidget*>(QStringLiteral("比较表格"));
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() > 20, 20000);   // every row the device has
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == u"放电终止电压设定编辑框")
            row = r;
    // The loop keeps the last match, so row 0 means that the snapshot's parameter comes first and
    // is not listed again further down.
    QVERIFY(row == 0);
    QCOMPARE(table->item(row, 2)->text(), QStringLiteral("1234"));
    // The device side must hold a real reading: neither the planted value nor the dash.
    QVERIFY(table->item(row, 3)->text() != u"1234" && table->item(row, 3)->text() != u"—");
    QCOMPARE(table->item(row, 4)->text(), QStringLiteral("≠"));
    // The store is declared after the fixture and so destroyed before it; the context must let go
    // of the pointer first.
    f.context.setHistory(nullptr);
}

// These tests open real widgets, so they need the full application object.
QTEST_MAIN(TestHistorySummary)
#include "tst_historysummary.moc"
