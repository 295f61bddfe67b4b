// The rule every command-line job shares: files checked before anything runs (exit 2), the run
// ends when its jobs are done with the highest exit code, a box becomes one line on stderr that
// names the job and fails the run (a question is answered no), and a reason is said once.
#include "appcontext.h"
#include "batchrun.h"

#include <QSignalSpy>
#include <QTest>

using namespace bms;

namespace {

class FakeJob : public BatchJob {
public:
    FakeJob(const char* option, QString refusal = {}, bool endsRun = true)
        : BatchJob(QString::fromLatin1(option)), m_refusal(std::move(refusal)), m_endsRun(endsRun)
    {
    }
    QString prepare() override { return m_refusal; }
    void start() override
    {
        started = true;
        if (finishAtStart)
            finish(QStringLiteral("done at once"));
    }
    bool endsRun() const override { return m_endsRun; }
    void wrapUp() override
    {
        wrapped = true;
        finish(QStringLiteral("wrapped up"));
    }
    using BatchJob::failure;
    using BatchJob::finish;

    bool started = false;
    bool wrapped = false;
    bool finishAtStart = false;

private:
    QString m_refusal;
    bool m_endsRun;
};

struct Rig {
    QStringList out;
    QStringList err;
    ReplyRouter router;
    Link link{&router};
    AppContext context{link, router};
    BatchRun run{BatchOutput{[this](const QString& l) { out << l; }, [this](const QString& l) { err << l; }}};

    Rig() { context.setModalBoxesSuppressed(true, true); }   // as a test has it: a box would wait
    FakeJob* add(FakeJob* job)
    {
        run.add(std::unique_ptr<FakeJob>(job));
        return job;
    }
};

} // namespace

class TstBatchRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRefusalEndsTheRunBeforeAnythingStarts()
    {
        Rig r;
        FakeJob* report = r.add(new FakeJob("--report"));
        r.add(new FakeJob("--record", QStringLiteral("/x/y.rec: the folder /x does not exist"), false));
        FakeJob* late = r.add(new FakeJob("--save-parameters", QStringLiteral("never asked")));
        QVERIFY(!r.run.prepare());
        QCOMPARE(r.run.exitCode(), 2);
        QCOMPARE(r.err, QStringList{QStringLiteral("bmsdesk: --record: /x/y.rec: the folder /x does not exist")});
        QVERIFY(!report->started && !late->started);
    }

    void theRunEndsWithItsJobsAndTheHighestCode()
    {
        Rig r;
        FakeJob* report = r.add(new FakeJob("--report"));
        FakeJob* save = r.add(new FakeJob("--save-parameters"));
        FakeJob* record = r.add(new FakeJob("--record", QString(), false));
        QVERIFY(r.run.prepare());
        QSignalSpy finished(&r.run, &BatchRun::finished);
        r.run.start();
        QVERIFY(report->started && save->started && record->started);
        record->failure(QStringLiteral("Recording stopped: /dev/full could not be written"));
        report->finish(QStringLiteral("report written"));
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);   // the save is still running
        QVERIFY(!record->wrapped);
        save->failure(QStringLiteral("3 of 54 rows gave no answer"));
        save->finish(QStringLiteral("51 parameters read"));
        QVERIFY(finished.wait(1000));
        QCOMPARE(finished.first().first().toInt(), 1);
        QVERIFY(record->wrapped);   // the recording is closed when the run ends
        QCOMPARE(r.out, (QStringList{QStringLiteral("bmsdesk: report written"), QStringLiteral("bmsdesk: 51 parameters read"),
                                     QStringLiteral("bmsdesk: wrapped up")}));
        QCOMPARE(r.err, (QStringList{QStringLiteral("bmsdesk: --record: Recording stopped: /dev/full could not be written"),
                                     QStringLiteral("bmsdesk: --save-parameters: 3 of 54 rows gave no answer")}));
    }

    void aJobDoneInsideStartStillEndsTheRunLater()
    {
        // The caller's event loop starts after start(): an exit asked for inside it would be lost.
        Rig r;
        r.add(new FakeJob("--export-candump"))->finishAtStart = true;
        QVERIFY(r.run.prepare());
        QSignalSpy finished(&r.run, &BatchRun::finished);
        r.run.start();
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(1000));
        QCOMPARE(finished.first().first().toInt(), 0);
    }

    void aBoxIsALineOnStderrAndFailsTheRun()
    {
        Rig r;
        FakeJob* report = r.add(new FakeJob("--report"));
        FakeJob* apply = r.add(new FakeJob("--apply-parameters"));
        QVERIFY(r.run.prepare());
        r.run.takeBoxes(r.context);
        r.run.start();
        report->finish();
        QVERIFY(!r.context.showMessage(nullptr, QStringLiteral("Error"), QStringLiteral("Please enter the correct BMC number!"),
                                       AppContext::MessageKind::Warning));
        // nobody is there to say yes
        QVERIFY(!r.context.showMessage(nullptr, QStringLiteral("Question"), QStringLiteral("Write it anyway?\r\n"),
                                       AppContext::MessageKind::Question));
        QTRY_COMPARE(r.err.size(), 2);
        QCOMPARE(r.err[0], QStringLiteral("bmsdesk: --apply-parameters: Please enter the correct BMC number!"));
        QCOMPARE(r.err[1], QStringLiteral("bmsdesk: --apply-parameters: Write it anyway?"));
        apply->finish();
        QCOMPARE(r.run.exitCode(), 1);
    }

    void aReasonTheJobGaveIsSaidOnce()
    {
        // The main window shows its box for a recording that stopped before the job hears of it.
        Rig r;
        FakeJob* report = r.add(new FakeJob("--report"));
        FakeJob* record = r.add(new FakeJob("--record", QString(), false));
        QVERIFY(r.run.prepare());
        r.run.takeBoxes(r.context);
        r.run.start();
        const QString reason = QStringLiteral("Recording stopped: /dev/full could not be written (No space left on device)");
        r.context.showMessage(nullptr, QStringLiteral("Error"), reason, AppContext::MessageKind::Warning);
        record->failure(reason);
        report->finish();   // the run ends in this turn: what the boxes said is printed now
        QCOMPARE(r.err, QStringList{QStringLiteral("bmsdesk: --record: ") + reason});
        QCOMPARE(r.run.exitCode(), 1);
    }

    void aRecordingAloneLeavesTheBoxesToThePerson()
    {
        Rig r;
        r.add(new FakeJob("--record", QString(), false));
        QVERIFY(r.run.prepare());
        QVERIFY(!r.run.endsByItself());
        r.run.takeBoxes(r.context);
        r.run.start();
        // the context answers as it did before (here: a test's "yes"), and nothing is printed
        QVERIFY(r.context.showMessage(nullptr, QStringLiteral("Question"), QStringLiteral("Close?"), AppContext::MessageKind::Question));
        QCoreApplication::processEvents();
        QVERIFY(r.err.isEmpty());
        QCOMPARE(r.run.exitCode(), 0);
    }
};

QTEST_MAIN(TstBatchRun)
#include "tst_batchrun.moc"
