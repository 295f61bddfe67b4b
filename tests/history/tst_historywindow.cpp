// The History window on a history file written by the store: the tables it reads, the event
// filter, the CSV, the parameter changes row by row, the compare view, both languages.
#include "appcontext.h"
#include "historystore.h"
#include "historywindow.h"
#include "link.h"
#include "router.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace bms;

namespace {

// The store takes times in microseconds, so offsets in seconds are multiplied by this before they
// are added to a time.
constexpr qint64 kSecond = 1000000;
// Set once at program start, so the stored events and the time range of the filter test count from
// the same instant. The largest offset used, 1800 seconds, still lies half an hour in the past.
const qint64 kStart = HistoryStore::nowMicros() - 3600 * kSecond;   // an hour ago

// Member order matters. The link is built on the router and the context on both, so they must come
// in this order; the window comes last so that it is destroyed first, while the context and store
// it works with still exist. The folder comes first so that it outlives the store whose file lies
// in it.
struct Rig {
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    HistoryStore store;
    std::unique_ptr<HistoryWindow> window;

    // Fills the store completely before the window is made, so the window's first reads already
    // meet the whole history. The expected values in the tests below are all derived from the rows
    // added here.
    Rig()
    {
        HistoryOptions o;
        o.path = dir.filePath(QStringLiteral("h.sqlite"));
        o.flushMs = 5;
        store.open(o);
        context.setHistory(&store);
        context.setLanguage(UiLanguage::English);
        // Two installations; the first with a session, its events, changes and two snapshots.
        store.beginSession({QStringLiteral("network"), QStringLiteral("10.0.0.9:8000"), QStringLiteral("Li"), QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000001"));
        store.addEvent(QStringLiteral("link up"), QStringLiteral("10.0.0.9:8000"), {}, kStart);
        // Two faults with the same third argument, a second apart, end up as one row: it shows
        // this first text, counts 2 and keeps the text of the second as its last detail.
        store.addEvent(QStringLiteral("fault"), QStringLiteral("BMS Cell-V set"), QStringLiteral("Cell-V"), kStart + 60 * kSecond);
        store.addEvent(QStringLiteral("fault"), QStringLiteral("BMS Cell-V cleared"), QStringLiteral("Cell-V"), kStart + 61 * kSecond);
        // The comma and the quotes are there for the CSV test, which needs a field that must be
        // quoted and escaped.
        store.addEvent(QStringLiteral("error"), QStringLiteral("a, \"quoted\" reason"), {}, kStart + 120 * kSecond);
        store.addEvent(QStringLiteral("link lost"), QStringLiteral("10.0.0.9:8000"), {}, kStart + 1800 * kSecond);
        store.addSnapshot(QStringLiteral("parameter read"), {{"v1", "Charge stop", "3565"}, {"v8", "Discharge stop", "2800"}});
        store.addParameterSave({"BmsDebugWindow", "v8", "Discharge stop", "2800", "2900", {}});
        // Has to come before the next save of v8: the answer belongs to the change from 2800 to
        // 2900. The later change to 2950 gets none and is shown as unanswered.
        store.answerParameter("BmsDebugWindow", "v8", "Done");
        store.addParameterSave({"BmsDebugWindow", "v1", "Charge stop", "3565", "99999", "refused"});
        store.addParameterSave({"BmsDebugWindow", "v8", "Discharge stop", "2900", "2950", {}});
        // Between the two snapshots only v8 moves, from 2800 to 2950, so a comparison has one
        // equal and one differing row.
        store.addSnapshot(QStringLiteral("parameter read"), {{"v1", "Charge stop", "3565"}, {"v8", "Discharge stop", "2950"}});
        // Gives the first session its end time. The second session is left open.
        store.endSession();
        store.beginSession({QStringLiteral("serial"), QStringLiteral("ttyUSB0 9600"), {}, QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000002"));
        store.addEvent(QStringLiteral("link up"), QStringLiteral("ttyUSB0 9600"));
        store.sync();
        window = std::make_unique<HistoryWindow>(context);
        settle();
    }
    // The window reads in the background, so its tables may be looked at only once no read is
    // pending. The wait runs the event loop and fails after 5 seconds; as the macro returns from
    // this function alone, the calling test still goes on.
    void settle() { QTRY_COMPARE_WITH_TIMEOUT(window->pendingReads(), 0, 5000); }
    // Object names are Chinese, hence UTF-8. The result is null when the window has no child of
    // type T with that name.
    template <class T> T* find(const char* name) const { return window->findChild<T*>(QString::fromUtf8(name)); }
    // Returns one text per table row, with an empty string for a cell that has no item, so
    // comparing the list also checks the number of rows.
    QStringList column(const char* table, int c) const
    {
        QStringList out;
        auto* t = find<QTableWidget>(table);
        for (int r = 0; r < t->rowCount(); ++r)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
    // Acts as a user picking an entry. Setting the index from code does not emit activated, so the
    // signal is emitted by hand, and the reads it starts are waited for.
    void choose(const char* combo, int index)
    {
        auto* c = find<QComboBox>(combo);
        c->setCurrentIndex(index);
        Q_EMIT c->activated(index);
        settle();
    }
    // Picks the first entry whose text starts with the given number. Without a match the selection
    // stays as it was.
    void chooseInstallation(const QString& device)
    {
        auto* c = find<QComboBox>("装置选择组合框");
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).startsWith(device))
                return choose("装置选择组合框", i);
    }
};

} // namespace

// The tests that read a history each build their own Rig with a fresh folder and database, so
// nothing one of them does reaches the next.
class TestHistoryWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheInstallationsAndTheirSessions();
    void filtersEventsNewestFirst_data();
    void filtersEventsNewestFirst();
    void exportsTheEventsAsCsv();
    void showsEachRowsChangesOverTime();
    void comparesTwoSnapshotsAndASetFile();
    void switchesLanguageAtRunTime();
    void withoutAHistorySaysSo();
};

void TestHistoryWindow::showsTheInstallationsAndTheirSessions()
{
    Rig r;
    auto* installations = r.find<QComboBox>("装置选择组合框");
    QCOMPARE(installations->count(), 3);   // all, then the newest first
    QCOMPARE(installations->itemText(1), QStringLiteral("100000002"));
    QCOMPARE(installations->itemText(2), QStringLiteral("100000001"));
    // Sessions also come newest first: the serial one was begun after the network one. Choosing
    // the first installation below leaves just its network session.
    QCOMPARE(r.column("会话表格", 2), (QStringList{QStringLiteral("serial"), QStringLiteral("network")}));
    r.chooseInstallation(QStringLiteral("100000001"));
    QCOMPARE(r.column("会话表格", 3), QStringList{QStringLiteral("10.0.0.9:8000")});
    QCOMPARE(r.column("会话表格", 4), QStringList{QStringLiteral("Li")});
    QVERIFY(!r.column("会话表格", 1).first().isEmpty());   // it ended
}

void TestHistoryWindow::filtersEventsNewestFirst_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fromMinute");   // minutes after the first event; -1: any time
    QTest::addColumn<int>("toMinute");
    QTest::addColumn<QStringList>("details");
    // Five events were stored but four rows are expected, because the set and cleared faults share
    // one row.
    QTest::newRow("everything") << "" << "" << -1 << -1
                                << QStringList{"10.0.0.9:8000", "a, \"quoted\" reason", "BMS Cell-V set", "10.0.0.9:8000"};
    QTest::newRow("one kind") << "fault" << "" << -1 << -1 << QStringList{"BMS Cell-V set"};
    QTest::newRow("text") << "" << "quoted" << -1 << -1 << QStringList{"a, \"quoted\" reason"};
    // The search has to look at the last detail as well, yet the row still shows its first text.
    QTest::newRow("a folded row found by its last text") << "" << "cleared" << -1 << -1 << QStringList{"BMS Cell-V set"};
    // The fault starts at minute 1 and the error at minute 2. The link events at minutes 0 and 30
    // fall outside.
    QTest::newRow("time range") << "" << "" << 1 << 10 << QStringList{"a, \"quoted\" reason", "BMS Cell-V set"};
    QTest::newRow("nothing matches") << "login refused" << "" << -1 << -1 << QStringList{};
}

void TestHistoryWindow::filtersEventsNewestFirst()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, fromMinute);
    QFETCH(int, toMinute);
    QFETCH(QStringList, details);
    Rig r;
    r.chooseInstallation(QStringLiteral("100000001"));
    auto* kinds = r.find<QComboBox>("类型选择组合框");
    // A kind that is not in the list gives -1, which becomes entry 0, the one for all kinds. The
    // row "login refused" therefore needs that kind to be listed although no such event was
    // stored; otherwise it would show all four rows.
    kinds->setCurrentIndex(std::max(0, kinds->findData(kind)));
    r.find<QLineEdit>("文本设定编辑框")->setText(text);
    // Microseconds are divided by 1000 because QDateTime counts in milliseconds.
    const auto at = [](int minute) { return QDateTime::fromMSecsSinceEpoch((kStart + minute * 60 * kSecond) / 1000, Qt::UTC); };
    if (fromMinute >= 0) {
        r.find<QDateTimeEdit>("起始时间设定编辑框")->setDateTime(at(fromMinute));
        r.find<QDateTimeEdit>("结束时间设定编辑框")->setDateTime(at(toMinute));
    }
    r.find<QPushButton>("查询按钮")->click();
    r.settle();
    QCOMPARE(r.column("事件表格", 2), details);
}

void TestHistoryWindow::exportsTheEventsAsCsv()
{
    Rig r;
    r.chooseInstallation(QStringLiteral("100000001"));
    const QString path = r.dir.filePath(QStringLiteral("e.csv"));
    // An empty string means the file was written; otherwise the text is the reason, as the last
    // check of this test expects.
    QCOMPARE(r.window->exportEvents(path), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The header and four rows, newest first: link lost, error, fault, link up. The line end after
    // the last row adds no entry, since empty parts are skipped.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("Time,Kind,Detail,Count,Last,Last detail"));
    // The field is wrapped in quotes and its inner quotes are doubled. A row that stands for one
    // event has count 1 and leaves both last columns empty.
    QVERIFY2(lines[2].contains(QStringLiteral(",error,\"a, \"\"quoted\"\" reason\",1,,")), qPrintable(lines[2]));
    QVERIFY2(lines[3].contains(QStringLiteral(",fault,BMS Cell-V set,2,")) && lines[3].endsWith(QStringLiteral(",BMS Cell-V cleared")),
             qPrintable(lines[3]));
    // The folders on this path do not exist, so the file cannot be opened and a reason must come
    // back.
    QVERIFY(!r.window->exportEvents(r.dir.filePath(QStringLiteral("no/such/folder.csv"))).isEmpty());
}

void TestHistoryWindow::showsEachRowsChangesOverTime()
{
    Rig r;
    r.chooseInstallation(QStringLiteral("100000001"));
    // by row, the newest change first
    QCOMPARE(r.column("参数变更表格", 3), (QStringList{"v1", "v8", "v8"}));
    // The order goes by row first and by time second, so the older change of v1 stands above both
    // changes of v8.
    QCOMPARE(r.column("参数变更表格", 5), (QStringList{"99999", "2950", "2900"}));
    QCOMPARE(r.column("参数变更表格", 6), (QStringList{"refused", "unanswered", "Done"}));
    auto* rows = r.find<QComboBox>("参数选择组合框");
    // One entry more than the two rows that were changed.
    QCOMPARE(rows->count(), 3);
    r.choose("参数选择组合框", rows->findData(QStringLiteral("v8")));
    // The old values of v8, newest change first: 2900 before it became 2950, and 2800 before it
    // became 2900.
    QCOMPARE(r.column("参数变更表格", 4), (QStringList{"2900", "2800"}));
}

void TestHistoryWindow::comparesTwoSnapshotsAndASetFile()
{
    Rig r;
    r.chooseInstallation(QStringLiteral("100000001"));
    auto* left = r.find<QComboBox>("左侧选择组合框");
    auto* right = r.find<QComboBox>("右侧选择组合框");
    QCOMPARE(left->count(), 3);   // two snapshots and the device
    // Snapshots are listed newest first, so the window starts with the newer one on the left (v8
    // at 2950) and the older one on the right (v8 at 2800).
    QCOMPARE(left->currentIndex(), 0);
    QCOMPARE(right->currentIndex(), 1);
    r.find<QPushButton>("比较按钮")->click();
    r.settle();
    QCOMPARE(r.column("比较表格", 0), (QStringList{"v1", "v8"}));
    QCOMPARE(r.column("比较表格", 2), (QStringList{"3565", "2950"}));
    QCOMPARE(r.column("比较表格", 3), (QStringList{"3565", "2800"}));
    QCOMPARE(r.column("比较表格", 4), (QStringList{"", "≠"}));
    auto* table = r.find<QTableWidget>("比较表格");
    // A differing row must stand out by its background as well as by its sign.
    QVERIFY(table->item(1, 0)->background() != table->item(0, 0)->background());

    const QString set = r.dir.filePath(QStringLiteral("approved.json"));
    QFile f(set);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Compared with the newer snapshot, v1 now differs (3565 against 3560), while v8 is equal
    // because 2950.0 is the same number as 2950. The signs thus swap places.
    f.write(QJsonDocument(QJsonObject{{"rows", QJsonArray{QJsonObject{{"object", "v1"}, {"value", "3560"}},
                                                         QJsonObject{{"object", "v8"}, {"value", "2950.0"}}}}})
                .toJson());
    // Closing flushes the text to disk before the window reads the file.
    f.close();
    r.window->setCompareFile(HistoryWindow::Side::Right, set);
    QCOMPARE(right->currentText(), QStringLiteral("approved.json"));
    r.find<QPushButton>("比较按钮")->click();
    r.settle();
    QCOMPARE(r.column("比较表格", 3), (QStringList{"3560", "2950.0"}));
    QCOMPARE(r.column("比较表格", 4), (QStringList{"≠", ""}));
}

void TestHistoryWindow::switchesLanguageAtRunTime()
{
    Rig r;
    // Fetched once and used after both switches, so the headers have to change in the existing
    // table.
    auto* events = r.find<QTableWidget>("事件表格");
    r.window->applyLanguage(UiLanguage::English);
    QCOMPARE(r.window->windowTitle(), QStringLiteral("History"));
    QCOMPARE(events->horizontalHeaderItem(1)->text(), QStringLiteral("Kind"));
    QCOMPARE(r.find<QPushButton>("导出CSV按钮")->text(), QStringLiteral("Export CSV"));
    r.window->applyLanguage(UiLanguage::Chinese);
    QCOMPARE(r.window->windowTitle(), QStringLiteral("历史记录"));
    QCOMPARE(events->horizontalHeaderItem(1)->text(), QStringLiteral("类型"));
    // The texts of the list entries must follow the language too, not just titles and headers.
    QCOMPARE(r.find<QComboBox>("类型选择组合框")->itemText(0), QStringLiteral("全部"));
    QCOMPARE(r.find<QComboBox>("装置选择组合框")->itemText(0), QStringLiteral("全部装置"));
    auto* tabs = r.find<QTabWidget>("历史记录项目选择夹");
    QCOMPARE(tabs->tabText(3), QStringLiteral("比较"));
}

// Builds the context without setHistory. The window must still open, say why it is empty and show
// no events.
void TestHistoryWindow::withoutAHistorySaysSo()
{
    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setLanguage(UiLanguage::English);
    HistoryWindow window(context);
    window.applyLanguage(UiLanguage::English);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("历史状态值标签"))->text(), QStringLiteral("No history is kept"));
    QCOMPARE(window.findChild<QTableWidget*>(QStringLiteral("事件表格"))->rowCount(), 0);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
