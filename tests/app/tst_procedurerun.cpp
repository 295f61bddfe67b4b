// bmsdesk --procedure against its own demo installation: the shipped procedures pass on a healthy
// one and fail at the right step on each injected fault; the exit codes; the result and its check
// with --verify-result, by this user and by another, the signing key and its export. The runs go
// side by side, each a process of its own.
#include "isolatedenvironment.h"
#include "resultsignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// QStringLiteral takes only a literal, so the build has to define BMSDESK_PROCEDURES_DIR as a
// quoted path; BMSDESK_PATH below follows the same rule.
const QString kProcedures = QStringLiteral(BMSDESK_PROCEDURES_DIR);

// One row of the table of side-by-side runs: what to start and how it should end. It holds a
// unique_ptr and so can only be moved, which is why the loops over the rows go by reference.
struct Run {
    QString name;
    QStringList args;
    int exitCode;
    QString failedStep;   // the step whose line says failed or needs-operator; empty: none
    QString failedStatus;
    // Empty until the row is started, so the table can be written with the five fields before it.
    // The row then owns the process for the rest of the test.
    std::unique_ptr<QProcess> process = {};
};

// Starts the program and returns at once; the caller owns the process and must wait for it before
// judging its exit code. Runs given the same home share its settings and its signing key, and a
// new home stands for another user.
std::unique_ptr<QProcess> bmsdesk(const QStringList& args, const QString& home)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = bms::test::isolatedEnvironment(home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));   // each home's signing key in its own key file
    // The environment has to be in place before start(), as a process already started does not
    // take it up.
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(BMSDESK_PATH), args);
    return p;
}

// A run to its end (bounded): its exit code and what it said.
struct Done {
    // Stays -1 when the run has not ended in time, so a comparison with any of the expected codes
    // 0, 1 and 2 fails.
    int code = -1;
    QString out, err, said;
};
Done run(const QStringList& args, const QString& home)
{
    auto p = bmsdesk(args, home);
    Done d;
    if (p->waitForFinished(60000))
        d.code = p->exitCode();
    d.out = QString::fromUtf8(p->readAllStandardOutput());
    d.err = QString::fromUtf8(p->readAllStandardError());
    // The command line goes first, so that a failed check shows which of the many runs it speaks
    // of, with everything that run printed.
    d.said = args.join(u' ') + QStringLiteral(":\n") + d.out + d.err;
    return d;
}

// The digest in lower-case hex, the form the result file records. A file that cannot be opened
// gives a null string, which equals no digest.
QString sha256Of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                                       : QString();
}

// The stdout lines "id<TAB>status<TAB>value<TAB>limit<TAB>detail", by id.
QHash<QString, QStringList> stepLines(const QByteArray& out)
{
    // A hash drops the order of the steps, and a repeated id keeps its last line. Checks that
    // depend on order must split the output again, as the demo test does.
    QHash<QString, QStringList> lines;
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        // Exactly four tabs make a step line; anything else on stdout is passed over. An empty
        // limit or detail still counts, because split() keeps empty parts: "a\tpassed\t\t\t" gives
        // five fields.
        if (f.size() == 5)
            lines.insert(f[0], f);
    }
    return lines;
}

} // namespace

// Each test function makes a temporary home of its own, so none depends on a key, history or file
// left by another. A function with a _data twin runs once for each row of it.
class TstProcedureRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shippedProceduresAgainstTheDemo()
    {
        // Home and output folder of the runs below. Declared before the processes, it is destroyed
        // after them, so the folder is not removed under a run that an early failure leaves going.
        QTemporaryDir dir;
        const QString site = kProcedures + QStringLiteral("/bms-site-acceptance.json");
        const QString quick = kProcedures + QStringLiteral("/bms-quick-check.json");
        const QString yes = kProcedures + QStringLiteral("/answers-all-yes.json");
        const QString result = dir.filePath(QStringLiteral("result.json"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        const QString history = dir.filePath(QStringLiteral("history.sqlite"));
        // The runs meant to fail keep no history, so the database read further down holds the
        // healthy run alone.
        const QStringList demo{"--demo", "--no-history", "--operator", "Li Wei"};
        std::vector<Run> runs;
        // The only run of the table that writes a result, a report and a history. All the later
        // checks of this function rest on those three files.
        runs.push_back({"healthy", QStringList{"--demo", "--history", history, "--procedure", site, "--answers", yes, "--result", result,
                                                      "--operator", "Li Wei", "--report", report, "--report-delay", "0"}, 0, {}, {}});
        runs.push_back({"weak cell", demo + QStringList{"--demo-weak-cell", "2:5:-80", "--procedure", site, "--answers", yes},
                        1, "cell-spread", "failed"});
        runs.push_back({"insulation fault", demo + QStringList{"--demo-fault", "insul", "--procedure", quick, "--answers", yes},
                        1, "insulation", "failed"});
        runs.push_back({"stuck contactor", demo + QStringList{"--demo-stuck-contactor", "--procedure", site, "--answers", yes},
                        1, "contactor-on", "failed"});
        // Without an answers file there is nobody to answer the confirm: the step ends as
        // needs-operator, and the exit code is 1 as for a failed step.
        runs.push_back({"no answers", demo + QStringList{"--procedure", quick}, 1, "looked-over", "needs-operator"});
        // All are started before the first is waited for, so the test takes about as long as its
        // slowest run and not the sum of them.
        for (Run& r : runs)
            r.process = bmsdesk(r.args, dir.path());
        for (Run& r : runs) {
            QVERIFY2(r.process->waitForFinished(120000), qPrintable(r.name));
            // Reading empties the process's buffer, so the output is kept here for both passes
            // over it and for the failure message.
            const QByteArray out = r.process->readAllStandardOutput();
            const QByteArray err = r.process->readAllStandardError();
            const QString why = r.name + QStringLiteral(":\n") + QString::fromUtf8(out + err);
            QVERIFY2(r.process->exitCode() == r.exitCode, qPrintable(why));
            const QHash<QString, QStringList> lines = stepLines(out);
            bool after = false;   // past the failed step: nothing more ran
            // This pass checks only the status of the expected step. It says nothing when that
            // step has no line at all; the contains() check further down covers that.
            for (const QStringList& f : lines) {
                if (f[0] == r.failedStep)
                    QVERIFY2(f[1] == r.failedStatus, qPrintable(why));
            }
            if (r.failedStep.isEmpty()) {
                // Without a least number of lines, a run that printed no steps would pass the loop
                // below without one comparison.
                QVERIFY2(lines.size() >= 6, qPrintable(why));
                for (const QStringList& f : lines)
                    QVERIFY2(f[1] == u"passed", qPrintable(why));
            } else {
                QVERIFY2(lines.contains(r.failedStep), qPrintable(why));
                // the steps after the failure stay not run, in their order; the teardown's run
                for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
                    const QStringList f = line.split(u'\t');
                    // Teardown steps do run after a failure, so they are left out of the rule that
                    // nothing more runs.
                    if (f.size() != 5 || f[0].startsWith(QStringLiteral("teardown-")) || f[0] == u"confirm-teardown-open")
                        continue;
                    if (after)
                        QVERIFY2(f[1] == u"not-run", qPrintable(why));
                    // Set only after the check, so the failed step itself need not be not-run.
                    // With cell-spread failed and alarms after it, the flag is still false at
                    // cell-spread, turns true there, and alarms must then say not-run.
                    after = after || f[0] == r.failedStep;
                }
            }
        }

        // the healthy run's result, intact and then edited
        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QVERIFY(json.value(QStringLiteral("passed")).toBool());
        QCOMPARE(json.value(QStringLiteral("operator")).toString(), QStringLiteral("Li Wei"));
        QCOMPARE(json.value(QStringLiteral("procedure")).toString(), QStringLiteral("BMS site acceptance"));
        QVERIFY(json.value(QStringLiteral("installation")).toObject().contains(QStringLiteral("firmware")));
        // the report, made after the run, leads its summary with the step table
        QFile rf(report);
        QVERIFY(rf.open(QIODevice::ReadOnly));
        const QJsonObject summary = QJsonDocument::fromJson(rf.readAll()).object().value(QStringLiteral("summary")).toObject();
        // The order of the parts matters here, not just their presence: the procedure has to come
        // first.
        QCOMPARE(summary.value(QStringLiteral("parts")).toArray().first().toString(), QStringLiteral("procedure"));
        const QJsonArray rows = summary.value(QStringLiteral("procedure")).toObject().value(QStringLiteral("rows")).toArray();
        // One row for the verdict and then one for each step, so a result with six steps needs
        // seven rows.
        QCOMPARE(rows.size(), 1 + json.value(QStringLiteral("steps")).toArray().size());
        QCOMPARE(rows.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("every step passed"));
        for (const QJsonValue& row : rows) {
            // The verdict row reads "every step passed" and would fail the startsWith() below, so
            // it is skipped, recognised by its value.
            if (row == rows.first())
                continue;
            QVERIFY2(row.toObject().value(QStringLiteral("text")).toString().startsWith(QStringLiteral("passed")),
                     qPrintable(row.toObject().value(QStringLiteral("caption")).toString()));
        }
        // what the result says of the run
        QCOMPARE(json.value(QStringLiteral("simulated")).toBool(), true);
        QCOMPARE(json.value(QStringLiteral("transport")).toString(), QStringLiteral("network"));
        // Only the start is compared, as the port after the colon is not fixed by this test.
        QVERIFY(json.value(QStringLiteral("target")).toString().startsWith(QStringLiteral("127.0.0.1:")));
        QVERIFY(json.value(QStringLiteral("build")).toString().startsWith(QStringLiteral("sha256:")));
        // Ties the result to the exact bytes of the procedure file: the digest is worked out again
        // here from the file the run was given.
        QCOMPARE(json.value(QStringLiteral("procedure_sha256")).toString(), sha256Of(site));
        const QJsonArray files = json.value(QStringLiteral("parameter_files")).toArray();
        // An empty list would let the loop below pass without comparing a single digest.
        QVERIFY(!files.isEmpty());
        for (const QJsonValue& v : files)
            QCOMPARE(v.toObject().value(QStringLiteral("sha256")).toString(), sha256Of(v.toObject().value(QStringLiteral("file")).toString()));
        // Times differ from run to run, so only their types are checked. isDouble() is true of any
        // JSON number, whole ones included.
        for (const QJsonValue& v : json.value(QStringLiteral("steps")).toArray())
            QVERIFY2(v.toObject().value(QStringLiteral("started")).isString() && v.toObject().value(QStringLiteral("duration_ms")).isDouble(),
                     qPrintable(v.toObject().value(QStringLiteral("id")).toString()));
        const QJsonObject signature = json.value(QStringLiteral("signature")).toObject();
        // the history keeps the run as its result, signature and all
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history"));
            db.setDatabaseName(history);
            QVERIFY(db.open());
            // Given a query text, the constructor runs it at once. A failed query has no first row
            // either, so next() catches that too.
            QSqlQuery q(QStringLiteral("SELECT detail FROM events WHERE kind = 'procedure run'"), db);
            QVERIFY(q.next());
            const QJsonObject kept = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            // Compared as parsed objects, so the spacing of the stored text does not matter while
            // every field, the signature among them, does.
            QCOMPARE(kept, json);
            QVERIFY(!q.next());
        }
        // Must stay outside the block above: db and q have to be destroyed first, since Qt warns
        // and breaks the open queries when a connection is removed while in use.
        QSqlDatabase::removeDatabase(QStringLiteral("history"));

        // checked here, by this user: intact, of a demo, kept in the history
        const QString mine = dir.filePath(QStringLiteral("mine.pub"));
        // Same home as the healthy run, so this exports the public half of the key that signed its
        // result; the key_id comparison below proves it.
        Done exported = run({"--export-public-key", mine}, dir.path());
        QVERIFY2(exported.code == 0, qPrintable(exported.said));
        QString error;
        const std::optional<bms::PublicKey> myKey = bms::PublicKey::load(mine, &error);
        QVERIFY2(myKey, qPrintable(error));
        QCOMPARE(myKey->id(), signature.value(QStringLiteral("key_id")).toString());
        QVERIFY2(exported.out.contains(myKey->fingerprint()), qPrintable(exported.said));
        Done here = run({"--verify-result", result, "--history", history}, dir.path());
        QVERIFY2(here.code == 0, qPrintable(here.said));
        // Three separate findings are looked for: who signed, that the run was a demo, and that
        // the history given holds the same signature.
        for (const QString& says : {QStringLiteral("is intact: signed by key %1 (this user's own key)").arg(myKey->fingerprint()),
                                    QStringLiteral("simulated: a demo run"), QStringLiteral("keeps this run with the same signature")})
            QVERIFY2(here.out.contains(says), qPrintable(here.said));
        // The user's own key needs no --trusted-key; naming it all the same must not turn the
        // check into a refusal.
        QVERIFY2(run({"--verify-result", result, "--trusted-key", mine}, dir.path()).code == 0, "one's own key trusted twice");

        // checked by someone else: not trusted until given the key; their history has no such run
        QTemporaryDir other;
        // A fresh home has another key or none, so the signature may hold and the check still ends
        // with 1. The reason is on stderr, while the findings of a passed check are on stdout.
        Done elsewhere = run({"--verify-result", result}, other.path());
        QVERIFY2(elsewhere.code == 1, qPrintable(elsewhere.said));
        QVERIFY2(elsewhere.err.contains(QStringLiteral("signed by key %1, which is not trusted").arg(myKey->fingerprint())),
                 qPrintable(elsewhere.said));
        // The public key file alone changes the verdict from 1 to 0. No history is named here, and
        // the output has to say that this comparison was not made.
        Done trusted = run({"--verify-result", result, "--trusted-key", mine}, other.path());
        QVERIFY2(trusted.code == 0 && trusted.out.contains(QStringLiteral("(a trusted key)")), qPrintable(trusted.said));
        QVERIFY2(trusted.out.contains(QStringLiteral("not compared")), qPrintable(trusted.said));

        // edited, and edited with the digest of old recomputed: not intact
        const auto writeJson = [&](const QString& name, const QJsonObject& o) {
            const QString path = dir.filePath(name);
            QFile e(path);
            e.open(QIODevice::WriteOnly);
            e.write(QJsonDocument(o).toJson());
            return path;
        };
        // A copy with its old signature still in it. The signed content has changed, so even the
        // user who owns the key, and trusts it by name, gets a refusal.
        QJsonObject edited = json;
        edited.insert(QStringLiteral("operator"), QStringLiteral("Someone Else"));
        Done altered = run({"--verify-result", writeJson(QStringLiteral("edited.json"), edited), "--trusted-key", mine}, dir.path());
        QVERIFY2(altered.code == 1 && altered.err.contains(QStringLiteral("is not intact: its signature does not hold")),
                 qPrintable(altered.said));
        // The signature goes first so that the digest is taken of the object without it. The
        // digest is worked out before insert() adds it, so it does not cover itself. Such a digest
        // needs no key to make, hence the refusal.
        edited.remove(QStringLiteral("signature"));
        edited.insert(QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(edited).toJson(QJsonDocument::Compact),
                                                                                        QCryptographicHash::Sha256).toHex()));
        Done rehashed = run({"--verify-result", writeJson(QStringLiteral("rehashed.json"), edited)}, dir.path());
        QVERIFY2(rehashed.code == 1 && rehashed.err.contains(QStringLiteral("unkeyed sha256")), qPrintable(rehashed.said));
        // A file that is not there is told apart from a result that was examined and refused: 2
        // here, 1 above. The same goes for a key file in the next line.
        QCOMPARE(run({"--verify-result", dir.filePath(QStringLiteral("none.json"))}, dir.path()).code, 2);
        QCOMPARE(run({"--verify-result", result, "--trusted-key", dir.filePath(QStringLiteral("none.pub"))}, dir.path()).code, 2);
    }

    // The report after a run opens with its certificate, a page of its own: the verdict, the
    // operator, the key's fingerprint and the signature, as the result file has them; on A4.
    void certificatePage_data()
    {
        // The column names and types must match the QFETCH lines of certificatePage, which look
        // them up by name while the test runs.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("says");
        // The count of six is that of the shipped quick check; a step added to that procedure
        // changes the expected text here.
        QTest::newRow("passed") << QStringList{"--language", "en"} << 0
                                << QStringList{"Commissioning certificate", "PASSED", "6 of 6 steps passed",
                                               "Simulated run (demo)", "BMS quick check"};
        // A failed run must still write its report and certificate, so the row expects exit code 1
        // and the page as well.
        QTest::newRow("failed, in Chinese") << QStringList{"--language", "zh", "--demo-fault", "insul"} << 1
                                            << QStringList{"调试证书", "未通过", "模拟运行（演示）", "签名密钥"};
    }
    void certificatePage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, says);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        const QString result = dir.filePath(QStringLiteral("result.json"));
        // The operator's name mixes Chinese and Latin letters, so in both languages the page has
        // to carry both scripts as text that can be extracted.
        Done done = run(QStringList{"--demo", "--no-history", "--operator", "王工 Li", "--procedure",
                                    kProcedures + QStringLiteral("/bms-quick-check.json"), "--answers",
                                    kProcedures + QStringLiteral("/answers-all-yes.json"), "--result", result, "--report", pdf,
                                    "--report-delay", "0"} + args,
                        dir.path());
        QVERIFY2(done.code == exitCode, qPrintable(done.said));
        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject signature = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("signature")).toObject();
        QString error;
        // The public key is read from the signature object of the result itself, which gives the
        // fingerprint to look for on the page without exporting it.
        const std::optional<bms::PublicKey> key = bms::PublicKey::fromJson(signature, &error);
        QVERIFY2(key, qPrintable(error));

        // Gives an empty string when the tool cannot be started, takes over 20 seconds or ends
        // with an error, so callers need to test only for empty output.
        const auto poppler = [](const QString& tool, const QStringList& arguments) {
            QProcess p;
            p.start(tool, arguments);
            return p.waitForFinished(20000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
        };
        const QString info = poppler(QStringLiteral("pdfinfo"), {pdf});
        // A4 is 210 by 297 mm; at 72 points to 25.4 mm that is 595.3 by 841.9, which rounds to the
        // numbers here. The plus sign allows any number of spaces after the colon.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size: +595 x 842 pts \\(A4\\)"))), qPrintable(info));
        // First and last page are both 1, so text found here cannot come from a later page; the
        // closing "-" sends it to stdout.
        const QString first = poppler(QStringLiteral("pdftotext"), {"-enc", "UTF-8", "-f", "1", "-l", "1", pdf, "-"});
        QVERIFY2(!first.isEmpty(), "pdftotext (poppler-utils) did not run");
        QString flat = first;
        // A long signature may be broken over several lines on the page. With line ends and spaces
        // removed it can be found as one piece; the other texts contain spaces and are looked for
        // in the untouched page.
        flat.remove(u'\n').remove(u' ');
        for (const QString& text : says + QStringList{QStringLiteral("王工 Li")})
            QVERIFY2(first.contains(text), qPrintable(text + QStringLiteral(" not on page 1:\n") + first));
        QVERIFY2(first.contains(key->fingerprint()), qPrintable(key->fingerprint() + QStringLiteral(" not on page 1:\n") + first));
        QVERIFY2(flat.contains(signature.value(QStringLiteral("value")).toString()), qPrintable(first));
        // the report itself follows on the next page
        const QString second = poppler(QStringLiteral("pdftotext"), {"-enc", "UTF-8", "-f", "2", "-l", "2", pdf, "-"});
        QVERIFY2(second.contains(QStringLiteral("BmsDesk")), qPrintable(second));
    }

    // Runs that start together on a user without a key end with one key between them, not one
    // each (the results of all but the last would be signed by a key that is gone).
    void oneKeyWhenRunsStartTogether()
    {
        QTemporaryDir dir;
        std::vector<std::unique_ptr<QProcess>> runs;
        // One home for all eight but an output file for each, so the key is the only thing they
        // contend for.
        for (int i = 0; i < 8; ++i)
            runs.push_back(bmsdesk({"--export-public-key", dir.filePath(QStringLiteral("k%1.pub").arg(i))}, dir.path()));
        QSet<QString> ids;
        for (int i = 0; i < 8; ++i) {
            QVERIFY(runs[i]->waitForFinished(30000));
            QVERIFY2(runs[i]->exitCode() == 0, runs[i]->readAllStandardError().constData());
            QString error;
            const std::optional<bms::PublicKey> key = bms::PublicKey::load(dir.filePath(QStringLiteral("k%1.pub").arg(i)), &error);
            QVERIFY2(key, qPrintable(error));
            // Equal ids fall together in the set: eight runs with one key leave a size of 1, and
            // each further key would add one.
            ids.insert(key->id());
        }
        QCOMPARE(ids.size(), 1);
        // The folder must list the key file and nothing beside it, so a run may not leave a second
        // visible file there.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("config/bmsdesk"))).entryList(QDir::Files), QStringList{QStringLiteral("signing.key")});
    }

    // A signing key others may read is no one's own: refused, and left as it is.
    void openKeyFileRefused()
    {
        QTemporaryDir dir;
        const QString pub = dir.filePath(QStringLiteral("k.pub"));
        // The first export in an empty home creates the key that the rest of the test opens up to
        // others.
        QCOMPARE(run({"--export-public-key", pub}, dir.path()).code, 0);
        const QString key = dir.filePath(QStringLiteral("config/bmsdesk/signing.key"));
        QVERIFY(QFile::exists(key));
        // Owner read and write make 6, group read 4, others read 4: the mode 0644 that the refusal
        // has to name.
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QFile f(key);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        Done refused = run({"--export-public-key", pub}, dir.path());
        QVERIFY2(refused.code == 1 && refused.err.contains(QStringLiteral("readable by others (mode 0644); refused")),
                 qPrintable(refused.said));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The same bytes as before the refused run show that the key was neither replaced by a new
        // one nor rewritten.
        QCOMPARE(f.readAll(), before);
    }

    // In a Chinese session the step lines and the report's table say the statuses and the run's
    // own verdicts in Chinese; the result keeps its names and English texts.
    void chineseSession()
    {
        QTemporaryDir dir;
        const QString result = dir.filePath(QStringLiteral("result.json"));
        const QString report = dir.filePath(QStringLiteral("report.json"));
        // Started directly and not through run(), whose bound is 60 seconds; this one may take
        // 120, and its raw output goes to stepLines().
        auto p = bmsdesk({"--demo", "--no-history", "--operator", "Li Wei", "--language", "zh", "--demo-weak-cell", "2:5:-80", "--procedure",
                          kProcedures + QStringLiteral("/bms-site-acceptance.json"), "--answers",
                          kProcedures + QStringLiteral("/answers-all-yes.json"), "--result", result, "--report", report,
                          "--report-delay", "0"},
                         dir.path());
        QVERIFY(p->waitForFinished(120000));
        const QByteArray out = p->readAllStandardOutput();
        const QString why = QString::fromUtf8(out + p->readAllStandardError());
        QVERIFY2(p->exitCode() == 1, qPrintable(why));
        const QHash<QString, QStringList> lines = stepLines(out);
        // mid(1, 2) takes the fields at 1 and 2, the status and the value. The ids the lines are
        // looked up by are not translated.
        QCOMPARE(lines.value(QStringLiteral("connect")).mid(1, 2), QStringList({"通过", "已登录"}));
        QCOMPARE(lines.value(QStringLiteral("confirm-parameters")).mid(1, 2), QStringList({"通过", "是"}));
        // Only the words around the counts are compared, since the number of rows is not what is
        // tested here.
        QVERIFY2(lines.value(QStringLiteral("apply-lifepo4")).value(2).contains(u" 行：写入 "), qPrintable(why));
        const QStringList spread = lines.value(QStringLiteral("cell-spread"));
        // The size is tested first: a missing step gives an empty list, and the && then stops
        // before any index goes out of range.
        QVERIFY2(spread.size() == 5 && spread[1] == u"失败" && spread[3] == u"≤ 30 mV 保持 3 s" && spread[4].contains(u"超出"),
                 qPrintable(why));
        QCOMPARE(lines.value(QStringLiteral("alarms")).value(1), QStringLiteral("未运行"));

        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QHash<QString, QJsonObject> steps;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("steps")).toArray())
            steps.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
        // The same steps as on stdout, now from the result file: what was printed in Chinese must
        // be stored in English, so that a result reads alike whatever the language of the session.
        QCOMPARE(steps.value(QStringLiteral("connect")).value(QStringLiteral("value")).toString(), QStringLiteral("logged in"));
        QVERIFY(steps.value(QStringLiteral("apply-lifepo4")).value(QStringLiteral("value")).toString().contains(u" rows: "));
        QCOMPARE(steps.value(QStringLiteral("cell-spread")).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(steps.value(QStringLiteral("cell-spread")).value(QStringLiteral("limit")).toString(), QStringLiteral("≤ 30 mV for 3 s"));
        QVERIFY(steps.value(QStringLiteral("cell-spread")).value(QStringLiteral("detail")).toString().contains(u"is outside"));
        QCOMPARE(steps.value(QStringLiteral("alarms")).value(QStringLiteral("status")).toString(), QStringLiteral("not-run"));

        QFile rf(report);
        QVERIFY(rf.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(rf.readAll()).object().value(QStringLiteral("summary")).toObject()
                                    .value(QStringLiteral("procedure")).toObject().value(QStringLiteral("rows")).toArray();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("未通过"));
        // Stays empty when no row has that caption, and the check after the loop then fails. The
        // row's text starts with the status and a space and also carries the detail.
        QString spreadRow;
        for (const QJsonValue& row : rows)
            if (row.toObject().value(QStringLiteral("caption")).toString() == u"cell-spread")
                spreadRow = row.toObject().value(QStringLiteral("text")).toString();
        QVERIFY2(spreadRow.startsWith(u"失败 ") && spreadRow.contains(u"超出"), qPrintable(spreadRow));
    }

    // A file that will not do ends the run before the link starts, with the step and the field:
    // a field of the wrong type, a command on an action that switches without its yes, a unit
    // of another quantity than the display's, an answer that is neither yes, no nor a note.
    void badFilesExitTwo_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QByteArray>("answers");   // empty: none given
        QTest::addColumn<QString>("reason");        // after "bmsdesk: --procedure: FILE: "
        // Steps are counted from 1 in the messages, so the only step of this row is "step 1".
        QTest::newRow("field") << QByteArray(R"({"id": "s", "kind": "check", "figure": "soc-percent", "max": "high"})") << QByteArray()
                               << "step 1: \"max\" must be a number";
        // The procedure has no confirm at all, and the message must name the step, the control and
        // the id that the confirm would have to carry.
        QTest::newRow("relay without its yes")
            << QByteArray(R"({"id": "c", "kind": "connect"}, {"id": "x", "kind": "command", "press": "switch::开关1开按钮"})")
            << QByteArray() << "step 2: switch::开关1开按钮 (power) needs a confirm right before it with \"confirms\": \"x\"";
        QTest::newRow("unit of another quantity")
            << QByteArray(R"({"id": "c", "kind": "connect"}, {"id": "i", "kind": "check", "value": "bms::电流值标签", "max": 5, "unit": "V"})")
            << QByteArray() << "step 2: bms::电流值标签 reads in A, the limits are in V";
        // The answer given is the Chinese word for no, and it is still refused: answers are fixed
        // words and do not follow a language.
        QTest::newRow("answer in other words")
            << QByteArray(R"({"id": "q", "kind": "confirm", "question": "Close?"})") << QByteArray(R"({"q": "否"})")
            << "the answer to \"q\" must be \"yes\", \"no\" or {\"note\": \"...\"}, not \"否\"";
    }
    void badFilesExitTwo()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QByteArray, answers);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // A file not written in full ends the whole test program, since a run on half a file would
        // fail for a reason other than the one tested.
        const auto write = [&dir](const char* name, const QByteArray& bytes) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                qFatal("cannot write %s", name);
            return f.fileName();
        };
        // The rows hold only the steps; the wrapper around them is valid, so the message can come
        // only from the steps or the answers.
        const QString bad = write("bad.json", R"({"format": 1, "name": "x", "steps": [)" + steps + "]}");
        QStringList args{"--demo", "--no-history", "--operator", "Li Wei", "--procedure", bad};
        if (!answers.isEmpty())
            args << QStringLiteral("--answers") << write("answers.json", answers);
        auto p = bmsdesk(args, dir.path());
        QVERIFY(p->waitForFinished(30000));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        QCOMPARE(p->exitCode(), 2);
        // The message names the file at fault: the answers file in the row that gives one, the
        // procedure in the others.
        const QString file = answers.isEmpty() ? bad : dir.filePath(QStringLiteral("answers.json"));
        QVERIFY2(err.contains(QStringLiteral("bmsdesk: --procedure: %1: %2").arg(file, reason)), qPrintable(err));
        // Not one step line may appear, not even for the connect step that stands first in two of
        // the rows.
        QCOMPARE(p->readAllStandardOutput(), QByteArray());
    }
};

// No GUI application is needed here, as the windows belong to the processes the tests start.
QTEST_GUILESS_MAIN(TstProcedureRun)
#include "tst_procedurerun.moc"
