// The command-line jobs on a real main window: the files each one checks before the link starts,
// a login that fails says why and where, a set that cannot be saved goes to stdout, the rows of
// a set that cannot be written are counted with their reasons, a set of another BMS is refused,
// and a recording that fails ends the run with 1 while the link goes on.
#include "applyparametersjob.h"
#include "batchrun.h"
#include "bmcparameters.h"
#include "bmsmodel.h"
#include "bmsmodule.h"
#include "bmsregistration.h"
#include "candumpjob.h"
#include "compareparametersjob.h"
#include "recordjob.h"
#include "report.h"
#include "procedurejob.h"
#include "reportjob.h"
#include "runningsession.h"
#include "saveparametersjob.h"
#include "shellfixture.h"
#include "simserver.h"
#include "resultsignature.h"
#include "verifyresultjob.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <QScopeGuard>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace bms;

namespace {

// The test's whole world in one object: the fixture's main window and link, the batch run under
// test and a simulator. `out` and `err` are declared before `run` because its output callbacks
// append to them, so they must be built first and destroyed last. The base is destroyed after
// every member, so the window that the jobs refer to outlives the run that owns them.
struct Rig : bms::test::ShellFixture {
    QStringList out;
    QStringList err;
    BatchRun run{BatchOutput{[this](const QString& l) { out << l; }, [this](const QString& l) { err << l; }}};
    sim::SimServer server;

    Rig()
    {
        // The catalog is filled before create() builds the window.
        registerBmsWindows(catalog);
        create();
        window->setReportWriter([this](const QString& path) { return writeReport({*window, context, catalog}, path); });
        // The signer's key comes from a fixed seed, so a test can derive the matching public key
        // from the same 32 bytes and check what was signed; see
        // aResultThatCannotBeWrittenGoesToStdout.
        window->session().procedures().setSigner(std::make_shared<const SigningKey>(*SigningKey::fromSeed(QByteArray(32, 5))));
    }
    // The main window's connection to the simulated installation (direct, on a free port).
    bool startSimulator()
    {
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.seed = 3;
        if (!server.start(o))
            return false;
        // With port 0 the system picks the port, so it is known only after start(); pointing the
        // window at the server has to come last. The password is the one the server was started
        // with, so the login matches.
        pointAt(server.port(), o.password);
        return true;
    }
    // Prepares and starts the run, presses Start, and waits for its end; its exit code, -1 when
    // it did not end.
    int runToEnd(bool prepared = false)
    {
        // A refused file ends here, before Start is pressed. Tests that change the disk or the
        // limits between the check and the run call prepare() themselves and pass `prepared`,
        // since a second check would see the changed state and refuse the job.
        if (!prepared && !run.prepare())
            return run.exitCode();
        // Boxes go to the run from here on, which is why tests can require the fixture's
        // `messages` to stay empty.
        run.takeBoxes(context);
        QSignalSpy finished(&run, &BatchRun::finished);
        // The run starts before the link does, so its jobs are already in place when the link
        // reports its first events.
        run.start();
        window->onStartStop();
        // wait() counts only signals emitted while it spins the event loop. The run therefore has
        // to end from the loop: a `finished` emitted inside start() or onStartStop() would give -1
        // after the full 30 seconds, although the spy holds it.
        if (!finished.wait(30000))
            return -1;
        return finished.first().first().toInt();
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    QString writeSet(const QString& name, const QJsonObject& set)
    {
        writeFile(name, QJsonDocument(set).toJson());
        return file(name);
    }
    // The simulated device's own parameters, read and changed directly and not over the link, so a
    // test can compare what a job claims with what the device holds. Usable only after
    // startSimulator() succeeded.
    sim::BmcParameters& bmc() { return *sim::bmcParameters(server.installation().bmsModule()); }
    QByteArray said() const { return (out + err).join(u'\n').toUtf8(); }
};

// One row of a parameter set. The value is any JSON value and not just a string, so that a test
// can also write rows with a number or a null.
QJsonObject row(const QString& object, const QJsonValue& value) { return {{"object", object}, {"value", value}}; }

} // namespace

// Every test builds its own Rig, so folder, window and simulator do not carry over from one to the
// next. The exit codes the tests expect: 0 when the job did all it was asked, 1 when it ran and
// something failed or differed, 2 when the file or set it was given is refused. A -1 comes from
// runToEnd() and means that the run did not end.
class TstBatchJobs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filesAreCheckedBeforeTheLinkStarts_data()
    {
        // Selects the branch in the test that builds the job. A name that no branch knows lands in
        // the last one, as "candump-out" does on purpose, so a misspelt name would test the
        // candump export instead of failing.
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("path");   // {dir} is the test's folder
        // A part of the expected line and not the whole of it: the test searches for it with
        // contains().
        QTest::addColumn<QString>("problem");
        QTest::newRow("report of no format") << "report" << "{dir}/r.txt" << "{dir}/r.txt: the report is .json, .html or .pdf";
        QTest::newRow("report into no folder") << "report" << "/nonexistent/r.json" << "the folder /nonexistent does not exist";
        QTest::newRow("report onto a pipe") << "report" << "{dir}/pipe.json" << "not a regular file";
        QTest::newRow("report through a link to a pipe") << "report" << "{dir}/link.json" << "not a regular file";
        QTest::newRow("report onto a link to nothing") << "report" << "{dir}/dangling.json" << "which does not exist";
        QTest::newRow("recording into no folder") << "record" << "/nonexistent/x.rec" << "/nonexistent/x.rec: the folder /nonexistent";
        QTest::newRow("recording onto a folder") << "record" << "{dir}" << "a folder";
        QTest::newRow("recording onto a pipe") << "record" << "{dir}/pipe.json" << "{dir}/pipe.json: not a regular file";
        QTest::newRow("set that is a pipe") << "apply" << "{dir}/pipe.json" << "cannot read {dir}/pipe.json: not a regular file";
        QTest::newRow("baseline that is a pipe") << "compare" << "{dir}/pipe.json" << "cannot read {dir}/pipe.json: not a regular file";
        QTest::newRow("procedure that is a pipe") << "procedure" << "{dir}/pipe.json" << "{dir}/pipe.json: not a regular file";
        QTest::newRow("answers that are a pipe") << "answers" << "{dir}/pipe.json" << "{dir}/pipe.json: not a regular file";
        QTest::newRow("result to check that is a pipe") << "verify" << "{dir}/pipe.json" << "{dir}/pipe.json: not a regular file";
        QTest::newRow("set into no folder") << "save" << "/nonexistent/x.json" << "/nonexistent/x.json: the folder /nonexistent";
        QTest::newRow("set onto a pipe") << "save" << "{dir}/pipe.json" << "not a regular file";
        QTest::newRow("set that is not there") << "apply" << "{dir}/none.json" << "cannot read {dir}/none.json: ";
        QTest::newRow("set too large") << "apply" << "{dir}/large.json" << "{dir}/large.json is larger than 4 MB";
        QTest::newRow("set of no JSON") << "apply" << "{dir}/text.json" << "{dir}/text.json is no parameter set";
        QTest::newRow("set without rows") << "apply" << "{dir}/norows.json" << "is no parameter set (no \"rows\")";
        QTest::newRow("recording to export that is not there") << "candump" << "{dir}/none.rec" << "cannot read";
        QTest::newRow("candump log onto a pipe") << "candump-out" << "{dir}/pipe.json" << "not a regular file";
    }
    void filesAreCheckedBeforeTheLinkStarts()
    {
        QFETCH(QString, job);
        QFETCH(QString, path);
        QFETCH(QString, problem);
        Rig r;
        const QString d = r.dir.path();
        path.replace(QLatin1String("{dir}"), d);
        // The messages quote the path they complain about, so the folder is filled in here as
        // well.
        problem.replace(QLatin1String("{dir}"), d);
        // Opening a pipe with nobody at its other end blocks. A job that opened its file before
        // looking at its type would hang here instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(r.file(QStringLiteral("pipe.json"))).constData(), 0600), 0);
        QVERIFY(QFile::link(r.file(QStringLiteral("pipe.json")), r.file(QStringLiteral("link.json"))));
        // `gone.json` is not created anywhere: a symbolic link can be made to a target that does
        // not exist, and that is the case wanted.
        QVERIFY(QFile::link(r.file(QStringLiteral("gone.json")), r.file(QStringLiteral("dangling.json"))));
        // 5 << 20 is 5242880 bytes of padding, past the 4 MB limit (4194304). The rest is valid
        // JSON with a "rows" array, so size is the one thing wrong with this set.
        r.writeFile(QStringLiteral("large.json"), QByteArray("{\"rows\": [], \"pad\": \"") + QByteArray(5 << 20, 'x') + "\"}");
        r.writeFile(QStringLiteral("text.json"), "rows: 1\n");
        r.writeFile(QStringLiteral("norows.json"), "{\"values\": []}");
        // The good half of the jobs that take two files: with a readable recording, or a valid
        // procedure, the complaint can only be about the other path.
        r.writeFile(QStringLiteral("good.rec"), "");
        r.writeFile(QStringLiteral("p.json"), R"({"format": 1, "name": "p", "steps": [{"id": "w", "kind": "wait", "seconds": 1}]})");
        std::unique_ptr<BatchJob> j;
        if (job == u"report")
            j = std::make_unique<ReportJob>(*r.window, path, 0);
        else if (job == u"record")
            j = std::make_unique<RecordJob>(r.window->session(), path);
        else if (job == u"save")
            j = std::make_unique<SaveParametersJob>(*r.window, r.context, path);
        else if (job == u"apply")
            j = std::make_unique<ApplyParametersJob>(*r.window, r.context, path, false);
        else if (job == u"compare")
            j = std::make_unique<CompareParametersJob>(*r.window, r.context, path);
        else if (job == u"procedure")
            j = std::make_unique<ProcedureJob>(*r.window, r.context, path, QString(), QString(), QStringLiteral("Li Wei"));
        else if (job == u"answers")
            j = std::make_unique<ProcedureJob>(*r.window, r.context, r.file(QStringLiteral("p.json")), path, QString(),
                                              QStringLiteral("Li Wei"));
        else if (job == u"verify")
            j = std::make_unique<VerifyResultJob>(path, QStringList(), QString());
        else if (job == u"candump")
            j = std::make_unique<CandumpJob>(path, r.file(QStringLiteral("out.log")));
        else
            j = std::make_unique<CandumpJob>(r.file(QStringLiteral("good.rec")), path);
        r.run.add(std::move(j));
        QCOMPARE(r.runToEnd(), 2);
        // Exactly one line: the problem is told once, with nothing after it from a run that went
        // on.
        QCOMPARE(r.err.size(), 1);
        QVERIFY2(r.err.first().contains(problem), qPrintable(r.err.first()));
        QVERIFY(r.err.first().startsWith(QStringLiteral("bmsdesk: --")));
        // For the other jobs runToEnd() returns from the failed prepare() and does not reach
        // Start. The verify job gets past prepare(), so Start has been pressed by the time it
        // fails.
        if (job != u"verify")   // a job without a session checks as it starts
            QCOMPARE(r.link.state(), LinkState::Stopped);   // nothing started
    }

    // Exit code 1 and not 2: the set is fine and passes prepare(), and the failure comes from the
    // connection while the job runs.
    void aLoginThatFailsSaysWhyAndWhere()
    {
        Rig r;
        quint16 port = 0;
        {
            // Listening once yields a port number that was free a moment ago. When the scope ends
            // the socket closes, and a connection to that port on the local host is refused at
            // once instead of timing out.
            QTcpServer closed;   // a port that refuses once this is gone
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        }
        r.pointAt(port);
        const QString set = r.writeSet(QStringLiteral("s.json"), {{"rows", QJsonArray{row(QStringLiteral("a"), QStringLiteral("1"))}}});
        r.run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, set, false));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(r.runToEnd(), 1);
        // Half the deadline leaves room for a slow machine and still tells a refusal that was
        // noticed from a deadline that ran out.
        QVERIFY2(clock.elapsed() < BmsJob::kLoginMs / 2, "it did not wait for the login deadline");
        // Compares the whole list, so a second line on stderr, such as a later timeout message,
        // would fail the test too.
        QCOMPARE(r.err, QStringList{QStringLiteral("bmsdesk: --apply-parameters: not logged in: connection refused by 127.0.0.1:%1").arg(port)});
        QVERIFY(r.messages.isEmpty());   // no box: the run says it on stderr
    }

    // The folder passes the check and disappears before the write, so the job finds out only when
    // it already holds the values read from the device. They must not be lost, hence stdout.
    void aSetThatCannotBeSavedGoesToStdout()
    {
        Rig r;
        QVERIFY(r.startSimulator());
        QVERIFY(QDir(r.dir.path()).mkdir(QStringLiteral("sets")));
        const QString path = r.file(QStringLiteral("sets/s.json"));
        r.run.add(std::make_unique<SaveParametersJob>(*r.window, r.context, path));
        QVERIFY(r.run.prepare());   // the folder is there now ...
        QVERIFY(QDir(r.file(QStringLiteral("sets"))).removeRecursively());   // ... and not when the set is read
        // `true` skips the second prepare(), which would refuse the missing folder with 2 before
        // anything was read.
        QCOMPARE(r.runToEnd(true), 1);
        QVERIFY2(r.err.filter(QStringLiteral("cannot save the set: %1").arg(path)).size() == 1, qPrintable(r.err.join(u'\n')));
        // The set arrives as a single output line entry, which is what lets the next line parse it
        // as it stands. The notices and the count of parameters go to stderr and do not mix with
        // the JSON.
        QCOMPARE(r.out.size(), 1);   // stdout holds the set alone
        const QJsonObject set = QJsonDocument::fromJson(r.out.first().toUtf8()).object();
        QCOMPARE(set["device"].toString(), QStringLiteral("100000000"));
        QVERIFY(set["rows"].toArray().size() > 40);
        QVERIFY(r.err.last().contains(QStringLiteral("parameters read, 0 without an answer")));
        QVERIFY(r.messages.isEmpty());   // no box waited for anyone
    }

    // Six rows go in and five are counted: the one whose value is the text "no answer" is left out
    // of the sums and gets no line. The other five are one written and verified (3565), three
    // refused (the number 4, the null and 70000) and one unknown name: 1 + 3 + 1 = 5.
    void theRowsOfASetAreCountedWithTheirReasons()
    {
        Rig r;
        QVERIFY(r.startSimulator());
        // Cleared in the two tests that write rows; the compare test, which only reads, leaves it
        // alone.
        r.bmc().protection = false;
        const QString path = r.writeSet(
            QStringLiteral("s.json"),
            {{"rows", QJsonArray{row(QStringLiteral("充电终止电压设定编辑框"), QStringLiteral("3565")),
                                 row(QStringLiteral("放电终止电压设定编辑框"), 4), row(QStringLiteral("最高极限电压设定编辑框"), QJsonValue()),
                                 row(QStringLiteral("没有这个设定编辑框"), QStringLiteral("1")),
                                 row(QStringLiteral("开始均衡电压设定编辑框"), QStringLiteral("70000")),
                                 row(QStringLiteral("最低极限电压设定编辑框"), QStringLiteral("no answer"))}}});
        r.run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, path, false));
        QCOMPARE(r.runToEnd(), 1);
        // The summary and one line for each of the four rows that failed; the verified row gets
        // none. Checked first, so a wrong count prints all the output.
        QVERIFY2(r.out.size() == 5, r.said().constData());
        QCOMPARE(r.out.first(), QStringLiteral("bmsdesk: 5 rows: 1 written, 1 verified, 0 mismatched, 3 refused, 1 unknown, 0 unanswered"));
        // The last entry is compared with itself, so this line checks the number and order of the
        // rows. The text of that entry is checked by its beginning just below, as its end is left
        // open.
        QCOMPARE(r.out.mid(1), (QStringList{QStringLiteral("  放电终止电压设定编辑框: refused (value must be a string)"),
                                            QStringLiteral("  最高极限电压设定编辑框: refused (value must be a string)"),
                                            QStringLiteral("  没有这个设定编辑框: no such row"),
                                            r.out.value(4)}));
        QVERIFY2(r.out.value(4).startsWith(QStringLiteral("  开始均衡电压设定编辑框: refused (not a value this row takes")), qPrintable(r.out.value(4)));
        // The three refused rows and the unknown one make the 4. One such row is enough for exit
        // code 1, even though another was written.
        QVERIFY(r.err.contains(QStringLiteral("bmsdesk: --apply-parameters: 4 of 5 rows not verified")));
        QCOMPARE(r.bmc().cellRun[0], quint16(3565));
    }

    // Device and firmware are compared separately: one of them differing is enough for a refusal,
    // and `anyDevice` lets even both differ.
    void aSetOfAnotherBmsIsRefusedUnlessAsked_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("anyDevice");
        QTest::addColumn<int>("exitCode");
        // Taken from the simulator's constant, so the matching rows still match when the simulated
        // firmware version changes.
        const QString firmware = QString::number(sim::BmsModel::kFirmwareVersion);
        QTest::newRow("its own") << "100000000" << firmware << false << 0;
        QTest::newRow("a hand-written set names none") << "" << "" << false << 0;
        QTest::newRow("another device") << "999999999" << firmware << false << 2;
        QTest::newRow("another firmware") << "100000000" << "19990101" << false << 2;
        QTest::newRow("another, and asked for") << "999999999" << "19990101" << true << 0;
    }
    void aSetOfAnotherBmsIsRefusedUnlessAsked()
    {
        QFETCH(QString, device);
        QFETCH(QString, firmware);
        QFETCH(bool, anyDevice);
        QFETCH(int, exitCode);
        Rig r;
        QVERIFY(r.startSimulator());
        r.bmc().protection = false;
        // Read from the running device so that the set can ask for a value that differs from it.
        // Had the set held the current value, a write that did not happen would look like a
        // success.
        const quint16 before = r.bmc().cellRun[0];
        const QString path = r.writeSet(QStringLiteral("s.json"), {{"device", device},
                                                                   {"firmware", firmware},
                                                                   {"rows", QJsonArray{row(QStringLiteral("充电终止电压设定编辑框"),
                                                                                           QString::number(before - 5))}}});
        r.run.add(std::make_unique<ApplyParametersJob>(*r.window, r.context, path, anyDevice));
        QVERIFY2(r.runToEnd() == exitCode, r.said().constData());
        // The refusal has to come before the first write: with exit code 2 the device still holds
        // `before`, otherwise it holds 5 less.
        QCOMPARE(r.bmc().cellRun[0], exitCode == 0 ? quint16(before - 5) : before);
        // Both identities are in the message, the set's and the connected device's, whichever of
        // the two parts differs.
        if (exitCode == 2)
            QVERIFY2(r.err.last().contains(QStringLiteral("the set is of device %1, firmware %2; connected: device 100000000, firmware %3")
                                               .arg(device, firmware, QString::number(sim::BmsModel::kFirmwareVersion))),
                     qPrintable(r.err.join(u'\n')));
        if (anyDevice)
            QVERIFY(!r.err.filter(QStringLiteral("writing anyway: the set is of device 999999999")).isEmpty());
    }

    // `lines` is the summary plus one line for each row that differs: 1 when all agree, 2 for one
    // changed row, 3 for a changed and a missing one. Any difference gives exit code 1.
    void aCompareTellsTheRowsTheDeviceDoesNotHold_data()
    {
        QTest::addColumn<int>("chargeOffset");   // the set's charge stop voltage against the device's
        QTest::addColumn<bool>("extraRow");      // a row the device does not have
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("lines");
        QTest::newRow("the device holds the set") << 0 << false << 0 << 1;
        QTest::newRow("one row changed") << 5 << false << 1 << 2;
        QTest::newRow("one changed, one missing") << -5 << true << 1 << 3;
    }
    void aCompareTellsTheRowsTheDeviceDoesNotHold()
    {
        QFETCH(int, chargeOffset);
        QFETCH(bool, extraRow);
        QFETCH(int, exitCode);
        QFETCH(int, lines);
        Rig r;
        QVERIFY(r.startSimulator());
        const int charge = r.bmc().cellRun[0];
        // The second row is taken from the device unchanged, so it agrees in every case and must
        // not show up among the differences.
        QJsonArray rows{row(QStringLiteral("充电终止电压设定编辑框"), QString::number(charge + chargeOffset)),
                        row(QStringLiteral("放电终止电压设定编辑框"), QString::number(r.bmc().cellRun[5]))};
        if (extraRow)
            rows.append(row(QStringLiteral("没有这个设定编辑框"), QStringLiteral("7")));
        const QString path = r.writeSet(QStringLiteral("b.json"), {{"rows", rows}});
        r.run.add(std::make_unique<CompareParametersJob>(*r.window, r.context, path));
        QVERIFY2(r.runToEnd() == exitCode, r.said().constData());
        QVERIFY2(r.out.size() == lines, r.said().constData());
        if (chargeOffset != 0) {
            // The columns are object name, caption, the set's value and the device's value,
            // separated by tabs. With an offset of 5 and a device at 3600 the line ends in 3605
            // and 3600. The caption is copied from the output itself, so this comparison does not
            // pin it; the check after it requires that it is not empty.
            QCOMPARE(r.out.value(1), QStringLiteral("充电终止电压设定编辑框\t%1\t%2\t%3")
                                         .arg(r.out.value(1).section(u'\t', 1, 1))
                                         .arg(charge + chargeOffset)
                                         .arg(charge));
            QVERIFY2(!r.out.value(1).section(u'\t', 1, 1).isEmpty(), qPrintable(r.out.value(1)));   // the caption
            // With a changed and a missing row, `lines` is 3 and the set has 3 rows, so the text
            // reads "2 of 3 rows differ".
            QVERIFY(r.err.contains(QStringLiteral("bmsdesk: --compare-parameters: %1 of %2 rows differ from %3")
                                       .arg(lines - 1).arg(rows.size()).arg(path)));
        } else {
            QCOMPARE(r.out.first(), QStringLiteral("bmsdesk: the device holds all 2 rows of %1").arg(path));
        }
        // A row that the device lacks has no caption, hence the two tabs in a row, and the note
        // stands where the device's value would be.
        if (extraRow)
            QCOMPARE(r.out.value(2), QStringLiteral("没有这个设定编辑框\t\t7\t(no such row)"));
    }

    // The file is valid JSON and has "rows", but as a number and not a list. No simulator is
    // started, so the refusal cannot depend on a device answering.
    void aCompareWithNoSetEndsAtOnce()
    {
        Rig r;
        r.writeFile(QStringLiteral("bad.json"), "{\"rows\": 3}");
        r.run.add(std::make_unique<CompareParametersJob>(*r.window, r.context, r.file(QStringLiteral("bad.json"))));
        QCOMPARE(r.runToEnd(), 2);
        QVERIFY2(r.err.size() == 1 && r.err.first().startsWith(QStringLiteral("bmsdesk: --compare-parameters: ")), r.said().constData());
    }

    void theReportNamesItsOperator()
    {
        // --operator fills the operator field beside Report, and the report's summary names
        // whoever the field holds (typed there, or given on the command line).
        Rig r;
        auto* field = r.window->findChild<QLineEdit*>(QStringLiteral("操作员设定编辑框"));
        QVERIFY(field);
        // A report that cannot be opened gives a text of its own, so the failure shows as a
        // missing report and not as an empty operator.
        const auto operatorOf = [&](const QString& name) {
            QFile f(r.file(name));
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll())["summary"]["operator"].toString()
                                               : QStringLiteral("(no report)");
        };
        r.run.add(std::make_unique<ReportJob>(*r.window, r.file(QStringLiteral("r.json")), 0, QStringLiteral("Li Wei")));
        QCOMPARE(r.runToEnd(), 0);
        QCOMPARE(field->text(), QStringLiteral("Li Wei"));
        QCOMPARE(operatorOf(QStringLiteral("r.json")), QStringLiteral("Li Wei"));
        // The spaces around the name are there to show that the report trims what was typed: "  王工
        // " is reported as "王工".
        field->setText(QStringLiteral("  王工 "));
        // Goes through the report writer that the Rig installed. The returned text is the problem,
        // empty when the report was written.
        QCOMPARE(r.window->writeReport(r.file(QStringLiteral("typed.json"))), QString());
        QCOMPARE(operatorOf(QStringLiteral("typed.json")), QStringLiteral("王工"));
    }

    // The only step passes and the run still ends with 1, because the result file is missing. The
    // folder is removed after the check, as in the test of a set that cannot be saved.
    void aResultThatCannotBeWrittenGoesToStdout()
    {
        Rig r;
        r.writeFile(QStringLiteral("p.json"), R"({"format": 1, "name": "p", "steps": [{"id": "w", "kind": "wait", "seconds": 0.1}]})");
        QVERIFY(QDir(r.dir.path()).mkdir(QStringLiteral("results")));
        const QString path = r.file(QStringLiteral("results/x.json"));
        r.run.add(std::make_unique<ProcedureJob>(*r.window, r.context, r.file(QStringLiteral("p.json")), QString(), path,
                                                 QStringLiteral("Li Wei")));
        QVERIFY2(r.run.prepare(), r.said().constData());   // the folder is there now ...
        QVERIFY(QDir(r.file(QStringLiteral("results"))).removeRecursively());   // ... and not when the result is written
        QCOMPARE(r.runToEnd(true), 1);
        QVERIFY2(r.err.filter(QStringLiteral("the result could not be written: %1").arg(path)).size() == 1, r.said().constData());
        QVERIFY2(r.out.size() == 2 && r.out.first().startsWith(QStringLiteral("w\tpassed")), r.said().constData());
        const QByteArray result = r.out.last().toUtf8();   // the step's line, then the result alone
        // Checks the text as it came out on stdout against the public key of the Rig's seed, so a
        // result rescued this way is still a signed one that can be verified.
        const ProcedureResult::Check check = ProcedureResult::verify(result, {SigningKey::fromSeed(QByteArray(32, 5))->publicKey()});
        QVERIFY2(check.verdict == ProcedureResult::Check::Verdict::Intact, qPrintable(check.reason));
        QCOMPARE(QJsonDocument::fromJson(result)["procedure"].toString(), QStringLiteral("p"));
        QVERIFY(r.err.last().contains(QStringLiteral("p: 1 of 1 steps passed")));
    }

    void aProcedureResultStaysWithItsSession()
    {
        // Two sessions in one process: the run of the first is in its own report's summary, and
        // neither in the report of a second session open beside it nor in one opened after it.
        const auto procedureRows = [](Rig& r) {
            const QJsonObject summary = buildReport({*r.window, r.context, r.catalog, QString(),
                                                     {[&r](UiLanguage l) { return procedureSummaryPart(r.window->session().procedures(), l); }}})
                                            .value(QStringLiteral("summary")).toObject();
            return summary.value(QStringLiteral("procedure")).toObject().value(QStringLiteral("rows")).toArray().size();
        };
        // Held by pointer so that the first session can be destroyed before the last one is
        // created.
        auto first = std::make_unique<Rig>();
        first->writeFile(QStringLiteral("p.json"), R"({"format": 1, "name": "p", "steps": [{"id": "w", "kind": "wait", "seconds": 0.1}]})");
        first->run.add(std::make_unique<ProcedureJob>(*first->window, first->context, first->file(QStringLiteral("p.json")), QString(),
                                                      QString(), QStringLiteral("Li Wei")));
        QCOMPARE(first->runToEnd(), 0);
        // Created after the first session's run has ended, while that session is still open: a
        // result kept for the whole process would show up here.
        Rig beside;
        QCOMPARE(procedureRows(*first), 2);   // the verdict and the step
        QCOMPARE(procedureRows(beside), 0);
        first.reset();
        Rig after;
        QCOMPARE(procedureRows(after), 0);
    }

    void aRecordingThatStopsWhileRunningFailsTheRun()
    {
        // A file that stops taking lines while the run goes on (a full disk): past the size limit
        // the test sets for itself, a write fails as it does on a full disk. The limit is lifted
        // as soon as the recording has stopped, so that the report is written.
        Rig r;
        QVERIFY(r.startSimulator());
        QSignalSpy errors(&r.context, &AppContext::errorRaised);
        QSignalSpy console(&r.link, &Link::logReceivedLine);
        const QString path = r.file(QStringLiteral("s.rec"));
        r.run.add(std::make_unique<RecordJob>(r.window->session(), path));
        r.run.add(std::make_unique<ReportJob>(*r.window, r.file(QStringLiteral("r.json")), 3000));
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // The signal's default action ends the process. Ignoring it turns the oversized write into
        // an ordinary error that the recorder can report.
        std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails with EFBIG instead
        rlimit small = before;
        // Lowers the soft limit and keeps the hard one, so an ordinary user's process may raise it
        // again. The limit holds for every file the process writes, the report included, which is
        // why it has to be lifted before the report is due.
        small.rlim_cur = 2048;
        // Restores the limit on every way out, also when a check below fails and returns early, so
        // the tests after this one can write their files.
        const auto lift = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &before); });
        // Comes before the limit is set, so the checks made in advance pass and the failure
        // happens while the run is going on.
        QVERIFY(r.run.prepare());
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        connect(&r.window->session(), &RunningSession::recordingFailed, this, [&] { ::setrlimit(RLIMIT_FSIZE, &before); });
        // The failed recording alone decides the exit code; the report job beside it still does
        // its work.
        QCOMPARE(r.runToEnd(true), 1);
        QVERIFY2(r.err.size() == 1 && r.err.first().startsWith(QStringLiteral("bmsdesk: --record: Recording stopped: %1 could not be written").arg(path)),
                 r.said().constData());
        QVERIFY(!r.window->recorder().recording());
        QVERIFY(r.link.connected());   // the link went on, and the report shows it
        QVERIFY(QFile::exists(r.file(QStringLiteral("r.json"))));
        QVERIFY(errors.size() >= 1);   // the notice
        bool told = false;
        // The console holds many other lines, so one that names the recording's path is enough.
        for (const QList<QVariant>& line : console)
            told = told || line.first().toString().contains(path);
        QVERIFY(told);   // and the console
    }
};

QTEST_MAIN(TstBatchJobs)
#include "tst_batchjobs.moc"
