/*
 * Runs HistoryStore against real SQLite files in a temporary folder and checks what ends up on
 * disk. A typical test opens a store with options(), feeds it records, calls sync() so they have
 * reached the file, lets the store go, and then reads the result with SQL through a separate
 * HistoryFile. Failures are watched through the store's problem signal, which must fire once per
 * broken file, and through active(), which tells whether the history still records. Fixtures are
 * written before the store opens the file, because migration, refusal, moving aside and pruning
 * are all checked as effects of open().
 */
#include "historyfile.h"
#include "historyschema.h"
#include "historystore.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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

// Base settings for the tests; those that need a page limit or a shorter retention change their
// own copy before open(). The two secrets are set for each store built from these options, so any
// test text containing them would come out masked.
HistoryOptions options(const QString& path)
{
    HistoryOptions o;
    o.path = path;
    o.retentionDays = 100000;   // the fixture's times are years old
    // Short, so that background writes come soon; the tests still call sync() before they look at
    // the file and don't rely on this delay.
    o.flushMs = 20;
    o.secrets = {kPassword, kFactoryCode};
    return o;
}

// Joins the database with its write-ahead log and rollback journal. In WAL mode a committed record
// can still sit in the -wal file alone, so searching only the main file could miss it. A file that
// does not exist or cannot be opened adds nothing, so an empty result means that none was
// readable.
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

// Qt Test runs the private slots in the order they are declared, and they all work in the same
// folder. A slot ending in _data supplies the rows for the test of the same name.
class TestHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and once more for each data row; a failure here skips that
    // run instead of letting it write to a bad path.
    void init() { QVERIFY(m_dir.isValid()); }

    void keepsEveryKindOfRecord();
    void migratesAFileOfTheFirstSchema();
    void refusesAFileOfANewerSchema();
    void unusableFileIsToldOnceAndTheFileKept_data();
    void unusableFileIsToldOnceAndTheFileKept();
    void damagedFileIsMovedAsideAndANewOneStarted();
    void diskFullMidSessionStopsTheHistoryOnce();
    void noSecretInTheFileBytes();
    void flappingBitIsOneRowAndTheFileStaysSmall();
    void oldEventsArePrunedAtOpen();
    void readsAreAnsweredOnTheCallersThread();

private:
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // One folder for the whole run, not one per test, so each test needs its own file name.
    // unusableFileIsToldOnceAndTheFileKept() also expects no moved-aside file anywhere in it,
    // which holds because the test that creates one is declared later.
    QTemporaryDir m_dir;
};

// Sends one record of each kind through a session, then reads the tables back. The inner block
// destroys the store first, so the checks see only what reached the file.
void TestHistoryStore::keepsEveryKindOfRecord()
{
    const QString path = file("every.sqlite");
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.beginSession({QStringLiteral("network"), QStringLiteral("127.0.0.1:8000"), QStringLiteral("Wang"),
                            QStringLiteral("0.1"), false});
        // Arrives after beginSession(), so the session row has to be linked to its installation
        // afterwards; the join on installation_id below proves that it was.
        store.setInstallation(QStringLiteral("100000001"));
        store.setIdentity(QStringLiteral("BMC-7"), QStringLiteral("V2.13"));
        store.addEvent(QStringLiteral("link up"), QStringLiteral("127.0.0.1:8000"));
        store.addParameterSave({QStringLiteral("bmsWindow"), QStringLiteral("保存放电截止电压按钮"), QStringLiteral("Discharge stop"),
                                QStringLiteral("2800"), QStringLiteral("2750"), {}});
        // Carries no row id: the answer has to find its Save by window and object name. The object
        // name here matches the first Save only.
        store.answerParameter(QStringLiteral("bmsWindow"), QStringLiteral("保存放电截止电压按钮"), QStringLiteral("Done"));
        // The value read back equals the 2750 that was sent, which is what turns the verified
        // column to 1 in the expected row.
        store.readParameter(QStringLiteral("bmsWindow"), QStringLiteral("保存放电截止电压按钮"), QStringLiteral("2750"));
        // The empty fourth field is a value not known before the Save and is stored as NULL, not
        // as an empty text. The last field gives the outcome at once, so no answerParameter()
        // follows.
        store.addParameterSave({QStringLiteral("bmsWindow"), QStringLiteral("保存充电截止电压按钮"), QStringLiteral("Charge stop"),
                                {}, QStringLiteral("99999"), QStringLiteral("refused")});
        store.addParameterSave({QStringLiteral("emsWindow"), QStringLiteral("保存功率按钮"), QStringLiteral("Power"), {},
                                QStringLiteral("5"), {}});
        store.addSnapshot(QStringLiteral("Save parameters"), {{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("1")},
                                                              {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("2")}});
        store.endSession();
        store.sync();
        // The spy is read straight after sync() with no turn of the event loop, so the tests rely
        // on problem having been emitted by the time sync() returns.
        QCOMPARE(problems.count(), 0);
    }
    HistoryFile f(path);
    // SQLite keeps WAL mode in the database file itself, so a new connection reports the mode the
    // store chose.
    QCOMPARE(f.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    QCOMPARE(f.rows(QStringLiteral("SELECT device, bmc, firmware FROM installations")),
             QStringList{QStringLiteral("100000001|BMC-7|V2.13")});
    // The end time differs from run to run, so the query only asks whether it is set; the 1 in the
    // expected row shows that endSession() was stored.
    QCOMPARE(f.rows(QStringLiteral("SELECT s.transport, s.target, s.operator, s.end_us IS NOT NULL, i.device FROM sessions s"
                                   " JOIN installations i ON i.id = s.installation_id")),
             QStringList{QStringLiteral("network|127.0.0.1:8000|Wang|1|100000001")});
    QCOMPARE(f.rows(QStringLiteral("SELECT kind, detail, session_id FROM events")),
             QStringList{QStringLiteral("link up|127.0.0.1:8000|1")});
    // The answer and the read-back find their own row; a refused Save and one nobody answered
    // say so.
    QCOMPARE(f.rows(QStringLiteral("SELECT window, caption, before, sent, answer, verified FROM parameter_changes ORDER BY id")),
             (QStringList{QStringLiteral("bmsWindow|Discharge stop|2800|2750|Done|1"),
                          QStringLiteral("bmsWindow|Charge stop|NULL|99999|refused|NULL"),
                          QStringLiteral("emsWindow|Power|NULL|5|unanswered|NULL")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT s.source, s.row_count, group_concat(r.object || '=' || r.value) FROM snapshots s"
                                   " JOIN snapshot_rows r ON r.snapshot_id = s.id GROUP BY s.id")),
             QStringList{QStringLiteral("Save parameters|2|a=1,b=2")});
}

// Builds a version 1 file by hand, lets the store upgrade it while opening, and then adds new
// records, so both the carried-over rows and the new columns and tables are exercised.
void TestHistoryStore::migratesAFileOfTheFirstSchema()
{
    const QString path = file("first.sqlite");
    {
        // Lives in its own block so that the fixture's connection is gone before the store opens
        // the same file.
        HistoryFile f(path, QStringLiteral("fixture"));
        for (const char* statement : kFirstSchemaFile)
            QVERIFY2(f.exec(QString::fromLatin1(statement)), statement);
    }
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.beginSession({QStringLiteral("serial"), QStringLiteral("ttyUSB0 9600"), {}, QStringLiteral("0.1"), false});
        // The same device number as in the fixture. The device column is unique, so the store must
        // reuse row 1; the checks below expect one installation with both sessions pointing at it.
        store.setInstallation(QStringLiteral("123456789"));
        store.addEvent(QStringLiteral("fault"), QStringLiteral("BMS Cell-T set"), QStringLiteral("Cell-T"));
        // The first schema has no parameter_changes table, so this row can only be stored if the
        // migration created it.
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
    // Two events from the fixture plus the one added after the migration.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events")), QStringLiteral("3"));
}

// A file whose version is above the one this build knows must be left as it is: reported once, not
// written to, and the history switched off.
void TestHistoryStore::refusesAFileOfANewerSchema()
{
    const QString path = file("newer.sqlite");
    {
        HistoryFile f(path, QStringLiteral("fixture"));
        QVERIFY(f.exec(QStringLiteral("CREATE TABLE future(x)")));
        // One above the current version is the smallest value that must be refused, so this also
        // guards the boundary of the comparison.
        QVERIFY(f.exec(QStringLiteral("PRAGMA user_version = %1").arg(kHistorySchemaVersion + 1)));
    }
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(options(path));
    store.addEvent(QStringLiteral("link up"), {});
    store.sync();
    QCOMPARE(problems.count(), 1);
    QVERIFY2(problems.first().first().toString().contains(QStringLiteral("newer version")), qPrintable(problems.first().first().toString()));
    QVERIFY(!store.active());
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'future'")), QStringLiteral("1"));
    // The store's own tables must not appear either, which shows that the version is checked
    // before any table is created.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'events'")), QStringLiteral("0"));
}

// The first column selects how the test spoils the file, and also names it. The second is a piece
// of text the message must contain, compared without regard to case.
void TestHistoryStore::unusableFileIsToldOnceAndTheFileKept_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("locked by another program") << QStringLiteral("locked") << QStringLiteral("locked");
    QTest::newRow("read-only file") << QStringLiteral("readonly") << QStringLiteral("read");
    QTest::newRow("a folder of that name") << QStringLiteral("folder") << QStringLiteral("not a regular file");
}

// Makes a good file with one event, spoils it in the way the row says, and opens a second store on
// it. That store must complain once, go inactive, and leave the earlier event in place.
void TestHistoryStore::unusableFileIsToldOnceAndTheFileKept()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString path = m_dir.filePath(how + QStringLiteral(".sqlite"));
    {
        // A file with one event of an earlier run.
        HistoryStore earlier;
        earlier.open(options(path));
        earlier.addEvent(QStringLiteral("link up"), QStringLiteral("earlier"));
        earlier.sync();
    }
    std::unique_ptr<HistoryFile> holder;
    if (how == u"locked") {
        holder = std::make_unique<HistoryFile>(path, QStringLiteral("holder"));
        // Holds the write lock for as long as the second store is tried. The insert that follows
        // is never committed, so it must not show up among the rows at the end.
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
        // SQLite cannot open a directory as a database, so the old file has to go before the
        // folder can take its name.
        QVERIFY(QDir().mkdir(path));
    }
    const QByteArray before = how == u"folder" ? QByteArray() : allBytes(path);

    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(options(path));
    // Five events, each followed by sync(), give the store five chances to repeat its complaint;
    // the count below must still be 1.
    for (int i = 0; i < 5; ++i) {
        store.addEvent(QStringLiteral("link lost"), QString::number(i));
        store.sync();
    }
    QCOMPARE(problems.count(), 1);
    const QString message = problems.first().first().toString();
    QVERIFY2(message.contains(said, Qt::CaseInsensitive) && message.contains(path), qPrintable(message));
    QVERIFY(!store.active());
    store.close();

    if (how == u"readonly" && QFileInfo(path).isWritable() == false)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    if (holder)
        holder->exec(QStringLiteral("ROLLBACK"));
    // The other connection is rolled back and closed before the file is read again, so the check
    // does not run into its lock.
    holder.reset();
    if (how != u"folder") {
        QCOMPARE(allBytes(path).size() >= before.size(), true);
        HistoryFile f(path);
        // Only the event of the earlier run is left: neither the five "link lost" events nor the
        // holder's uncommitted row got in.
        QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM events")), QStringList{QStringLiteral("earlier")});
    }
    // A file that is locked, read-only or a folder is not a damaged one, so it must not be renamed
    // the way damagedFileIsMovedAsideAndANewOneStarted() expects.
    QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
}

// Unlike the refusals above, damage does not end the history: the bad file is renamed, one problem
// is reported, and recording goes on in a fresh file under the old name.
void TestHistoryStore::damagedFileIsMovedAsideAndANewOneStarted()
{
    const QString path = file("damaged.sqlite");
    // 20 bytes repeated 300 times make 6000 bytes with no SQLite header, so the file is neither
    // empty, which SQLite would accept as a new database, nor readable as one.
    const QByteArray garbage = QByteArray("this is no database\n").repeated(300);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(options(path));
    store.addEvent(QStringLiteral("link up"), QStringLiteral("after"));
    store.sync();
    store.addEvent(QStringLiteral("link lost"), QStringLiteral("after"));
    store.sync();
    QCOMPARE(problems.count(), 1);
    QVERIFY(store.active());
    const QStringList aside = QDir(m_dir.path()).entryList({QStringLiteral("damaged.sqlite.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    // The message has to give the new name of the damaged file, as this is how the user can find
    // it again.
    QVERIFY2(problems.first().first().toString().contains(aside.first()), qPrintable(problems.first().first().toString()));
    QFile kept(m_dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The content is compared byte for byte, so the store may rename the damaged file but not
    // write to it.
    QCOMPARE(kept.readAll(), garbage);
    store.close();
    HistoryFile f(path);
    // Both events count, including the one added before the first sync(), so nothing queued while
    // the file was being replaced got lost.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events")), QStringLiteral("2"));
}

// Caps the number of database pages to imitate a full disk, without needing a small volume.
void TestHistoryStore::diskFullMidSessionStopsTheHistoryOnce()
{
    const QString path = file("full.sqlite");
    HistoryOptions o = options(path);
    o.maxPageCount = 40;   // a few pages beyond the empty tables
    HistoryStore store;
    QSignalSpy problems(&store, &HistoryStore::problem);
    store.open(o);
    store.beginSession({QStringLiteral("network"), QStringLiteral("h:1"), {}, QStringLiteral("0.1"), false});
    // Every event carries over 400 characters, so the page limit is met within the loop; the
    // running number keeps the texts different.
    const QString filler(400, u'x');
    for (int i = 0; i < 400 && store.active(); ++i) {
        store.addEvent(QStringLiteral("error"), filler + QString::number(i));
        // Syncing at 0, 20, 40 and so on commits the early events in separate batches. The first
        // one is on disk long before the limit is met, which the last check depends on.
        if (i % 20 == 0)
            store.sync();
    }
    store.sync();
    QCOMPARE(problems.count(), 1);
    QVERIFY2(problems.first().first().toString().contains(QStringLiteral("full")), qPrintable(problems.first().first().toString()));
    QVERIFY(!store.active());
    // A call after the stop must be dropped quietly: no second report, and the history does not
    // come back on.
    store.addEvent(QStringLiteral("error"), QStringLiteral("after"));
    store.sync();
    QCOMPARE(problems.count(), 1);
    store.close();
    // What was committed before stays.
    HistoryFile f(path);
    QVERIFY(f.value(QStringLiteral("SELECT count(*) FROM events")).toInt() > 0);
}

// Puts the configured secrets into each kind of free text the store takes and then searches the
// raw bytes, since a query would not show remains in unused pages or in the log.
void TestHistoryStore::noSecretInTheFileBytes()
{
    const QString path = file("secrets.sqlite");
    {
        HistoryStore store;
        store.open(options(path));
        // The secret is only part of the target text. The later search for the host part shows
        // that the text around a secret is kept.
        store.beginSession({QStringLiteral("network"), QStringLiteral("relay:8000 ") + kPassword, kPassword, QStringLiteral("0.1"), false});
        store.addEvent(QStringLiteral("error"), QStringLiteral("typed ") + kPassword + QStringLiteral(" and ") + kFactoryCode);
        store.addParameterSave({QStringLiteral("wifiWindow"), QStringLiteral("保存密码按钮"), QStringLiteral("Password"), kPassword,
                                kPassword, {}});
        // Reads back a different secret from the one sent, so the read-back path has to mask its
        // value too.
        store.readParameter(QStringLiteral("wifiWindow"), QStringLiteral("保存密码按钮"), kFactoryCode);
        store.addSnapshot(QStringLiteral("set ") + kFactoryCode, {{QStringLiteral("x"), kFactoryCode, kPassword}});
        store.sync();
        QVERIFY(allBytes(path).contains("relay:8000"));   // the bytes are readable text at all
    }
    const QByteArray bytes = allBytes(path);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains(kPassword.toUtf8()));
    QVERIFY(!bytes.contains(kFactoryCode.toUtf8()));
    // The mask itself must be there: the records were stored with the secret replaced, not left
    // out altogether.
    QVERIFY(bytes.contains("***"));
}

// Feeds 36000 changes of a single fault and expects them folded into one row with a count. The
// events pass their own times, so an hour of flapping takes no hour to test.
void TestHistoryStore::flappingBitIsOneRowAndTheFileStaysSmall()
{
    const QString path = file("flap.sqlite");
    HistoryOptions o = options(path);
    o.retentionDays = 365;
    {
        HistoryStore store;
        store.open(o);
        store.beginSession({QStringLiteral("network"), QStringLiteral("h:1"), {}, QStringLiteral("0.1"), false});
        // One hour back: 36000 edges at 100000 microseconds apart are 3600 seconds, so the
        // flapping ends at about the present.
        const qint64 start = HistoryStore::nowMicros() - 3600LL * 1000000;
        // An hour of a cell-voltage fault setting and clearing every 100 ms, beside a warning
        // that sets once; then, after a quiet minute, the fault once more.
        store.addEvent(QStringLiteral("warning"), QStringLiteral("BMS Cell-T set"), QStringLiteral("Cell-T"), start);
        const int edges = 36000;
        for (int i = 0; i < edges; ++i) {
            // Both texts share the key Cell-V, which is what lets set and cleared fall into one
            // row; the Cell-T warning has another key and keeps its own.
            store.addEvent(QStringLiteral("fault"), i % 2 ? QStringLiteral("BMS Cell-V cleared") : QStringLiteral("BMS Cell-V set"),
                           QStringLiteral("Cell-V"), start + qint64(i) * 100000);
            // Writes out part way, at 0, 4000 and so on up to 32000. The row must go on growing
            // after it has been written, not start anew with each batch.
            if (i % 4000 == 0)
                store.sync();
        }
        // The last edge, number 35999, lies at 3599.9 seconds and this one at 3660, a gap of 60.1
        // seconds. That is long enough for a new row with a count of 1.
        store.addEvent(QStringLiteral("fault"), QStringLiteral("BMS Cell-V set"), QStringLiteral("Cell-V"),
                       start + qint64(edges) * 100000 + 60LL * 1000000);
        store.sync();
    }
    HistoryFile f(path);
    // Edge 0 supplies detail and time_us; edge 35999 is odd, so last_detail is the cleared text.
    // The span is 35999 steps of 100 ms. A row never folded has NULL as last_detail and a span of
    // 0.
    QCOMPARE(f.rows(QStringLiteral("SELECT kind, detail, count, last_detail, (last_us - time_us) / 100000 FROM events ORDER BY id")),
             (QStringList{QStringLiteral("warning|BMS Cell-T set|1|NULL|0"),
                          QStringLiteral("fault|BMS Cell-V set|36000|BMS Cell-V cleared|35999"),
                          QStringLiteral("fault|BMS Cell-V set|1|NULL|0")}));
    // Stored one by one at only 30 bytes each, 36000 rows would take 1080000 bytes and already
    // pass this limit of 1048576. The log is counted too, since it may hold part of the data.
    QVERIFY2(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size() < 1024 * 1024,
             qPrintable(QString::number(QFileInfo(path).size())));
}

// Pruning goes by last_us, not by the time an event began. The first store opens an empty file, so
// the old events survive until the second open().
void TestHistoryStore::oldEventsArePrunedAtOpen()
{
    const QString path = file("prune.sqlite");
    HistoryOptions o = options(path);
    o.retentionDays = 30;
    const qint64 day = 86400LL * 1000000;
    {
        HistoryStore store;
        store.open(o);
        store.addEvent(QStringLiteral("link up"), QStringLiteral("40 days ago"), {}, HistoryStore::nowMicros() - 40 * day);
        // A folded row whose last edge is recent stays, though it began long ago.
        store.addEvent(QStringLiteral("fault"), QStringLiteral("long flap"), QStringLiteral("BIC"), HistoryStore::nowMicros() - 31 * day);
        store.addEvent(QStringLiteral("link up"), QStringLiteral("29 days ago"), {}, HistoryStore::nowMicros() - 29 * day);
        store.sync();
    }
    {
        HistoryFile f(path);
        // Sets the end of the flap to yesterday directly in the file, while its start stays 31
        // days back, outside the 30-day limit. The count of 3 below shows that nothing was pruned
        // yet.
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

// A query gives its answer later through a callback, tied to a receiver object. The callback must
// run on the thread that asked, and not at all once the receiver is gone.
void TestHistoryStore::readsAreAnsweredOnTheCallersThread()
{
    HistoryStore store;
    store.open(options(file("reads.sqlite")));
    store.addEvent(QStringLiteral("link up"), QStringLiteral("one"));
    store.addEvent(QStringLiteral("link lost"), QStringLiteral("two"));
    QObject receiver;
    QStringList got;
    QThread* answeredOn = nullptr;
    // The ? is bound from the list, not pasted into the SQL. No sync() is needed between adding
    // and asking: the two events just added must already be in the answer.
    store.query(QStringLiteral("SELECT detail FROM events WHERE kind LIKE ? ORDER BY id DESC"), {QStringLiteral("link%")}, &receiver,
                [&](const HistoryStore::Rows& rows) {
                    answeredOn = QThread::currentThread();
                    for (const QVariantList& r : rows)
                        got << r.value(0).toString();
                });
    // Keeps the event loop turning until the callback has filled the list; a plain compare would
    // come before the answer.
    QTRY_COMPARE(got, (QStringList{QStringLiteral("two"), QStringLiteral("one")}));
    QCOMPARE(answeredOn, QThread::currentThread());

    // A receiver gone before the answer gets nothing.
    bool called = false;
    auto gone = std::make_unique<QObject>();
    store.query(QStringLiteral("SELECT 1"), {}, gone.get(), [&](const HistoryStore::Rows&) { called = true; });
    // Destroyed before any turn of the event loop. sync() then lets the store finish its work and
    // processEvents() would deliver a waiting answer, so called staying false is meaningful.
    gone.reset();
    store.sync();
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

// No widgets are used, so a core application is enough; it provides the event loop that query
// answers need.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
