// A recording as a timeline in front of the windows: the timeline bar alone (captions in both
// languages, marks, steps from mark to mark, the slider's seek, play and speed, opening on the
// worker), a candump log written by hand replayed into the BMS window (values, fault lamp, trends
// at the recorded times), and the demo recorded with a fault raised, opened, stepped to the fault
// mark: the BMS window shows the fault lamp of that moment, and not before it.
#include "bmssimrig.h"
#include "mainwindow.h"
#include "runningsession.h"
#include "shellfixture.h"
#include "recording.h"
#include "replayer.h"
#include "replayfixture.h"
#include "timelinebar.h"
#include "trendpage.h"
#include "valuelabel.h"
#include "windowharness.h"

#include <QComboBox>
#include <QFile>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bms;
using namespace bms::test;

namespace {

template <class T> T* child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromUtf8(name));
    if (!c)
        qFatal("no %s", name);
    return c;
}

} // namespace

class TestReplayWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timelineBar();
    void timelineBarOpensOnTheWorker();
    void timelineLabels_data();
    void timelineLabels();
    void handWrittenCandumpIntoBmsWindow();
    void demoFaultScrubbedTo();
    void mainWindowShowsTheBar();
    void aPipeIsRefusedWithTheNotice();
};

void TestReplayWindows::timelineBar()
{
    QTemporaryDir dir;
    QByteArray text = "2026-01-01T00:00:00.000000Z RX T,05F5E100,D,1,\n";
    for (int s = 0; s <= 10; ++s) {
        text += QStringLiteral("2026-01-01T00:00:%1.000000Z RX T,05F5E100,7,09A10001,%2,00000000,\n")
                    .arg(s, 2, 10, QLatin1Char('0'))
                    .arg(s, 8, 16, QLatin1Char('0'))
                    .toLatin1();
        if (s == 5 || s == 8)
            text += QStringLiteral("2026-01-01T00:00:0%1.000000Z RX T,05F5E100,7,09A10005,%2,00000000,\n")
                        .arg(s)
                        .arg(QLatin1String(s == 5 ? "02000000" : "00000000"))
                        .toLatin1();
    }
    ReplyRouter router;
    Collector bms;
    router.attach(RouteKey(0), &bms, ReplyRoute{});   // every message
    Link link(&router);
    Replayer replayer(link);
    TimelineBar bar(replayer);
    auto* slider = child<QSlider>(bar, "replayTimeline");
    auto* play = child<QPushButton>(bar, "replayPlayButton");
    auto* speed = child<QComboBox>(bar, "replaySpeedCombo");
    auto* next = child<QPushButton>(bar, "replayNextMarkerButton");
    auto* previous = child<QPushButton>(bar, "replayPreviousMarkerButton");
    auto* mark = child<QLabel>(bar, "replayMarkerLabel");
    QVERIFY(!slider->isEnabled());   // nothing open yet

    QVERIFY(replayer.load(writeFile(dir, "t.rec", text)));
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->maximum(), 10000);   // milliseconds of a 10 s recording
    QCOMPARE(child<QLabel>(bar, "replayStartLabel")->text(), QStringLiteral("2026-01-01 00:00:00"));
    QCOMPARE(child<QLabel>(bar, "replayEndLabel")->text(), QStringLiteral("00:00:10 UTC"));

    // captions in both languages; the speeds from a tenth to a hundred and as fast as possible
    QCOMPARE(speed->count(), 11);
    QCOMPARE(speed->currentText(), QStringLiteral("1×"));
    QCOMPARE(speed->itemText(0), QStringLiteral("0.1×"));
    QCOMPARE(speed->itemText(9), QStringLiteral("100×"));
    QCOMPARE(speed->itemText(10), QStringLiteral("As fast as possible"));
    QCOMPARE(play->text(), QStringLiteral("Play"));
    QCOMPARE(next->text(), QStringLiteral("Next mark ▶"));
    bar.applyLanguage(UiLanguage::Chinese);
    QCOMPARE(speed->itemText(10), QStringLiteral("尽快"));
    QCOMPARE(play->text(), QStringLiteral("播放"));
    QCOMPARE(previous->text(), QStringLiteral("◀ 上一标记"));
    bar.applyLanguage(UiLanguage::English);

    // from mark to mark: the login, the fault and its end; each shows its own line
    next->click();
    QCOMPARE(mark->text(), QStringLiteral("Logged in"));
    QVERIFY(replayer.active() && replayer.paused());
    next->click();
    QCOMPARE(mark->text(), QStringLiteral("Fault raised: Cell-V"));
    QCOMPARE(bms.frames.last().canId, QStringLiteral("09A10005"));
    QCOMPARE(bms.frames.last().word1, QStringLiteral("02000000"));
    QCOMPARE(slider->value(), 5000);
    next->click();
    QCOMPARE(mark->text(), QStringLiteral("Fault cleared: Cell-V"));
    next->click();   // no mark after the last: stays
    QCOMPARE(slider->value(), 8000);
    previous->click();
    QCOMPARE(mark->text(), QStringLiteral("Fault raised: Cell-V"));
    bar.applyLanguage(UiLanguage::Chinese);
    previous->click();
    QCOMPARE(mark->text(), QStringLiteral("登录"));
    bar.applyLanguage(UiLanguage::English);

    // the slider seeks (once the user stops moving it for a moment)
    bms.frames.clear();
    slider->setValue(9500);
    QTRY_COMPARE(replayer.elapsedSeconds(), 9.5);
    QCOMPARE(bms.frames.size(), 2);   // the last 09A10005 and 09A10001 before 9.5 s
    QCOMPARE(bms.frames.last().word1, QStringLiteral("00000009"));
    QVERIFY(replayer.paused());

    // speed and play/pause
    speed->setCurrentIndex(speed->findData(10.0));
    QCOMPARE(replayer.speed(), 10.0);
    play->click();
    QVERIFY(replayer.playing());
    QCOMPARE(play->text(), QStringLiteral("Pause"));
    QTRY_VERIFY(replayer.ended());   // half a second at ten times
    QCOMPARE(bms.frames.last().word1, QStringLiteral("0000000a"));
    QCOMPARE(slider->value(), slider->maximum());
    QCOMPARE(play->text(), QStringLiteral("Play"));
    play->click();   // after the end: from the start again
    QVERIFY(replayer.playing());
    QTRY_VERIFY(replayer.position() >= 2 && replayer.elapsedSeconds() < 9);   // the two lines at 0 s first
    play->click();
    QVERIFY(replayer.paused());
    replayer.stop();
}

// The start and end a recording's timeline shows: the end's date when the recording goes on past
// midnight (UTC), and a log without a date said as such instead of a day in 1970.
void TestReplayWindows::timelineLabels_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("one day") << QByteArray("(1767225600.000000) can0 123#01\n(1767311999.000000) can0 123#02\n")
                             << "2026-01-01 00:00:00" << "23:59:59 UTC";
    QTest::newRow("over midnight") << QByteArray("(1767311990.000000) can0 123#01\n(1767312010.500000) can0 123#02\n")
                                   << "2026-01-01 23:59:50" << "2026-01-02 00:00:10 UTC";
    QTest::newRow("ASC log without a date")
        << QByteArray("base hex  timestamps absolute\n   1.000000 1  123 Rx d 1 01\n   5.000000 1  123 Rx d 1 02\n")
        << "date not read: times count from 0" << "00:00:05 UTC";
    QTest::newRow("ASC date no one can read")
        << QByteArray("date sometime\nbase hex  timestamps absolute\n   1.000000 1  123 Rx d 1 01\n")
        << "date not read: times count from 0" << "00:00:01 UTC";
}

void TestReplayWindows::timelineLabels()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QTemporaryDir dir;
    ReplayRig rig;
    TimelineBar bar(rig.replayer);
    QSignalSpy logged(&rig.link, &Link::logReceivedLine);
    QVERIFY(rig.replayer.load(writeFile(dir, "t.log", text)));
    QCOMPARE(child<QLabel>(bar, "replayStartLabel")->text(), start);
    QCOMPARE(child<QLabel>(bar, "replayEndLabel")->text(), end);
    // said once in the console when the replay starts, and not again on a seek or a new play
    QVERIFY(rig.replayer.play(0));
    QTRY_VERIFY(rig.replayer.ended());
    QVERIFY(rig.replayer.seek(0.5));
    rig.replayer.stop();
    QVERIFY(rig.replayer.play(0));
    int said = 0;
    for (const QList<QVariant>& line : logged)
        said += line.first().toString().contains(Replayer::dateUnreadText(rig.link.language()));
    QCOMPARE(said, start.startsWith(u"date not read") ? 2 : 0);   // once for each of the two replays
    if (start.startsWith(u"date not read")) {
        bar.applyLanguage(UiLanguage::Chinese);
        QCOMPARE(child<QLabel>(bar, "replayStartLabel")->text(), QStringLiteral("日期未读出：时间从 0 算起"));
    }
}

void TestReplayWindows::timelineBarOpensOnTheWorker()
{
    QTemporaryDir dir;
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("2026-01-01T00:%1:%2.%3Z RX T,05F5E100,7,09A10001,%4,00000000,\n")
                    .arg(i / 60000, 2, 10, QLatin1Char('0'))
                    .arg(i / 1000 % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 1000 * 1000, 6, 10, QLatin1Char('0'))
                    .arg(i, 8, 16, QLatin1Char('0'))
                    .toLatin1();
    ReplyRouter router;
    Link link(&router);
    Replayer replayer(link);
    TimelineBar bar(replayer);
    bar.show();
    auto* reading = child<QLabel>(bar, "replayIndexLabel");
    QSignalSpy opened(&replayer, &Replayer::opened);
    bar.open(writeFile(dir, "w.rec", text));
    QVERIFY(reading->isVisible());
    QVERIFY(reading->text().startsWith(QStringLiteral("Reading the recording… ")));
    QVERIFY(opened.wait(10000));
    QVERIFY(!reading->isVisible());
    QVERIFY(replayer.playing());   // opened from the bar: it plays at the chosen speed
    QCOMPARE(replayer.speed(), 1.0);
    QCOMPARE(replayer.lines(), 100000);
    replayer.stop();
}

// A log as can-utils writes it, by hand: the BMS window shows its values and its fault lamp, and
// the trends hold the recorded times.
void TestReplayWindows::handWrittenCandumpIntoBmsWindow()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "bms.log",
                               "(1767225600.000000) can0 09A10003#" + floatHex(-12.5f).toLatin1() + floatHex(52.0f).toLatin1() + "\n"
                               "(1767225600.500000) can0 09A10005#0200000000000000\n"
                               "(1767225601.000000) can0 09A10003#" + floatHex(-10.0f).toLatin1() + floatHex(53.5f).toLatin1() + " R\n"
                               "(1767225601.500000) can0 09A0000F#0600000100000000 T\n");
    WindowHarness<BmsDebugWindow> h(UiLanguage::English);
    h.window = std::make_unique<BmsDebugWindow>(h.context);
    Replayer replayer(h.link);
    QVERIFY(replayer.load(path));
    QVERIFY(replayer.play(0));
    QTRY_VERIFY(replayer.ended());
    QCOMPARE(h.window->findChild<QLabel*>(QStringLiteral("总电压值标签"))->text(), QStringLiteral("53.5V"));
    h.window->bmsBlinkTick();
    QCOMPARE(h.window->findChild<Lamp*>(QStringLiteral("单体电压故障指示灯"))->color(), colors::red);
    const TrendPage* trends = h.window->findChild<TrendPage*>(QStringLiteral("趋势页"));
    QVERIFY(trends);
    QCOMPARE(trends->buffer(0).points().size(), 2u);   // pack voltage, at the log's times
    QCOMPARE(trends->buffer(0).points().front().utcMs, kNewYear2026 / 1000);
    QCOMPARE(trends->buffer(0).points().back().utcMs, kNewYear2026 / 1000 + 1000);
    QCOMPARE(trends->now(), kNewYear2026 / 1000 + 1000);
    QCOMPARE(h.link.sentLines(), 0u);
    replayer.stop();
}

void TestReplayWindows::demoFaultScrubbedTo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.rec"));
    BmsSimRig rig;
    QVERIFY(rig.start(sim::SimOptions{}));
    Recorder recorder;
    QVERIFY(recorder.start(path));
    rig.link.setTap(&recorder);
    auto* lamp = rig.find<Lamp>(QStringLiteral("单体电压故障指示灯"));
    QVERIFY(lamp);
    // a while without the fault, with it, and without it again
    QTRY_VERIFY_WITH_TIMEOUT(rig.text(QStringLiteral("总电压值标签")) != QLatin1String("*"), 5000);
    QTest::qWait(1200);
    rig.pack().setForcedBits(0x02, 0);
    QTRY_COMPARE_WITH_TIMEOUT(lamp->color(), colors::red, 5000);
    rig.pack().setForcedBits(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(lamp->color(), colors::white, 5000);
    rig.link.setTap(nullptr);
    recorder.stop();
    rig.link.startStop();   // the link stops: a replay needs it stopped
    QTRY_COMPARE(rig.link.state(), LinkState::Stopped);
    rig.window->bmsBlinkTick();
    QCOMPARE(lamp->color(), colors::white);
    const quint64 sentLive = rig.link.sentLines();

    Replayer replayer(rig.link);
    QVERIFY(replayer.load(path));
    TimelineBar bar(replayer);
    auto* next = child<QPushButton>(bar, "replayNextMarkerButton");
    const auto& markers = replayer.index()->markers;
    const auto fault = std::find_if(markers.begin(), markers.end(), [](const TimelineMarker& m) {
        return m.kind == TimelineMarker::Kind::FaultRaised && (m.bits & 2);
    });
    QVERIFY(fault != markers.end());
    // scrubbed to just before the fault: no lamp
    child<QSlider>(bar, "replayTimeline")->setValue(int((fault->utcMicros - replayer.startMicros()) / 1000) - 1);
    QTRY_VERIFY(replayer.active() && replayer.currentMicros() < fault->utcMicros && replayer.currentMicros() > fault->utcMicros - 2000);
    rig.window->bmsBlinkTick();
    QCOMPARE(lamp->color(), colors::white);
    // stepped to the mark: the lamp of that moment, and the values with it
    for (int k = 0; k < 10 && child<QLabel>(bar, "replayMarkerLabel")->text() != QLatin1String("Fault raised: Cell-V"); ++k)
        next->click();
    QCOMPARE(child<QLabel>(bar, "replayMarkerLabel")->text(), QStringLiteral("Fault raised: Cell-V"));
    QCOMPARE(replayer.currentMicros(), fault->utcMicros + 1);
    rig.window->bmsBlinkTick();
    QCOMPARE(lamp->color(), colors::red);
    QVERIFY(rig.text(QStringLiteral("总电压值标签")) != QLatin1String("*"));
    // paused there, the lamp goes on lighting up as it did live (it lights per status frame)
    rig.window->bmsBlinkTick();
    QCOMPARE(lamp->color(), colors::white);
    QTRY_COMPARE_WITH_TIMEOUT(lamp->color(), colors::red, 3 * Replayer::kHoldMs);   // its own blink timer
    QVERIFY(replayer.paused());
    QCOMPARE(rig.link.sentLines(), sentLive);   // nothing sent while replaying
    replayer.stop();
}

// The bar sits with the session tools, shown once a recording is open, in the window's language.
void TestReplayWindows::mainWindowShowsTheBar()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "m.rec",
                                   "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,09A10005,02000000,00000000,\n"
                                   "2026-01-01T00:00:04.000000Z RX T,05F5E100,7,09A10005,00000000,00000000,\n");
    ShellFixture f;
    f.window = std::make_unique<MainWindow>(f.context, f.catalog, *f.secrets);
    f.window->show();
    auto* bar = f.window->findChild<TimelineBar*>(QStringLiteral("replayTimelineBar"));
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget()->objectName(), QStringLiteral("toolsRow"));
    QVERIFY(!bar->isVisible());   // no recording open
    QVERIFY(f.window->session().startReplay(path, 0));
    QVERIFY(bar->isVisible());
    QCOMPARE(child<QSlider>(*bar, "replayTimeline")->maximum(), 4000);
    QTRY_VERIFY(f.window->session().replayer().ended());
    QCOMPARE(child<QSlider>(*bar, "replayTimeline")->value(), 4000);
    f.window->onChineseClicked();
    QCOMPARE(child<QComboBox>(*bar, "replaySpeedCombo")->itemText(10), QStringLiteral("尽快"));
    f.window->onEnglishClicked();
    QCOMPARE(child<QPushButton>(*bar, "replayNextMarkerButton")->text(), QStringLiteral("Next mark ▶"));
    f.window->session().stopReplay();
}

// The Replay… and Record choices of the main window given a pipe: refused at once, with the path
// and the reason in the error notice, and nothing waits for a writer or a reader.
void TestReplayWindows::aPipeIsRefusedWithTheNotice()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ShellFixture f;
    f.window = std::make_unique<MainWindow>(f.context, f.catalog, *f.secrets);
    // should the pipe be opened after all, its other end lets it go, so that the test fails instead of hanging
    const auto letGo = qScopeGuard([&] {
        for (const int mode : {O_WRONLY, O_RDONLY})
            if (const int fd = ::open(QFile::encodeName(fifo).constData(), mode | O_NONBLOCK); fd >= 0)
                ::close(fd);
    });
    QSignalSpy errors(&f.context, &AppContext::errorRaised);
    auto* bar = f.window->findChild<TimelineBar*>(QStringLiteral("replayTimelineBar"));
    QVERIFY(bar);
    bar->open(fifo);   // what "Replay…" does with the file chosen
    QTRY_VERIFY_WITH_TIMEOUT(!f.messages.isEmpty(), 1000);
    QVERIFY2(f.messages.first().startsWith(fifo + QStringLiteral(": not a regular file")), qPrintable(f.messages.first()));
    QCOMPARE(errors.size(), 1);
    QVERIFY(!f.window->session().replayer().loaded());
    QString error;
    QVERIFY(!f.window->session().startRecording(fifo, &error));   // what "Record" does with the file chosen
    QVERIFY2(error.startsWith(fifo + QStringLiteral(": not a regular file")), qPrintable(error));
    QVERIFY(!f.window->session().recording());
}

QTEST_MAIN(TestReplayWindows)
#include "tst_replaywindows.moc"
