// The history file's rows as a team server needs them: a global id and an origin on every row,
// what is known of a row later kept as a row of its own, units that share a device number kept
// apart by their BMC number, old rows of every table pruned, files of the earlier version
// migrated without losing a row.
#include "historyfile.h"
#include "historyschema.h"
#include "historystore.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bms;

namespace {

HistoryOptions options(const QString& path)
{
    HistoryOptions o;
    o.path = path;
    o.retentionDays = 100000;
    o.flushMs = 20;
    o.busyTimeoutMs = 100;
    o.retryForMs = 1500;
    return o;
}

HistorySession session(const QString& who)
{
    return {QStringLiteral("network"), QStringLiteral("127.0.0.1:8000"), who, QStringLiteral("0.1"), false};
}

// A file as the tool of the second version left it: every table with rows, a snapshot that
// lists one object twice.
QStringList secondVersionFile()
{
    QStringList s = historySchemaStep(1) + historySchemaStep(2);
    s << QStringLiteral("INSERT INTO installations(id, device, first_us, last_us, bmc, firmware) VALUES"
                        " (1, '100', 1700000000000000, 1700000000000000, 'BMC-A', 'V1'), (2, '200', 1700000000000000, 1700000000000000, '', '')")
      << QStringLiteral("INSERT INTO sessions VALUES (1, 1, 1700000000000000, 1700000600000000, 'network', 'h:1', 'Li', '0.1', 0)")
      << QStringLiteral("INSERT INTO sessions VALUES (2, 2, 1700001000000000, NULL, 'serial', 'ttyUSB0', 'Wang', '0.1', 0)")
      << QStringLiteral("INSERT INTO events(id, session_id, time_us, kind, detail, count, last_us, last_detail) VALUES"
                        " (1, 1, 1700000001000000, 'link up', 'h:1', 1, 1700000001000000, NULL),"
                        " (2, 1, 1700000002000000, 'fault', 'BMS BIC set', 7, 1700000009000000, 'BMS BIC cleared'),"
                        " (3, 2, 1700001001000000, 'link up', 'ttyUSB0', 1, 1700001001000000, NULL)")
      << QStringLiteral("INSERT INTO parameter_changes(id, session_id, time_us, window, object, caption, before, sent, answer, verified)"
                        " VALUES (1, 1, 1700000003000000, 'bmsWindow', 'o', 'c', '1', '2', 'Done', 1)")
      << QStringLiteral("INSERT INTO snapshots VALUES (1, 1, 1700000004000000, 'parameter read', 3)")
      << QStringLiteral("INSERT INTO snapshot_rows VALUES (1, 'a', 'A', '1'), (1, 'b', 'B', '2'), (1, 'a', 'A', '3')")
      << QStringLiteral("PRAGMA user_version = 2");
    return s;
}

// A file as the tool of the sixth version left it after meeting another laptop's rows: one
// installation whose firmware an earlier read fetched from the other laptop replaced, one with
// its own firmware fact, one whose firmware was kept from before facts were written, one never
// read; sessions, events and BIC counts beside them.
constexpr qint64 kNine = 1735722000000000;   // 2025-01-01 09:00 UTC
constexpr qint64 kHour = 3600000000;

QStringList sixthVersionFile()
{
    QStringList s;
    for (int v = 1; v <= 6; ++v)
        s += historySchemaStep(v);
    const QString me = QStringLiteral("(SELECT value FROM history_meta WHERE key = 'laptop')");
    s << QStringLiteral("INSERT INTO installations(id, uid, origin, device, bmc, firmware, first_us, last_us, bics, bics_us) VALUES"
                        " (1, 'i1', %1, '100', 'BMC-A', '20240612', %2, %3, 4, %2), (2, 'i2', %1, '200', '', 'V3', %2, %3, NULL, NULL),"
                        " (3, 'i3', %1, '300', '', 'V1', %2, %3, NULL, NULL), (4, 'i4', %1, '400', '', '', %2, %3, NULL, NULL)")
             .arg(me)
             .arg(kNine - 24 * kHour)
             .arg(kNine + 5 * kHour)
      << QStringLiteral("INSERT INTO sessions(id, uid, origin, laptop, installation_id, start_us, end_us, transport, target, operator,"
                        " tool_version) VALUES (1, 's1', %1, 'pc-a', 1, %2, %3, 'network', 'h:1', 'Li', '0.1')")
             .arg(me)
             .arg(kNine)
             .arg(kNine + 2 * kHour)
      << QStringLiteral("INSERT INTO events(id, uid, origin, session_id, time_us, kind, detail, last_us) VALUES"
                        " (1, 'e1', %1, 1, %2, 'link up', 'h:1', %2)")
             .arg(me)
             .arg(kNine + 1)
      // the file's own read at 10:00, and the other laptop's of 09:00 fetched after it
      << QStringLiteral("INSERT INTO facts(uid, origin, time_us, kind, row_uid, number, text) VALUES"
                        " ('f1', %1, %2, 'firmware', 'i1', NULL, '20250101'), ('f2', 'other', %3, 'firmware', 'i1', NULL, '20240612'),"
                        " ('f3', %1, %3, 'bics', 'i1', 4, NULL), ('f4', %1, %4, 'firmware', 'i2', NULL, 'V3')")
             .arg(me)
             .arg(kNine + kHour)
             .arg(kNine)
             .arg(kNine + 2 * kHour)
      << QStringLiteral("PRAGMA user_version = 6");
    return s;
}

const QRegularExpression kUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

} // namespace

class TestHistorySchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void aFileOfTheSecondVersionKeepsEveryRowAndGetsGlobalIds();
    void aFileOfTheSixthVersionLearnsWhenItsFirmwareWasRead();
    void laterFactsAreRowsOfTheirOwn();
    void unitsThatShareADeviceNumberAreKeptApartByTheirBmc();
    void oldRowsOfEveryTableArePruned();

private:
    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistorySchema::aFileOfTheSecondVersionKeepsEveryRowAndGetsGlobalIds()
{
    const QString path = file("second.sqlite");
    {
        HistoryFile f(path, QStringLiteral("fixture"));
        for (const QString& statement : secondVersionFile())
            QVERIFY2(f.exec(statement), qPrintable(statement));
    }
    QString foreignKeys;
    {
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(options(path));
        store.beginSession(session(QStringLiteral("Zhao")));
        store.setInstallation(QStringLiteral("100"));
        store.addEvent(EventKind::LinkUp, QStringLiteral("new"));
        store.query(QStringLiteral("PRAGMA foreign_keys"), {}, &store, [&](const HistoryStore::Rows& r) { foreignKeys = r.value(0).value(0).toString(); });
        QTRY_VERIFY_WITH_TIMEOUT(!foreignKeys.isEmpty(), 5000);
        QVERIFY2(problems.isEmpty(), problems.isEmpty() ? "" : qPrintable(problems.first().first().toString()));
    }
    QCOMPARE(foreignKeys, QStringLiteral("1"));
    HistoryFile f(path);
    QCOMPARE(f.value(QStringLiteral("PRAGMA user_version")), QString::number(kHistorySchemaVersion));
    QCOMPARE(f.rows(QStringLiteral("SELECT id, session_id, kind, count, last_detail FROM events ORDER BY id")),
             (QStringList{QStringLiteral("1|1|link up|1|NULL"), QStringLiteral("2|1|fault|7|BMS BIC cleared"),
                          QStringLiteral("3|2|link up|1|NULL"), QStringLiteral("4|3|link up|1|NULL")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT id, installation_id, end_us IS NULL, operator FROM sessions ORDER BY id")),
             (QStringList{QStringLiteral("1|1|0|Li"), QStringLiteral("2|2|1|Wang"), QStringLiteral("3|1|0|Zhao")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT before, sent, answer, verified FROM parameter_changes")), QStringList{QStringLiteral("1|2|Done|1")});
    // the identity as it was, no BIC count read yet; a firmware of before was read at the
    // latest when its installation was last met
    QCOMPARE(f.rows(QStringLiteral("SELECT device, bmc, firmware, bics, firmware_us FROM installations ORDER BY device")),
             (QStringList{QStringLiteral("100|BMC-A|V1|NULL|1700000000000000"), QStringLiteral("200|||NULL|NULL")}));
    // the object listed twice is kept twice, in its order
    QCOMPARE(f.rows(QStringLiteral("SELECT object, value FROM snapshot_rows WHERE snapshot_id = 1 ORDER BY position")),
             (QStringList{QStringLiteral("a|1"), QStringLiteral("b|2"), QStringLiteral("a|3")}));
    // every row has an id of its own and this file's origin; an installation's id is its numbers'
    const QString laptop = f.value(QStringLiteral("SELECT value FROM history_meta WHERE key = 'laptop'"));
    QVERIFY2(kUuid.match(laptop).hasMatch(), qPrintable(laptop));
    for (const char* table : {"installations", "sessions", "events", "parameter_changes", "snapshots"}) {
        const QStringList uids = f.rows(QStringLiteral("SELECT uid FROM %1").arg(QLatin1String(table)));
        QVERIFY(!uids.isEmpty());
        for (const QString& uid : uids)
            QVERIFY2(kUuid.match(uid).hasMatch() || QUuid(uid).version() == QUuid::Sha1, qPrintable(table + (u' ' + uid)));
        QCOMPARE(f.rows(QStringLiteral("SELECT DISTINCT origin FROM %1").arg(QLatin1String(table))), QStringList{laptop});
    }
    QCOMPARE(f.value(QStringLiteral("SELECT uid FROM installations WHERE device = '100'")),
             installationUid(QStringLiteral("100"), QStringLiteral("BMC-A")));
    QCOMPARE(f.rows(QStringLiteral("SELECT DISTINCT laptop FROM sessions")), QStringList{laptopName()});
    // the old rows' texts are found through the text index as the new ones are
    QCOMPARE(f.rows(QStringLiteral("SELECT rowid FROM events_text WHERE detail LIKE '%bic set%' OR detail LIKE '%new%' ORDER BY rowid")),
             (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
}

void TestHistorySchema::aFileOfTheSixthVersionLearnsWhenItsFirmwareWasRead()
{
    const QString path = file("sixth.sqlite");
    QStringList before;
    const auto everyRow = [](const HistoryFile& f) {
        QStringList rows;
        for (const char* table : {"sessions", "events", "facts"})
            rows += f.rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)));
        return rows + f.rows(QStringLiteral("SELECT id, uid, origin, device, bmc, first_us, last_us, bics, bics_us FROM installations ORDER BY id"));
    };
    {
        HistoryFile f(path, QStringLiteral("fixture"));
        for (const QString& statement : sixthVersionFile())
            QVERIFY2(f.exec(statement), qPrintable(statement));
        before = everyRow(f);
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
    QCOMPARE(everyRow(f), before);
    // the newest firmware the file holds, and when it was read
    QCOMPARE(f.rows(QStringLiteral("SELECT device, firmware, firmware_us FROM installations ORDER BY id")),
             (QStringList{QStringLiteral("100|20250101|%1").arg(kNine + kHour), QStringLiteral("200|V3|%1").arg(kNine + 2 * kHour),
                          QStringLiteral("300|V1|%1").arg(kNine + 5 * kHour), QStringLiteral("400||NULL")}));
}

void TestHistorySchema::laterFactsAreRowsOfTheirOwn()
{
    const QString path = file("facts.sqlite");
    {
        HistoryStore store;
        store.open(options(path));
        store.beginSession(session(QStringLiteral("Li")));
        store.setInstallation(QStringLiteral("100"));
        store.setIdentity(QString(), QStringLiteral("V2"), 3);
        store.setIdentity(QString(), QString(), 4);   // the newest count is the fact
        store.addParameterSave({QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("c"), {}, QStringLiteral("5"), {}});
        store.answerParameter(QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("Done"));
        store.answerParameter(QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("Error"));   // the first answer stays
        store.readParameter(QStringLiteral("w"), QStringLiteral("o"), true);
        // a bit flapping over three batches is one event, and one fact of its fold
        const qint64 t = HistoryStore::nowMicros();
        for (int batch = 0; batch < 3; ++batch) {
            for (int i = 0; i < 10; ++i)
                store.addEvent(EventKind::Fault, i % 2 ? QStringLiteral("BMS BIC cleared") : QStringLiteral("BMS BIC set"),
                               QStringLiteral("BIC"), t + (batch * 10 + i) * 1000);
            store.sync();
        }
        store.endSession();
        store.sync();
    }
    HistoryFile f(path);
    QCOMPARE(f.rows(QStringLiteral("SELECT f.kind, f.number, f.number2 - e.time_us, f.text FROM facts f JOIN events e ON e.uid = f.row_uid")),
             QStringList{QStringLiteral("fold|30|29000|BMS BIC cleared")});
    QCOMPARE(f.rows(QStringLiteral("SELECT f.kind, f.number, f.text FROM facts f JOIN parameter_changes p ON p.uid = f.row_uid ORDER BY f.id")),
             (QStringList{QStringLiteral("answer|NULL|Done"), QStringLiteral("verified|1|NULL")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT f.kind, f.number = s.end_us, f.text = i.uid FROM facts f JOIN sessions s ON s.uid = f.row_uid"
                                   " JOIN installations i ON i.id = s.installation_id ORDER BY f.id")),
             (QStringList{QStringLiteral("site|NULL|1"), QStringLiteral("end|1|NULL")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT f.kind, f.number, f.text FROM facts f JOIN installations i ON i.uid = f.row_uid ORDER BY f.kind")),
             (QStringList{QStringLiteral("bics|4|NULL"), QStringLiteral("firmware|NULL|V2")}));
    QCOMPARE(f.rows(QStringLiteral("SELECT firmware, bics FROM installations")), QStringList{QStringLiteral("V2|4")});
    // the row knows when its firmware and count were read, as their facts say
    QCOMPARE(f.rows(QStringLiteral("SELECT i.firmware_us = w.time_us, i.bics_us = b.time_us FROM installations i"
                                   " JOIN facts w ON w.row_uid = i.uid AND w.kind = 'firmware' JOIN facts b ON b.row_uid = i.uid AND b.kind = 'bics'")),
             QStringList{QStringLiteral("1|1")});
    QCOMPARE(f.rows(QStringLiteral("SELECT answer, verified FROM parameter_changes")), QStringList{QStringLiteral("Done|1")});
}

void TestHistorySchema::unitsThatShareADeviceNumberAreKeptApartByTheirBmc()
{
    const QString path = file("units.sqlite");
    {
        HistoryStore store;
        store.open(options(path));
        // the unit of BMC A, then one of BMC B with the same default number, then A again: the
        // BMC number comes after the device number, as the windows read them
        for (const char* bmc : {"BMC-A", "BMC-B", "BMC-A"}) {
            store.beginSession(session(QString::fromLatin1(bmc)));
            store.setInstallation(QStringLiteral("1"));
            store.addEvent(EventKind::LinkUp, QString::fromLatin1(bmc));
            store.setIdentity(QString::fromLatin1(bmc), QString());
            store.endSession();
            store.sync();
        }
        // a unit whose BMC number is never read stays the device number's own
        store.beginSession(session(QStringLiteral("nobody")));
        store.setInstallation(QStringLiteral("2"));
        store.endSession();
        store.sync();
    }
    HistoryFile f(path);
    QCOMPARE(f.rows(QStringLiteral("SELECT i.device, i.bmc, group_concat(s.operator) FROM installations i JOIN sessions s"
                                   " ON s.installation_id = i.id GROUP BY i.id ORDER BY i.bmc, i.device")),
             (QStringList{QStringLiteral("2||nobody"), QStringLiteral("1|BMC-A|BMC-A,BMC-A"), QStringLiteral("1|BMC-B|BMC-B")}));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM installations")), QStringLiteral("3"));
    // each move of a session is a fact naming the installation by its global id
    QCOMPARE(f.rows(QStringLiteral("SELECT DISTINCT f.text = i.uid FROM facts f JOIN sessions s ON s.uid = f.row_uid"
                                   " JOIN installations i ON i.id = s.installation_id WHERE f.kind = 'site'")),
             QStringList{QStringLiteral("1")});
}

void TestHistorySchema::oldRowsOfEveryTableArePruned()
{
    const QString path = file("prune.sqlite");
    const qint64 day = 86400LL * 1000000;
    const qint64 now = HistoryStore::nowMicros();
    {
        HistoryStore store;
        store.open(options(path));
        store.beginSession(session(QStringLiteral("old")));
        store.addParameterSave({QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("c"), {}, QStringLiteral("5"), {}});
        store.addSnapshot(QStringLiteral("parameter read"), {{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("1")}});
        store.addEvent(EventKind::LinkUp, QStringLiteral("old"));
        store.endSession();
        store.beginSession(session(QStringLiteral("recent")));
        store.addParameterSave({QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("c"), {}, QStringLiteral("6"), {}});
        store.addSnapshot(QStringLiteral("parameter read"), {{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("2")}});
        store.addEvent(EventKind::LinkUp, QStringLiteral("recent"));
        store.endSession();
        store.sync();
    }
    {
        // the first session and what it wrote are 40 days old
        HistoryFile f(path, QStringLiteral("age"));
        const QString old = QString::number(now - 40 * day);
        QVERIFY(f.exec(QStringLiteral("UPDATE sessions SET start_us = %1, end_us = %1 WHERE operator = 'old'").arg(old)));
        for (const char* table : {"events", "parameter_changes", "snapshots"})
            QVERIFY(f.exec(QStringLiteral("UPDATE %1 SET time_us = %2 WHERE session_id = 1").arg(QLatin1String(table), old)));
        QVERIFY(f.exec(QStringLiteral("UPDATE events SET last_us = %1 WHERE session_id = 1").arg(old)));
        QVERIFY(f.exec(QStringLiteral("UPDATE facts SET time_us = %1 WHERE row_uid = (SELECT uid FROM sessions WHERE id = 1)").arg(old)));
    }
    {
        HistoryOptions o = options(path);
        o.retentionDays = 30;
        HistoryStore store;
        QSignalSpy problems(&store, &HistoryStore::problem);
        store.open(o);
        store.sync();
        QCOMPARE(problems.count(), 0);
    }
    HistoryFile f(path);
    QCOMPARE(f.rows(QStringLiteral("SELECT operator FROM sessions")), QStringList{QStringLiteral("recent")});
    QCOMPARE(f.rows(QStringLiteral("SELECT detail FROM events")), QStringList{QStringLiteral("recent")});
    // the pruned event left the text index with it
    QCOMPARE(f.rows(QStringLiteral("SELECT e.detail FROM events_text t JOIN events e ON e.id = t.rowid WHERE t.detail LIKE '%ent%'")),
             QStringList{QStringLiteral("recent")});
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM events_text WHERE events_text MATCH 'old'")), QStringLiteral("0"));
    QCOMPARE(f.rows(QStringLiteral("SELECT sent FROM parameter_changes")), QStringList{QStringLiteral("6")});
    QCOMPARE(f.rows(QStringLiteral("SELECT r.value FROM snapshots s JOIN snapshot_rows r ON r.snapshot_id = s.id")),
             QStringList{QStringLiteral("2")});
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM snapshot_rows")), QStringLiteral("1"));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM facts WHERE kind = 'end'")), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestHistorySchema)
#include "tst_historyschema.moc"
