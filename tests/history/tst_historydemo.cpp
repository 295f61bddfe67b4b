// The program itself: a demo run in which a parameter is written and a fault is raised leaves
// both in the history file it was given, and the History window shows them.
#include "appcontext.h"
#include "historystore.h"
#include "historywindow.h"
#include "isolatedenvironment.h"
#include "link.h"
#include "router.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace bms;

// Runs the bmsdesk executable as a child process in a temporary directory, then opens the history
// it left through a HistoryStore in the test's own process and reads the tables of a
// HistoryWindow. The history file is the link between the two halves, so the child has to end
// before the store opens it. The window fills through reads that finish later, so its tables are
// compared once pendingReads() is back at zero.
class TestHistoryDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDemoRunShowsItsChangeAndItsFault();
};

void TestHistoryDemo::aDemoRunShowsItsChangeAndItsFault()
{
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("h.sqlite"));
    const QString set = dir.filePath(QStringLiteral("s.json"));
    {
        // The inner scope closes the file, which puts its buffered text on disk before the child
        // process reads it.
        QFile f(set);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"rows", QJsonArray{QJsonObject{{"object", "放电终止电压设定编辑框"}, {"value", "2850"}}}}})
                    .toJson());
    }
    QProcess p;
    QProcessEnvironment env = bms::test::isolatedEnvironment(dir.path());
    // Points the data directory into the temporary one, where the check after the run looks for a
    // history nobody asked for.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BMSDESK_PATH), {QStringLiteral("--demo"), QStringLiteral("--demo-fault"), QStringLiteral("cell-v"),
                                           QStringLiteral("--history"), history, QStringLiteral("--apply-parameters"), set,
                                           QStringLiteral("--operator"), QStringLiteral("Wang Li")});
    QVERIFY2(p.waitForFinished(60000), "bmsdesk did not end by itself");
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data/bmsdesk/history.sqlite"))));   // only the one given

    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setLanguage(UiLanguage::English);
    HistoryStore store;
    HistoryOptions o;
    o.path = history;
    store.open(o);
    context.setHistory(&store);
    // Declared last, so it is destroyed first, before the store and the context it works with.
    HistoryWindow window(context);
    QTRY_COMPARE(window.pendingReads(), 0);
    // the set's write read its row (and the firmware) first
    QTRY_VERIFY(window.findChild<QComboBox*>(QStringLiteral("装置选择组合框"))->currentText().startsWith(QStringLiteral("100000000 (")));
    // Waited for again, since reads may still be pending when the box gets its text.
    QTRY_COMPARE(window.pendingReads(), 0);
    // Collects one column's texts from top to bottom; the table must exist and have an item in
    // every row of that column.
    const auto column = [&](const char* table, int c) {
        QStringList out;
        auto* t = window.findChild<QTableWidget*>(QString::fromUtf8(table));
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, c)->text();
        return out;
    };
    QVERIFY2(column("事件表格", 2).contains(QStringLiteral("BMS Cell-V set")), qPrintable(column("事件表格", 2).join(u',')));
    QVERIFY(column("事件表格", 1).contains(QStringLiteral("parameter set applied")));
    // Comparing whole lists also proves that the table has exactly one row, where contains() above
    // lets other events stand beside the expected ones.
    QCOMPARE(column("参数变更表格", 3), QStringList{QStringLiteral("放电终止电压设定编辑框")});
    QCOMPARE(column("参数变更表格", 4), QStringList{QStringLiteral("2700")});
    QCOMPARE(column("参数变更表格", 5), QStringList{QStringLiteral("2850")});
    QCOMPARE(column("参数变更表格", 6), QStringList{QStringLiteral("Done")});
    QCOMPARE(column("会话表格", 2), QStringList{QStringLiteral("demo")});   // never taken for a site visit
    QCOMPARE(column("会话表格", 4), QStringList{QStringLiteral("Wang Li")});
}

QTEST_MAIN(TestHistoryDemo)
#include "tst_historydemo.moc"
