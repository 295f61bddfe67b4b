/*
 * Runs HistoryStore on real SQLite files and checks both what it leaves on disk and what it says
 * through its problem signal: records and folding, schema migration, files it must refuse or set
 * aside, locks, full disks, pruning and reads. A typical test opens a store, adds records, calls
 * sync(), commit() or close(), and then reads the file over a separate HistoryFile connection.
 * Where a second process is needed, Helper starts this same program with a mode argument, and
 * main() sends such a run to helperMain() instead of the tests. The processes keep step through
 * lines on stdout, which Helper::said() waits for.
 */
#include "historyfile.h"
#include "historyschema.h"
#include "historystore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace bms;

namespace {

// A file as the first version of the tool left it: its tables and a session with two events.
const char* const kFirstSchemaFile[] = {
    "CREATE TABLE installations(id INTEGER PRIMARY KEY, device TEXT NOT NULL UNIQUE, first_us INTEGER NOT NULL,"
    " last_us INTEGER NOT NULL)",
    "CREATE TABLE sessions(id INTEGER PRIMARY KEY, installation_id INTEGER REFERENCES installations(id),"
    " start_us INTEGER NOT NULL, end_us INTEGER, transport TEXT NOT NULL, target TEXT NOT NULL,"
    " operator TEXT NOT NULL DEFAULT '', tool_version TEXT NOT NULL, replay INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE events(id INTEGER PRIMARY KEY, session_id INTEGER REFERENCES sessions(id), time_us INTEGER NOT NULL,"
    " kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '')",
    "PRAGMA user_version = 1",
    "INSERT INTO installations VALUES (1, '123456789', 1700000000000000, 1700000000000000)",
    "INSERT INTO sessions VALUES (1, 1, 1700000000000000, 1700000600000000, 'network', '10.0.0.5:8000', 'Li', '0.1', 0)",
    "INSERT INTO events VALUES (1, 1, 1700000001000000, 'link up', '10.0.0.5:8000')",
    "INSERT INTO events VALUES (2, 1, 1700000002000000, 'fault', 'BMS Cell-V set')",
};

const QString kPassword = QStringLiteral("Pw-7Q2x9Z");
const QString kFactoryCode = QStringLiteral("F4c7-0ry");

// The settings that the stores of the tests and of the helper process start from. A test that
// needs another limit changes a field of its copy, such as 30 days of retention for the pruning.
HistoryOptions options(const QString& path)
{
    HistoryOptions o;
    o.path = path;
    o.retentionDays = 100000;   // the fixture's times are years old
    o.flushMs = 20;
    o.secrets = {kPassword, kFactoryCode};
    // The busy timeout is much shorter than the time for which a write is tried again, so a lock
    // outlasts SQLite's own wait several times before the store gives up after 1.5 s.
    o.busyTimeoutMs = 100;
    o.retryForMs = 1500;   // a file that stays unusable is said within the test's waits
    return o;
}

// A file that cannot be opened gives an empty result. Two hashes of a journal that does not exist
// are thus equal, which refusesAFileOfANewerSchema() relies on in its row without a journal.
QByteArray sha256(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() : QByteArray();
}

QStringList filesIn(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

// This test program run again as a second process on the same file (see main below).
struct Helper {
    QProcess process;
    explicit Helper(const QStringList& args)
    {
        // The helper's stderr goes straight to the output of the test run, while its stdout stays
        // in the pipe for said() and readAll().
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), args);
    }
    // A failed check returns from the test at once, so the helper may still be running here,
    // perhaps with a lock on the file. It is killed and waited for, so that it does not outlive
    // the test's folder.
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The helper's first line of stdout.
    bool said(const char* line, int ms = 10000)
    {
        // The loop ends when a whole line is there, the time is over or nothing more can come.
        // Each wait gets what is left of ms, so the limit holds for the whole call: after 400 of
        // 10000 ms the next wait is 9600. One line is taken; what follows it stays for the caller.
        QElapsedTimer t;
        t.start();
        while (!process.canReadLine() && t.elapsed() < ms && process.waitForReadyRead(int(ms - t.elapsed()))) {
        }
        return process.canReadLine() && process.readLine().trimmed() == line;
    }
};

// The main file with its -wal and -journal, since text already committed may lie in a side file. A
// file that is not there adds nothing.
QByteArray allBytes(const QString& path)
{
    QByteArray bytes;
    for (const QString& p : QStringList{path, path + QStringLiteral("-wal"), path + QStringLiteral("-journal")}) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    return bytes;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so the rows of
    // one test do not share files either. The assignment also removes the folder of the run
    // before.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void keepsEveryKindOfRecord();
    void migratesAFileOfTheFirstSchema();
    void migratesChangesOfTheSecondSchema();
    void refusesAFileOfANewerSchema_data();
    void refusesAFileOfANewerSchema();
    void aFileThatIsNoHistory_data();
    void aFileThatIsNoHistory();
    void aWriteLockHeldLongerThanTheBusyTimeoutIsWaitedFor();
    void recordsDroppedBehindAStalledDiskAreToldWithTheCount();
    void theFileIsCheckedOnlyAfterAnUncleanEnd();
    void aRealFullDiskIsSaidAsAFullDisk_data();
    void aRealFullDiskIsSaidAsAFullDisk();
    void unusableFileIsToldOnceAndTheFileKept_data();
    void unusableFileIsToldOnceAndTheFileKept();
    void damagedFileIsMovedAsideAndANewOneStarted();
    void damagedTwiceInOneSecondKeepsBothCopies();
    void diskFullMidSessionStopsTheHistoryOnce();
    void noSecretInTheFileBytes_data();
    void noSecretInTheFileBytes();
    void flappingBitIsOneRowAndTheFileStaysSmall();
    void edgesFoldWithinTenSecondsOfTheLastEdge();
    void theKindsThatFoldAreTheTables_data();
    void theKindsThatFoldAreTheTables();
    void oldEventsArePrunedAtOpen();
    void aLongPruneLeavesRoomForASecondWriter();
    void readsAreAnsweredOnTheCallersThread();

private:
    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;   // one per test function: their files never meet
};

// The calls follow the order of a real session, and the order matters: an answer or a read-back is
// matched by window and object to a Save made before it, and a write id holds for the Saves
// between beginWrite() and endWrite().
void TestHistoryStore::keepsEveryKindOfRecord()
{
    const QString path = file("every.sqlite");
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.beginSession({QStringLiteral("network"), QStringLiteral("127.0.0.1:8000"), QStringLiteral("Wang"),
                            QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("100000001"));
        store.setIdentity(QStringLiteral("BMC-7"), QStringLiteral("V2.13"));
        store.addEvent(EventKind::LinkUp, QStringLiteral("127.0.0.1:8000"));
        // The values are window, object, caption, the value shown before, the value sent, the
        // answer, and the age of the shown value in ms. Here 2800 was shown, 4200 ms old, and 2750
        // is sent; the empty answer is filled in by answerParameter().
        store.addParameterSave({QStringLiteral("bmsWindow"), QStringLiteral("保存放电截止电压按钮"), QStringLiteral("Discharge stop"),
                                QStringLiteral("2800"), QStringLiteral("2750"), {}, 4200});
        store.answerParameter(QStringLiteral("bmsWindow"), QStringLiteral("保存放电截止电压按钮"), QStringLiteral("Done"));
        store.readParameter(QStringLiteral("bmsWindow"), QStringLiteral("保存放电截止电压按钮"), true);   // it shows the 2750 sent
        store.addParameterSave({QStringLiteral("bmsWindow"), QStringLiteral("保存充电截止电压按钮"), QStringLiteral("Charge stop"),
                                {}, QStringLiteral("99999"), QStringLiteral("refused")});
        store.addSnapshot(QStringLiteral("Save parameters"), {{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("1")},
                                                              {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("2")}});
        // a write of many rows: its backup, then the rows it changed, under one id
        const QString write = HistoryStore::newWriteId();
        store.addSnapshot(QStringLiteral("--apply-parameters set.json"), {{QStringLiteral("p"), QStringLiteral("Power"), QStringLiteral("4")}},
                          SnapshotKind::BeforeWrite, write);
        // The first Save of the power row falls inside the write and carries its id; the second
        // comes after endWrite() and has none. Neither is ever answered, so both are expected as
        // unanswered.
        store.beginWrite(write);
        store.addParameterSave({QStringLiteral("emsWindow"), QStringLiteral("保存功率按钮"), QStringLiteral("Power"), {},
                                QStringLiteral("5"), {}, 900});
        store.endWrite();
        store.addParameterSave({QStringLiteral("emsWindow"), QStringLiteral("保存功率按钮"), QStringLiteral("Power"),
                                QStringLiteral("5"), QStringLiteral("6"), {}});
        store.endSession();
        // endSession() gives the session its end time, and sync() brings all of it to the file
        // while the problems can still be counted.
        store.sync();
        QCOMPARE(problems.count(), 0);
    }
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    QCOMPARE(f.rows(QStringLiteral("SELECT device, bmc, firmware FROM installations")),
             QStringList{QStringLiteral("100000001|BMC-7|V2.13")});
    QCOMPARE(f.rows(QStringLiteral("SELECT s.transport, s.target, s.operator, s.end_us IS NOT NULL, i.device FROM sessions s"
                                   " JOIN installations i ON i.id = s.installation_id")),
             QStringList{QStringLiteral("network|127.0.0.1:8000|Wang|1|100000001")});
    QCOMPARE(f.rows(QStringLiteral("SELECT kind, detail, session_id FROM events")),
             QStringList{QStringLiteral("link up|127.0.0.1:8000|1")});
    // The answer and the read-back find their own row; a refused Save and one nobody answered
    // say so.
    // say so. A row never read has no before and is kept as not read, whatever age came with it.
    QCOMPARE(f.rows(QStringLiteral("SELECT window, caption, before, before_read, before_age_ms, sent, answer, verified,"
                                   " write_id IS NOT NULL FROM parameter_changes ORDER BY id")),
             (QStringList{QStringLiteral("bmsWindow|Discharge stop|2800|1|4200|2750|Done|1|0"),
                          QStringLiteral("bmsWindow|Charge stop|NULL|0|NULL|99999|refused|NULL|0"),
                          QStringLiteral("emsWindow|Power|NULL|0|NULL|5|unanswered|NULL|1"),
                          QStringLiteral("emsWindow|Power|5|1|NULL|6|unanswered|NULL|0")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT s.source, s.kind, s.row_count, group_concat(r.object || '=' || r.value) FROM snapshots s"
                                   " JOIN snapshot_rows r ON r.snapshot_id = s.id GROUP BY s.id ORDER BY s.id")),
             (QStringList{QStringLiteral("Save parameters|read|2|a=1,b=2"),
                          QStringLiteral("--apply-parameters set.json|before write|1|p=4")}));
    // the backup and the row written after it are found by the write's id
    QCOMPARE(f.rows(QStringLiteral("SELECT p.sent FROM snapshots s JOIN parameter_changes p ON p.write_id = s.write_id")),
             QStringList{QStringLiteral("5")});
}

// The old tables are made by hand from kFirstSchemaFile, and opening the store must bring them to
// the present version with their rows kept. Device 123456789 is already installation 1, so
// setInstallation() has to find that row and not add another.
void TestHistoryStore::migratesAFileOfTheFirstSchema()
{
    const QString path = file("first.sqlite");
    {
        // The fixture's connection lives in a block of its own, so it is closed before the store
        // opens the file and changes its tables.
        HistoryFile f(path, QStringLiteral("fixture"));
        for (const char* statement : kFirstSchemaFile)
            QVERIFY2(f.exec(QString::fromLatin1(statement)), statement);
    }
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.beginSession({QStringLiteral("serial"), QStringLiteral("ttyUSB0 9600"), {}, QStringLiteral("0.1"), false});
        store.setInstallation(QStringLiteral("123456789"));
        store.addEvent(EventKind::Fault, QStringLiteral("BMS Cell-T set"), QStringLiteral("Cell-T"));
        store.addParameterSave({QStringLiteral("bmsWindow"), QStringLiteral("o"), QStringLiteral("c"), {}, QStringLiteral("1"), {}});
        store.sync();
        QVERIFY2(problems.isEmpty(), problems.isEmpty() ? "" : qPrintable(problems.first().first().toString()));
    }
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("PRAGMA user_version")), QString::number(kHistorySchemaVersion));
    // The old rows are there, folded counts start at one and their last time is their time; the
    // new session joined the old installation.
    QCOMPARE(f.rows(QStringLiteral("SELECT id, kind, count, last_us = time_us FROM events WHERE session_id = 1 ORDER BY id")),
             (QStringList{QStringLiteral("1|link up|1|1"), QStringLiteral("2|fault|1|1")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT installation_id FROM sessions ORDER BY id")),
             (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM installations")), QStringLiteral("1"));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM parameter_changes")), QStringLiteral("1"));
    // Three events: the two of the old file and the fault added after the migration.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events")), QStringLiteral("3"));
}

void TestHistoryStore::migratesChangesOfTheSecondSchema()
{
    // Changes a file of the second version holds: one with the value shown before, one without.
    const QString path = file("second.sqlite");
    {
        HistoryFile f(path, QStringLiteral("fixture"));
        for (const char* statement : kFirstSchemaFile)
            QVERIFY2(f.exec(QString::fromLatin1(statement)), statement);
        // The file begins as version 1 and gets the statements of step 2 on top. The version
        // number is then set by hand, so that the store takes it for a file of version 2 and
        // begins with the step after it.
        for (const QString& statement : historySchemaStep(2))
            QVERIFY2(f.exec(statement), qPrintable(statement));
        QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = 2")));
        QVERIFY(f.exec(QStringLiteral("INSERT INTO parameter_changes(session_id, time_us, window, object, caption, before, sent)"
                                      " VALUES (1, 1700000003000000, 'w', 'a', 'A', '2800', '2900'),"
                                      " (1, 1700000004000000, 'w', 'b', 'B', NULL, '5')")));
        QVERIFY(f.exec(QStringLiteral("INSERT INTO snapshots(session_id, time_us, source, row_count) VALUES (1, 1700000005000000, 'parameter read', 0)")));
    }
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.sync();
        QVERIFY2(problems.isEmpty(), problems.isEmpty() ? "" : qPrintable(problems.first().first().toString()));
    }
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("PRAGMA user_version")), QString::number(kHistorySchemaVersion));
    // The new column is derived from the old one: a change with 2800 as its value before counts as
    // read, one with NULL as not read. Age and write id cannot be known for old rows and stay
    // NULL.
    QCOMPARE(f.rows(QStringLiteral("SELECT object, before, before_read, before_age_ms, write_id FROM parameter_changes ORDER BY id")),
             (QStringList{QStringLiteral("a|2800|1|NULL|NULL"), QStringLiteral("b|NULL|0|NULL|NULL")}));
    // A snapshot from before the kinds existed counts as a plain read.
    QCOMPARE(f.rows(QStringLiteral("SELECT source, kind, write_id FROM snapshots")), QStringList{QStringLiteral("parameter read|read|NULL")});
}

void TestHistoryStore::refusesAFileOfANewerSchema_data()
{
    QTest::addColumn<bool>("journalLeft");
    QTest::newRow("closed by its program") << false;
    // the newer program was killed: its last changes, the version among them, are in the journal
    QTest::newRow("journal left by a kill") << true;
}

void TestHistoryStore::refusesAFileOfANewerSchema()
{
    QFETCH(bool, journalLeft);
    const QString path = file("newer.sqlite");
    {
        // For the killed program the fixture is written under another name and copied while its
        // connection is open. Closing the last connection would move the journal into the main
        // file and delete it, and there would be nothing left to copy.
        const QString written = journalLeft ? file("newer-running.sqlite") : path;
        HistoryFile f(written, QStringLiteral("fixture"));
        QVERIFY(f.exec(QStringLiteral("CREATE TABLE future(x)")));
        if (journalLeft) {
            QVERIFY(f.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
            // Without automatic checkpoints the version set next stays in the -wal file. The
            // copied main file alone therefore does not show that it belongs to a newer program;
            // the store has to take the journal into account to find out.
            QVERIFY(f.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        }
        QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = %1").arg(kHistorySchemaVersion + 1)));
        if (journalLeft) {   // the files as a kill leaves them, the connection still open
            QVERIFY(QFile::copy(written, path));
            QVERIFY(QFile::copy(written + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
            QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        }
    }
    const QByteArray before = sha256(path);
    const QByteArray journalBefore = sha256(path + QStringLiteral("-wal"));
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.addEvent(EventKind::LinkUp, {});
        store.sync();
        // Opening, adding and syncing together give one message: the event added to a refused file
        // raises no second one.
        QCOMPARE(problems.count(), 1);
        QVERIFY2(problems.first().first().toString().contains(QStringLiteral("newer version (%1)").arg(kHistorySchemaVersion + 1)),
                 qPrintable(problems.first().first().toString()));
        QVERIFY(!store.active());
    }
    // Not a byte of it changed (its journal mode is in its header), nor of its journal.
    QCOMPARE(sha256(path), before);
    QCOMPARE(sha256(path + QStringLiteral("-wal")), journalBefore);
    QCOMPARE(QFileInfo::exists(path + QStringLiteral("-wal")), journalLeft);
    // This connection opens after the hashes are compared, because SQLite may itself move a
    // journal into the main file when a connection is opened and closed.
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'future'")), QStringLiteral("1"));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'events'")), QStringLiteral("0"));
}

void TestHistoryStore::aFileThatIsNoHistory_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("givenByName");
    // With movedAside the bytes are kept under a .corrupt- name and a new history starts at the
    // path. Without it the file stays where it is, untouched, and the store is not active.
    QTest::addColumn<bool>("movedAside");
    QTest::addColumn<bool>("chinese");
    const QByteArray notes = QByteArray("shopping: cable ties, fuses\n").repeated(40);
    // An SQLite header over a page that is no database page.
    const QByteArray damaged = QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x5a');
    // The same notes appear again for the default place below, and there they are moved aside. The
    // difference is givenByName: a file the user named may be somebody's own, so it is left alone.
    QTest::newRow("a text file named by the user") << notes << true << false << false;
    QTest::newRow("a text file named by the user, Chinese session") << notes << true << false << true;
    QTest::newRow("a text file at the default place") << notes << false << true << false;
    QTest::newRow("a damaged history named by the user") << damaged << true << true << false;
    // another program's database, named by mistake: its tables are not ours to add to
    QByteArray foreign;
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("contacts.sqlite"));
        {
            HistoryFile f(path, QStringLiteral("foreign-fixture"));
            f.exec(QStringLiteral("CREATE TABLE contacts(name TEXT)"));
            f.exec(QStringLiteral("INSERT INTO contacts VALUES ('Li')"));
        }
        // The bytes are read after the fixture's connection is closed, so the whole database is in
        // this one file, and before the temporary folder goes at the end of the block.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            foreign = f.readAll();
    }
    QTest::newRow("another program's SQLite file named by the user") << foreign << true << false << false;
    QTest::newRow("another program's SQLite file named by the user, Chinese session") << foreign << true << false << true;
}

void TestHistoryStore::aFileThatIsNoHistory()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, givenByName);
    QFETCH(bool, movedAside);
    QFETCH(bool, chinese);
    const QString path = file("notes.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The comparison below depends on how the content begins, so the table is held to these two
    // beginnings. fileProblem() finds nothing wrong with the damaged history alone; the notes at
    // the default place do get a text from it, although open() then moves them aside.
    QVERIFY(content.startsWith("SQLite format 3") || content.startsWith("shopping"));
    // refused before anything starts: what is no SQLite file, or is another program's
    QCOMPARE(HistoryStore::fileProblem(path).isEmpty(), content.startsWith("SQLite format 3") && movedAside);
    HistoryOptions o = options(path);
    o.givenByName = givenByName;
    o.language = chinese ? UiLanguage::Chinese : UiLanguage::English;
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(o);
    store.addEvent(EventKind::LinkUp, QStringLiteral("x"));
    store.sync();
    // Each row gives exactly one message, whether the file is moved aside or refused.
    QCOMPARE(problems.count(), 1);
    const QString message = problems.first().first().toString();
    const QStringList aside = filesIn(m_dir->path(), QStringLiteral("notes.txt.corrupt-*"));
    if (movedAside) {
        QVERIFY2(message.contains(QStringLiteral("damaged")), qPrintable(message));
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        QVERIFY(store.active());
    } else {
        QVERIFY2(message.contains(chinese ? QStringLiteral("不是历史记录") : QStringLiteral("not a history")) && message.contains(path),
                 qPrintable(message));
        QVERIFY(aside.isEmpty());
        QVERIFY(!store.active());
        QFile same(path);
        QVERIFY(same.open(QIODevice::ReadOnly));
        QCOMPARE(same.readAll(), content);
    }
}

// A second process holds the write lock for 1.5 s, five times the busy timeout (as a batch run's
// prune once held it against the window's history): every record of this store still goes in,
// in order, and nothing is said.
void TestHistoryStore::aWriteLockHeldLongerThanTheBusyTimeoutIsWaitedFor()
{
    const QString path = file("shared.sqlite");
    HistoryOptions o = options(path);
    o.busyTimeoutMs = 300;
    // The lock is held for 1.5 s, the same as the retry time in options(), and the outcome would
    // then hang on chance. With 30 s the store is far from giving up when the lock ends.
    o.retryForMs = 30000;
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(o);
    store.beginSession({QStringLiteral("network"), QStringLiteral("h:1"), {}, QStringLiteral("0.1"), false});
    store.addEvent(EventKind::LinkUp, QStringLiteral("before"));
    // Committed before the helper starts, so that "before" gets a lower id than the helper's own
    // row. The order checked at the end depends on it.
    QVERIFY(store.commit());

    Helper other({QStringLiteral("--hold-write-lock"), path, QStringLiteral("1500")});
    // The helper says this once its transaction holds the write lock. Without the wait the 40
    // edges could be written before there was any lock.
    QVERIFY(other.said("locked"));
    const qint64 t0 = HistoryStore::nowMicros();
    for (int i = 0; i < 40; ++i)   // edges 15 s apart: none folds
        store.addEvent(EventKind::Fault, QStringLiteral("edge %1").arg(i), QStringLiteral("Cell-V"), t0 + i * 15000000LL);
    QTRY_COMPARE_WITH_TIMEOUT(store.pending(), 0, 2000);   // handed to the thread, which waits
    QVERIFY(other.process.waitForFinished(10000));
    // Exit code 0 says that the helper's COMMIT went through; it ends with 3 when it gets no lock
    // and with 4 when the commit fails.
    QCOMPARE(other.process.exitCode(), 0);
    store.addEvent(EventKind::LinkLost, QStringLiteral("after"));
    QVERIFY(store.commit(10000));
    QCOMPARE(problems.count(), 0);
    QVERIFY(store.active());
    store.close();
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'fault'")), QStringLiteral("40"));
    QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM events WHERE kind != 'fault' ORDER BY id")),
             (QStringList{QStringLiteral("before"), QStringLiteral("the other process"), QStringLiteral("after")}));
    // Nobody called endSession(): close() gave the open session its end time.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sessions WHERE end_us IS NOT NULL")), QStringLiteral("1"));
}

// The thread is held up (a lock another connection keeps) until 64 batches wait; what comes
// after is dropped, and once the thread has caught up the notice says how many, once.
void TestHistoryStore::recordsDroppedBehindAStalledDiskAreToldWithTheCount()
{
    const QString path = file("stalled.sqlite");
    HistoryOptions o = options(path);
    o.retryForMs = 60000;
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(o);
    QVERIFY(store.commit());
    HistoryFile holder(path, QStringLiteral("holder"));
    // BEGIN IMMEDIATE takes the write lock without changing a row, so the ROLLBACK later releases
    // it and leaves no trace in the file.
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    int added = 0;
    // Each event is handed over before the next is added, so each makes a batch of its own and the
    // queue fills by one per round. The limit of 500 ends the loop if nothing is ever dropped.
    while (store.dropped() < 5 && added < 500) {
        store.addEvent(EventKind::Error, QStringLiteral("e%1").arg(added++));
        QTRY_COMPARE_WITH_TIMEOUT(store.pending(), 0, 2000);
    }
    QVERIFY2(store.dropped() >= 5, qPrintable(QString::number(added)));
    // Taken once no more events are added, so the number in the message and the row count at the
    // end can be checked against it.
    const quint64 dropped = store.dropped();
    QCOMPARE(problems.count(), 0);   // nothing is said while it still waits
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, 10000);
    const QString message = problems.first().first().toString();
    QVERIFY2(message.contains(QStringLiteral(" %1 records were not kept").arg(dropped)), qPrintable(message));
    QVERIFY(store.active());
    store.addEvent(EventKind::Error, QStringLiteral("later"));
    QVERIFY(store.commit());
    store.close();
    QCOMPARE(problems.count(), 1);
    HistoryFile f(path);
    // What was added, and the later event, less what was dropped: with 70 added and 5 dropped, 70
    // + 1 - 5 = 66 rows.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events")), QString::number(added + 1 - int(dropped)));
}

// A page of a table no start touches is spoilt. After a clean end the start does not read the
// whole file (and so does not see it); after a run that was killed it does, and the history is
// kept aside.
void TestHistoryStore::theFileIsCheckedOnlyAfterAnUncleanEnd()
{
    const QString path = file("check.sqlite");
    {
        HistoryStore store;
        store.open(options(path));
        QList<HistorySnapshotRow> rows;
        // 400 rows with some 50 characters each are about 20 kB, so the table spreads over several
        // pages and one of them can be spoilt without harm to the others.
        for (int i = 0; i < 400; ++i)
            rows.append({QStringLiteral("row%1").arg(i), QStringLiteral("caption"), QString(40, u'v')});
        store.addSnapshot(QStringLiteral("read"), rows);
        store.addEvent(EventKind::LinkUp, QStringLiteral("first run"));
        store.sync();
    }
    // An open store keeps a marker file named -open- beside its history, and a clean end removes
    // it. A marker left behind is how the next start can tell that a run was killed.
    QVERIFY(filesIn(m_dir->path(), QStringLiteral("check.sqlite-open-*")).isEmpty());
    qint64 page = 0;
    int pageSize = 0;
    {
        HistoryFile f(path);
        pageSize = f.value(QStringLiteral("PRAGMA page_size")).toInt();
        // dbstat lists the pages of each table; the highest leaf page of snapshot_rows holds data
        // that a normal start has no reason to read.
        page = f.value(QStringLiteral("SELECT max(pageno) FROM dbstat WHERE name = 'snapshot_rows' AND pagetype = 'leaf'")).toLongLong();
    }
    if (page <= 0) {   // an SQLite without dbstat: the table's last page is near the file's end
        page = QFileInfo(path).size() / pageSize;
    }
    QVERIFY(page > 1 && pageSize > 0);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page n starts at (n - 1) * pageSize: page 5 of 4096 bytes
        // at offset 16384. The check above keeps page 1 out, as it holds the file's header and
        // damage there would be seen at any start.
        QVERIFY(f.seek((page - 1) * pageSize));
        f.write(QByteArray(pageSize, '\x5a'));
    }
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.addEvent(EventKind::LinkUp, QStringLiteral("after a clean end"));
        store.sync();
        QCOMPARE(problems.count(), 0);
        QVERIFY(store.active());
    }
    QVERIFY(filesIn(m_dir->path(), QStringLiteral("check.sqlite.corrupt-*")).isEmpty());
    {
        // This process opens the same spoilt file after a clean end, notices nothing, and then
        // runs until it is killed. Its marker is counted while it runs, to be sure there is one to
        // leave behind.
        Helper crashing({QStringLiteral("--keep-open"), path});
        QVERIFY(crashing.said("open"));
        QCOMPARE(filesIn(m_dir->path(), QStringLiteral("check.sqlite-open-*")).size(), 1);
        // A second store while the first still runs: that is no unclean end.
        HistoryStore beside;
        QSignalSpy problems(&beside, &HistoryStore::problem);
        beside.open(options(path));
        beside.sync();
        QCOMPARE(problems.count(), 0);
        // The second store closes in the ordinary way before the kill, so the one marker that
        // remains belongs to the killed process.
        beside.close();
        crashing.process.kill();
        QVERIFY(crashing.process.waitForFinished(5000));
    }
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(options(path));
    store.sync();
    QCOMPARE(problems.count(), 1);
    QVERIFY2(problems.first().first().toString().contains(QStringLiteral("damaged")), qPrintable(problems.first().first().toString()));
    QCOMPARE(filesIn(m_dir->path(), QStringLiteral("check.sqlite.corrupt-*")).size(), 1);
    QVERIFY(store.active());
    store.close();
    // After the check and a clean close no marker is left, that of the killed run included.
    QVERIFY(filesIn(m_dir->path(), QStringLiteral("check.sqlite-open-*")).isEmpty());
}

void TestHistoryStore::aRealFullDiskIsSaidAsAFullDisk_data()
{
    // The value goes to the helper as its last argument; "at-start" makes it fill the file system
    // before the history opens, and anything else lets the history itself do the filling.
    QTest::addColumn<QString>("when");
    QTest::newRow("fills while the history runs") << QStringLiteral("running");
    // SQLite cannot make the file's shared index then, and says "disk I/O error".
    QTest::newRow("full when the history opens") << QStringLiteral("at-start");
}

// A small file system of its own (a tmpfs in a mount namespace of the helper) that fills up.
void TestHistoryStore::aRealFullDiskIsSaidAsAFullDisk()
{
    QFETCH(QString, when);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    QVERIFY2(!unshare.isEmpty(), "unshare (util-linux) is needed");
    const QString mount = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mount));
    QProcess p;
    // Inside sh, $1 is the mount point, $2 this program and $3 the moment of filling; the second
    // "sh" is $0. The new namespaces allow the mount without root and keep it out of sight of
    // other processes. exec puts the helper in the place of the shell, so the exit code below is
    // the helper's own.
    p.start(unshare, {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("mount -t tmpfs -o size=384k tmpfs \"$1\" && exec \"$2\" --fill-disk \"$1/history.sqlite\" \"$3\""),
                      QStringLiteral("sh"), mount, QCoreApplication::applicationFilePath(), when});
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (err.contains(QStringLiteral("Operation not permitted")) || err.contains(QStringLiteral("unshare failed")))
        QSKIP(qPrintable(QStringLiteral("no mount namespace for this user: ") + err));
    // Comes after the skip, since a system that forbids the namespace also gives a failing exit
    // code. The helper returns 5 if the disk never filled and 6 if it could not make its filler.
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("the disk is full")) && !out.contains(QStringLiteral("disk I/O error;")),
             qPrintable(out + err));
    QCOMPARE(out.count(QStringLiteral("History ")), 1);   // said once
}

void TestHistoryStore::damagedTwiceInOneSecondKeepsBothCopies()
{
    const QString path = file("twice.sqlite");
    // Writes 4096 equal bytes as the history. The side files go as well: a -wal of the history
    // before would not belong to the new content.
    const auto damage = [&](char fill) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, fill));
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    };
    const auto openOnce = [&] {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.sync();
        QCOMPARE(problems.count(), 1);
    };
    damage('a');
    openOnce();
    // The names the next seconds would give are taken too, so the second copy meets a name in use
    // whenever it comes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Started at 12:00:05, this takes the names for seconds 05, 06 and 07. The name that the first
    // copy already has is passed over, so that copy is not overwritten.
    for (int s = 0; s <= 2; ++s) {
        const QString name = path + QStringLiteral(".corrupt-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFileInfo::exists(name)) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("placeholder");
        }
    }
    damage('b');
    openOnce();
    QByteArrayList kept;
    for (const QString& name : filesIn(m_dir->path(), QStringLiteral("twice.sqlite.corrupt-*"))) {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        kept << f.readAll();
    }
    QVERIFY(kept.contains(QByteArray(4096, 'a')));
    QVERIFY(kept.contains(QByteArray(4096, 'b')));
    // One of the three names may have belonged to the first copy, which leaves at least two
    // placeholders. All of them must still have their content, so the second copy took a new name
    // instead of replacing one.
    QVERIFY(kept.count("placeholder") >= 2);
}

void TestHistoryStore::edgesFoldWithinTenSecondsOfTheLastEdge()
{
    const QString path = file("fold.sqlite");
    {
        HistoryStore store;
        store.open(options(path));
        // Times are microseconds, so the second edge comes exactly 10 s after the first and still
        // folds. The third comes 10000001 after the second, one microsecond too late, and starts a
        // row of its own.
        const qint64 t = 1700000000000000;
        store.addEvent(EventKind::Fault, QStringLiteral("BMS BIC set"), QStringLiteral("BIC"), t);
        store.addEvent(EventKind::Fault, QStringLiteral("BMS BIC cleared"), QStringLiteral("BIC"), t + 10000000);
        store.addEvent(EventKind::Fault, QStringLiteral("BMS BIC set"), QStringLiteral("BIC"), t + 20000001);
        store.sync();
    }
    HistoryFile f(path);
    QCOMPARE(f.rows(QStringLiteral("SELECT count, time_us - 1700000000000000 FROM events ORDER BY id")),
             (QStringList{QStringLiteral("2|0"), QStringLiteral("1|20000001")}));
}

void TestHistoryStore::theKindsThatFoldAreTheTables_data()
{
    QTest::addColumn<int>("kind");
    // The rows come from kEventKinds itself, so a kind added to that table is tested without a
    // change here.
    for (const EventKindInfo& k : kEventKinds)
        QTest::newRow(k.id) << int(k.kind);
}

void TestHistoryStore::theKindsThatFoldAreTheTables()
{
    // Of each kind: one text twice with one key, once with another key, twice with no key and
    // once more with another text. A kind that folds keeps a row per key (a row per text without
    // one); every other kind keeps a row per write.
    QFETCH(int, kind);
    const EventKind k = EventKind(kind);
    const QString path = file("kinds.sqlite");
    {
        HistoryStore store;
        store.open(options(path));
        const qint64 t = 1700000000000000;
        store.addEvent(k, QStringLiteral("same"), QStringLiteral("BIC"), t);
        store.addEvent(k, QStringLiteral("same"), QStringLiteral("BIC"), t + 1000);
        store.addEvent(k, QStringLiteral("same"), QStringLiteral("PCC"), t + 2000);
        store.addEvent(k, QStringLiteral("again"), {}, t + 3000);
        store.addEvent(k, QStringLiteral("again"), {}, t + 4000);
        store.addEvent(k, QStringLiteral("other"), {}, t + 5000);
        store.sync();
    }
    HistoryFile f(path);
    QCOMPARE(f.rows(QStringLiteral("SELECT DISTINCT kind FROM events")), QStringList{QString::fromLatin1(eventKindInfo(k).id)});
    // For a kind that folds, the two writes with BIC make 2, the one with PCC 1, the two "again" 2
    // and "other" 1. For the other kinds the same six writes are six rows of 1.
    QCOMPARE(f.rows(QStringLiteral("SELECT count FROM events ORDER BY id")),
             eventKindInfo(k).folds ? QStringList({"2", "1", "2", "1"}) : QStringList({"1", "1", "1", "1", "1", "1"}));
}

void TestHistoryStore::unusableFileIsToldOnceAndTheFileKept_data()
{
    // The first column picks how the file is made unusable, the second is a word the message must
    // hold whatever its case.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("locked by another program") << QStringLiteral("locked") << QStringLiteral("locked");
    QTest::newRow("read-only file") << QStringLiteral("readonly") << QStringLiteral("read");
    QTest::newRow("a folder of that name") << QStringLiteral("folder") << QStringLiteral("not a regular file");
}

void TestHistoryStore::unusableFileIsToldOnceAndTheFileKept()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString path = m_dir->filePath(how + QStringLiteral(".sqlite"));
    {
        // A file with one event of an earlier run.
        HistoryStore earlier;
        earlier.open(options(path));
        earlier.addEvent(EventKind::LinkUp, QStringLiteral("earlier"));
        earlier.sync();
    }
    std::unique_ptr<HistoryFile> holder;
    if (how == u"locked") {
        holder = std::make_unique<HistoryFile>(path, QStringLiteral("holder"));
        // The other program holds the write lock with a row it has not committed. In WAL mode
        // readers go on, so the store can open and look at the file but not write to it.
        QVERIFY(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(holder->exec(QStringLiteral("INSERT INTO events(time_us, kind, last_us) VALUES (1, 'other program', 1)")));
    } else if (how == u"readonly") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        // Permissions do not stop root; an immutable file does.
        if (QFileInfo(path).isWritable())
            QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}), 0);
    } else {
        QVERIFY(QFile::remove(path) && QFile::remove(path + QStringLiteral("-wal")) | true);
        QFile::remove(path + QStringLiteral("-shm"));
        QVERIFY(QDir().mkdir(path));
    }
    const QByteArray before = how == u"folder" ? QByteArray() : allBytes(path);

    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(options(path));
    // Each round tries again on the unusable file, which gives the store five chances to repeat
    // its message.
    for (int i = 0; i < 5; ++i) {
        store.addEvent(EventKind::LinkLost, QString::number(i));
        store.sync();
    }
    // A lock is waited for (retryForMs), then said; said once.
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, 10000);
    store.addEvent(EventKind::LinkLost, QStringLiteral("after"));
    store.sync();
    QCOMPARE(problems.count(), 1);
    const QString message = problems.first().first().toString();
    QVERIFY2(message.contains(said, Qt::CaseInsensitive) && message.contains(path), qPrintable(message));
    QVERIFY(!store.active());
    store.close();

    if (how == u"readonly" && QFileInfo(path).isWritable() == false)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    // The lock is given up and the uncommitted row with it, so the file can be read below and
    // holds neither that row nor one of this store's events.
    if (holder)
        holder->exec(QStringLiteral("ROLLBACK"));
    holder.reset();
    if (how != u"folder") {
        QCOMPARE(allBytes(path).size() >= before.size(), true);
        HistoryFile f(path);
        QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM events")), QStringList{QStringLiteral("earlier")});
    }
    // A file that cannot be used now is not a damaged one and must stay in its place.
    QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
}

void TestHistoryStore::damagedFileIsMovedAsideAndANewOneStarted()
{
    const QString path = file("damaged.sqlite");
    const QByteArray garbage = QByteArray("this is no database\n").repeated(300);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    // options() does not set givenByName, so this counts as the tool's own file: the text is moved
    // aside and not refused.
    store.open(options(path));
    store.addEvent(EventKind::LinkUp, QStringLiteral("after"));
    store.sync();
    // One event is added before the first sync and one after it. Both must be in the new file, so
    // what was recorded while the old one was being replaced is not lost.
    store.addEvent(EventKind::LinkLost, QStringLiteral("after"));
    store.sync();
    QCOMPARE(problems.count(), 1);
    QVERIFY(store.active());
    const QStringList aside = QDir(m_dir->path()).entryList({QStringLiteral("damaged.sqlite.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    // The message names the copy, so the user can find the old file.
    QVERIFY2(problems.first().first().toString().contains(aside.first()), qPrintable(problems.first().first().toString()));
    QFile kept(m_dir->filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    store.close();
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events")), QStringLiteral("2"));
}

void TestHistoryStore::diskFullMidSessionStopsTheHistoryOnce()
{
    const QString path = file("full.sqlite");
    HistoryOptions o = options(path);
    o.maxPageCount = 40;   // a few pages beyond the empty tables
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(o);
    store.beginSession({QStringLiteral("network"), QStringLiteral("h:1"), {}, QStringLiteral("0.1"), false});
    const QString filler(400, u'x');
    // The number at the end makes each text different, so no event folds into an earlier one and
    // each takes its 400 characters. With pages of 4096 bytes the limit is 163840 bytes, tables
    // included, which the 400 events exceed; the loop ends early once the store gives up.
    for (int i = 0; i < 400 && store.active(); ++i) {
        store.addEvent(EventKind::Error, filler + QString::number(i));
        if (i % 20 == 0)
            store.sync();
    }
    QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, 10000);
    QVERIFY2(problems.first().first().toString().contains(QStringLiteral("full")), qPrintable(problems.first().first().toString()));
    QVERIFY(!store.active());
    store.addEvent(EventKind::Error, QStringLiteral("after"));
    store.sync();
    QCOMPARE(problems.count(), 1);
    store.close();
    // What was committed before stays.
    HistoryFile f(path);
    // The batches committed before the limit was reached remain readable, and the one that did not
    // fit does not take them along.
    QVERIFY(f.value(QStringLiteral("SELECT count(*) FROM events")).toInt() > 0);
}

void TestHistoryStore::noSecretInTheFileBytes_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("a long password") << kPassword;
    QTest::newRow("a 4-character password") << QStringLiteral("Q7#z");
}

void TestHistoryStore::noSecretInTheFileBytes()
{
    QFETCH(QString, password);
    const QString path = m_dir->filePath(QStringLiteral("secrets-%1.sqlite").arg(password.size()));
    {
        HistoryStore store;
        HistoryOptions o = options(path);
        o.secrets = {password, kFactoryCode};
        store.open(o);
        // The texts go in both bare, as the operator, and inside other words, as in the target.
        // The event, the change and the snapshot below carry them in further fields, the snapshot
        // even in its source and caption.
        store.beginSession({QStringLiteral("network"), QStringLiteral("relay:8000 ") + password, password, QStringLiteral("0.1"), false});
        store.addEvent(EventKind::Error, QStringLiteral("typed ") + password + QStringLiteral(" and ") + kFactoryCode);
        store.addParameterSave({QStringLiteral("wifiWindow"), QStringLiteral("保存密码按钮"), QStringLiteral("Password"), password,
                                password, {}});
        store.readParameter(QStringLiteral("wifiWindow"), QStringLiteral("保存密码按钮"), false);   // it shows another text
        store.addSnapshot(QStringLiteral("set ") + kFactoryCode, {{QStringLiteral("x"), kFactoryCode, password}});
        store.sync();
        QVERIFY(allBytes(path).contains("relay:8000"));   // the bytes are readable text at all
    }
    const QByteArray bytes = allBytes(path);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains(password.toUtf8()));
    QVERIFY(!bytes.contains(kFactoryCode.toUtf8()));
    // The mark shows that the records were kept with the text replaced; a store that dropped them
    // would pass the two searches above as well.
    QVERIFY(bytes.contains("***"));
}

void TestHistoryStore::flappingBitIsOneRowAndTheFileStaysSmall()
{
    const QString path = file("flap.sqlite");
    HistoryOptions o = options(path);
    o.retentionDays = 365;
    {
        HistoryStore store;
        store.open(o);
        store.beginSession({QStringLiteral("network"), QStringLiteral("h:1"), {}, QStringLiteral("0.1"), false});
        // The hour of edges starts an hour ago, so it lies well within the retention of a year.
        const qint64 start = HistoryStore::nowMicros() - 3600LL * 1000000;
        // An hour of a cell-voltage fault setting and clearing every 100 ms, beside a warning
        // that sets once; then, after a quiet minute, the fault once more.
        store.addEvent(EventKind::Warning, QStringLiteral("BMS Cell-T set"), QStringLiteral("Cell-T"), start);
        // 36000 edges at 100 ms are 3600 s.
        const int edges = 36000;
        for (int i = 0; i < edges; ++i) {
            store.addEvent(EventKind::Fault, i % 2 ? QStringLiteral("BMS Cell-V cleared") : QStringLiteral("BMS Cell-V set"),
                           QStringLiteral("Cell-V"), start + qint64(i) * 100000);
            // After each sync the row is already in the file, so the next edges have to fold into
            // a stored row and not just within a batch in memory.
            if (i % 4000 == 0)
                store.sync();
        }
        // This edge comes a minute and 100 ms after the last one, beyond the ten seconds in which
        // edges fold.
        store.addEvent(EventKind::Fault, QStringLiteral("BMS Cell-V set"), QStringLiteral("Cell-V"),
                       start + qint64(edges) * 100000 + 60LL * 1000000);
        store.sync();
    }
    HistoryFile f(path);
    // The last edge has the odd index 35999, so last_detail is the cleared text, and first and
    // last edge are 35999 steps of 100 ms apart. The single warning keeps a row of its own, with
    // no last_detail.
    QCOMPARE(f.rows(QStringLiteral("SELECT kind, detail, count, last_detail, (last_us - time_us) / 100000 FROM events ORDER BY id")),
             (QStringList{QStringLiteral("warning|BMS Cell-T set|1|NULL|0"),
                          QStringLiteral("fault|BMS Cell-V set|36000|BMS Cell-V cleared|35999"),
                          QStringLiteral("fault|BMS Cell-V set|1|NULL|0")}));
    QVERIFY2(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size() < 1024 * 1024,
             qPrintable(QString::number(QFileInfo(path).size())));
}

void TestHistoryStore::oldEventsArePrunedAtOpen()
{
    const QString path = file("prune.sqlite");
    HistoryOptions o = options(path);
    o.retentionDays = 30;
    const qint64 day = 86400LL * 1000000;
    {
        HistoryStore store;
        store.open(o);
        // Old rows are pruned when a store opens and not when an event is added, so all three are
        // still in the file after this block.
        store.addEvent(EventKind::LinkUp, QStringLiteral("40 days ago"), {}, HistoryStore::nowMicros() - 40 * day);
        // A folded row whose last edge is recent stays, though it began long ago.
        store.addEvent(EventKind::Fault, QStringLiteral("long flap"), QStringLiteral("BIC"), HistoryStore::nowMicros() - 31 * day);
        store.addEvent(EventKind::LinkUp, QStringLiteral("29 days ago"), {}, HistoryStore::nowMicros() - 29 * day);
        store.sync();
    }
    {
        HistoryFile f(path);
        // Moves the last edge of the flap to yesterday and leaves its beginning 31 days back. A
        // prune that went by time_us would delete the row; one that goes by last_us keeps it.
        QVERIFY(f.exec(QStringLiteral("UPDATE events SET last_us = %1, count = 9 WHERE detail = 'long flap'")
                           .arg(HistoryStore::nowMicros() - day)));
        QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events")), QStringLiteral("3"));
    }
    {
        HistoryStore store;
        store.open(o);
        store.sync();
    }
    HistoryFile f(path);
    QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM events ORDER BY id")),
             (QStringList{QStringLiteral("long flap"), QStringLiteral("29 days ago")}));
}

// A million events past the retention (0.6 s to delete in one transaction) while a second
// process writes every 5 ms and waits at most 300 ms for the lock: it never waits in vain.
void TestHistoryStore::aLongPruneLeavesRoomForASecondWriter()
{
    const QString path = file("prune-beside.sqlite");
    {
        HistoryStore store;
        // Opened once just to make the tables, so that the rows below can be put in by plain SQL.
        store.open(options(path));
        store.sync();
    }
    {
        HistoryFile f(path, QStringLiteral("fixture"));
        // One statement makes the million rows, much faster than as many calls of addEvent().
        // Their times lie around 10^15 microseconds, in the year 2001, far beyond the 30 days set
        // below.
        QVERIFY(f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
                                      " INSERT INTO events(time_us, kind, detail, last_us)"
                                      " SELECT 1000000000000000 + i, 'error', 'old ' || i, 1000000000000000 + i FROM n")));
    }
    Helper other({QStringLiteral("--write-beside"), path, QStringLiteral("2500")});
    // The helper writes before the store opens, so it competes with the prune from its first
    // moment.
    QVERIFY(other.said("writing"));
    HistoryOptions o = options(path);
    o.retentionDays = 30;
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(o);
    store.addEvent(EventKind::LinkUp, QStringLiteral("now"));
    // This blocks the test's own thread for the 2.5 s of the helper; the store's thread goes on
    // pruning meanwhile.
    QVERIFY(other.process.waitForFinished(20000));
    // said() took the first line, so what is left of the output is the count alone.
    const QByteArray said = other.process.readAll().trimmed();
    QCOMPARE(said, QByteArray("failures 0"));
    // The other process wrote all along while the prune was under way: it has begun and is not
    // through yet (that every old row goes in the end is the pruning tests' business).
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        HistoryFile f(path, QStringLiteral("poll"));
        return f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'error'")).toInt() < 1000000;
    }(), 30000);
    {
        HistoryFile f(path, QStringLiteral("during"));
        QVERIFY(f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'error'")).toInt() > 0);
    }
    QVERIFY(store.commit());
    QCOMPARE(problems.count(), 0);
    store.close();
    HistoryFile f(path);
    // A write every 5 ms for 2.5 s would give 500 rows at best; more than 100 shows steady writing
    // and leaves room for a slow machine.
    QVERIFY(f.value(QStringLiteral("SELECT count(*) FROM events WHERE kind = 'beside'")).toInt() > 100);
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events WHERE detail = 'now'")), QStringLiteral("1"));
}

void TestHistoryStore::readsAreAnsweredOnTheCallersThread()
{
    HistoryStore store;
    store.open(options(file("reads.sqlite")));
    store.addEvent(EventKind::LinkUp, QStringLiteral("one"));
    store.addEvent(EventKind::LinkLost, QStringLiteral("two"));
    QObject receiver;
    QStringList got;
    QThread* answeredOn = nullptr;
    // The value for the question mark is bound and not pasted into the text. The newest event
    // comes first, so "two" is expected before "one".
    store.query(QStringLiteral("SELECT detail FROM events WHERE kind LIKE ? ORDER BY id DESC"), {QStringLiteral("link%")}, &receiver,
                [&](const HistoryStore::Rows& rows) {
                    answeredOn = QThread::currentThread();
                    for (const QVariantList& r : rows)
                        got << r.value(0).toString();
                });
    QTRY_COMPARE(got, (QStringList{QStringLiteral("two"), QStringLiteral("one")}));
    QCOMPARE(answeredOn, QThread::currentThread());

    // A receiver gone before the answer gets nothing.
    bool called = false;
    auto gone = std::make_unique<QObject>();
    store.query(QStringLiteral("SELECT 1"), {}, gone.get(), [&](const HistoryStore::Rows&) { called = true; });
    gone.reset();
    // Gives the query time to run and its answer time to be delivered, so that a call to the dead
    // receiver's function would show here.
    store.sync();
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

namespace {

// The second process of the tests above, this program run again:
//   --hold-write-lock FILE MS  takes the write lock, says "locked", adds an event, commits after MS
//   --keep-open FILE           opens a store, says "open" and runs until it is killed
//   --fill-disk FILE [at-start]  writes until the history gives up, prints what it said; at-start:
//                              the disk is filled before the history opens
//   --write-beside FILE MS     adds an event every 5 ms for MS, waiting 300 ms at most for the
//                              lock; says "writing", then how many could not be written
int helperMain(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // main() comes here with at least three arguments, so the mode and the path are there. The
    // third value of the modes that take MS is read without a check, and the tests pass it.
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == u"--hold-write-lock") {
        HistoryFile f(path, QStringLiteral("other"));
        if (!f.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return 3;
        f.exec(QStringLiteral("INSERT INTO events(time_us, kind, detail, last_us) VALUES (1, 'other', 'the other process', 1)"));
        std::puts("locked");
        // stdout is a pipe here and is buffered in blocks, so without the flush the word would
        // reach said() when the process ends.
        std::fflush(stdout);
        // The lock is held by the open transaction until the timer fires. The exit code carries
        // the result of the COMMIT to the test.
        QTimer::singleShot(QString::fromLocal8Bit(argv[3]).toInt(), &app, [&] { app.exit(f.exec(QStringLiteral("COMMIT")) ? 0 : 4); });
        return app.exec();
    }
    if (mode == u"--write-beside") {
        // A connection made by hand, because the test depends on its exact busy timeout: an insert
        // that waits longer than 300 ms for the lock fails and is counted.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
        if (!db.open())
            return 3;
        int failures = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("INSERT INTO events(time_us, kind, last_us) VALUES (%1, 'beside', %1)").arg(HistoryStore::nowMicros())))
                ++failures;
        });
        tick.start(5);
        std::puts("writing");
        std::fflush(stdout);
        QTimer::singleShot(QString::fromLocal8Bit(argv[3]).toInt(), &app, [&] {
            std::printf("failures %d\n", failures);
            std::fflush(stdout);
            app.exit(0);
        });
        return app.exec();
    }
    // Makes a closed history first and then fills what is left of the file system, so that the
    // store below opens an existing file with no room to grow.
    if (mode == u"--fill-disk" && argc > 3 && QByteArray(argv[3]) == "at-start") {
        {
            HistoryStore earlier;   // a history of an earlier run, closed
            earlier.open(options(path));
            earlier.addEvent(EventKind::LinkUp, QStringLiteral("earlier"));
            earlier.sync();
        }
        QFile filler(QFileInfo(path).absolutePath() + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return 6;
        const QByteArray block(4096, '\0');
        // QFile keeps written data in a buffer, so each block is flushed at once; a full disk
        // would otherwise go unnoticed for a while.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    HistoryStore store;
    HistoryOptions o = options(path);
    QObject::connect(&store, &HistoryStore::problem, &app, [&](const QString& message) {
        std::printf("%s\n", qPrintable(message));
        std::fflush(stdout);
        // The problem can be raised during open() or sync(), before app.exec() runs, and an exit()
        // called then has no effect. The timer leaves it to the event loop, which ends as soon as
        // it starts.
        if (mode == u"--fill-disk")
            QTimer::singleShot(0, &app, [&] { app.exit(0); });
    });
    store.open(o);
    // Waits until the file is open, so that "open" is not said too early and the marker is there
    // for the test to count.
    store.sync();
    if (mode == u"--keep-open") {
        std::puts("open");
        std::fflush(stdout);
        // Runs until the test kills it. A killed process runs no destructor, so the store is not
        // closed and its marker stays.
        return app.exec();
    }
    // The file system has room for a few hundred of these.
    const QString filler(1500, u'f');
    QTimer fill;
    int n = 0;
    // Adding in small portions from a timer keeps the event loop running between them, so the
    // message about the full disk can arrive. 20000 events of 1500 characters are some 30 MB, far
    // more than the test's 384 kB, so exit code 5 means that the limit did not work.
    QObject::connect(&fill, &QTimer::timeout, &app, [&] {
        for (int i = 0; i < 20; ++i)
            store.addEvent(EventKind::Error, filler + QString::number(n++));
        if (n > 20000)
            app.exit(5);   // the disk never filled
    });
    fill.start(5);
    return app.exec();
}

} // namespace

// Written out in place of QTEST_MAIN, so that the helper modes are caught before QtTest reads the
// arguments and rejects them. Other arguments, such as the name of a test function, go on to
// qExec() unchanged.
int main(int argc, char* argv[])
{
    const QByteArray mode = argc >= 3 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--hold-write-lock" || mode == "--keep-open" || mode == "--fill-disk" || mode == "--write-beside")
        return helperMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestHistoryStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historystore.moc"
