// The History window on a history file written by the store: the tables it reads, the event
// filter, the CSV, the parameter changes row by row, the compare view, both languages; a file
// larger than a page, rows written while the window is open, demo sessions.
#include "appcontext.h"
#include "historyfile.h"
#include "historyschema.h"
#include "historystore.h"
#include "historywindow.h"
#include "link.h"
#include "router.h"

#include <QCheckBox>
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

// Drives a real HistoryWindow over a real SQLite file and compares the text of its tables, combo
// boxes, labels and CSV with what was put into the store. The Rig writes the common rows, runs a
// test's extra writer, syncs the store and only then builds the window, so the first read finds
// the rows in place. Tests then act through the widgets, found by their Chinese object names, and
// wait for the window's pending reads to drop to zero before they look. Rows written after the
// window is built are awaited with a timeout instead. The numeric stamps in the tests are
// microseconds.
constexpr qint64 kSecond = 1000000;
// Set once during static initialisation, before main runs, so each test in a run shares it.
// Starting an hour back leaves room for rows stamped up to about 3000 seconds later that still lie
// in the past, below rows stamped at the moment of writing.
const qint64 kStart = HistoryStore::nowMicros() - 3600 * kSecond;   // an hour ago

// The order of the members matters. Members are destroyed in reverse, so the window goes first,
// while the store and context it reads still exist, and the temporary directory goes last, after
// the store that has its file open. The context is built from the link and the router, which
// therefore come before it.
struct Rig {
    QTemporaryDir dir;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    HistoryStore store;
    std::unique_ptr<HistoryWindow> window;

    // `more` writes into the file after the common rows, before the window opens.
    explicit Rig(const std::function<void(HistoryStore&)>& more = {})
    {
        HistoryOptions o;
        o.path = dir.filePath(QStringLiteral("h.sqlite"));
        o.flushMs = 5;
        store.open(o);
        // The context gets the store before the window is built from that context. A window built
        // on a context without one shows the "No history is kept" state, as the last test expects.
        context.setHistory(&store);
        context.setLanguage(UiLanguage::English);
        // Two installations; the first with a session, its events, changes and two snapshots.
        store.beginSession({QStringLiteral("network"), QStringLiteral("10.0.0.9:8000"), QStringLiteral("Li"), QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000001"));
        store.addEvent(EventKind::LinkUp, QStringLiteral("10.0.0.9:8000"), {}, kStart);
        store.addEvent(EventKind::Fault, QStringLiteral("BMS Cell-V set"), QStringLiteral("Cell-V"), kStart + 60 * kSecond);
        // The same kind and the same key, Cell-V, fold this event into the row above it. The two
        // calls give one row with count 2, the detail "BMS Cell-V set" and the last detail "BMS
        // Cell-V cleared", so the five events of this session make four rows.
        store.addEvent(EventKind::Fault, QStringLiteral("BMS Cell-V cleared"), QStringLiteral("Cell-V"), kStart + 61 * kSecond);
        store.addEvent(EventKind::Error, QStringLiteral("a, \"quoted\" reason"), {}, kStart + 120 * kSecond);
        store.addEvent(EventKind::LinkLost, QStringLiteral("10.0.0.9:8000"), {}, kStart + 1800 * kSecond);
        // Holds v8 at 2800, while the second snapshot holds 2950. The compare test relies on
        // exactly this one difference, and on v1 being 3565 in both.
        store.addSnapshot(QStringLiteral("parameter read"), {{"v1", "Charge stop", "3565"}, {"v8", "Discharge stop", "2800"}});
        store.addParameterSave({"BmsDebugWindow", "v8", "Discharge stop", "2800", "2900", {}});
        store.answerParameter("BmsDebugWindow", "v8", "Done");
        // The last field is the reason a save was not sent, so this change has a result without
        // any answer. The save of v8 to 2950 below it gets neither a reason nor an answer and must
        // show as unanswered, while the earlier save to 2900 was answered with "Done".
        store.addParameterSave({"BmsDebugWindow", "v1", "Charge stop", "3565", "99999", "refused"});
        store.addParameterSave({"BmsDebugWindow", "v8", "Discharge stop", "2900", "2950", {}});
        store.addSnapshot(QStringLiteral("parameter read"), {{"v1", "Charge stop", "3565"}, {"v8", "Discharge stop", "2950"}});
        store.endSession();
        store.beginSession({QStringLiteral("serial"), QStringLiteral("ttyUSB0 9600"), {}, QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000002"));
        // No time is given, so the row is stamped when it is written, about an hour after kStart.
        // It therefore sorts above the rows that tests add to this installation with stamps
        // counted from kStart.
        store.addEvent(EventKind::LinkUp, QStringLiteral("ttyUSB0 9600"));
        if (more)
            more(store);
        // The rows must be in the file before the window is built, because its first reads start
        // at construction and the tests compare tables straight after the Rig is ready.
        store.sync();
        window = std::make_unique<HistoryWindow>(context);
        settle();
    }
    // Waits up to five seconds for the reads under way to finish. By default a failed QTRY macro
    // returns from this helper only: the failure is recorded, but the calling test goes on to its
    // next line.
    void settle() { QTRY_COMPARE_WITH_TIMEOUT(window->pendingReads(), 0, 5000); }
    // Exports the selection shown and waits for the end; the error, or empty.
    QString exportEvents(const QString& path)
    {
        // The spy is set up before the call, so a signal emitted during the call itself is caught
        // too. The isEmpty check then skips the wait, which would otherwise look for a second
        // signal and time out. Argument 2 of the signal is the error text and argument 1 the
        // number of rows written.
        QSignalSpy done(window.get(), &HistoryWindow::eventsExported);
        window->exportEvents(path);
        if (done.isEmpty() && !done.wait(10000))
            return QStringLiteral("the export did not end");
        return done.first().at(2).toString();
    }
    // The widget names are Chinese, hence the UTF-8 conversion. findChild returns null for an
    // unknown name or a wrong type, and callers use the result unchecked, so renaming a widget in
    // the window means renaming it here as well.
    template <class T> T* find(const char* name) const { return window->findChild<T*>(QString::fromUtf8(name)); }
    // Gives one entry per row, from top to bottom. A cell without an item becomes an empty string,
    // so positions in the list still match row numbers.
    QStringList column(const char* table, int c) const
    {
        QStringList out;
        auto* t = find<QTableWidget>(table);
        for (int r = 0; r < t->rowCount(); ++r)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal is
    // sent by hand to make the window react as if the entry had been picked. It returns once the
    // reads this started are done.
    void choose(const char* combo, int index)
    {
        auto* c = find<QComboBox>(combo);
        c->setCurrentIndex(index);
        Q_EMIT c->activated(index);
        settle();
    }
    // Used by the tests that scroll, or that expect the window to pick up changes by itself. It
    // waits until the window system has exposed the window.
    void show()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    QString text(const char* label) const { return find<QLabel>(label)->text(); }
    // Matches the start of the caption, because the number may be followed by firmware and BIC
    // count, as in "100000002 (V2.13, 4 BICs)". If no entry matches, the selection stays as it was
    // without any failure, so a test must pass a device its store holds.
    void chooseInstallation(const QString& device)
    {
        auto* c = find<QComboBox>("装置选择组合框");
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).startsWith(device))
                return choose("装置选择组合框", i);
    }
};

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data is not run
// as a test: it supplies the rows for the slot of the same name without the suffix, which then
// runs once per row. Apart from the test without a history, each run builds its own Rig and so its
// own file.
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
    void saysKindsAndTransportsInTheSessionLanguage();
    void filtersEveryKindUnderItsCaption_data();
    void filtersEveryKindUnderItsCaption();
    void readsAFileLargerThanAPage();
    void showsRowsWrittenWhileOpen();
    void seesAFirmwareOfTheSameLength_data();
    void seesAFirmwareOfTheSameLength();
    void toFollowsTheClockUntilSetByHand();
    void marksAndHidesDemoSessions();
    void withoutAHistorySaysSo();
    void showsWhoseRowsAndFiltersByThem();
};

// A second technician's visit to the first installation, made on another laptop and fetched from
// the team's server: it began before the first technician's, though it was written after it.
void TestHistoryWindow::showsWhoseRowsAndFiltersByThem()
{
    Rig r([](HistoryStore& store) {
        store.beginSession({QStringLiteral("network"), QStringLiteral("10.0.0.9:8000"), QStringLiteral("Wang"), QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000001"));
        store.addEvent(EventKind::LinkUp, QStringLiteral("wang here"), {}, kStart - 600 * kSecond);
        store.addParameterSave({"BmsDebugWindow", "v1", "Charge stop", "3565", "3600", {}});
        store.endSession();
        // Flushes the session so that the UPDATE below, which goes through a different connection,
        // finds both technicians' rows in the file.
        store.sync();
        HistoryFile f(store.path(), QStringLiteral("other-laptop"));
        // Moves the second visit to one second (1000000 microseconds) before the first and gives
        // it another laptop. Without the new start, the later written session would sort on top
        // and the expected order Li, Wang would be reversed.
        f.exec(QStringLiteral("UPDATE sessions SET laptop = 'field-02', start_us = (SELECT start_us FROM sessions WHERE operator = 'Li') - 1000000"
                              " WHERE operator = 'Wang'"));
    });
    r.chooseInstallation(QStringLiteral("100000001"));
    // one timeline of both technicians' visits, the newest first
    QCOMPARE(r.column("会话表格", 4), (QStringList{QStringLiteral("Li"), QStringLiteral("Wang")}));
    QCOMPARE(r.column("会话表格", 7).last(), QStringLiteral("field-02"));
    auto* technicians = r.find<QComboBox>("技术员选择组合框");
    QCOMPARE(technicians->count(), 3);   // all, Li, Wang
    // Picks the entry by its item data rather than by its position, so the test does not depend on
    // how the technicians are sorted.
    r.choose("技术员选择组合框", technicians->findData(QStringLiteral("Wang")));
    QCOMPARE(r.column("会话表格", 4), QStringList{QStringLiteral("Wang")});
    QCOMPARE(r.column("事件表格", 2), QStringList{QStringLiteral("wang here")});
    QCOMPARE(r.column("事件表格", 6), QStringList{QStringLiteral("Wang")});
    QCOMPARE(r.column("事件表格", 7), QStringList{QStringLiteral("field-02")});
    QCOMPARE(r.column("参数变更表格", 5), QStringList{QStringLiteral("3600")});
    QCOMPARE(r.column("参数变更表格", 8), QStringList{QStringLiteral("Wang")});
    // by laptop: this machine's rows are the first technician's
    r.choose("技术员选择组合框", 0);
    auto* laptops = r.find<QComboBox>("电脑选择组合框");
    r.choose("电脑选择组合框", laptops->findData(QStringLiteral("field-02")));
    QCOMPARE(r.column("事件表格", 6), QStringList{QStringLiteral("Wang")});
    // Should this machine's name not be offered, index 0, all laptops, is chosen. The fetched rows
    // would then be listed and the next check fails, so the fallback cannot hide a missing entry.
    r.choose("电脑选择组合框", laptops->findText(laptopName()) > 0 ? laptops->findText(laptopName()) : 0);
    QVERIFY(!r.column("事件表格", 6).contains(QStringLiteral("Wang")));
    QVERIFY(r.column("事件表格", 6).contains(QStringLiteral("Li")));
}

void TestHistoryWindow::showsTheInstallationsAndTheirSessions()
{
    Rig r;
    auto* installations = r.find<QComboBox>("装置选择组合框");
    QCOMPARE(installations->count(), 3);   // all, then the newest first
    QCOMPARE(installations->itemText(1), QStringLiteral("100000002"));
    QCOMPARE(installations->itemText(2), QStringLiteral("100000001"));
    // Newest session first, with no installation chosen: the serial session was begun after the
    // network one.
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
    QTest::newRow("everything") << "" << "" << -1 << -1
                                << QStringList{"10.0.0.9:8000", "a, \"quoted\" reason", "BMS Cell-V set", "10.0.0.9:8000"};
    QTest::newRow("one kind") << "fault" << "" << -1 << -1 << QStringList{"BMS Cell-V set"};
    QTest::newRow("text") << "" << "quoted" << -1 << -1 << QStringList{"a, \"quoted\" reason"};
    QTest::newRow("a folded row found by its last text") << "" << "cleared" << -1 << -1 << QStringList{"BMS Cell-V set"};
    // The fault at 60 seconds and the error at 120 seconds lie within minutes 1 to 10, while the
    // link up at 0 and the link lost at minute 30 fall outside. The fault sits right on the lower
    // limit, so this row also pins that the start of the range is inclusive.
    QTest::newRow("time range") << "" << "" << 1 << 10 << QStringList{"a, \"quoted\" reason", "BMS Cell-V set"};
    // No event of this kind is written, yet the filter must offer it. Were it absent, the lookup
    // in the test would fall back to "all" and the table would not be empty.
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
    // findData gives -1 when no entry carries the kind. The max turns that into index 0, the entry
    // for all kinds, which is what the data rows with an empty kind want.
    kinds->setCurrentIndex(std::max(0, kinds->findData(kind)));
    r.find<QLineEdit>("文本设定编辑框")->setText(text);
    // Divides microseconds down to the milliseconds QDateTime takes. The lost fraction makes the
    // limit fall at or just before the stamp of a row at that same minute, so a row on the lower
    // limit stays in.
    const auto at = [](int minute) { return QDateTime::fromMSecsSinceEpoch((kStart + minute * 60 * kSecond) / 1000, Qt::UTC); };
    if (fromMinute >= 0) {
        r.find<QDateTimeEdit>("起始时间设定编辑框")->setDateTime(at(fromMinute));
        // Setting the end time by hand also takes it off the clock, so the value given here is the
        // one the query uses.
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
    QCOMPARE(r.exportEvents(path), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("Time,Kind,Detail,Count,Last,Last detail"));
    // A field holding a comma or quotes is wrapped in quotes, with the inner ones doubled. An
    // event that happened once has count 1 and leaves the two "last" columns empty, hence the
    // ending ",1,,".
    QVERIFY2(lines[2].contains(QStringLiteral(",error,\"a, \"\"quoted\"\" reason\",1,,")), qPrintable(lines[2]));
    QVERIFY2(lines[3].contains(QStringLiteral(",fault,BMS Cell-V set,2,")) && lines[3].endsWith(QStringLiteral(",BMS Cell-V cleared")),
             qPrintable(lines[3]));
    QSignalSpy notices(&r.context, &AppContext::errorRaised);
    // The parent folder is missing, so the file cannot be created. The failure must reach both the
    // caller, through the signal, and the user, through the context's error notice, with the same
    // text.
    const QString refused = r.exportEvents(r.dir.filePath(QStringLiteral("no/such/folder.csv")));
    QVERIFY2(refused.contains(QStringLiteral("does not exist")), qPrintable(refused));
    QCOMPARE(notices.size(), 1);   // said in the error notice
    QCOMPARE(notices.first().first().toString(), refused);
}

void TestHistoryWindow::showsEachRowsChangesOverTime()
{
    Rig r;
    r.chooseInstallation(QStringLiteral("100000001"));
    // by row, the newest change first
    QCOMPARE(r.column("参数变更表格", 3), (QStringList{"v1", "v8", "v8"}));
    // Rows are grouped by parameter before they are ordered by time: v1 comes first although v8
    // was saved after it, and within v8 the save to 2950 stands above the older one to 2900.
    QCOMPARE(r.column("参数变更表格", 5), (QStringList{"99999", "2950", "2900"}));
    QCOMPARE(r.column("参数变更表格", 6), (QStringList{"refused", "unanswered", "Done"}));
    auto* rows = r.find<QComboBox>("参数选择组合框");
    QCOMPARE(rows->count(), 3);
    r.choose("参数选择组合框", rows->findData(QStringLiteral("v8")));
    // Column 4 is the old value and column 5 the new one. Read upwards the two rows form a chain,
    // 2800 to 2900 and then 2900 to 2950, each old value being the new value of the row below.
    QCOMPARE(r.column("参数变更表格", 4), (QStringList{"2900", "2800"}));
}

void TestHistoryWindow::comparesTwoSnapshotsAndASetFile()
{
    Rig r;
    r.chooseInstallation(QStringLiteral("100000001"));
    auto* left = r.find<QComboBox>("左侧选择组合框");
    auto* right = r.find<QComboBox>("右侧选择组合框");
    QCOMPARE(left->count(), 3);   // two snapshots and the device
    // By default the newest snapshot is on the left and the one before it on the right, so
    // pressing Compare at once shows what changed last: v8 is 2950 on the left and 2800 on the
    // right.
    QCOMPARE(left->currentIndex(), 0);
    QCOMPARE(right->currentIndex(), 1);
    r.find<QPushButton>("比较按钮")->click();
    r.settle();
    QCOMPARE(r.column("比较表格", 0), (QStringList{"v1", "v8"}));
    QCOMPARE(r.column("比较表格", 2), (QStringList{"3565", "2950"}));
    QCOMPARE(r.column("比较表格", 3), (QStringList{"3565", "2800"}));
    QCOMPARE(r.column("比较表格", 4), (QStringList{"", "≠"}));
    auto* table = r.find<QTableWidget>("比较表格");
    QVERIFY(table->item(1, 0)->background() != table->item(0, 0)->background());

    const QString set = r.dir.filePath(QStringLiteral("approved.json"));
    QFile f(set);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"rows", QJsonArray{QJsonObject{{"object", "v1"}, {"value", "3560"}},
                                                         QJsonObject{{"object", "v8"}, {"value", "2950.0"}}}}})
                .toJson());
    // Closing writes out what QFile still buffers. The window opens the file by its path, so the
    // content has to be on disk first.
    f.close();
    r.window->setCompareFile(HistoryWindow::Side::Right, set);
    QCOMPARE(right->currentText(), QStringLiteral("approved.json"));
    r.find<QPushButton>("比较按钮")->click();
    r.settle();
    QCOMPARE(r.column("比较表格", 3), (QStringList{"3560", "2950.0"}));
    // Values are compared as numbers but shown as written: 2950 against "2950.0" carries no mark,
    // while 3565 against 3560 does. A plain text comparison would mark both rows.
    QCOMPARE(r.column("比较表格", 4), (QStringList{"≠", ""}));
}

void TestHistoryWindow::switchesLanguageAtRunTime()
{
    Rig r;
    // The table is looked up once and used across the language changes, so switching has to rename
    // the headers of the existing widget rather than build a new one.
    auto* events = r.find<QTableWidget>("事件表格");
    r.window->applyLanguage(UiLanguage::English);
    QCOMPARE(r.window->windowTitle(), QStringLiteral("History"));
    QCOMPARE(events->horizontalHeaderItem(1)->text(), QStringLiteral("Kind"));
    QCOMPARE(r.find<QPushButton>("导出CSV按钮")->text(), QStringLiteral("Export CSV"));
    r.window->applyLanguage(UiLanguage::Chinese);
    QCOMPARE(r.window->windowTitle(), QStringLiteral("历史记录"));
    QCOMPARE(events->horizontalHeaderItem(1)->text(), QStringLiteral("类型"));
    QCOMPARE(r.find<QComboBox>("类型选择组合框")->itemText(0), QStringLiteral("全部"));
    QCOMPARE(r.find<QComboBox>("装置选择组合框")->itemText(0), QStringLiteral("全部装置"));
    auto* tabs = r.find<QTabWidget>("历史记录项目选择夹");
    QCOMPARE(tabs->tabText(3), QStringLiteral("比较"));
    // the times say their zone
    QCOMPARE(events->horizontalHeaderItem(0)->text(), QStringLiteral("时间 (UTC)"));
    QVERIFY(r.find<QDateTimeEdit>("起始时间设定编辑框")->text().endsWith(QStringLiteral(" UTC")));
    QVERIFY(r.find<QDateTimeEdit>("结束时间设定编辑框")->text().endsWith(QStringLiteral(" UTC")));
    r.window->applyLanguage(UiLanguage::English);
    QCOMPARE(events->horizontalHeaderItem(0)->text(), QStringLiteral("Time (UTC)"));
    QCOMPARE(r.find<QTableWidget>("会话表格")->horizontalHeaderItem(0)->text(), QStringLiteral("Start (UTC)"));
}

void TestHistoryWindow::saysKindsAndTransportsInTheSessionLanguage()
{
    // one event of every kind the tool writes, in sessions of every transport
    Rig r([&](HistoryStore& store) {
        // The three sessions share one installation and begin in the order can, replay, demo,
        // which is why the table lists them the other way round. The events written after the loop
        // belong to the demo session, the last one begun.
        for (const char* transport : {"can", "replay", "demo"}) {
            store.beginSession({QString::fromLatin1(transport), QStringLiteral("x"), {}, QStringLiteral("0.1"), false});
            store.setInstallation(QStringLiteral("100000003"));
        }
        for (const EventKindInfo& k : kEventKinds)
            store.addEvent(k.kind, k.kind == EventKind::Warning ? QStringLiteral("BMS INSUL set") : QStringLiteral("x"), {},
                           kStart + 3000 * kSecond + int(k.kind));
    });
    r.chooseInstallation(QStringLiteral("100000003"));
    r.window->applyLanguage(UiLanguage::Chinese);
    // Written out by hand in the order of the kinds instead of being taken from kEventKinds, so a
    // wrong caption in the table is noticed. A new kind must be added here at its place, or both
    // the row check and the filter check fail.
    const QStringList zhKinds{"连接建立", "连接中断", "重新连接", "登录被拒绝", "故障", "预警", "错误", "开始录制", "停止录制", "报告已写入", "参数集已写入",
                              "调试流程运行"};
    QStringList expected = zhKinds;
    std::reverse(expected.begin(), expected.end());   // newest first
    QCOMPARE(r.column("事件表格", 1), expected);
    // Only the word for the edge is translated; the signal name INSUL stays as stored.
    QCOMPARE(r.column("事件表格", 2).at(expected.indexOf(QStringLiteral("预警"))), QStringLiteral("BMS INSUL 出现"));
    QCOMPARE(r.column("会话表格", 2), (QStringList{"演示", "回放", "CAN"}));
    // the kind filter offers every kind, in the session language, and still filters by the stored kind
    auto* kindBox = r.find<QComboBox>("类型选择组合框");
    QStringList offered;
    for (int i = 1; i < kindBox->count(); ++i)
        offered << kindBox->itemText(i);
    QCOMPARE(offered, zhKinds);
    kindBox->setCurrentIndex(kindBox->findText(QStringLiteral("预警")));
    r.find<QPushButton>("查询按钮")->click();
    r.settle();
    QCOMPARE(r.column("事件表格", 1), QStringList{QStringLiteral("预警")});
    // answers of our own
    r.chooseInstallation(QStringLiteral("100000001"));
    // "Done" is the device's own answer and stays as it came, while the two results the tool words
    // itself follow the session language.
    QCOMPARE(r.column("参数变更表格", 6), (QStringList{"未发送", "无应答", "Done"}));
    QCOMPARE(r.column("会话表格", 2), QStringList{QStringLiteral("网络")});
    r.chooseInstallation(QStringLiteral("100000002"));
    QCOMPARE(r.column("会话表格", 2), QStringList{QStringLiteral("串口")});
    // and back at run time
    r.window->applyLanguage(UiLanguage::English);
    QCOMPARE(r.column("会话表格", 2), QStringList{QStringLiteral("serial")});
    QCOMPARE(kindBox->itemText(kindBox->findData(QStringLiteral("warning"))), QStringLiteral("warning"));
}

void TestHistoryWindow::filtersEveryKindUnderItsCaption_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("chinese");
    for (const EventKindInfo& k : kEventKinds) {
        QTest::addRow("%s, English", k.id) << int(k.kind) << false;
        QTest::addRow("%s, Chinese", k.id) << int(k.kind) << true;
    }
}

void TestHistoryWindow::filtersEveryKindUnderItsCaption()
{
    // Two events of every kind of the table in an installation of their own; the filter offers
    // the kind under its caption in the session language and shows its rows, and only those.
    QFETCH(int, kind);
    QFETCH(bool, chinese);
    const EventKindInfo& info = eventKindInfo(EventKind(kind));
    const QString english = QString::fromUtf8(info.english);
    const QString zh = QString::fromUtf8(info.chinese);
    // Captions that are empty or alike in both languages would let the rest of the test pass
    // without showing that the language has any effect.
    QVERIFY(!english.isEmpty() && !zh.isEmpty() && english != zh);
    QVERIFY(zh.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))));
    const QString caption = chinese ? zh : english;
    Rig r([&](HistoryStore& store) {
        store.beginSession({QStringLiteral("network"), QStringLiteral("x"), {}, QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000004"));
        for (int round = 0; round < 2; ++round)
            for (const EventKindInfo& k : kEventKinds)
                store.addEvent(k.kind, QStringLiteral("%1 %2").arg(QLatin1String(k.id)).arg(round), QString::number(round),
                               kStart + 3000 * kSecond + round * 100 + int(k.kind));
    });
    r.chooseInstallation(QStringLiteral("100000004"));
    r.window->applyLanguage(chinese ? UiLanguage::Chinese : UiLanguage::English);
    auto* kindBox = r.find<QComboBox>("类型选择组合框");
    const int index = kindBox->findText(caption);
    // Rules out both -1, caption not found, and 0, the entry for all kinds.
    QVERIFY2(index > 0, qPrintable(caption));
    QCOMPARE(kindBox->itemData(index).toString(), QString::fromLatin1(info.id));
    kindBox->setCurrentIndex(index);
    r.find<QPushButton>("查询按钮")->click();
    r.settle();
    QCOMPARE(r.column("事件表格", 1), QStringList({caption, caption}));
    const QString id = QString::fromLatin1(info.id);
    QCOMPARE(r.column("事件表格", 2), QStringList({id + QStringLiteral(" 1"), id + QStringLiteral(" 0")}));
}

void TestHistoryWindow::readsAFileLargerThanAPage()
{
    // With the link up of the session this makes 2,501 rows, read as pages of 1,000, 1,000 and
    // 501. The 1,300 changes over 27 parameters give the first four parameters 49 changes and the
    // others 48, so p26 has exactly 1300 / 27 = 48 in integer division.
    constexpr int kEvents = 2500;
    constexpr int kObjects = 27;
    constexpr int kChanges = 1300;
    Rig r([&](HistoryStore& store) {
        // One millisecond apart, so no two stamps are equal and the order across page borders is
        // fixed. The number is padded to four digits, which lets the expected details be built
        // with the same format.
        for (int i = 0; i < kEvents; ++i)
            store.addEvent(EventKind::Error, QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0')), {}, kStart + 2000 * kSecond + i * 1000);
        for (int i = 0; i < kChanges; ++i) {
            const QString object = QStringLiteral("p%1").arg(i % kObjects, 2, 10, QLatin1Char('0'));
            store.addParameterSave({"BmsDebugWindow", object, QStringLiteral("Row ") + object, "1", QString::number(i), {}});
        }
    });
    r.show();
    r.chooseInstallation(QStringLiteral("100000002"));
    auto* events = r.find<QTableWidget>("事件表格");
    QCOMPARE(events->rowCount(), HistoryWindow::kPageRows);
    QCOMPARE(r.text("事件行数值标签"), QStringLiteral("1,000 of 2,501 rows shown (scroll down for more)"));
    QCOMPARE(events->item(1, 2)->text(), QStringLiteral("e2499"));   // after the session's link up
    // scrolled to its end, the table reads the next page, until it holds every row
    for (const int expected : {2000, 2501}) {
        // The events table must be on the visible tab before it is scrolled, since reaching the
        // end of the scroll bar is what asks for the next page. Tab 1 holds the events and tab 2
        // the parameter changes.
        r.find<QTabWidget>("历史记录项目选择夹")->setCurrentIndex(1);
        events->scrollToBottom();
        QTRY_COMPARE_WITH_TIMEOUT(events->rowCount(), expected, 5000);
        r.settle();
    }
    QCOMPARE(r.text("事件行数值标签"), QStringLiteral("2,501 rows"));
    QStringList details = r.column("事件表格", 2);
    QCOMPARE(details.takeFirst(), QStringLiteral("ttyUSB0 9600"));
    QStringList expected;
    for (int i = kEvents - 1; i >= 0; --i)
        expected << QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'));
    QCOMPARE(details, expected);   // newest first, none twice, none left out
    // a row written now joins the rows read instead of the table being read again
    r.store.addEvent(EventKind::Error, QStringLiteral("new"));
    // Reading the table again from the start would drop it back to its first 1,000 rows. A count
    // of 2,502 shows that the new row was added to those already loaded.
    QTRY_COMPARE_WITH_TIMEOUT(events->rowCount(), 2502, 3000);
    QCOMPARE(events->item(0, 2)->text(), QStringLiteral("new"));
    QCOMPARE(r.text("事件行数值标签"), QStringLiteral("2,502 rows"));

    // every parameter ever changed, not only those of the first page
    auto* objects = r.find<QComboBox>("参数选择组合框");
    // Entry 0 stands for all parameters, so p00 is at index 1 and p26 at index 27, the last one.
    QCOMPARE(objects->count(), 1 + kObjects);
    QCOMPARE(objects->itemData(kObjects).toString(), QStringLiteral("p26"));
    QCOMPARE(r.find<QTableWidget>("参数变更表格")->rowCount(), HistoryWindow::kPageRows);
    QCOMPARE(r.text("参数变更行数值标签"), QStringLiteral("1,000 of 1,300 rows shown (scroll down for more)"));
    r.find<QTabWidget>("历史记录项目选择夹")->setCurrentIndex(2);
    r.find<QTableWidget>("参数变更表格")->scrollToBottom();
    QTRY_COMPARE_WITH_TIMEOUT(r.find<QTableWidget>("参数变更表格")->rowCount(), kChanges, 5000);
    r.choose("参数选择组合框", objects->findData(QStringLiteral("p26")));
    QCOMPARE(r.column("参数变更表格", 3), QStringList(kChanges / kObjects, QStringLiteral("p26")));

    // the export holds the whole selection, not the rows read so far
    r.choose("装置选择组合框", 0);
    QCOMPARE(events->rowCount(), HistoryWindow::kPageRows);
    const QString path = r.dir.filePath(QStringLiteral("all.csv"));
    // Uses its own spy instead of the Rig's helper, because the helper returns only the error and
    // the row count in argument 1 is checked here too.
    QSignalSpy done(r.window.get(), &HistoryWindow::eventsExported);
    r.window->exportEvents(path);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().at(1).toLongLong(), qint64(kEvents + 5 + 1));   // the five rows of the two sessions, the new one
    QCOMPARE(done.first().at(2).toString(), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + kEvents + 5 + 1);
    QVERIFY2(lines[3].contains(QStringLiteral(",error,e2499,1,,")), qPrintable(lines[3]));
    QVERIFY2(lines.last().contains(QStringLiteral(",link up,10.0.0.9:8000,1,,")), qPrintable(lines.last()));
}

void TestHistoryWindow::showsRowsWrittenWhileOpen()
{
    Rig r;
    r.show();
    r.chooseInstallation(QStringLiteral("100000002"));
    QCOMPARE(r.column("事件表格", 2), QStringList{QStringLiteral("ttyUSB0 9600")});
    // written by the session while the window is open; nobody presses Refresh
    r.store.addEvent(EventKind::Fault, QStringLiteral("BMS PCC set"), QStringLiteral("PCC"));
    QTRY_COMPARE_WITH_TIMEOUT(r.column("事件表格", 2), (QStringList{"BMS PCC set", "ttyUSB0 9600"}), 3000);
    QCOMPARE(r.text("事件行数值标签"), QStringLiteral("2 rows"));
    // an edge folded into the row: the row is counted again in its place, not added twice
    r.store.addEvent(EventKind::Warning, QStringLiteral("BMS BIC set"), QStringLiteral("BIC"));
    // Waits for the warning to appear before the fault is cleared, so the folded edge meets a
    // table in which another row already stands above the fault.
    QTRY_COMPARE_WITH_TIMEOUT(r.column("事件表格", 2).size(), 3, 3000);
    r.store.addEvent(EventKind::Fault, QStringLiteral("BMS PCC cleared"), QStringLiteral("PCC"));
    QTRY_COMPARE_WITH_TIMEOUT(r.column("事件表格", 3), (QStringList{"2", "1", "1"}), 3000);
    // The fault was first written before the warning, yet it stands on top once its clearing has
    // been folded in. The detail remains the first text, and the clearing text goes to column 5.
    QCOMPARE(r.column("事件表格", 2), (QStringList{"BMS PCC set", "BMS BIC set", "ttyUSB0 9600"}));
    QCOMPARE(r.column("事件表格", 5).first(), QStringLiteral("BMS PCC cleared"));
    QCOMPARE(r.text("事件行数值标签"), QStringLiteral("3 rows"));
    // one written now with an older time (a replay) goes into its place, the bottom
    r.store.addEvent(EventKind::Error, QStringLiteral("replayed"), {}, kStart - 3600 * kSecond);
    QTRY_COMPARE_WITH_TIMEOUT(r.column("事件表格", 2), (QStringList{"BMS PCC set", "BMS BIC set", "ttyUSB0 9600", "replayed"}), 3000);
    QCOMPARE(r.text("事件行数值标签"), QStringLiteral("4 rows"));
    // a parameter saved and answered, a new session: their tables follow too
    r.store.addParameterSave({"BmsDebugWindow", "v3", "Cell high", "3600", "3650", {}});
    QTRY_COMPARE_WITH_TIMEOUT(r.find<QComboBox>("参数选择组合框")->findData(QStringLiteral("v3")) > 0, true, 3000);
    // The unanswered state is awaited before the answer is given. Otherwise both could arrive in
    // one update, and the change of an existing row would not be tested.
    QTRY_COMPARE_WITH_TIMEOUT(r.column("参数变更表格", 6), QStringList{QStringLiteral("unanswered")}, 3000);
    r.store.answerParameter("BmsDebugWindow", "v3", "Done");
    QTRY_COMPARE_WITH_TIMEOUT(r.column("参数变更表格", 6), QStringList{QStringLiteral("Done")}, 3000);
    // the identity of the installation at hand, as the BMS gives it while the window is open: a
    // BIC count alone that changes is seen too; the count is said in the session language
    r.store.setIdentity(QString(), QStringLiteral("V2.13"), 4);
    QTRY_COMPARE_WITH_TIMEOUT(r.find<QComboBox>("装置选择组合框")->itemText(1), QStringLiteral("100000002 (V2.13, 4 BICs)"), 3000);
    // Empty texts leave what is stored as it is: the firmware V2.13 survives a call that brings
    // only a new BIC count.
    r.store.setIdentity(QString(), QString(), 16);
    QTRY_COMPARE_WITH_TIMEOUT(r.find<QComboBox>("装置选择组合框")->itemText(1), QStringLiteral("100000002 (V2.13, 16 BICs)"), 3000);
    r.window->applyLanguage(UiLanguage::Chinese);
    QCOMPARE(r.find<QComboBox>("装置选择组合框")->itemText(1), QStringLiteral("100000002 (V2.13, 16个BIC)"));
    QCOMPARE(r.find<QComboBox>("装置选择组合框")->itemText(2), QStringLiteral("100000001"));
    r.store.beginSession({QStringLiteral("serial"), QStringLiteral("ttyUSB1 115200"), {}, QStringLiteral("0.1"), false});
    // The window is filtered to this installation, so the new session can be listed only after it
    // has been tied to it.
    r.store.setInstallation(QStringLiteral("100000002"));
    QTRY_COMPARE_WITH_TIMEOUT(r.column("会话表格", 3), (QStringList{"ttyUSB1 115200", "ttyUSB0 9600"}), 3000);
}

void TestHistoryWindow::seesAFirmwareOfTheSameLength_data()
{
    QTest::addColumn<bool>("fetched");
    QTest::newRow("read here") << false;
    // as a sync applies another laptop's firmware fact: through a connection of its own
    QTest::newRow("fetched by a sync") << true;
}

// An open window sees an installation's new firmware though its text is as long as the old one.
void TestHistoryWindow::seesAFirmwareOfTheSameLength()
{
    QFETCH(bool, fetched);
    // The identity goes to 100000002, the installation still current when the common rows are
    // done.
    Rig r([](HistoryStore& store) { store.setIdentity(QString(), QStringLiteral("20240612"), 4); });
    r.show();
    auto* installations = r.find<QComboBox>("装置选择组合框");
    QCOMPARE(installations->itemText(1), QStringLiteral("100000002 (20240612, 4 BICs)"));
    if (fetched) {
        // A second connection to the same file bypasses the open store object, so the window can
        // learn of this change only from the file itself.
        HistoryFile file(r.store.path());
        // The new text has eight characters like the old one, and the BIC count stays at 4. The
        // time of the fact moves on by one second along with it, as for a newer value.
        QVERIFY(file.exec(QStringLiteral("UPDATE installations SET firmware = '20250101', firmware_us = firmware_us + 1000000"
                                         " WHERE device = '100000002'")));
    } else {
        r.store.setIdentity(QString(), QStringLiteral("20250101"), 4);
    }
    QTRY_COMPARE_WITH_TIMEOUT(installations->itemText(1), QStringLiteral("100000002 (20250101, 4 BICs)"), 3000);
}

void TestHistoryWindow::toFollowsTheClockUntilSetByHand()
{
    Rig r;
    r.show();
    auto* to = r.find<QDateTimeEdit>("结束时间设定编辑框");
    auto* now = r.find<QCheckBox>("到现在选择框");
    QVERIFY(now->isChecked());
    const QDateTime opened = to->dateTime();
    QVERIFY(qAbs(opened.secsTo(QDateTime::currentDateTimeUtc())) <= 2);
    QTRY_VERIFY_WITH_TIMEOUT(to->dateTime() > opened, 3000);   // it moves with the clock
    // a row stamped two days on (a device clock ahead, a window left open) is in the selection
    const qint64 later = HistoryStore::nowMicros() + 2 * 86400 * kSecond;
    r.store.addEvent(EventKind::Error, QStringLiteral("later"), {}, later);
    QTRY_VERIFY_WITH_TIMEOUT(r.column("事件表格", 2).contains(QStringLiteral("later")), 3000);
    r.find<QPushButton>("查询按钮")->click();
    r.settle();
    QCOMPARE(r.column("事件表格", 2).first(), QStringLiteral("later"));
    // a time set by hand holds, and the row after it is out
    const QDateTime set = QDateTime::currentDateTimeUtc().addSecs(-60);
    // A change of the time by hand must untick the box. With the limit a minute ago, the row two
    // days ahead falls out of the next query.
    to->setDateTime(set);
    QVERIFY(!now->isChecked());
    r.find<QPushButton>("查询按钮")->click();
    r.settle();
    QVERIFY(!r.column("事件表格", 2).contains(QStringLiteral("later")));
    // Serves as a marker: once this session is listed, the window has refreshed itself at least
    // once. The checks after it then show that the refresh neither moved the time set by hand nor
    // let the later row back in.
    r.store.beginSession({QStringLiteral("serial"), QStringLiteral("ttyUSB1 115200"), {}, QStringLiteral("0.1"), false});
    QTRY_COMPARE_WITH_TIMEOUT(r.column("会话表格", 3).first(), QStringLiteral("ttyUSB1 115200"), 3000);   // a tick went by
    QCOMPARE(to->dateTime(), set);
    QVERIFY(!r.column("事件表格", 2).contains(QStringLiteral("later")));
    now->setChecked(true);
    r.find<QPushButton>("查询按钮")->click();
    r.settle();
    QCOMPARE(r.column("事件表格", 2).first(), QStringLiteral("later"));
}

void TestHistoryWindow::marksAndHidesDemoSessions()
{
    Rig r([](HistoryStore& store) {
        store.beginSession({QStringLiteral("demo"), QStringLiteral("127.0.0.1:40000"), {}, QStringLiteral("0.1"), false});
        // This installation has a demo session only and must vanish when demos are hidden.
        // 100000002 below gets a demo session on top of its serial one and must stay, with just
        // the demo session left out.
        store.setInstallation(QStringLiteral("100000000"));
        store.addEvent(EventKind::LinkUp, QStringLiteral("127.0.0.1:40000"));
        store.addParameterSave({"BmsDebugWindow", "v9", "Demo row", "1", "2", {}});
        store.addSnapshot(QStringLiteral("parameter read"), {{"v9", "Demo row", "2"}});
        // a site that was also shown as a demo keeps its real sessions
        store.beginSession({QStringLiteral("demo"), QStringLiteral("127.0.0.1:40001"), {}, QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000002"));
    });
    auto* hide = r.find<QCheckBox>("隐藏演示会话选择框");
    auto* installations = r.find<QComboBox>("装置选择组合框");
    QVERIFY(!hide->isChecked());
    QCOMPARE(installations->count(), 4);
    QCOMPARE(r.column("会话表格", 2), (QStringList{"demo", "demo", "serial", "network"}));
    QVERIFY(r.column("事件表格", 2).contains(QStringLiteral("127.0.0.1:40000")));
    hide->setChecked(true);
    r.settle();
    // All installations, 100000001 and 100000002. The change, the snapshot and the event of the
    // demo have to go as well, which the checks below look for in each place that offers them.
    QCOMPARE(installations->count(), 3);
    QCOMPARE(installations->findText(QStringLiteral("100000000")), -1);
    QCOMPARE(r.column("会话表格", 2), (QStringList{"serial", "network"}));
    QVERIFY(!r.column("事件表格", 2).contains(QStringLiteral("127.0.0.1:40000")));
    QCOMPARE(r.find<QComboBox>("参数选择组合框")->findData(QStringLiteral("v9")), -1);
    QCOMPARE(r.find<QComboBox>("左侧选择组合框")->count(), 3);   // the two real snapshots and the device
    hide->setChecked(false);
    r.settle();
    QCOMPARE(installations->count(), 4);
}

void TestHistoryWindow::withoutAHistorySaysSo()
{
    // The Rig is not used here because it opens a store and hands it to the context, and this test
    // needs a context that never had one.
    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setLanguage(UiLanguage::English);
    HistoryWindow window(context);
    window.applyLanguage(UiLanguage::English);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("历史状态值标签"))->text(), QStringLiteral("No history is kept"));
    QCOMPARE(window.findChild<QTableWidget*>(QStringLiteral("事件表格"))->rowCount(), 0);
}

// The include below is required because the Q_OBJECT class is declared in a .cpp file: the code
// moc generates for it has to be compiled here, where the class is visible.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
