// Timer-driven step lists: order and pauses, the three overlap rules, cancelling from a step,
// an owner that goes away mid-pause taking the rest of the steps with it, and a write of frames
// that outlives it; holding a run while the user is asked, and walking it without its pauses.
#include "stepsequence.h"
#include "windowharness.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace bms;

class TestStepSequence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepsRunInOrderWithTheirPauses()
    {
        QObject owner;
        StepSequence seq(&owner);
        QStringList done;
        QElapsedTimer clock;
        clock.start();
        qint64 secondAt = 0;
        QSignalSpy finished(&seq, &StepSequence::finished);
        QVERIFY(seq.start({{0, [&] { done << "a"; }},
                           {0, [&] { done << "b"; }},
                           {120, [&] { done << "c"; secondAt = clock.elapsed(); }},
                           {30, [&] { done << "d"; }}}));
        // the leading steps without a pause ran at once
        QCOMPARE(done, (QStringList{"a", "b"}));
        QVERIFY(seq.running());
        QVERIFY(finished.wait(2000));
        QCOMPARE(done, (QStringList{"a", "b", "c", "d"}));
        QVERIFY2(secondAt >= 120, qPrintable(QString::number(secondAt)));
        QVERIFY(!seq.running());
    }

    void overlapRules_data()
    {
        QTest::addColumn<int>("overlap");
        QTest::addColumn<bool>("secondStarts");
        QTest::addColumn<QStringList>("done");
        QTest::newRow("parallel") << int(StepSequence::Overlap::Parallel) << true << QStringList{"1a", "2a", "1b", "2b"};
        QTest::newRow("restart") << int(StepSequence::Overlap::Restart) << true << QStringList{"1a", "2a", "2b"};
        QTest::newRow("refuse") << int(StepSequence::Overlap::Refuse) << false << QStringList{"1a", "1b"};
    }
    void overlapRules()
    {
        QFETCH(int, overlap);
        QFETCH(bool, secondStarts);
        QFETCH(QStringList, done);
        QObject owner;
        StepSequence seq(&owner, StepSequence::Overlap(overlap));
        QStringList got;
        QSignalSpy finished(&seq, &StepSequence::finished);
        seq.start({{0, [&] { got << "1a"; }}, {60, [&] { got << "1b"; }}});
        QCOMPARE(seq.start({{0, [&] { got << "2a"; }}, {80, [&] { got << "2b"; }}}), secondStarts);
        QVERIFY(finished.wait(2000));
        QCOMPARE(got, done);
        QCOMPARE(finished.count(), 1);   // once, when the last run is over
    }

    void aStepMayCancelTheSequence()
    {
        QObject owner;
        StepSequence seq(&owner);
        QStringList got;
        seq.start({{0, [&] { got << "a"; }}, {20, [&] { got << "b"; seq.cancel(); }}, {0, [&] { got << "c"; }}});
        QVERIFY(QTest::qWaitFor([&] { return !seq.running(); }, 2000));
        QTest::qWait(50);
        QCOMPARE(got, (QStringList{"a", "b"}));
    }

    void ownerGoneMidPause()
    {
        auto* owner = new QObject;
        QPointer<StepSequence> seq = new StepSequence(owner);
        int ran = 0;
        seq->start({{0, [&] { ++ran; }}, {50, [&] { ++ran; }}});
        delete owner;
        QVERIFY(!seq);
        QTest::qWait(120);
        QCOMPARE(ran, 1);
    }

    // Frames need the link only: the owner (the window) going mid-write ends nothing, and the
    // rest go out in order at their pace; a run of steps of the same owner ends with it.
    void framesOutliveTheirOwner()
    {
        test::WindowHarness<QWidget> h;
        QVERIFY(h.connectLink());
        auto* owner = new QObject;
        auto* frames = new StepSequence(owner, StepSequence::Overlap::Parallel);
        auto* steps = new StepSequence(owner);
        std::vector<StepSequence::Frame> list;
        for (int k = 0; k < 4; ++k)
            list.push_back({k == 0 ? 0 : 60, {QStringLiteral("20000000"), QStringLiteral("B2%1").arg(4 * k, 6, 16, QLatin1Char('0')).toUpper(), QStringLiteral("0000000%1").arg(k)}});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(frames->startFrames(h.link, list, 60));
        int stepsRun = 0;
        steps->start({{0, [&] { ++stepsRun; }}, {60, [&] { ++stepsRun; }}});
        QTRY_COMPARE(h.sentFrames().size(), 1);
        delete owner;   // both sequences go with it
        QTRY_COMPARE_WITH_TIMEOUT(h.sentFrames(),
                                  (QStringList{"20000000,B2000000,00000000", "20000000,B2000004,00000001",
                                               "20000000,B2000008,00000002", "20000000,B200000C,00000003"}),
                                  3000);
        QVERIFY(clock.elapsed() >= 3 * 60);
        QCOMPARE(stepsRun, 1);
        QCOMPARE(h.errors->size(), 0);
    }

    // release() is what a closing window does: its steps end, its frame writes go on.
    void releaseEndsStepsButNotFrames()
    {
        test::WindowHarness<QWidget> h;
        QVERIFY(h.connectLink());
        QObject owner;
        StepSequence seq(&owner, StepSequence::Overlap::Parallel);
        int stepsRun = 0;
        seq.start({{0, [&] { ++stepsRun; }}, {40, [&] { ++stepsRun; }}});
        seq.startFrames(h.link, {{0, {QStringLiteral("09A21000"), QStringLiteral("B2000030"), QStringLiteral("01000000")}},
                                 {40, {QStringLiteral("09A21000"), QStringLiteral("B2000034"), QStringLiteral("00000000")}}});
        QCOMPARE(seq.runsUnderWay(), 2);
        seq.release();
        QVERIFY(!seq.running());
        QTRY_COMPARE(h.sentFrames().size(), 2);
        QCOMPARE(stepsRun, 1);
        // cancel() is "send nothing more", frames included
        seq.startFrames(h.link, {{0, {QStringLiteral("09A21000"), QStringLiteral("B2000038"), QStringLiteral("00000000")}},
                                 {40, {QStringLiteral("09A21000"), QStringLiteral("B200003C"), QStringLiteral("00000000")}}});
        seq.cancel();
        QCOMPARE(h.settleFrames(120).size(), 3);
    }

    // A held run takes no step until it is let go, then waits what was left of its pause.
    void holdKeepsTheStepItIsAt()
    {
        QObject owner;
        StepSequence seq(&owner);
        QStringList done;
        seq.start({{0, [&] { done << "a"; }}, {80, [&] { done << "b"; }}, {0, [&] { done << "c"; }}});
        seq.hold();
        QTest::qWait(200);
        QCOMPARE(done, QStringList{"a"});
        QElapsedTimer clock;
        clock.start();
        seq.resume();
        QTRY_COMPARE(done, (QStringList{"a", "b", "c"}));
        QVERIFY2(clock.elapsed() <= 80 + 40, qPrintable(QString::number(clock.elapsed())));
    }

    // skipPause() runs what the timer would, now: a long sequence walked in no time.
    void skipPauseWalksASequence()
    {
        QObject owner;
        StepSequence seq(&owner);
        QStringList done;
        QSignalSpy finished(&seq, &StepSequence::finished);
        seq.start({{0, [&] { done << "a"; }}, {60000, [&] { done << "b"; }}, {0, [&] { done << "c"; }}, {60000, nullptr}});
        QVERIFY(seq.skipPause());
        QCOMPARE(done, (QStringList{"a", "b", "c"}));
        QVERIFY(seq.running());
        QVERIFY(seq.skipPause());
        QVERIFY(!seq.running());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!seq.skipPause());
    }
};

QTEST_GUILESS_MAIN(TestStepSequence)
#include "tst_stepsequence.moc"
