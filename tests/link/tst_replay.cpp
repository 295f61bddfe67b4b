// A recording as a timeline, below the windows: the chunked line reader (line ends, overlong
// lines, binary garbage), the three log formats written by hand (our recordings, candump logs,
// ASC logs, with their tricky lines), the index (fault and warning edges, logins, silences,
// bounded snapshots), seeking (the last line of each identifier before a time, then play from
// there), opening on a worker thread, and the ASC export read back.
#include "bmsindicators.h"
#include "canlogformats.h"
#include "link.h"
#include "linereader.h"
#include "recording.h"
#include "recordingindex.h"
#include "replayer.h"
#include "replayfixture.h"
#include "router.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>

using namespace bms;
using namespace bms::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// "2026-01-01T00:00:SS.uuuuuuZ RX T,05F5E100,7,ID,W1,00000000," at `ms` after midnight.
QByteArray gatewayLine(int ms, const char* id, quint32 word1, const char* dir = "RX")
{
    const int s = ms / 1000;
    return QStringLiteral("2026-01-01T%1:%2:%3.%4Z %5 T,05F5E100,7,%6,%7,00000000,\n")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg((ms % 1000) * 1000, 6, 10, QLatin1Char('0'))
        .arg(QLatin1String(dir), QLatin1String(id))
        .arg(word1, 8, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

// Opens and closes both ends of the pipe `fifo`: whoever waits in opening its other end goes on.
void letGo(const QString& fifo)
{
    const QByteArray name = QFile::encodeName(fifo);
    for (const int mode : {O_WRONLY, O_RDONLY})
        if (const int fd = ::open(name.constData(), mode | O_NONBLOCK); fd >= 0)
            ::close(fd);
}

// Runs `call` on a thread of its own and waits a second for it. A call that blocks on the pipe
// `fifo` is let go, so that the test fails instead of hanging; false then.
bool returnsWithinASecond(const QString& fifo, std::function<void()> call)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(call)));
    thread->start();
    if (thread->wait(QDeadlineTimer(1000)))
        return true;
    while (!thread->wait(QDeadlineTimer(100)))
        letGo(fifo);
    return false;
}

} // namespace

class TestReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineReader_data();
    void lineReader();
    void overlongLineIsNotBuffered();
    void formats_data();
    void formats();
    void detection_data();
    void detection();
    void indicators_data();
    void indicators();
    void indexMarkers();
    void indexBounded();
    void seekRebuildsState();
    void seekWhilePlaying();
    void pausedHoldsTheMoment();
    void candumpAndAscReplay();
    void openOnWorker();
    void fileChangesUnderTheReplay();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void recordingRemovedOrReplaced();
    void timesPastSixtyFourBits();
    void timeOf_data();
    void timeOf();
    void ascExport();
    void ascDates_data();
    void ascDates();
    void ascTimeZones_data();
    void ascTimeZones();
    void exportsTakeAnyLog();
    void exportedIdentifiers();
    void exportsKeepEveryForm_data();
    void exportsKeepEveryForm();
    void steppedBackRoundTrip();
    void silenceAtTheLimit();
};

void TestReplay::lineReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("overlong");
    QTest::newRow("LF") << QByteArray("a\nbb\n") << QStringList{"a", "bb"} << 0;
    QTest::newRow("CR LF, last line without end") << QByteArray("a\r\nbb\r\nccc") << QStringList{"a", "bb", "ccc"} << 0;
    QTest::newRow("blank lines kept") << QByteArray("\n\r\nx\n") << QStringList{"", "", "x"} << 0;
    QTest::newRow("overlong between lines")
        << (QByteArray("a\n") + QByteArray(LineReader::kMaxLine + 1, 'x') + "\nb\n") << QStringList{"a", "b"} << 1;
    QTest::newRow("line of exactly the limit")
        << (QByteArray(LineReader::kMaxLine, 'y') + "\nb") << QStringList{QString(LineReader::kMaxLine, u'y'), "b"} << 0;
    QTest::newRow("overlong across chunks, no end")
        << (QByteArray("a\n") + QByteArray(3 * LineReader::kChunk + 5, '\x01')) << QStringList{"a"} << 1;
    QTest::newRow("binary garbage with NULs")
        << QByteArray("\x00\xff\xfe\n\x00\n", 6) << QStringList{QString::fromLatin1("\x00\xff\xfe", 3), QString(QChar(0))} << 0;
}

void TestReplay::lineReader()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    QFETCH(int, overlong);
    // Lines that straddle chunk boundaries: the same text behind short lines that fill most of a chunk.
    for (int pad : {0, int(LineReader::kChunk) / 2 - 1}) {
        QByteArray data = QByteArray("p\n").repeated(pad) + text;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        LineReader reader(buffer);
        QStringList got;
        QByteArrayView line;
        qint64 offset = -1;
        while (reader.next(&line, &offset)) {
            QCOMPARE(data.mid(offset, line.size()), line.toByteArray());   // the offset is where it starts
            got << QString::fromLatin1(line);
        }
        got = got.mid(pad);
        QCOMPARE(got, lines);
        QCOMPARE(reader.overlong(), quint64(overlong));
    }
}

// A 40 MB line without an end between two good lines: read past in chunks, counted once.
void TestReplay::overlongLineIsNotBuffered()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.rec"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(gatewayLine(0, "09A10001", 1));
        const QByteArray junk(1 << 20, 'Z');
        for (int i = 0; i < 40; ++i)
            f.write(junk);
        f.write("\n");
        f.write(gatewayLine(10, "09A10001", 2));
    }
    const RecordingIndex index = buildRecordingIndex(path);
    QVERIFY(index.ok());
    QCOMPARE(index.entries, 2);
    QCOMPARE(index.overlong, 1u);
    QCOMPARE(index.skipped, 1u);
    QVERIFY(index.bytes() < 64 * 1024);
}

void TestReplay::formats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArrayList>("lines");
    // per entry: "utcMicros dir routed text"; H header, S skipped
    QTest::addColumn<QStringList>("expected");
    const auto R = int(LogFormat::Recording), C = int(LogFormat::Candump), A = int(LogFormat::Asc);
    QTest::newRow("recording") << R
                               << QByteArrayList{"2026-01-01T00:00:01.000002Z RX T,05F5E100,7,09A10001,00000001,00000000,",
                                                 "2026-01-01T00:00:01.5Z RX T,1,7,",
                                                 "2026-02-30T00:00:00.000000Z RX T,1,7,",
                                                 "2026-01-01T00:00:02.000000Z TX CAN 123#01\r", "  ",
                                                 "2026-01-01T00:00:02.000000Z XX T"}
                               << QStringList{"1767225601000002 R 1 T,05F5E100,7,09A10001,00000001,00000000,", "S", "S",
                                              "1767225602000000 T 1 CAN 123#01", "H", "S"};
    QTest::newRow("candump") << C
                             << QByteArrayList{"(1767225600.100000) can0 123#0102 R",
                                               "(1767225600.200000) can0 09A10005#0200000000000000 T",
                                               "(1767225600.300000) vcan1 7FF#",   // no direction, no data
                                               "(1767225600.4) can0 5F5#R",        // remote
                                               "(1767225600.5) can0 5F5#R3 R",     // remote with its length
                                               "(1767225600.6) can0 123##1112233",  // CAN FD, flags 1, 3 bytes
                                               "(1767225600.7) can0 123#11.22.33",  // dotted bytes
                                               "(1767225600.8) can0 20000080#0000000000000000",   // error frame
                                               "(1767225600.9) can0 1122334455667788_E",   // no '#'
                                               "(1767225601.0) can0 800#01",               // standard id above 11 bits
                                               "(1767225601.1) can0 123#010203040506070809",   // 9 bytes classic
                                               "(1767225601.2) can0 123#0",                    // odd digits
                                               "(1767225601.3) can0 123#1122334455667788_9",   // length code 9
                                               "# a comment",
                                               "(1767225601.4)can0 123#01",
                                               "(1767225601.5) can0 123#01 X"}
                             << QStringList{"1767225600100000 R 1 CAN 123#0102", "1767225600200000 T 1 CAN 09A10005#0200000000000000",
                                            "1767225600300000 R 1 CAN 7FF#", "1767225600400000 R 0 CAN 5F5#R",
                                            "1767225600500000 R 0 CAN 5F5#R3", "1767225600600000 R 1 CAN 123##1112233",
                                            "1767225600700000 R 1 CAN 123#112233", "1767225600800000 R 0 CAN 20000080#0000000000000000",
                                            "S", "S", "S", "S", "1767225601300000 R 1 CAN 123#1122334455667788", "H", "S", "S"};
    QTest::newRow("asc") << A
                         << QByteArrayList{"date Thu Jan 1 12:00:00.000 am 2026",
                                           "base hex  timestamps absolute",
                                           "internal events logged",
                                           "// version 9.0.0",
                                           "Begin Triggerblock Thu Jan 1 12:00:00.000 am 2026",
                                           "   0.000000 Start of measurement",
                                           "   0.123456 1  123             Rx   d 2 01 02",
                                           "   0.2 1  9A10005x        Tx   d 8 02 00 00 00 00 00 00 00  Length = 0 BitCount = 0",
                                           "   0.3 1  5F5  d 1 AA",   // no direction
                                           "   0.4 1  5F5             Rx   r",
                                           "   0.5 2  1x              Rx   d 0",
                                           "   0.6 1  ErrorFrame",
                                           "   0.7 CANFD   1 Rx        123    name     1 0 9 12 01 02 03 04 05 06 07 08 09 0A 0B 0C    0 0",
                                           "   0.8 1  800             Rx   d 1 01",   // standard id above 11 bits
                                           "   0.9 1  123             Rx   d 3 01 02",   // short of bytes
                                           "   1.0 1  123             Rx   d 9 01 02 03 04 05 06 07 08 09",
                                           "End TriggerBlock\r"}
                         << QStringList{"H", "H", "H", "H", "H", "H", "1767225600123456 R 1 CAN 123#0102",
                                        "1767225600200000 T 1 CAN 09A10005#0200000000000000", "1767225600300000 R 1 CAN 5F5#AA",
                                        "1767225600400000 R 0 CAN 5F5#R", "1767225600500000 R 1 CAN 00000001#",
                                        "1767225600600000 R 0 CAN 20000080#0000000000000000",
                                        "1767225600700000 R 1 CAN 123##10102030405060708090A0B0C", "S", "S", "S", "H"};
    QTest::newRow("asc events, statistics and error frames")
        << A
        << QByteArrayList{"date Thu Jan 1 00:00:00.000 am 2026",
                          "   0.100000 1  Statistic: D 12 R 0 XD 0 XR 0 E 0 O 0 B 1.25%",
                          "   0.200000 Statistic: D 12 R 0 XD 0 XR 0 E 0 O 0 B 1.25%",
                          "   0.300000 1  Chip status: error active",
                          "   0.400000 CAN 1 Status:chip status error active",
                          "   0.500000 1  ErrorFrame ECC: 10100010",
                          "   0.600000 CANFD   1 Rx ErrorFrame                                   0 0 0 0",
                          "   0.700000 1  Statistics of something else"}
        << QStringList{"H", "H", "H", "H", "H", "1767225600500000 R 0 CAN 20000080#0000000000000000",
                       "1767225600600000 R 0 CAN 20000080#0000000000000000", "S"};
    QTest::newRow("asc decimal, relative, 12 pm, no weekday")
        << A
        << QByteArrayList{"date Jan 1 12:00:01 pm 2026", "base dec  timestamps relative", "   0.5 1  291 Rx d 2 1 255",
                          "   0.25 1  291x Rx d 1 16", "   0.25 1  291 Rx d 1 256"}
        << QStringList{"H", "H", "1767268801500000 R 1 CAN 123#01FF", "1767268801750000 R 1 CAN 00000123#10", "S"};
}

void TestReplay::formats()
{
    QFETCH(int, format);
    QFETCH(QByteArrayList, lines);
    QFETCH(QStringList, expected);
    LogReader reader{LogFormat(format), {}, *LogTimeZone::named(QStringLiteral("UTC"))};
    QStringList got;
    for (const QByteArray& line : lines) {
        LogEntry e;
        switch (reader.read(line, &e)) {
        case LogReader::Kind::Entry:
            got << QStringLiteral("%1 %2 %3 %4").arg(e.utcMicros).arg(QChar(e.received ? u'R' : u'T')).arg(int(e.routed)).arg(QString::fromLatin1(e.text));
            break;
        case LogReader::Kind::Header: got << QStringLiteral("H"); break;
        case LogReader::Kind::Skipped: got << QStringLiteral("S"); break;
        }
    }
    QCOMPARE(got, expected);
}

void TestReplay::detection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("format");   // -1: none
    QTest::newRow("recording after junk") << QByteArray("junk\n\n") + gatewayLine(0, "09A10001", 1) << int(LogFormat::Recording);
    QTest::newRow("candump, named .asc") << QByteArray("(1.000000) can0 123#01\n") << int(LogFormat::Candump);
    QTest::newRow("asc header") << QByteArray("date Thu Jan 1 00:00:00 2026\r\n") << int(LogFormat::Asc);
    QTest::newRow("asc frame line only") << QByteArray("  1.5 1 123 Rx d 1 01\n") << int(LogFormat::Asc);
    QTest::newRow("gateway lines without stamps") << QByteArray("T,05F5E100,7,09A10001,0,0,\n") << -1;
    QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00\n\xff\xfe", 12) << -1;
}

void TestReplay::detection()
{
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "log.asc", text);
    const RecordingIndex index = buildRecordingIndex(path);
    if (format < 0) {
        QCOMPARE(index.error, noRecordLinesError(path));
    } else {
        QVERIFY2(index.ok(), qPrintable(index.error));
        QCOMPARE(int(index.format), format);
    }
}

void TestReplay::indicators_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("word1");
    QTest::addColumn<int>("faults");   // -1: no status frame
    QTest::addColumn<int>("warnings");
    QTest::newRow("cell-v fault, BIC warning") << "09A10005" << "02011A19" << 2 << 1;
    QTest::newRow("lower case") << "09a10005" << "ff80a0a0" << 255 << 128;
    QTest::newRow("short word") << "09A10005" << "04" << 4 << 0;
    QTest::newRow("another frame") << "09A10004" << "02010000" << -1 << 0;
    QTest::newRow("standard 005") << "005" << "02010000" << -1 << 0;
}

void TestReplay::indicators()
{
    QFETCH(QString, id);
    QFETCH(QString, word1);
    QFETCH(int, faults);
    QFETCH(int, warnings);
    const std::optional<BmsIndicators> bits = bmsIndicators(CanMessage{id, word1, QStringLiteral("00000000")});
    QCOMPARE(bits.has_value(), faults >= 0);
    if (bits) {
        QCOMPARE(int(bits->faults), faults);
        QCOMPARE(int(bits->warnings), warnings);
    }
}

void TestReplay::indexMarkers()
{
    QTemporaryDir dir;
    QByteArray text = "2026-01-01T00:00:00.000000Z RX T,05F5E100,D,1,\n";
    text += gatewayLine(100, "09A10005", 0x00000000);
    text += gatewayLine(1100, "09A10005", 0x02000000);   // cell-v fault up
    text += gatewayLine(2100, "09A10005", 0x02000000);   // no edge
    text += gatewayLine(3100, "09A10005", 0x02040000, "TX");   // sent: no edge
    text += gatewayLine(4100, "09A10005", 0x03040000);   // BIC fault up, cell-t warning up
    text += gatewayLine(20000, "09A10005", 0x01000000);  // after a silence: cell-v down, warning down
    text += "2026-01-01T00:00:21.000000Z RX CAN 09A10005#0000\n";   // a CAN adapter frame: BIC down
    text += "2026-01-01T00:00:22.000000Z RX T,05F5E100,D,0,\n";
    const RecordingIndex index = buildRecordingIndex(writeFile(dir, "m.rec", text));
    QVERIFY(index.ok());
    using K = TimelineMarker::Kind;
    QStringList got;
    for (const TimelineMarker& m : index.markers)
        got << QStringLiteral("%1 %2 %3").arg((m.utcMicros - kNewYear2026) / 1000).arg(int(m.kind)).arg(m.bits);
    QCOMPARE(got, (QStringList{QStringLiteral("0 %1 0").arg(int(K::Login)), QStringLiteral("1100 %1 2").arg(int(K::FaultRaised)),
                               QStringLiteral("4100 %1 1").arg(int(K::FaultRaised)), QStringLiteral("4100 %1 4").arg(int(K::WarningRaised)),
                               QStringLiteral("4100 %1 0").arg(int(K::Silence)), QStringLiteral("20000 %1 2").arg(int(K::FaultCleared)),
                               QStringLiteral("20000 %1 4").arg(int(K::WarningCleared)), QStringLiteral("21000 %1 1").arg(int(K::FaultCleared)),
                               QStringLiteral("22000 %1 0").arg(int(K::LoginRefused))}));
    QCOMPARE(index.entries, 8);
    QCOMPARE(index.sentEntries, 1);
    QCOMPARE(index.durationSeconds(), 22.0);
}

// Many identifiers over many seconds: the snapshots keep at most kMaxIdentifiers lines each, the
// index stays far below the file.
void TestReplay::indexBounded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.rec"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; i < 200000; ++i) {
            const QByteArray id = QByteArray::number(0x09A20000 + (i % 6000), 16).toUpper().rightJustified(8, '0');
            block += gatewayLine(i * 2, id.constData(), quint32(i));
            if (block.size() > (1 << 20)) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
    }
    const RecordingIndex index = buildRecordingIndex(path);
    QVERIFY(index.ok());
    QCOMPARE(index.entries, 200000);
    // every line of an identifier past the first kMaxIdentifiers: 33 rounds of 6000, then 2000 kept ones
    QCOMPARE(index.droppedIdentifiers, quint64(33 * (6000 - RecordingIndex::kMaxIdentifiers)));
    for (const IndexSnapshot& s : index.snapshots)
        QVERIFY(s.lines.count('\n') <= RecordingIndex::kMaxIdentifiers);
    QVERIFY(index.snapshots.size() >= 10);
    // snapshots in time order, each no more than kSnapshotMaxEntries after the one before
    for (size_t k = 1; k < index.snapshots.size(); ++k) {
        QVERIFY(index.snapshots[k].utcMicros >= index.snapshots[k - 1].utcMicros);
        QVERIFY(index.snapshots[k].entry - index.snapshots[k - 1].entry <= RecordingIndex::kSnapshotMaxEntries);
    }
    QVERIFY2(index.bytes() < QFileInfo(path).size() / 3, qPrintable(QString::number(index.bytes())));
}

// A seek routes the last line of each identifier before the time (in the order they came, once
// each), the position and elapsed time follow, and play goes on from there.
void TestReplay::seekRebuildsState()
{
    QTemporaryDir dir;
    QByteArray text;
    // A every 100 ms with its count, B once at 50 ms and once at 5 s, C only at 7 s; over 10 s
    // that is more lines than the first snapshot interval, so a seek starts from a snapshot.
    for (int ms = 0; ms < 10000; ms += 100)
        text += gatewayLine(ms, "09A10001", quint32(ms / 100));
    text.insert(text.indexOf(gatewayLine(100, "09A10001", 1)), gatewayLine(50, "09A10002", 0xB0));
    text.insert(text.indexOf(gatewayLine(5000, "09A10001", 50)), gatewayLine(4999, "09A10002", 0xB1));
    text.insert(text.indexOf(gatewayLine(7000, "09A10001", 70)), gatewayLine(6999, "09A10003", 0xC0));
    for (int i = 0; i < 3000; ++i)   // padding far later, so that the index has several snapshots
        text += gatewayLine(20000 + i, "09A10004", quint32(i));
    const QString path = writeFile(dir, "s.rec", text);
    ReplayRig rig;
    QVERIFY(rig.replayer.load(path));
    QVERIFY(rig.replayer.index()->snapshots.size() >= 2);

    // Before any play: the replay starts paused at the time.
    QVERIFY(rig.replayer.seek(6.05));
    QVERIFY(rig.replayer.active() && rig.replayer.paused() && rig.link.replaying());
    QCOMPARE(rig.bms.words(), (QStringList{"09A10002:000000B1", "09A10001:0000003C"}));
    QCOMPARE(rig.replayer.elapsedSeconds(), 6.05);
    QCOMPARE(rig.replayer.position(), 61 + 2);   // A at 0..6000 ms and both B
    QCOMPARE(rig.link.messageTimeMs(), (kNewYear2026 + 6050000) / 1000);
    QTest::qWait(50);
    QCOMPARE(rig.bms.frames.size(), 2);   // paused: nothing more

    // Later than C, from a snapshot past the padding's start.
    rig.bms.frames.clear();
    QVERIFY(rig.replayer.seek(20.5));
    QCOMPARE(rig.bms.words().mid(0, 3), (QStringList{"09A10002:000000B1", "09A10003:000000C0", "09A10001:00000063"}));
    QCOMPARE(rig.bms.words().last(), QStringLiteral("09A10004:000001F3"));   // the padding line at 20.499 s
    QCOMPARE(rig.bms.frames.size(), 4);

    // From a snapshot taken in the padding: B, C and A come from the snapshot alone, D from the
    // lines after it.
    const qint64 t = kNewYear2026 + 22500000;
    QVERIFY(!rig.replayer.index()->snapshotAt(t).lines.isEmpty());
    QVERIFY(rig.replayer.index()->snapshotAt(t).utcMicros > kNewYear2026 + 20000000);
    rig.bms.frames.clear();
    QVERIFY(rig.replayer.seekToUtc(t));
    QCOMPARE(rig.bms.words(), (QStringList{"09A10002:000000B1", "09A10003:000000C0", "09A10001:00000063", "09A10004:000009C3"}));
    QCOMPARE(rig.replayer.position(), 103 + 2500);

    // Back to the start; then play from there at full speed to the end.
    rig.bms.frames.clear();
    QVERIFY(rig.replayer.seek(0));
    QCOMPARE(rig.bms.frames.size(), 0);
    QCOMPARE(rig.replayer.position(), 0);
    rig.replayer.setSpeed(0);
    rig.replayer.resume();
    QTRY_VERIFY(rig.replayer.ended());
    QCOMPARE(rig.bms.frames.size(), rig.replayer.lines());
    QCOMPARE(rig.replayer.position(), rig.replayer.lines());
    // past the end: the last state, ended
    rig.bms.frames.clear();
    QVERIFY(rig.replayer.seek(1e6));
    QVERIFY(rig.replayer.ended());
    QCOMPARE(rig.bms.frames.size(), 4);
    rig.replayer.stop();
    QVERIFY(!rig.link.replaying());
}

void TestReplay::seekWhilePlaying()
{
    QTemporaryDir dir;
    QByteArray text;
    for (int ms = 0; ms <= 60000; ms += 100)
        text += gatewayLine(ms, "09A10001", quint32(ms / 100));
    ReplayRig rig;
    QVERIFY(rig.replayer.load(writeFile(dir, "p.rec", text)));
    QVERIFY(rig.replayer.play(1.0));
    QTRY_COMPARE(rig.bms.frames.size(), 1);
    QVERIFY(rig.replayer.seek(30.0));   // the line before 30 s, then on at real time from 30 s
    QVERIFY(rig.replayer.playing());
    QCOMPARE(rig.bms.frames.last().word1, QStringLiteral("0000012B"));
    QTRY_COMPARE(rig.bms.frames.last().word1, QStringLiteral("0000012C"));
    QTRY_COMPARE(rig.bms.frames.last().word1, QStringLiteral("0000012D"));
    QVERIFY(rig.replayer.elapsedSeconds() >= 30.1 && rig.replayer.elapsedSeconds() < 31);
    rig.replayer.pause();
    QVERIFY(rig.replayer.seek(10.0));
    QVERIFY(rig.replayer.paused());
    QCOMPARE(rig.bms.frames.last().word1, QStringLiteral("00000063"));
    rig.replayer.stop();
}

// Paused (after a seek, or a pause in play), the windows get the moment's last lines again every
// kHoldMs, as they got frames live; nothing of it is counted, logged or recorded. Play lets go.
void TestReplay::pausedHoldsTheMoment()
{
    QTemporaryDir dir;
    QByteArray text = "2026-01-01T00:00:00.000000Z RX T,05F5E100,D,1,\n";
    for (int ms = 0; ms <= 3000; ms += 100)
        text += gatewayLine(ms, "09A10001", quint32(ms / 100));
    text.insert(text.indexOf(gatewayLine(1100, "09A10001", 11)), gatewayLine(1050, "09A10005", 0x02000000));
    ReplayRig rig;
    QVERIFY(rig.replayer.load(writeFile(dir, "h.rec", text)));
    QVERIFY(rig.replayer.seek(1.2));
    const QStringList moment{"09A10005:02000000", "09A10001:0000000B"};
    QCOMPARE(rig.bms.words(), moment);
    const quint64 rx = rig.link.rxCount();
    QSignalSpy logged(&rig.link, &Link::logReceivedLine);
    QTRY_COMPARE_WITH_TIMEOUT(rig.bms.words(), moment + moment, 3 * Replayer::kHoldMs);
    QCOMPARE(rig.link.rxCount(), rx);
    QCOMPARE(logged.size(), 0);
    QVERIFY(rig.link.loggedIn());

    // play: no more of the moment, only the recording's lines
    rig.bms.frames.clear();
    rig.replayer.setSpeed(0);
    rig.replayer.resume();
    QTRY_VERIFY(rig.replayer.ended());
    QCOMPARE(rig.bms.frames.size(), 19);   // 1200 ms to 3000 ms
    // at the end the windows keep what the recording left, without a hold
    rig.bms.frames.clear();
    QTest::qWait(Replayer::kHoldMs + 200);
    QCOMPARE(rig.bms.frames.size(), 0);

    // a pause in play holds what was played so far
    QVERIFY(rig.replayer.play(1.0));
    QTRY_VERIFY(rig.replayer.elapsedSeconds() >= 1.1);
    rig.replayer.pause();
    const QString last = rig.bms.words().last();
    rig.bms.frames.clear();
    QTRY_COMPARE_WITH_TIMEOUT(rig.bms.words().size(), 2, 3 * Replayer::kHoldMs);
    QCOMPARE(rig.bms.words(), (QStringList{"09A10005:02000000", last}));
    rig.replayer.stop();
    rig.bms.frames.clear();
    QTest::qWait(Replayer::kHoldMs + 200);
    QCOMPARE(rig.bms.frames.size(), 0);   // stopped: nothing held
}

// Logs of other tools replay as recordings do: received frames reach the windows as live frames
// of a CAN adapter would, sent, remote and error frames do not; seek works the same.
void TestReplay::candumpAndAscReplay()
{
    QTemporaryDir dir;
    const QByteArray candump = "(1767225600.000000) can0 09A10005#0200000000000000 R\n"
                               "(1767225600.100000) can0 09A0000F#0600000100000000 T\n"
                               "(1767225600.200000) can0 123#01\n"
                               "(1767225600.300000) can0 09A10005#R\n"
                               "(1767225600.400000) can0 20000004#0000000000000000\n"
                               "(1767225601.000000) can0 09A10005#0000\n";
    const QByteArray asc = "date Thu Jan 1 00:00:00.000 am 2026\r\n"
                           "base hex  timestamps absolute\r\n"
                           "Begin Triggerblock Thu Jan 1 00:00:00.000 am 2026\r\n"
                           "   0.000000 1  9A10005x        Rx   d 8 02 00 00 00 00 00 00 00\r\n"
                           "   0.100000 1  9A0000Fx        Tx   d 8 06 00 00 01 00 00 00 00\r\n"
                           "   0.200000 1  123             Rx   d 1 01\r\n"
                           "   0.300000 1  9A10005x        Rx   r\r\n"
                           "   1.000000 1  9A10005x        Rx   d 2 00 00\r\n"
                           "End TriggerBlock\r\n";
    for (const auto& [text, received] : {std::pair{candump, 5}, std::pair{asc, 4}}) {
        ReplayRig rig;
        rig.replayer.setLogTimeZone(*LogTimeZone::named(QStringLiteral("UTC")));
        QVERIFY(rig.replayer.load(writeFile(dir, "other.log", text)));
        QCOMPARE(rig.replayer.lines(), received);   // the sent frame is not replayed
        QCOMPARE(rig.replayer.index()->markers.size(), 2u);   // the fault and its end
        QCOMPARE(rig.replayer.index()->markers[1].utcMicros, kNewYear2026 + 1000000);
        QVERIFY(rig.replayer.play(0));
        QTRY_VERIFY(rig.replayer.ended());
        // the standard frame as 8 digits of 0x123, as a live one from a CAN adapter
        QCOMPARE(rig.bms.words(), (QStringList{"09A10005:02000000", "00000123:01000000", "09A10005:00000000"}));
        rig.bms.frames.clear();
        QVERIFY(rig.replayer.seek(0.5));
        QCOMPARE(rig.bms.words(), (QStringList{"09A10005:02000000", "00000123:01000000"}));
        QCOMPARE(rig.link.sentLines(), 0u);
        rig.replayer.stop();
    }
}

void TestReplay::openOnWorker()
{
    QTemporaryDir dir;
    QByteArray text;
    for (int i = 0; i < 150000; ++i)   // about 10 MB: progress more than once
        text += gatewayLine(i, "09A10001", quint32(i));
    const QString path = writeFile(dir, "w.rec", text);
    ReplyRouter router;
    Link link(&router);
    {
        Replayer replayer(link);
        QSignalSpy progress(&replayer, &Replayer::indexProgress);
        QSignalSpy opened(&replayer, &Replayer::opened);
        replayer.open(path);
        QVERIFY(replayer.opening());
        QVERIFY(opened.wait(10000));
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.last().first().toDouble(), 1.0);
        QCOMPARE(replayer.lines(), 150000);
        QTRY_VERIFY(!replayer.opening());
        // a file that is none: said, and the recording open before stays
        QSignalSpy failed(&replayer, &Replayer::openFailed);
        replayer.open(writeFile(dir, "none.txt", "hello\n"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(), noRecordLinesError(dir.filePath(QStringLiteral("none.txt"))));
        QCOMPARE(replayer.lines(), 150000);
        // gone while it reads: no signal after, no crash
        replayer.open(path);
    }
    QTest::qWait(20);
}

// A recording still being written grows behind its index, one that is cut short ends early; a
// replay and its seeks go on with what there is, without a crash.
void TestReplay::fileChangesUnderTheReplay()
{
    QTemporaryDir dir;
    QByteArray text;
    for (int ms = 0; ms < 4000; ms += 10)
        text += gatewayLine(ms, "09A10001", quint32(ms));
    const QString path = writeFile(dir, "c.rec", text);
    ReplayRig rig;
    QVERIFY(rig.replayer.load(path));
    QCOMPARE(rig.replayer.lines(), 400);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write(gatewayLine(5000, "09A10001", 0xFFFF));
    }
    QVERIFY(rig.replayer.play(0));
    QTRY_VERIFY(rig.replayer.ended());
    QCOMPARE(rig.bms.frames.size(), 400);   // what was there when it was opened
    // cut in the middle of a line
    QVERIFY(QFile::resize(path, text.size() / 2 + 7));
    rig.bms.frames.clear();
    QVERIFY(rig.replayer.play(0));
    QTRY_VERIFY(rig.replayer.ended());
    QVERIFY(rig.bms.frames.size() >= 199 && rig.bms.frames.size() <= 201);
    QVERIFY(rig.replayer.seek(3.5));   // past what is left: the state of what there is
    QVERIFY(rig.replayer.ended());
    QVERIFY(QFile::resize(path, 0));
    QVERIFY(rig.replayer.seek(1.0));
    QVERIFY(rig.replayer.play(0));
    QTRY_VERIFY(rig.replayer.ended());
    rig.replayer.stop();
}

// What is read as a log or written as a recording is a regular file (or, written, a new name);
// a pipe, a folder or a missing file is refused at once with the reason, before it is opened.
void TestReplay::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");   // empty: accepted
    const QStringList readers{"index", "load", "open", "export-candump", "export-asc"};
    for (const QString& call : readers) {
        QTest::addRow("%s, pipe", qPrintable(call)) << call << "fifo" << "not a regular file";
        QTest::addRow("%s, folder", qPrintable(call)) << call << "folder" << "a folder";
        QTest::addRow("%s, missing", qPrintable(call)) << call << "missing" << "does not exist";
        QTest::addRow("%s, recording", qPrintable(call)) << call << "file" << "";
    }
    QTest::newRow("record, pipe") << "record" << "fifo" << "not a regular file";
    QTest::newRow("record, folder") << "record" << "folder" << "a folder";
    QTest::newRow("record, in a missing folder") << "record" << "missing" << "does not exist";
    QTest::newRow("record, a recording there") << "record" << "file" << "";
}

void TestReplay::onlyRegularFiles()
{
    QFETCH(QString, call);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString file = writeFile(dir, "r.rec", gatewayLine(0, "09A10001", 1));
    QString path = kind == u"fifo" ? fifo : kind == u"folder" ? dir.path() : kind == u"file" ? file : dir.filePath(QStringLiteral("none.rec"));
    if (call == u"record" && kind == u"missing")
        path = dir.filePath(QStringLiteral("no/such/folder.rec"));
    const QString out = dir.filePath(QStringLiteral("out.log"));

    QString error;
    QElapsedTimer clock;
    clock.start();
    if (call == u"open") {
        // on the replayer's worker: the answer comes as a signal
        ReplayRig rig;
        QSignalSpy opened(&rig.replayer, &Replayer::opened);
        QSignalSpy failed(&rig.replayer, &Replayer::openFailed);
        rig.replayer.open(path);
        const auto answered = [&] { return !opened.isEmpty() || !failed.isEmpty(); };
        if (!QTest::qWaitFor(answered, 1000)) {
            const bool late = QTest::qWaitFor([&] { letGo(fifo); return answered(); }, 5000);
            QFAIL(late ? "the worker answered only once the pipe had a writer" : "the worker never answered");
        }
        error = failed.isEmpty() ? QString() : failed.first().first().toString();
    } else {
        const bool returned = returnsWithinASecond(fifo, [&] {
            if (call == u"index") {
                error = buildRecordingIndex(path).error;
            } else if (call == u"load") {
                ReplayRig rig;
                rig.replayer.load(path, &error);
            } else if (call == u"export-candump") {
                error = exportCandump(path, out).error;
            } else if (call == u"export-asc") {
                error = exportAsc(path, out).error;
            } else {
                Recorder recorder;
                recorder.start(path, &error);
                recorder.stop();
            }
        });
        QVERIFY2(returned, "blocked on the pipe");
    }
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    if (reason.isEmpty()) {
        QCOMPARE(error, QString());
    } else {
        QVERIFY2(error.contains(reason), qPrintable(error));
        if (call != u"record")
            QVERIFY2(error.startsWith(path), qPrintable(error));   // the recording's caller names the path
    }
}

// Once open, a recording is read from the file that was opened: removed, or another file moved
// to its name, its seeks and its play go on with what was indexed.
void TestReplay::recordingRemovedOrReplaced()
{
    QTemporaryDir dir;
    QByteArray text;
    for (int ms = 0; ms < 10000; ms += 10)
        text += gatewayLine(ms, "09A10001", quint32(ms));
    const QString path = writeFile(dir, "r.rec", text);
    for (const bool replaced : {false, true}) {
        ReplayRig rig;
        QVERIFY(rig.replayer.load(path));
        QVERIFY(rig.replayer.play(0));
        rig.replayer.pause();
        QVERIFY(QFile::remove(path));
        if (replaced)   // another recording moved to its name, as a new one saved over it is
            QVERIFY(QFile::rename(writeFile(dir, "other.rec", gatewayLine(0, "09A10002", 7)), path));
        rig.bms.frames.clear();
        QVERIFY(rig.replayer.seek(5.0));
        QCOMPARE(rig.bms.words(), QStringList{"09A10001:0000137E"});   // the line before 5 s, at 4990 ms
        QCOMPARE(rig.replayer.position(), 500);
        rig.bms.frames.clear();
        rig.replayer.setSpeed(0);
        rig.replayer.resume();
        QTRY_VERIFY(rig.replayer.ended());
        QCOMPARE(rig.bms.frames.size(), 500);   // 5000 ms to 9990 ms
        QCOMPARE(rig.bms.frames.last().word1, QStringLiteral("00002706"));
        rig.bms.frames.clear();
        QVERIFY(rig.replayer.play(0));   // from the start again
        QTRY_VERIFY(rig.replayer.ended());
        QCOMPARE(rig.bms.frames.size(), 1000);
        rig.replayer.stop();
        QFile::remove(path);
        writeFile(dir, "r.rec", text);
    }
}

// Times no 64-bit count of microseconds holds: a --replay-at that far is outside the recording,
// relative ASC stamps that add up past it are skipped lines, and the index counts them.
void TestReplay::timesPastSixtyFourBits()
{
    QCOMPARE(Replayer::timeOf(QStringLiteral("9222000000000"), kNewYear2026), std::nullopt);
    QCOMPARE(Replayer::timeOf(QStringLiteral("1e300"), 0), std::nullopt);
    QCOMPARE(Replayer::timeOf(QStringLiteral("9222000000000"), 0), std::optional<qint64>(9222000000000LL * 1000000));
    QTemporaryDir dir;
    QByteArray asc = "date Thu Jan 1 00:00:00.000 am 2026\nbase hex  timestamps relative\n";
    for (int i = 0; i < 12; ++i)
        asc += "999999999999.000000 1  123             Rx   d 1 01\n";
    const RecordingIndex index = buildRecordingIndex(writeFile(dir, "far.asc", asc));
    QVERIFY2(index.ok(), qPrintable(index.error));
    // 2026 plus 9 of them still fit (about 9.0e18 us), the 10th would pass 2^63 - 1; after a skipped
    // line the next one counts from the last good one and fails too
    QCOMPARE(index.entries, 9);
    QCOMPARE(index.skipped, 3u);
    QVERIFY(index.lastMicros > 9 * 999999999999LL * 1000000);
    ReplayRig rig;
    QVERIFY(rig.replayer.load(dir.filePath(QStringLiteral("far.asc"))));
    QVERIFY(rig.replayer.seekToUtc(std::numeric_limits<qint64>::max()));
    QVERIFY(rig.replayer.ended());
    QCOMPARE(rig.replayer.position(), 9);
}

void TestReplay::timeOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("micros");   // -1: refused
    QTest::newRow("seconds") << "12.5" << kNewYear2026 + 12500000;
    QTest::newRow("zero") << "0" << kNewYear2026;
    QTest::newRow("negative") << "-1" << qint64(-1);
    QTest::newRow("stamp") << "2026-01-01T00:01:00.250000Z" << kNewYear2026 + 60250000;
    QTest::newRow("stamp, short fraction, no Z") << "2026-01-01T00:01:00.25" << kNewYear2026 + 60250000;
    QTest::newRow("stamp, whole second") << "2026-01-01T00:01:00Z" << kNewYear2026 + 60000000;
    QTest::newRow("no date") << "2026-13-01T00:00:00Z" << qint64(-1);
    QTest::newRow("words") << "soon" << qint64(-1);
}

void TestReplay::timeOf()
{
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    const std::optional<qint64> t = Replayer::timeOf(text, kNewYear2026);
    QCOMPARE(t.value_or(-1), micros);
}

void TestReplay::ascExport()
{
    QTemporaryDir dir;
    const QString in = writeFile(dir, "r.rec",
                             "2026-01-01T10:44:29.123456Z RX T,05F5E100,7,09A10005,02000000,00000000,\n"
                             "2026-01-01T10:44:29.200000Z TX T,05F5E100,6,09A0000F,06000001,00000000,\n"
                             "2026-01-01T10:44:29.300000Z RX CAN 123#0102\n"
                             "2026-01-01T10:44:29.400000Z RX CAN 09A10001##1" "00112233445566778899AABB\n"
                             "2026-01-01T10:44:29.500000Z RX T,05F5E100,D,1,\n"
                             "junk\n");
    const QString out = dir.filePath(QStringLiteral("r.asc"));
    const LogTimeZone utc = *LogTimeZone::named(QStringLiteral("UTC"));
    const CandumpResult r = exportAsc(in, out, utc);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.frames, 4);
    QCOMPARE(r.skipped, 2);
    const QByteArray text = readAll(out);
    QVERIFY2(text.startsWith("date Thu Jan 1 10:44:29.123 am 2026\nbase hex  timestamps absolute\n"), text.constData());
    QVERIFY(text.contains("   0.000456 1  9A10005x        Rx   d 8 02 00 00 00 00 00 00 00\n"));
    QVERIFY(text.contains("   0.077000 1  9A0000Fx        Tx   d 8 06 00 00 01 00 00 00 00\n"));
    QVERIFY(text.contains("   0.177000 1  123             Rx   d 2 01 02\n"));
    QVERIFY(text.trimmed().endsWith("End TriggerBlock"));
    // read back: the same frames at the same times, both directions
    RecordingIndex back = buildRecordingIndex(out, {}, nullptr, utc);
    QVERIFY(back.ok());
    QCOMPARE(back.format, LogFormat::Asc);
    QCOMPARE(back.entries, 3);
    QCOMPARE(back.sentEntries, 1);
    QCOMPARE(back.firstMicros, kNewYear2026 + (10 * 3600 + 44 * 60 + 29) * 1000000LL + 123456);
    QCOMPARE(back.lastMicros, kNewYear2026 + (10 * 3600 + 44 * 60 + 29) * 1000000LL + 400000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    LineReader lines(f);
    LogReader reader(LogFormat::Asc, {}, utc);
    QStringList frames;
    QByteArrayView line;
    LogEntry e;
    while (lines.next(&line))
        if (reader.read(line, &e) == LogReader::Kind::Entry)
            frames << QString::fromLatin1(e.text);
    QCOMPARE(frames, (QStringList{"CAN 09A10005#0200000000000000", "CAN 09A0000F#0600000100000000", "CAN 123#0102",
                                  "CAN 09A10001##100112233445566778899AABB"}));
    QVERIFY(!exportAsc(dir.filePath(QStringLiteral("missing.rec")), out).error.isEmpty());
    QCOMPARE(exportAsc(writeFile(dir, "none.rec", "x\n"), dir.filePath(QStringLiteral("n.asc"))).error,
             noRecordLinesError(dir.filePath(QStringLiteral("none.rec"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("n.asc"))));
}

// The date of an ASC log in the forms real writers use (read here in UTC): the frame after it
// counts from it; a date that cannot be read leaves the frames at 0.
void TestReplay::ascDates_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("utc");   // the frame's time; empty: not dated, the frame at 1970
    const QString at = QStringLiteral("2026-12-24T10:44:29.123Z");
    QTest::newRow("English, am") << QByteArray("date Thu Dec 24 10:44:29.123 am 2026") << at;
    QTest::newRow("12:30 pm is after noon") << QByteArray("date Thu Jan 1 12:30:00.000 pm 2026") << "2026-01-01T12:30:00.000Z";
    QTest::newRow("12:30 am is after midnight") << QByteArray("date Thu Jan 1 12:30:00.000 am 2026") << "2026-01-01T00:30:00.000Z";
    QTest::newRow("11:59 pm") << QByteArray("date Thu Jan 1 11:59:00 pm 2026") << "2026-01-01T23:59:00.000Z";
    QTest::newRow("24 hours, day padded (log2asc)") << QByteArray("date Thu Jan  1 00:00:00 2026") << "2026-01-01T00:00:00.000Z";
    QTest::newRow("English long names") << QByteArray("date Thursday December 24 10:44:29.123 2026") << at;
    QTest::newRow("German") << QByteArray("date Do Dez 24 10:44:29.123 2026") << at;
    QTest::newRow("German with a dot, long") << QByteArray("date Donnerstag, 24. Dezember 2026 10:44:29.123") << at;
    QTest::newRow("German Maerz, UTF-8") << QByteArray("date Mi M\xC3\xA4r 4 08:00:00 2026") << "2026-03-04T08:00:00.000Z";
    QTest::newRow("German Maerz, Latin-1") << QByteArray("date Mi M\xE4r 4 08:00:00 2026") << "2026-03-04T08:00:00.000Z";
    QTest::newRow("German Mai and Okt") << QByteArray("date Fr Mai 1 08:00:00 2026") << "2026-05-01T08:00:00.000Z";
    QTest::newRow("German Okt, nachm.") << QByteArray("date Do Okt 1 02:00:00 nachm. 2026") << "2026-10-01T14:00:00.000Z";
    QTest::newRow("numeric") << QByteArray("date 24.12.2026 10:44:29.123") << at;
    QTest::newRow("numeric with a weekday") << QByteArray("date Do 24.12.2026 10:44:29.123") << at;
    QTest::newRow("words") << QByteArray("date sometime") << QString();
    QTest::newRow("no such day") << QByteArray("date Feb 30 10:00:00 2026") << QString();
    QTest::newRow("no such hour") << QByteArray("date Jan 1 25:00:00 2026") << QString();
    QTest::newRow("numeric, no such month") << QByteArray("date 24.13.2026 10:44:29") << QString();
    QTest::newRow("no year") << QByteArray("date Thu Dec 24 10:44:29") << QString();
    QTest::newRow("no date line") << QByteArray("// nothing") << QString();
    QTest::newRow("Begin Triggerblock's date without a date line")
        << QByteArray("Begin Triggerblock Thu Dec 24 10:44:29.123 am 2026") << at;
    QTest::newRow("the date line before Begin Triggerblock's")
        << QByteArray("date Thu Dec 24 10:44:29.123 am 2026\nBegin Triggerblock Fri Dec 25 10:44:29.123 am 2026") << at;
}

void TestReplay::ascDates()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, utc);
    LogReader reader(LogFormat::Asc, {}, *LogTimeZone::named(QStringLiteral("UTC")));
    LogEntry e;
    for (const QByteArray& line : header.split('\n'))
        QCOMPARE(reader.read(line, &e), LogReader::Kind::Header);
    QCOMPARE(reader.read("   0.000000 1  123 Rx d 1 01", &e), LogReader::Kind::Entry);
    QCOMPARE(reader.state().dated, !utc.isEmpty());
    const QString got = QDateTime::fromMSecsSinceEpoch(e.utcMicros / 1000, Qt::UTC).toString(Qt::ISODateWithMs);
    QCOMPARE(got, utc.isEmpty() ? QStringLiteral("1970-01-01T00:00:00.000Z") : utc);
}

// An ASC log's wall clock read in a zone: the machine's by default, or one named; summer time
// counts. The export writes its header in the same zone, so that it reads back to the same UTC
// times.
void TestReplay::ascTimeZones_data()
{
    QTest::addColumn<QString>("zone");   // empty: the machine's
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<qint64>("utcSeconds");   // -1: as the machine's zone has it
    QTest::newRow("UTC") << "UTC" << QByteArray("Thu Jan 1 12:30:00 pm 2026") << qint64(1767270600);
    QTest::newRow("Berlin in winter") << "Europe/Berlin" << QByteArray("Thu Jan 1 12:30:00 pm 2026") << qint64(1767270600 - 3600);
    QTest::newRow("Berlin in summer") << "Europe/Berlin" << QByteArray("Wed Jul 1 12:30:00 pm 2026") << qint64(1782909000 - 7200);
    QTest::newRow("Shanghai") << "Asia/Shanghai" << QByteArray("Thu Jan 1 12:30:00 pm 2026") << qint64(1767270600 - 8 * 3600);
    QTest::newRow("the machine's") << "" << QByteArray("Wed Jul 1 12:30:00 pm 2026") << qint64(-1);
}

void TestReplay::ascTimeZones()
{
    QFETCH(QString, zone);
    QFETCH(QByteArray, date);
    QFETCH(qint64, utcSeconds);
    const std::optional<LogTimeZone> z = zone.isEmpty() ? LogTimeZone() : LogTimeZone::named(zone);
    QVERIFY(z);
    QCOMPARE(z->name(), zone.isEmpty() ? QString::fromLatin1(QTimeZone::systemTimeZoneId()) : zone);
    if (utcSeconds < 0)   // as the C library has the machine's wall clock
        utcSeconds = QDateTime(QDate(2026, 7, 1), QTime(12, 30)).toSecsSinceEpoch();
    QTemporaryDir dir;
    const QString asc = writeFile(dir, "z.asc", "date " + date + "\nbase hex  timestamps absolute\n   0.250000 1  123 Rx d 1 01\n");
    const RecordingIndex index = buildRecordingIndex(asc, {}, nullptr, *z);
    QVERIFY2(index.ok(), qPrintable(index.error));
    QCOMPARE(index.firstMicros, utcSeconds * 1000000 + 250000);
    QCOMPARE(index.zone.name(), z->name());
    QVERIFY(!index.dateUnread);
    // the replayer reads in the zone it is given
    ReplayRig rig;
    rig.replayer.setLogTimeZone(*z);
    QVERIFY(rig.replayer.load(asc));
    QCOMPARE(rig.replayer.startMicros(), utcSeconds * 1000000 + 250000);
    // exported in the zone and read back in it: the same instant
    const QString again = dir.filePath(QStringLiteral("again.asc"));
    QVERIFY(exportAsc(asc, again, *z).error.isEmpty());
    const QByteArray header = "date " + date.replace("12:30:00 pm", "12:30:00.250 pm") + '\n';
    QVERIFY2(readAll(again).startsWith(header), readAll(again).constData());
    QCOMPARE(buildRecordingIndex(again, {}, nullptr, *z).firstMicros, utcSeconds * 1000000 + 250000);
    QCOMPARE(LogTimeZone::named(QStringLiteral("Mars/Olympus")), std::nullopt);
}

// Both exports read every log the tool replays: a candump log with every kind of frame goes to
// ASC and back to the same candump log, and that ASC log to ASC again gives the same frames.
void TestReplay::exportsTakeAnyLog()
{
    QTemporaryDir dir;
    const QByteArray candump = "(1767225600.100000) can0 123#0102 R\n"
                               "(1767225600.200000) can0 09A10005#0200000000000000 T\n"
                               "(1767225600.300000) can0 5F5#R R\n"
                               "(1767225600.400000) can0 1ABCDEF0#R5 R\n"
                               "(1767225600.500000) can0 20000080#0000000000000000 R\n"
                               "(1767225600.600000) can0 123##1112233445566778899AABBCC R\n"
                               "(1767225600.700000) can0 7FF# R\n"
                               "(1767225600.050000) can0 042##0 T\n";   // the clock stepped back
    const QString in = writeFile(dir, "in.log", candump);
    const QString asc = dir.filePath(QStringLiteral("out.asc")), back = dir.filePath(QStringLiteral("back.log"));
    const LogTimeZone utc = *LogTimeZone::named(QStringLiteral("UTC"));
    CandumpResult r = exportAsc(in, asc, utc);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.frames, 8);
    QCOMPARE(r.skipped, 0);
    const QByteArray text = readAll(asc);
    QVERIFY2(text.contains("   0.250000 1  5F5             Rx   r 0\n"), text.constData());
    QVERIFY(text.contains("   0.350000 1  1ABCDEF0x       Rx   r 5\n"));
    QVERIFY(text.contains("   0.450000 1  ErrorFrame\n"));
    QVERIFY(text.contains("   0.000000 CANFD   1 Tx         42 "));
    r = exportCandump(asc, back, utc);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.frames, 8);
    QCOMPARE(readAll(back), candump);
    const QString asc2 = dir.filePath(QStringLiteral("again.asc"));
    QVERIFY(exportAsc(asc, asc2, utc).error.isEmpty());
    QCOMPARE(readAll(asc2), text);
}

void TestReplay::exportsKeepEveryForm_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("candump");
    QTest::addColumn<QByteArray>("asc");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("skipped");
    // gateway lines both ways (S6, a wide identifier, a short one, no last comma, lower case), every
    // frame form of a CAN adapter (classic of 0 to 8 bytes, CAN FD with each flag and 0 to 64 bytes,
    // remote with and without a length, an error frame, bits no frame has, lengths none has), and a
    // clock that stepped back to before the first frame: the ASC counts from the earliest
    QTest::newRow("recording")
        << QByteArray(
            "2026-01-01T12:30:00.500000Z RX T,05F5E100,7,09A10005,02000000,00000000,\n"
            "2026-01-01T12:30:00.600000Z TX T,05F5E100,6,09A0000F,06000001,00000000,\n"
            "2026-01-01T12:30:00.650000Z TX T,05F5E100,S6,09A0000E,06000001,00000000,\n"
            "2026-01-01T12:30:00.660000Z RX T,05F5E100,7,3FFFFFFF,00000001,00000002,\n"
            "2026-01-01T12:30:00.670000Z RX T,05F5E100,7,09A1000,00000001,00000002,\n"
            "2026-01-01T12:30:00.680000Z RX T,05F5E100,B,\n"
            "2026-01-01T12:30:00.690000Z RX garbage line\n"
            "2026-01-01T12:30:00.700000Z RX CAN 123#0102\n"
            "2026-01-01T12:30:00.800000Z RX CAN 7FF#\n"
            "2026-01-01T12:30:00.900000Z RX CAN 123##1\n"
            "2026-01-01T12:30:01.000000Z RX CAN 09A10001##300112233445566778899AABB\n"
            "2026-01-01T12:30:01.100000Z RX CAN 1FFFFFFF##0000102030405060708090A0B0C0D0E0F\n"
            "2026-01-01T12:30:01.150000Z RX CAN 123#R\n"
            "2026-01-01T12:30:01.160000Z TX CAN 0000ABCD#R8\n"
            "2026-01-01T12:30:01.170000Z RX CAN 20000080#0000000000000000\n"
            "2026-01-01T12:30:01.180000Z RX CAN 40000080#00\n"
            "2026-01-01T12:30:01.190000Z RX CAN 800#01\n"
            "2026-01-01T12:30:01.195000Z RX CAN 12#01\n"
            "2026-01-01T12:30:01.196000Z RX CAN 123#010\n"
            "2026-01-01T12:30:01.197000Z RX CAN 123#010203040506070809\n"
            "2026-01-01T12:30:01.198000Z RX CAN 123#zz\n"
            "2026-01-01T12:30:01.199000Z RX CAN 123##401\n"
            "2026-01-01T12:30:01.200000Z RX T,05F5E100,7,1FFFFFFF,00000001,00000002,\n"
            "2026-01-01T12:30:03.500000Z TX CAN 042##2000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F\n"
            "2026-01-01T12:30:00.000000Z RX CAN 123#AA\n"
            "2026-01-01T12:30:01.000000Z RX CAN 09A10005#00\n"
            "2026-01-01T12:30:01.000001Z RX CAN 09a10005#abcdef\n"
            "2026-01-01T12:30:01.000002Z RX T,05F5E100,7,09a10005,abcdef01,00000000,\n"
            "2026-01-01T12:30:01.000003Z RX T,05F5E100,7,09A10005,ABCDEF01,00000000\n"
            "2026-01-01T12:30:01.000004Z RX T,05F5E100,7,09A10005,ABCDEF0,000000001,\n")
        << QByteArray(
            "(1767270600.500000) can0 09A10005#0200000000000000 R\n"
            "(1767270600.600000) can0 09A0000F#0600000100000000 T\n"
            "(1767270600.650000) can0 09A0000E#0600000100000000 T\n"
            "(1767270600.700000) can0 123#0102 R\n"
            "(1767270600.800000) can0 7FF# R\n"
            "(1767270600.900000) can0 123##1 R\n"
            "(1767270601.000000) can0 09A10001##300112233445566778899AABB R\n"
            "(1767270601.100000) can0 1FFFFFFF##0000102030405060708090A0B0C0D0E0F R\n"
            "(1767270601.150000) can0 123#R R\n"
            "(1767270601.160000) can0 0000ABCD#R8 T\n"
            "(1767270601.170000) can0 20000080#0000000000000000 R\n"
            "(1767270601.200000) can0 1FFFFFFF#0000000100000002 R\n"
            "(1767270603.500000) can0 042##2000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F T\n"
            "(1767270600.000000) can0 123#AA R\n"
            "(1767270601.000000) can0 09A10005#00 R\n"
            "(1767270601.000001) can0 09A10005#ABCDEF R\n"
            "(1767270601.000002) can0 09A10005#ABCDEF0100000000 R\n"
            "(1767270601.000003) can0 09A10005#ABCDEF0100000000 R\n")
        << QByteArray(
            "date Thu Jan 1 12:30:00.000 pm 2026\n"
            "base hex  timestamps absolute\n"
            "no internal events logged\n"
            "Begin Triggerblock Thu Jan 1 12:30:00.000 pm 2026\n"
            "   0.000000 Start of measurement\n"
            "   0.500000 1  9A10005x        Rx   d 8 02 00 00 00 00 00 00 00\n"
            "   0.600000 1  9A0000Fx        Tx   d 8 06 00 00 01 00 00 00 00\n"
            "   0.650000 1  9A0000Ex        Tx   d 8 06 00 00 01 00 00 00 00\n"
            "   0.700000 1  123             Rx   d 2 01 02\n"
            "   0.800000 1  7FF             Rx   d 0\n"
            "   0.900000 CANFD   1 Rx        123                                   1 0 0  0   130000  130     3000 0 0 0 0 0\n"
            "   1.000000 CANFD   1 Rx    9A10001x                                  1 1 9 12 00 11 22 33 44 55 66 77 88 99 AA BB   130000  130     7000 0 0 0 0 0\n"
            "   1.100000 CANFD   1 Rx   1FFFFFFFx                                  0 0 a 16 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   130000  130     1000 0 0 0 0 0\n"
            "   1.150000 1  123             Rx   r 0\n"
            "   1.160000 1  ABCDx           Tx   r 8\n"
            "   1.170000 1  ErrorFrame\n"
            "   1.200000 1  1FFFFFFFx       Rx   d 8 00 00 00 01 00 00 00 02\n"
            "   3.500000 CANFD   1 Tx         42                                   0 1 f 64 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F   130000  130     5000 0 0 0 0 0\n"
            "   0.000000 1  123             Rx   d 1 AA\n"
            "   1.000000 1  9A10005x        Rx   d 1 00\n"
            "   1.000001 1  9A10005x        Rx   d 3 AB CD EF\n"
            "   1.000002 1  9A10005x        Rx   d 8 AB CD EF 01 00 00 00 00\n"
            "   1.000003 1  9A10005x        Rx   d 8 AB CD EF 01 00 00 00 00\n"
            "End TriggerBlock\n")
        << 18 << 12;
    // dots between bytes, another interface, remote frames of every kind, a length code above 8,
    // lower-case digits, words that are no direction, a comment, a blank line, a step back
    QTest::newRow("candump log")
        << QByteArray(
            "(1767225600.100000) can0 09A10001#430C000043638000 R\n"
            "(1767225600.200000) can0 123#0102 R\n"
            "(1767225600.300000) can0 09A10002#430C000043399999 T\n"
            "(1767225600.3) vcan1 123#01.02.03\n"
            "(1767225600.400000) can0 123#R\n"
            "(1767225600.400001) can0 123#R5\n"
            "(1767225600.400002) can0 12345678#r\n"
            "(1767225600.500000) can0 20000004#0000000000000000\n"
            "(1767225600.600000) can0 123##1aabb\n"
            "(1767225600.700000) can0 123##3\n"
            "(1767225600.800000) can0 123#0102030405060708_9\n"
            "(1767225600.900000) can0 123#0102030405060708_3\n"
            "(1767225600.950000) can0 abc#0a0b\n"
            "(1767225600.960000) can0 123#0102 X\n"
            "(1767225600.970000) can0 123#0102 R extra\n"
            "# a comment\n"
            "(1767225599.000000) can0 456#FF\n"
            "\n"
            "(1767225601.000000) can0 0000007F#\n"
            "(1767225601.100000) can0 1FFFFFFF#0011223344556677\n")
        << QByteArray(
            "(1767225600.100000) can0 09A10001#430C000043638000 R\n"
            "(1767225600.200000) can0 123#0102 R\n"
            "(1767225600.300000) can0 09A10002#430C000043399999 T\n"
            "(1767225600.300000) can0 123#010203 R\n"
            "(1767225600.400000) can0 123#R R\n"
            "(1767225600.400001) can0 123#R5 R\n"
            "(1767225600.400002) can0 12345678#R R\n"
            "(1767225600.500000) can0 20000004#0000000000000000 R\n"
            "(1767225600.600000) can0 123##1AABB R\n"
            "(1767225600.700000) can0 123##3 R\n"
            "(1767225600.800000) can0 123#0102030405060708 R\n"
            "(1767225599.000000) can0 456#FF R\n"
            "(1767225601.000000) can0 0000007F# R\n"
            "(1767225601.100000) can0 1FFFFFFF#0011223344556677 R\n")
        << QByteArray(
            "date Wed Dec 31 11:59:59.000 pm 2025\n"
            "base hex  timestamps absolute\n"
            "no internal events logged\n"
            "Begin Triggerblock Wed Dec 31 11:59:59.000 pm 2025\n"
            "   0.000000 Start of measurement\n"
            "   1.100000 1  9A10001x        Rx   d 8 43 0C 00 00 43 63 80 00\n"
            "   1.200000 1  123             Rx   d 2 01 02\n"
            "   1.300000 1  9A10002x        Tx   d 8 43 0C 00 00 43 39 99 99\n"
            "   1.300000 1  123             Rx   d 3 01 02 03\n"
            "   1.400000 1  123             Rx   r 0\n"
            "   1.400001 1  123             Rx   r 5\n"
            "   1.400002 1  12345678x       Rx   r 0\n"
            "   1.500000 1  ErrorFrame\n"
            "   1.600000 CANFD   1 Rx        123                                   1 0 2  2 AA BB   130000  130     3000 0 0 0 0 0\n"
            "   1.700000 CANFD   1 Rx        123                                   1 1 0  0   130000  130     7000 0 0 0 0 0\n"
            "   1.800000 1  123             Rx   d 8 01 02 03 04 05 06 07 08\n"
            "   0.000000 1  456             Rx   d 1 FF\n"
            "   2.000000 1  7Fx             Rx   d 0\n"
            "   2.100000 1  1FFFFFFFx       Rx   d 8 00 11 22 33 44 55 66 77\n"
            "End TriggerBlock\n")
        << 14 << 4;
    // classic, remote with its length, an error frame, CAN FD of 16 bytes, a statistic
    QTest::newRow("ASC log")
        << QByteArray(
            "date Thu Jan 1 12:30:00.000 pm 2026\n"
            "base hex  timestamps absolute\n"
            "no internal events logged\n"
            "Begin Triggerblock Thu Jan 1 12:30:00.000 pm 2026\n"
            "   0.000000 Start of measurement\n"
            "   0.100000 1  9A10001x        Rx   d 8 43 0C 00 00 43 63 80 00\n"
            "   0.200000 1  123             Tx   d 2 01 02\n"
            "   0.300000 1  123             Rx   r 4\n"
            "   0.310000 1  ErrorFrame\n"
            "   0.400000 CANFD   1 Rx        123                                   1 0 a 16 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f   130000  130     3000 0 0 0 0 0\n"
            "   0.500000 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\n"
            "End TriggerBlock\n")
        << QByteArray(
            "(1767270600.100000) can0 09A10001#430C000043638000 R\n"
            "(1767270600.200000) can0 123#0102 T\n"
            "(1767270600.300000) can0 123#R4 R\n"
            "(1767270600.310000) can0 20000080#0000000000000000 R\n"
            "(1767270600.400000) can0 123##1000102030405060708090A0B0C0D0E0F R\n")
        << QByteArray(
            "date Thu Jan 1 12:30:00.100 pm 2026\n"
            "base hex  timestamps absolute\n"
            "no internal events logged\n"
            "Begin Triggerblock Thu Jan 1 12:30:00.100 pm 2026\n"
            "   0.000000 Start of measurement\n"
            "   0.000000 1  9A10001x        Rx   d 8 43 0C 00 00 43 63 80 00\n"
            "   0.100000 1  123             Tx   d 2 01 02\n"
            "   0.200000 1  123             Rx   r 4\n"
            "   0.210000 1  ErrorFrame\n"
            "   0.300000 CANFD   1 Rx        123                                   1 0 a 16 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   130000  130     3000 0 0 0 0 0\n"
            "End TriggerBlock\n")
        << 5 << 0;
}

// Every frame form, read from each log format, written by both exports exactly as can-utils' own
// formats have them (the frame lines of the ASC are log2asc's), with the counts of the summary.
void TestReplay::exportsKeepEveryForm()
{
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, candump);
    QFETCH(QByteArray, asc);
    QFETCH(int, frames);
    QFETCH(int, skipped);
    QTemporaryDir dir;
    const QString in = writeFile(dir, "in.log", log);
    const LogTimeZone utc = *LogTimeZone::named(QStringLiteral("UTC"));
    const QString dump = dir.filePath(QStringLiteral("out.log")), ascOut = dir.filePath(QStringLiteral("out.asc"));
    CandumpResult r = exportCandump(in, dump, utc);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(readAll(dump), candump);
    QCOMPARE(r.frames, frames);
    QCOMPARE(r.skipped, skipped);
    r = exportAsc(in, ascOut, utc);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(readAll(ascOut), asc);
    QCOMPARE(r.frames, frames);
    QCOMPARE(r.skipped, skipped);
}

// Identifiers on the edge of 29 bits: 1FFFFFFF is a bus's own and is written; 20000000 would be
// read as an error frame and is counted as wide instead.
void TestReplay::exportedIdentifiers()
{
    QTemporaryDir dir;
    const QString in = writeFile(dir, "w.rec",
                                 "2026-01-01T00:00:00.000000Z RX T,05F5E100,7,1FFFFFFF,00000001,00000002,\n"
                                 "2026-01-01T00:00:00.100000Z RX T,05F5E100,7,20000000,00000001,00000002,\n"
                                 "2026-01-01T00:00:00.200000Z TX T,05F5E100,6,1FFFFFFF,00000003,00000004,\n");
    const QString out = dir.filePath(QStringLiteral("w.log"));
    const CandumpResult r = exportCandump(in, out);
    QCOMPARE(r.frames, 2);
    QCOMPARE(r.wideIds, 1);
    QCOMPARE(r.skipped, 1);
    QCOMPARE(readAll(out), QByteArray("(1767225600.000000) can0 1FFFFFFF#0000000100000002 R\n"
                                      "(1767225600.200000) can0 1FFFFFFF#0000000300000004 T\n"));
    QCOMPARE(candumpSummary(r), QStringLiteral("2 CAN frames written, 1 lines skipped: 1 identifiers wider than 29 bits"));
}

// A recording whose clock stepped back (a time server's correction) goes through ASC and comes
// back with every frame at its own time: no offset is negative, so the reader keeps them all.
void TestReplay::steppedBackRoundTrip()
{
    QTemporaryDir dir;
    QByteArray text = gatewayLine(1000, "09A10001", 1) + gatewayLine(2000, "09A10001", 2) + gatewayLine(500, "09A10001", 3)
                      + formatRecordLine(kNewYear2026 + 600000, false, QStringLiteral("T,05F5E100,6,09A10001,00000004,00000000,"))
                      + '\n' + gatewayLine(3000, "09A10001", 5);
    const QString in = writeFile(dir, "s.rec", text), asc = dir.filePath(QStringLiteral("s.asc"));
    const LogTimeZone utc = *LogTimeZone::named(QStringLiteral("UTC"));
    QVERIFY(exportAsc(in, asc, utc).error.isEmpty());
    QVERIFY2(!readAll(asc).contains(" -"), readAll(asc).constData());
    QStringList got;
    QFile f(asc);
    QVERIFY(f.open(QIODevice::ReadOnly));
    LineReader lines(f);
    LogReader reader(LogFormat::Asc, {}, utc);
    QByteArrayView line;
    LogEntry e;
    while (lines.next(&line))
        if (reader.read(line, &e) == LogReader::Kind::Entry)
            got << QStringLiteral("%1 %2 %3").arg((e.utcMicros - kNewYear2026) / 1000).arg(QLatin1String(e.received ? "R" : "T"), QString::fromLatin1(e.text));
    QCOMPARE(got, (QStringList{"1000 R CAN 09A10001#0000000100000000", "2000 R CAN 09A10001#0000000200000000",
                               "500 R CAN 09A10001#0000000300000000", "600 T CAN 09A10001#0000000400000000",
                               "3000 R CAN 09A10001#0000000500000000"}));
}

// Two lines exactly the silence limit apart are one silence; a microsecond less is none.
void TestReplay::silenceAtTheLimit()
{
    QTemporaryDir dir;
    for (const qint64 gap : {RecordingIndex::kSilenceMicros, RecordingIndex::kSilenceMicros - 1}) {
        const QByteArray text = formatRecordLine(kNewYear2026, true, QStringLiteral("T,05F5E100,7,09A10001,0,0,")) + '\n'
                                + formatRecordLine(kNewYear2026 + gap, true, QStringLiteral("T,05F5E100,7,09A10001,1,0,")) + '\n';
        const RecordingIndex index = buildRecordingIndex(writeFile(dir, "q.rec", text));
        QVERIFY(index.ok());
        QCOMPARE(index.markers.size(), gap == RecordingIndex::kSilenceMicros ? 1u : 0u);
        if (!index.markers.empty()) {
            QCOMPARE(index.markers.front().kind, TimelineMarker::Kind::Silence);
            QCOMPARE(index.markers.front().utcMicros, kNewYear2026);
        }
    }
}

QTEST_MAIN(TestReplay)
#include "tst_replay.moc"
