// Recording and replay below the windows: the record line format (stamps to the microsecond,
// masking, line ends, frames of a CAN adapter in their own form), the recorder's file and its
// failure, the candump export read back as can-utils reads it, and the replay through the link
// (pacing, also after a pause, speed 0, malformed and empty files, nothing sent while
// replaying, recorded frames routed as live ones).
#include "canbus.h"
#include "filesizelimit.h"
#include "link.h"
#include "recording.h"
#include "replayer.h"
#include "router.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

// Collects what the router hands out.
struct Collector : ReplyDecoder {
    // Messages in the order of delivery. Tests compare the whole list, read the last entry, or
    // clear it between two phases of a replay so that the next count starts at 0.
    QList<CanMessage> frames;
    void decode(const CanMessage& msg) override { frames << msg; }
};

// Creates or truncates the file and returns its full path. The bytes go out unchanged, as the file
// is not opened in text mode, so "\r\n" and invalid UTF-8 such as "\xff" reach the code under
// test. The QFile closes when the function returns, so the data is written out before the caller
// opens the path.
QString write(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// 2026-01-01T00:00:00Z as microseconds since the epoch
constexpr qint64 kNewYear = 1767225600LL * 1000000;

// SkipEmptyParts drops the empty piece after the final newline, so the list size is the number of
// non-blank lines. A '\r' before the newline would stay in the text.
QStringList fileLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// One line of a candump log read the way can-utils describes the format, with nothing of the
// tool's own code: "(SECONDS.MICROS) IFACE ID#DATA" and an optional direction " R" or " T".
// ID is 3 hex digits (standard) or 8 (extended, where bit 29 marks an error frame); DATA is 0 to
// 8 bytes as hex pairs.
struct DumpFrame {
    qint64 seconds = 0;
    int micros = 0;
    QString iface;
    // The identifier alone: the flag bits above bit 28 are masked off, so 20000080 in a log gives
    // 0x80 here with errorFrame set.
    quint32 id = 0;
    bool extended = false;
    bool errorFrame = false;
    QByteArray data;
    QString direction;   // "R", "T" or "" (not given)
    // Compares member by member, interface and both time parts included, so comparing two lists of
    // frames also checks the stamps to the microsecond.
    friend bool operator==(const DumpFrame&, const DumpFrame&) = default;
};

// Matches the whole line against one anchored pattern and takes the fields from its groups;
// nullopt for a line that does not fit. The identifier must be followed at once by '#', so 0444#2A
// fails both the 3-digit and the 8-digit form, and an odd data digit is left over and breaks the
// match.
std::optional<DumpFrame> readDumpLine(const QString& line)
{
    // Static, so the pattern is compiled once and reused for the following lines.
    static const QRegularExpression form(QStringLiteral(
        R"(^\((\d+)\.(\d{6})\) (\S+) ([0-9A-Fa-f]{3}|[0-9A-Fa-f]{8})#((?:[0-9A-Fa-f]{2}){0,8})(?: ([RT]))?$)"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    DumpFrame f;
    f.seconds = m.captured(1).toLongLong();
    f.micros = m.captured(2).toInt();
    f.iface = m.captured(3);
    const quint32 raw = m.captured(4).toUInt(nullptr, 16);
    // The number of digits decides the form, not the value: 00000123 is extended, 123 is standard.
    f.extended = m.captured(4).size() == 8;
    // The flag is looked at in the 8-digit form only; three digits reach at most FFF and cannot
    // hold bit 29.
    f.errorFrame = f.extended && (raw & 0x20000000);
    f.id = f.extended ? raw & 0x1FFFFFFF : raw;
    f.data = QByteArray::fromHex(m.captured(5).toLatin1());
    // Without a direction the group took no part in the match and gives an empty string, which
    // equals the "" of the expected rows.
    f.direction = m.captured(6);
    return f;
}

// Every line of a candump log; a line the reader does not take fails the test.
QList<DumpFrame> readDump(const QString& path)
{
    QList<DumpFrame> frames;
    for (const QString& l : fileLines(path)) {
        // qFail records the failure but does not leave the function, and QFAIL cannot stand here
        // because its bare return does not compile in a function with a result. A default frame
        // takes the place of the bad line, so reading goes on and the later frames keep their
        // positions.
        const std::optional<DumpFrame> f = readDumpLine(l);
        if (!f)
            QTest::qFail(qPrintable(QStringLiteral("not a candump line: ") + l), __FILE__, __LINE__);
        frames << f.value_or(DumpFrame{});
    }
    return frames;
}

// Builds an expected frame on can0 that is no error frame. The values are given by position, so a
// change in the order of DumpFrame's members has to be made here too.
DumpFrame frame(qint64 seconds, int micros, quint32 id, bool extended, const char* hex, const char* direction)
{
    return {seconds, micros, QStringLiteral("can0"), id, extended, false, QByteArray::fromHex(hex), QString::fromLatin1(direction)};
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it fills the table, and the slot of the same name without the ending then runs once
// for each row. The class has no fields, so what a test needs is built inside it.
class TestRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineFormat_data();
    void lineFormat();
    void parseRejects_data();
    void parseRejects();
    void recorderWritesEveryLine();
    void recorderFailureStopsIt();
    void linkTapsBothWays();
    void canRecordForm_data();
    void canRecordForm();
    void canAdapterFramesKeepTheirForm();
    void candumpReader_data();
    void candumpReader();
    void candump();
    void nothingToExportOrReplay_data();
    void nothingToExportOrReplay();
    void replayPacing();
    void replayFastAndRefusals();
    void replayBadFiles();
};

// Rows of time, direction and raw line with the text that must be written. The small offsets check
// the padding: kNewYear + 1 must give .000001, and 59999999 must give 59.999999 without rounding
// up to the next minute.
void TestRecording::lineFormat_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<bool>("received");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("rx frame") << kNewYear + 123456 << true << "T,05F5E100,7,09A10001,430C0000,43633333,"
                              << "2026-01-01T00:00:00.123456Z RX T,05F5E100,7,09A10001,430C0000,43633333,";
    QTest::newRow("tx with CR LF") << kNewYear + 1 << false << "T,05F5E100,6,09A0000F,06000001,00000000\r\n"
                                   << "2026-01-01T00:00:00.000001Z TX T,05F5E100,6,09A0000F,06000001,00000000";
    QTest::newRow("password masked") << kNewYear + 59999999 << false << "T,05F5E100,SC,11223344,55667788,99AABBCC,\r\n"
                                     << "2026-01-01T00:00:59.999999Z TX T,05F5E100,SC,********,********,********,";
    QTest::newRow("password change masked") << kNewYear << false << "T,05F5E100,E,11223344,55667788,99AABBCC,"
                                            << "2026-01-01T00:00:00.000000Z TX T,05F5E100,E,********,********,********,";
    // An ordinary request whose identifier and first word mark it as carrying the password: the
    // last word alone is masked, unlike the SC and E rows, where three fields are.
    QTest::newRow("WiFi password masked") << kNewYear << false << "T,05F5E100,6,20000000,B2000020,57696669,\r\n"
                                          << "2026-01-01T00:00:00.000000Z TX T,05F5E100,6,20000000,B2000020,********,";
    QTest::newRow("next day") << kNewYear + 86400LL * 1000000 + 5 << true << "T,1,D,1,"
                              << "2026-01-02T00:00:00.000005Z RX T,1,D,1,";
}

// Checks both directions of the format: the line as written, then the expected text parsed back to
// the same time and direction.
void TestRecording::lineFormat()
{
    QFETCH(qint64, micros);
    QFETCH(bool, received);
    QFETCH(QString, line);
    QFETCH(QString, text);
    const QByteArray formatted = formatRecordLine(micros, received, line);
    QCOMPARE(QString::fromUtf8(formatted), text);
    const auto back = parseRecordLine(text);
    // Must come before the lines that dereference the result: QVERIFY leaves the test when parsing
    // failed.
    QVERIFY(back);
    QCOMPARE(back->utcMicros, micros);
    QCOMPARE(back->received, received);
    // The body starts at column 31: 27 characters of stamp, a space, two of direction, a space. It
    // is compared with the written text and not with the input, because masked words and a cut
    // line end do not come back.
    QCOMPARE(back->line, text.mid(31));
}

// The rows break one part of the form at a time. The fraction must have exactly six digits, so
// .123Z is refused, and a stamp of the right shape must still be a real date, which month 13 is
// not.
void TestRecording::parseRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("no stamp") << "RX T,1,7,09A10001,0,0,";
    QTest::newRow("no Z") << "2026-01-01T00:00:00.123456 RX T,1,D,1,";
    QTest::newRow("millis only") << "2026-01-01T00:00:00.123Z RX T,1,D,1,";
    QTest::newRow("bad direction") << "2026-01-01T00:00:00.123456Z XX T,1,D,1,";
    QTest::newRow("bad date") << "2026-13-01T00:00:00.123456Z RX T,1,D,1,";
    QTest::newRow("garbage micros") << "2026-01-01T00:00:00.12a456Z RX T,1,D,1,";
    QTest::newRow("binary") << QString::fromLatin1("\x01\x02\x03\xff", 4);
}

void TestRecording::parseRejects()
{
    QFETCH(QString, text);
    QVERIFY(!parseRecordLine(text));
}

// Writes 20000 lines, even numbers as sent and odd ones as received, and checks from the file that
// none is lost, swapped or given the wrong direction.
void TestRecording::recorderWritesEveryLine()
{
    QTemporaryDir dir;
    Recorder r;
    QVERIFY(r.start(dir.filePath(QStringLiteral("a.rec"))));
    for (int i = 0; i < 20000; ++i)
        i % 2 ? r.received(QStringLiteral("T,1,7,09A10001,%1,0,").arg(i, 8, 16, QLatin1Char('0'))) : r.sent(QStringLiteral("T,1,S1,\r\n"));
    // Stopping comes before reading, so that lines still buffered are in the file. The count from
    // lines() is still there afterwards.
    r.stop();
    QFile f(dir.filePath(QStringLiteral("a.rec")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 20001);   // the last is empty
    qint64 last = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto p = parseRecordLine(QString::fromUtf8(lines[i]));
        QVERIFY2(p, lines[i].constData());
        QCOMPARE(p->received, i % 2 == 1);
        // Equal stamps are accepted, since many lines can fall into the same microsecond.
        QVERIFY(p->utcMicros >= last);   // never backwards
        last = p->utcMicros;
    }
    // Ten seconds of tolerance: enough for a slow machine, while a stamp in local time or in the
    // wrong unit would still be noticed.
    QVERIFY(std::abs(last - utcMicrosNow()) < 10'000'000);
    QCOMPARE(r.lines(), 20000u);
    // a path that cannot be opened
    QString error;
    // The same recorder is used again after stop(); this time the folders of the path do not
    // exist, so start() returns false and fills in the error.
    QVERIFY(!r.start(dir.filePath(QStringLiteral("no/such/folder/a.rec")), &error));
    QVERIFY(!error.isEmpty());
}

// Drives the recorder past a file size limit. A record here takes 72 bytes (31 of stamp and
// direction, 40 of line, 1 newline), so 100 of them make 7200 bytes, of which 4096 fit.
void TestRecording::recorderFailureStopsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.rec"));
    test::FileSizeLimit limit(4096);   // the disk is full after 4 kB
    QVERIFY(limit.set());
    Recorder r;
    // Connected before the first line is written, because the failure may come during the loop as
    // well as in flush().
    QSignalSpy failed(&r, &Recorder::failed);
    QVERIFY(r.start(path));
    for (int i = 0; i < 100; ++i)
        r.received(QStringLiteral("T,05F5E100,7,09A10001,00000000,00000000,"));
    QVERIFY(!r.flush());
    // One signal for the whole failure, however many lines came after the write that failed.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Recording stopped: %1 could not be written (File too large)").arg(path));
    QVERIFY(!r.recording());
    r.received(QStringLiteral("T,1,D,1,"));   // nothing more happens
    QCOMPARE(failed.size(), 1);
    // a device takes no recording: refused before it is opened
    QString error;
    QVERIFY(!r.start(QStringLiteral("/dev/null"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("not a regular file")), qPrintable(error));
}

// Follows one line through the link to its two outputs, the recorder set as tap and the console
// signals, and checks that both get the same masked text.
void TestRecording::linkTapsBothWays()
{
    QTemporaryDir dir;
    ReplyRouter router;
    Link link(&router);
    Recorder r;
    QStringList console;
    connect(&link, &Link::logReceivedLine, this, [&](const QString& l) { console << l; });
    connect(&link, &Link::logSentLine, this, [&](const QString& l) { console << l; });
    QVERIFY(r.start(dir.filePath(QStringLiteral("t.rec"))));
    link.setTap(&r);
    link.replayLine(QStringLiteral("T,05F5E100,7,09A10001,00000001,00000002,"));
    // the WiFi password read back, and written (the written one goes nowhere, as the link is
    // stopped, so it is neither recorded nor logged)
    link.replayLine(QStringLiteral("T,05F5E100,7,20000001,32000024,66693132,"));
    // The link is set to a network connection but never started, so sendLine() has nowhere to send
    // and returns false.
    link.transport().setTransportKind(TransportKind::Network);
    link.session().setNetworkMode(NetworkMode::Direct);
    QVERIFY(!link.sendLine(QStringLiteral("T,05F5E100,C,11223344,55667788,99AABBCC,\r\n")));
    // The tap is taken off before the recorder stops. The recorder is declared after the link and
    // so destroyed first; the link must not keep a pointer to it until then.
    link.setTap(nullptr);
    r.stop();
    const QStringList lines = fileLines(dir.filePath(QStringLiteral("t.rec")));
    // Two lines, both received: the refused send must leave no trace in the file, since a
    // recording holds what was really on the link.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral(" RX T,05F5E100,7,09A10001,00000001,00000002,")));
    // The last word alone is masked; the identifier and the first word stay readable.
    QVERIFY2(lines[1].endsWith(QStringLiteral(" RX T,05F5E100,7,20000001,32000024,********,")), qPrintable(lines[1]));
    // The lines are joined so that one search covers the whole console and a failure prints all of
    // it.
    QVERIFY2(!console.join(u'|').contains(QStringLiteral("66693132")), qPrintable(console.join(u'|')));
    QVERIFY(console.contains(QStringLiteral("T,05F5E100,7,20000001,32000024,********,")));
}

// Texts in the form of the recording with the frame they stand for. Three digits mean a standard
// identifier and eight an extended one; after "##" comes one hex digit of flags and then the data.
// As the test also writes the frame back, the valid rows must use the exact spelling of
// canRecordText(), upper-case digits included.
void TestRecording::canRecordForm_data()
{
    QTest::addColumn<QString>("line");   // after the direction
    QTest::addColumn<quint32>("id");     // 0 with extended false and no data: not a frame
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("fd");
    QTest::newRow("standard, 2 bytes") << "CAN 123#0102" << 0x123u << false << QByteArray::fromHex("0102") << false;
    QTest::newRow("standard, no data") << "CAN 7FF#" << 0x7FFu << false << QByteArray() << false;
    QTest::newRow("extended, 8 bytes") << "CAN 09A10001#430C000043633333" << 0x09A10001u << true
                                       << QByteArray::fromHex("430C000043633333") << false;
    QTest::newRow("extended with a small identifier") << "CAN 00000123#FF" << 0x123u << true << QByteArray::fromHex("FF") << false;
    QTest::newRow("widest identifier") << "CAN 1FFFFFFF#00" << 0x1FFFFFFFu << true << QByteArray(1, 0) << false;
    QTest::newRow("CAN FD, 12 bytes, bit rate switch") << "CAN 09A10001##1000102030405060708090A0B" << 0x09A10001u << true
                                                       << QByteArray::fromHex("000102030405060708090A0B") << true;
    // Fills the frame columns with the values by which canRecordForm() knows a row that must be
    // refused.
    const auto no = [](const char* name, const char* line) { QTest::newRow(name) << line << 0u << false << QByteArray() << false; };
    no("gateway line", "T,05F5E100,7,09A10001,00000001,00000002,");
    no("four-digit identifier", "CAN 0123#01");
    no("standard identifier above 11 bits", "CAN 800#01");
    no("identifier above 29 bits", "CAN 20000000#01");
    no("odd digits", "CAN 123#010");
    no("nine bytes without FD", "CAN 123#010203040506070809");
    // The first digit after "##" is the flags, here 0, which leaves nine data bytes. CAN FD goes
    // from 8 bytes straight to 12.
    no("FD length no frame has", "CAN 123##0010203040506070809");
    no("FD flags beyond the two", "CAN 123##401");
    no("not hex", "CAN 12G#01");
    no("trailing text", "CAN 123#01 R");
    no("remote request", "CAN 123#R");
    no("nothing after the marker", "CAN ");
}

void TestRecording::canRecordForm()
{
    QFETCH(QString, line);
    QFETCH(quint32, id);
    QFETCH(bool, extended);
    QFETCH(QByteArray, data);
    QFETCH(bool, fd);
    const std::optional<QCanBusFrame> f = canFrameOfRecord(line);
    // Id 0, standard and without data marks a refused row. A valid empty frame with identifier 000
    // therefore cannot be put in this table.
    if (id == 0 && !extended && data.isEmpty()) {
        QVERIFY(!f);
        return;
    }
    QVERIFY(f);
    QCOMPARE(f->frameId(), id);
    QCOMPARE(f->hasExtendedFrameFormat(), extended);
    QCOMPARE(f->payload(), data);
    QCOMPARE(f->hasFlexibleDataRateFormat(), fd);
    QCOMPARE(canRecordText(*f), line);   // written back the same
    // and a recording line carrying it reads back as it went
    const QByteArray recorded = formatRecordLine(kNewYear, true, line);
    QCOMPARE(parseRecordLine(QString::fromUtf8(recorded))->line, line);
}

void TestRecording::canAdapterFramesKeepTheirForm()
{
    // On a CAN adapter the recording keeps each frame as it was on the bus: a standard frame of
    // two bytes stays one, and a sent request is TX. Replayed, the frames reach the windows as
    // the live ones did; exported, can-utils reads the same frames and directions.
    const QString bus = bms::test::processVirtualBusAddress();
    // A second device on the same virtual bus, in the place of the battery's side: it receives
    // what the link sends, and what it writes arrives at the link.
    std::unique_ptr<QCanBusDevice> peer(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), bus));
    QVERIFY(peer && peer->connectDevice());
    // The virtual bus connects asynchronously, so the state is waited for; a frame written earlier
    // would be lost.
    QVERIFY(QTest::qWaitFor([&] { return peer->state() == QCanBusDevice::ConnectedState; }, 3000));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("can.rec"));
    ReplyRouter router;
    Collector live;
    router.attach(RouteKey(0), &live, ReplyRoute{});   // every message
    Link link(&router);
    link.transport().setTransportKind(TransportKind::Can);
    link.transport().setCanSettings({QStringLiteral("virtualcan"), bus, 0});
    Recorder recorder;
    QVERIFY(recorder.start(path));
    // Set before the link starts, so that the first frame on the bus is already recorded.
    link.setTap(&recorder);
    link.startStop();
    QVERIFY(QTest::qWaitFor([&] { return link.connected(); }, 3000));
    QVERIFY(link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    // The request must have arrived before the peer writes. This fixes the order in the file, with
    // the TX line first, which the comparison of the bodies relies on.
    QVERIFY(QTest::qWaitFor([&] { return peer->framesAvailable() > 0; }, 3000));
    QCanBusFrame extended(0x09A10001, QByteArray::fromHex("00C8271000640032"));
    extended.setExtendedFrameFormat(true);
    // The same number as the standard frame sent before it. The extended flag has to be set by
    // hand, as 0x123 would fit a standard identifier; the two must stay apart as 123 and 00000123.
    QCanBusFrame smallExtended(0x123, QByteArray::fromHex("FF"));
    smallExtended.setExtendedFrameFormat(true);
    for (const QCanBusFrame& f : {QCanBusFrame(0x123, QByteArray::fromHex("0102")), extended, smallExtended})
        QVERIFY(peer->writeFrame(f));
    // Three received frames; the link's own request does not count.
    QVERIFY(QTest::qWaitFor([&] { return link.rxCount() == 3; }, 3000));
    link.setTap(nullptr);
    link.startStop();
    recorder.stop();

    QStringList bodies;
    // Column 28 is just behind the stamp and its space, so a body keeps the direction. The stamps
    // come from the real clock and cannot be compared with fixed text.
    for (const QString& l : fileLines(path))
        bodies << l.mid(28);
    QCOMPARE(bodies, (QStringList{QStringLiteral("TX CAN 09A0000F#0600000100000000"), QStringLiteral("RX CAN 123#0102"),
                                  QStringLiteral("RX CAN 09A10001#00C8271000640032"), QStringLiteral("RX CAN 00000123#FF")}));

    ReplyRouter again;
    Collector replayed;
    again.attach(RouteKey(0), &replayed, ReplyRoute{});   // every message
    // This link is never started: the replayer feeds it the recorded lines without any adapter.
    Link quiet(&again);
    Replayer replayer(quiet);
    QVERIFY(replayer.load(path));
    QVERIFY(replayer.play(0));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 2000));
    // The same messages in the same order as live. The sent request is in neither list, as the
    // replay leaves sent lines out.
    QCOMPARE(replayed.frames, live.frames);
    QCOMPARE(quiet.malformedLines(), 0u);
    QCOMPARE(quiet.rxCount(), 3u);

    const QString out = dir.filePath(QStringLiteral("can.log"));
    QCOMPARE(exportCandump(path, out).error, QString());
    const QList<DumpFrame> read = readDump(out);
    QCOMPARE(read.size(), 4);
    // Leaves out time and interface, since the stamps differ from run to run.
    const auto form = [](const DumpFrame& f) { return std::tuple(f.id, f.extended, f.data, f.direction); };
    QCOMPARE(form(read[0]), std::tuple(0x09A0000Fu, true, QByteArray::fromHex("0600000100000000"), QStringLiteral("T")));
    QCOMPARE(form(read[1]), std::tuple(0x123u, false, QByteArray::fromHex("0102"), QStringLiteral("R")));
    QCOMPARE(form(read[2]), std::tuple(0x09A10001u, true, QByteArray::fromHex("00C8271000640032"), QStringLiteral("R")));
    QCOMPARE(form(read[3]), std::tuple(0x123u, true, QByteArray::fromHex("FF"), QStringLiteral("R")));
}

void TestRecording::candumpReader_data()
{
    // Lines as can-utils writes and documents them, to show that the test's reader reads the
    // format and not merely what the tool writes.
    QTest::addColumn<QString>("line");
    // Where this is false the columns after it are only fillers; the test returns before it reads
    // them.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("errorFrame");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("direction");
    QTest::newRow("standard, no direction") << "(1436509052.249713) vcan0 044#2A366C2BBA" << true << 0x44u << false << false << 5 << "";
    QTest::newRow("standard, no data") << "(1436509052.449847) vcan0 05A#" << true << 0x5Au << false << false << 0 << "";
    QTest::newRow("extended, sent") << "(1436509053.251110) vcan0 12345678#DEADBEEF T" << true << 0x12345678u << true << false << 4 << "T";
    QTest::newRow("extended, received") << "(1436509053.851370) can1 1F334455#1122334455667788 R" << true << 0x1F334455u << true
                                        << false << 8 << "R";
    QTest::newRow("bit 29: an error frame") << "(1436509054.000000) can0 20000080#0000000000000000 R" << true << 0x80u << true << true
                                            << 8 << "R";
    QTest::newRow("four-digit identifier") << "(1436509052.249713) vcan0 0444#2A" << false << 0u << false << false << 0 << "";
    QTest::newRow("no time stamp") << "vcan0 044#2A" << false << 0u << false << false << 0 << "";
    QTest::newRow("odd data digits") << "(1436509052.249713) vcan0 044#2A3" << false << 0u << false << false << 0 << "";
    QTest::newRow("unknown direction") << "(1436509052.249713) vcan0 044#2A X" << false << 0u << false << false << 0 << "";
}

// QTEST compares a value with the column of that name in the current row, so the columns are not
// fetched first. The early return keeps a refused line from being dereferenced.
void TestRecording::candumpReader()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    const std::optional<DumpFrame> f = readDumpLine(line);
    QCOMPARE(bool(f), valid);
    if (!valid)
        return;
    QTEST(f->id, "id");
    QTEST(f->extended, "extended");
    QTEST(f->errorFrame, "errorFrame");
    QTEST(int(f->data.size()), "length");
    QTEST(f->direction, "direction");
}

// Exports a recording that mixes gateway lines, adapter frames and lines without a frame, then
// checks the counts, the summary and the file as read back. Of the eleven lines, five are written,
// five are skipped and the blank one is counted nowhere.
void TestRecording::candump()
{
    QTemporaryDir dir;
    const QString in = write(dir, "c.rec",
                             "2026-01-01T00:00:00.100000Z TX T,05F5E100,S6,09a0000f,06000001,00000000,\n"
                             "2026-01-01T00:00:00.200000Z RX T,05F5E100,7,09A10001,430C0000,43633333,\n"
                             "2026-01-01T00:00:00.300000Z RX T,05F5E100,D,1,\n"
                             "garbage\n"
                             "\n"
                             "2026-01-01T00:00:00.400000Z TX T,05F5E100,6,20000000,31000000,00000000,\n"
                             "2026-01-01T00:00:00.500000Z RX T,05F5E100,7,20000001,31000000,00000102,\n"
                             "2026-01-01T00:00:00.600000Z RX CAN 123#0102\n"
                             "2026-01-01T00:00:00.700000Z TX CAN 09A0000F#06000001\n"
                             "2026-01-01T00:00:01.000001Z RX T,05F5E100,7,09A1000,430C0000,43633333,\n"
                             "2026-01-01T00:00:01.000002Z TX T,05F5E100,6,09A21000,33000000,00000000\n");
    const QString out = dir.filePath(QStringLiteral("c.log"));
    const CandumpResult r = exportCandump(in, out);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.frames, 5);
    QCOMPARE(r.skipped, 5);   // the login line, the garbage, the WiFi module's two, the short identifier
    // Identifiers 20000000 and 20000001 are above 1FFFFFFF, the largest of 29 bits. They are part
    // of the five skipped lines and not added to them.
    QCOMPARE(r.wideIds, 2);
    QCOMPARE(candumpSummary(r), QStringLiteral("5 CAN frames written, 5 lines skipped: 2 identifiers wider than 29 bits"));
    // Without wide identifiers the part after the colon is left out.
    QCOMPARE(candumpSummary({3, 1, 0, {}}), QStringLiteral("3 CAN frames written, 1 lines skipped"));
    const qint64 s = 1767225600;
    // A gateway line gives eight bytes, its two words joined, also from lower-case digits or
    // without the last comma. An adapter frame keeps its own length: 09A0000F#06000001 stays at
    // four bytes and is not padded.
    QCOMPARE(readDump(out), (QList<DumpFrame>{frame(s, 100000, 0x09A0000F, true, "0600000100000000", "T"),
                                     frame(s, 200000, 0x09A10001, true, "430C000043633333", "R"),
                                     frame(s, 600000, 0x123, false, "0102", "R"),
                                     frame(s, 700000, 0x09A0000F, true, "06000001", "T"),
                                     frame(s + 1, 2, 0x09A21000, true, "3300000000000000", "T")}));
    QVERIFY(!exportCandump(dir.filePath(QStringLiteral("missing.rec")), out).error.isEmpty());
}

// In the last row the first line lacks the closing bracket of its stamp and the second has no
// stamp, so neither fits a known format.
void TestRecording::nothingToExportOrReplay_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank lines") << QByteArray("\n\n\r\n");
    QTest::newRow("no recording line") << QByteArray("(1767225600.100000 can0 123#01\nT,05F5E100,7,09A10001,0,0,\n");
}

// The export and the replayer must refuse such a file with the same message, so that the user
// reads one reason whichever way it is opened.
void TestRecording::nothingToExportOrReplay()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString in = write(dir, "none.rec", text);
    const QString out = dir.filePath(QStringLiteral("none.log"));
    const CandumpResult r = exportCandump(in, out);
    QCOMPARE(r.error, in + QStringLiteral(" holds no recording lines"));
    QVERIFY(!QFile::exists(out));   // no empty log left behind
    ReplyRouter router;
    Link link(&router);
    Replayer replayer(link);
    QString error;
    QVERIFY(!replayer.load(in, &error));
    QCOMPARE(error, r.error);
}

void TestRecording::replayPacing()
{
    QTemporaryDir dir;
    const QString path = write(dir, "p.rec",
                               "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,09A10001,00000001,00000000,\n"
                               "2026-01-01T00:00:00.000000Z TX T,05F5E100,6,09A0000F,06000001,00000000,\n"
                               "2026-01-01T00:00:00.300000Z RX T,05F5E100,7,09A10001,00000002,00000000,\n"
                               "2026-01-01T00:00:00.600000Z RX T,05F5E100,7,09A10001,00000003,00000000,\n"
                               "2026-01-01T00:00:00.900000Z RX T,05F5E100,7,09A10001,00000004,00000000,\n");
    ReplyRouter router;
    Collector bms;
    router.attach(RouteKey(0), &bms, ReplyRoute{});   // every message
    Link link(&router);
    Replayer replayer(link);
    QVERIFY(replayer.load(path));
    QCOMPARE(replayer.lines(), 4);   // the sent line is not replayed
    QCOMPARE(replayer.durationSeconds(), 0.9);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(replayer.play(2.0));   // twice real time: 0, 150, 300, 450 ms
    QVERIFY(link.replaying());
    // play() itself delivers nothing: even the line due at 0 ms waits for the event loop, so a
    // caller can finish its setup after the call.
    QCOMPARE(bms.frames.size(), 0);
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 2; }, 2000));
    const qint64 second = clock.elapsed();
    QVERIFY2(second >= 145, qPrintable(QString::number(second)));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 2000));
    QVERIFY(clock.elapsed() >= 445);
    QCOMPARE(bms.frames.last().word1, QStringLiteral("00000004"));
    QVERIFY(link.replaying());   // the windows keep the end until the replay is stopped
    QCOMPARE(link.rxCount(), 4u);

    // Pause holds the next line while the lines at 300 and 600 ms fall due; resume plays the
    // next one at once and keeps the recorded gaps after it, rather than a burst of all that
    // fell due during the pause.
    bms.frames.clear();
    // Played again without a stop() in between: a replay that has ended starts over from its first
    // line.
    QVERIFY(replayer.play(1.0));
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 1; }, 1000));
    replayer.pause();
    // Longer than the 600 ms at which the third line is due, so a clock that ran on through the
    // pause would show as a burst after the resume.
    QTest::qWait(700);
    for (const CanMessage& m : bms.frames)   // the paused moment shown again, nothing played
        QCOMPARE(m.word1, QStringLiteral("00000001"));
    bms.frames.clear();
    replayer.resume();
    clock.restart();
    // Waits for at least one message, so that a burst ends the wait as well and is then caught by
    // the exact count below.
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() >= 1; }, 1000));
    QCOMPARE(bms.frames.size(), 1);   // the next line alone, not all that fell due in the pause
    QCOMPARE(bms.frames.last().word1, QStringLiteral("00000002"));
    // Half the recorded gap of 300 ms: a resume that waited the full gap again would fail here.
    QVERIFY2(clock.elapsed() < 150, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 2; }, 1000));
    QVERIFY2(clock.elapsed() >= 295, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QTest::qWaitFor([&] { return bms.frames.size() == 3; }, 1000));
    QVERIFY2(clock.elapsed() >= 595, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(bms.frames.last().word1, QStringLiteral("00000004"));
    replayer.stop();
    QVERIFY(!link.replaying());
}

// Plays 10002 lines spanning ten minutes at speed 0 and then tries to send, during the replay and
// after it. The 10000 frames share one stamp, so their order can come only from their place in the
// file.
void TestRecording::replayFastAndRefusals()
{
    QTemporaryDir dir;
    QByteArray text = "2026-01-01T00:00:00.000000Z RX T,05F5E100,D,1,\n"
                      "2026-01-01T00:00:00.000010Z RX T,05F5E100,1,\n";   // a relay question: no answer goes out
    for (int i = 0; i < 10000; ++i)
        text += "2026-01-01T00:10:00.000000Z RX T,05F5E100,7,09A10001," + QByteArray::number(i, 16).rightJustified(8, '0')
                + ",00000000,\n";
    const QString path = write(dir, "f.rec", text);
    ReplyRouter router;
    Collector bms;
    router.attach(RouteKey(0), &bms, ReplyRoute{});   // every message
    Link link(&router);
    // The log is searched for English words below, so the language must not depend on the machine.
    link.setLanguage(UiLanguage::English);
    QStringList log;
    connect(&link, &Link::logReceivedLine, this, [&](const QString& l) { log << l; });
    QSignalSpy errors(&link, &Link::errorRaised);
    Replayer replayer(link);
    QVERIFY(replayer.load(path));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(replayer.play(0));   // ten minutes of recording, as fast as possible
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 10000));
    QVERIFY(clock.elapsed() < 5000);
    // The login and the relay question are handled by the link and are no CAN messages, so the
    // collector gets the 10000 frames alone.
    QCOMPARE(bms.frames.size(), 10000);
    // The last number is 9999, hex 270f. The lower-case digits show that the word is passed on as
    // it stands in the file.
    QCOMPARE(bms.frames.last().word1, QStringLiteral("0000270f"));   // as recorded
    // The recorded login answer sets the login state just as a live one would.
    QVERIFY(link.loggedIn());
    QCOMPARE(link.sentLines(), 0u);
    // sends are refused, said once, no error notice
    QVERIFY(!link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    QVERIFY(!link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    // Two refused sends leave one line in the log, so a window that polls during a replay does not
    // fill it.
    QCOMPARE(log.filter(QStringLiteral("requests are not sent")).size(), 1);
    QCOMPARE(errors.size(), 0);
    replayer.stop();
    // after the replay a send is a plain link-down refusal again
    QVERIFY(!link.sendCan(QStringLiteral("09A0000F"), QStringLiteral("06000001"), QStringLiteral("00000000")));
    // The count was 0 during the replay, so this one error comes from the send after stop().
    QCOMPARE(errors.size(), 1);
}

void TestRecording::replayBadFiles()
{
    QTemporaryDir dir;
    ReplyRouter router;
    Collector bms;
    router.attach(RouteKey(0), &bms, ReplyRoute{});   // every message
    Link link(&router);
    Replayer replayer(link);
    QString error;
    // One replayer goes through the whole test, so a failed load must leave it able to load the
    // next file.
    QVERIFY(!replayer.load(dir.filePath(QStringLiteral("missing.rec")), &error));
    QVERIFY(error.contains(QStringLiteral("missing.rec")));
    // only sent lines: nothing to replay, it ends at once
    QVERIFY(replayer.load(write(dir, "e.rec", "2026-01-01T00:00:00.000000Z TX T,05F5E100,5,\n")));
    QCOMPARE(replayer.lines(), 0);
    // play() accepts a recording without received lines; the end then comes through the event
    // loop, as for a longer one.
    QVERIFY(replayer.play(1.0));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 1000));
    replayer.stop();
    // malformed lines are skipped and counted; a line of garbage in the recorded line is handled
    // like any garbled line from a link
    const QString path = write(dir, "m.rec",
                               "not a recording\n"
                               "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,09A10001,00000001,00000000,\n"
                               "2026-01-01T00:00:00.000001Z RX \xff\xfe garbage ,,,,\n"
                               "\x01\x02\x03\n"
                               "2026-01-01T00:00:00.000002Z RX T,05F5E100,7,09A10001,00000002,00000000,\n");
    QVERIFY(replayer.load(path));
    // Skipped are the two lines without a valid stamp and direction. The garbage behind a good
    // stamp is a recording line and counts among the three; the link finds it malformed later,
    // when it is played.
    QCOMPARE(replayer.skipped(), 2);
    QCOMPARE(replayer.lines(), 3);
    link.setLanguage(UiLanguage::English);
    // Connected before play(), which reports the skipped lines before it returns: the first entry
    // is read without waiting.
    QSignalSpy logged(&link, &Link::logReceivedLine);
    QVERIFY(replayer.play(0));
    QCOMPARE(logged.first().first().toString(), QStringLiteral("Replay: 2 lines that are no recording lines skipped\r\n"));
    QVERIFY(QTest::qWaitFor([&] { return replayer.ended(); }, 1000));
    QCOMPARE(bms.frames.size(), 2);
    QCOMPARE(link.malformedLines(), 1u);
    replayer.stop();
}

// Provides main() with an application object, whose event loop the timers, signals and waits above
// need. The include after it brings in the generated code for the Q_OBJECT class, which is needed
// because the class is defined in a .cpp file.
QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
