// Timer-driven step lists: order and pauses, the three overlap rules, cancelling from a step,
// and an owner that goes away mid-pause taking the rest of the steps with it.
#include "stepsequence.h"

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
};

QTEST_GUILESS_MAIN(TestStepSequence)
#include "tst_stepsequence.moc"
