// Our logs as the field's own tools read them, with those tools (can-utils' log2asc and asc2log,
// python-can's ASCReader; tools/install-deps.sh installs them): the ASC export of a recording
// with classic, CAN FD (of 0 to 64 bytes, with and without BRS and ESI), sent and extended frames
// and a clock that steps back is read back by asc2log and by ASCReader frame for frame, at the
// recording's own times; its frame lines are the ones log2asc writes for our candump export of the
// same recording, character for character.
#include "recording.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace bms;

namespace {

// 2026-01-01T12:30:00Z, when the recording starts: the ASC header then says 12:30:00.000 pm.
constexpr qint64 kStart = (1767225600LL + 12 * 3600 + 30 * 60) * 1000000;

// One frame as every reader below gives it: seconds from the recording's start, identifier,
// extended, direction, CAN FD with BRS and ESI, and the bytes.
struct Frame {
    qint64 micros;
    quint32 id;
    bool extended;
    bool received;
    bool fd, brs, esi;
    QByteArray data;
};

QString text(const Frame& f)
{
    return QStringLiteral("%1 %2%3 %4 %5 %6")
        .arg(double(f.micros) / 1e6, 0, 'f', 6)
        .arg(f.id, 0, 16)
        .arg(QLatin1String(f.extended ? "x" : ""))
        .arg(QLatin1String(f.received ? "Rx" : "Tx"))
        .arg(QLatin1String(!f.fd ? "classic" : f.brs && f.esi ? "fd-brs-esi" : f.brs ? "fd-brs" : f.esi ? "fd-esi" : "fd"))
        .arg(QString::fromLatin1(f.data.toHex()));
}

// The recording: gateway lines both ways, frames of a CAN adapter of every kind, and at 3.5 s a
// clock that stepped back by 3.5 s (a time server's correction), to before the first line.
const QByteArray kRecording = "2026-01-01T12:30:00.500000Z RX T,05F5E100,7,09A10005,02000000,00000000,\n"
                              "2026-01-01T12:30:00.600000Z TX T,05F5E100,6,09A0000F,06000001,00000000,\n"
                              "2026-01-01T12:30:00.700000Z RX CAN 123#0102\n"
                              "2026-01-01T12:30:00.800000Z RX CAN 7FF#\n"
                              "2026-01-01T12:30:00.900000Z RX CAN 123##1\n"
                              "2026-01-01T12:30:01.000000Z RX CAN 09A10001##3" "00112233445566778899AABB\n"
                              "2026-01-01T12:30:01.100000Z RX CAN 1FFFFFFF##0" "000102030405060708090A0B0C0D0E0F\n"
                              "2026-01-01T12:30:01.200000Z RX T,05F5E100,7,1FFFFFFF,00000001,00000002,\n"
                              "2026-01-01T12:30:03.500000Z TX CAN 042##2" "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
                              "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F\n"
                              "2026-01-01T12:30:00.000000Z RX CAN 123#AA\n"
                              "2026-01-01T12:30:01.000000Z RX CAN 09A10005#00\n";

// Its frames, in its order, at their times after 12:30:00.
QList<Frame> expectedFrames()
{
    const QByteArray to64 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
                                                "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F");
    return {
        {500000, 0x09A10005, true, true, false, false, false, QByteArray::fromHex("0200000000000000")},
        {600000, 0x09A0000F, true, false, false, false, false, QByteArray::fromHex("0600000100000000")},
        {700000, 0x123, false, true, false, false, false, QByteArray::fromHex("0102")},
        {800000, 0x7FF, false, true, false, false, false, {}},
        {900000, 0x123, false, true, true, true, false, {}},
        {1000000, 0x09A10001, true, true, true, true, true, QByteArray::fromHex("00112233445566778899AABB")},
        {1100000, 0x1FFFFFFF, true, true, true, false, false, to64.first(16)},
        {1200000, 0x1FFFFFFF, true, true, false, false, false, QByteArray::fromHex("0000000100000002")},
        {3500000, 0x042, false, false, true, false, true, to64},
        {0, 0x123, false, true, false, false, false, QByteArray::fromHex("AA")},
        {1000000, 0x09A10005, true, true, false, false, false, QByteArray::fromHex("00")},
    };
}

QStringList texts(const QList<Frame>& frames)
{
    QStringList out;
    for (const Frame& f : frames)
        out << text(f);
    return out;
}

// The tool's path; a tool that is not there fails the test (tools/install-deps.sh installs it).
QString tool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return path.isEmpty() ? QStandardPaths::findExecutable(name) : path;
}

// Runs a tool to its end (30 s at most) in UTC; its standard output, or the reason it failed.
bool run(const QString& program, const QStringList& arguments, QByteArray* out, const QString& cwd = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        *out = program.toUtf8() + " did not end: " + p.errorString().toUtf8();
        return false;
    }
    *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *out = program.toUtf8() + " failed: " + p.readAllStandardError() + *out;
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The frame lines of an ASC log: the text after each line's time, and each time.
QList<std::pair<QString, QString>> ascFrameLines(const QByteArray& asc)
{
    QList<std::pair<QString, QString>> lines;
    static const QRegularExpression frame(QStringLiteral(R"(^\s*(\d+\.\d{6})( (?:CANFD|\d+ ) .*)$)"));
    for (const QByteArray& line : asc.split('\n'))
        if (const QRegularExpressionMatch m = frame.match(QString::fromLatin1(line)); m.hasMatch() && !line.contains("Start of"))
            lines.append({m.captured(1), m.captured(2)});
    return lines;
}

} // namespace

class TestLogTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : {"log2asc", "asc2log", "python3"})
            QVERIFY2(!tool(QString::fromLatin1(name)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (tools/install-deps.sh installs can-utils and python3-can)")
                                    .arg(QLatin1String(name))));
        QByteArray out;
        QVERIFY2(run(tool(QStringLiteral("python3")), {QStringLiteral("-c"), QStringLiteral("import can")}, &out), out.constData());
        QVERIFY(m_dir.isValid());
        m_recording = m_dir.filePath(QStringLiteral("session.rec"));
        QFile f(m_recording);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kRecording);
        f.close();
        m_asc = m_dir.filePath(QStringLiteral("session.asc"));
        const CandumpResult r = exportAsc(m_recording, m_asc, *LogTimeZone::named(QStringLiteral("UTC")));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.frames, 11);
    }

    // The header at 12:30 UTC on a 12-hour clock, and no offset below zero though the clock stepped back.
    void header()
    {
        const QByteArray asc = readAll(m_asc);
        QVERIFY2(asc.startsWith("date Thu Jan 1 12:30:00.000 pm 2026\n"), asc.constData());
        for (const auto& [time, rest] : ascFrameLines(asc))
            QVERIFY2(!time.startsWith(u'-'), qPrintable(time + rest));
        QVERIFY(!asc.contains(" -"));
    }

    // asc2log reads every frame back (on a clock of its own: the times as they count from the first frame).
    void asc2logReadsEveryFrame()
    {
        QByteArray out;
        QVERIFY2(run(tool(QStringLiteral("asc2log")), {QStringLiteral("-I"), m_asc}, &out), out.constData());
        QList<Frame> got;
        // (1798978327.102263) can0 123##1 R
        static const QRegularExpression line(QStringLiteral(R"(^\((\d+)\.(\d{6})\) \S+ ([0-9A-F]{3}|[0-9A-F]{8})#(#([0-9A-F]))?([0-9A-F]*) ([RT])$)"));
        qint64 first = -1;
        for (const QByteArray& l : out.split('\n')) {
            if (l.isEmpty())
                continue;
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(l));
            QVERIFY2(m.hasMatch(), l.constData());
            const qint64 micros = m.captured(1).toLongLong() * 1000000 + m.captured(2).toLongLong();
            if (first < 0)
                first = micros;
            const int flags = m.captured(5).toInt(nullptr, 16);
            got.append({micros - first, m.captured(3).toUInt(nullptr, 16), m.captured(3).size() == 8, m.captured(7) == u"R",
                        !m.captured(4).isEmpty(), bool(flags & 1), bool(flags & 2), QByteArray::fromHex(m.captured(6).toLatin1())});
        }
        QList<Frame> expected = expectedFrames();
        for (Frame& f : expected)
            f.micros -= expectedFrames().first().micros;
        QCOMPARE(texts(got), texts(expected));
    }

    // python-can's ASCReader: every frame, at the recording's own UTC times (the header's date
    // read as a 12-hour clock).
    void pythonCanReadsEveryFrame()
    {
        const QString script = m_dir.filePath(QStringLiteral("read.py"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A 0-byte CAN FD frame comes out of ASCReader as a remote one (it has no remote frames);
        // so the script prints no remote flag for CAN FD.
        f.write("import sys, can\n"
                "for m in can.ASCReader(sys.argv[1], relative_timestamp=False):\n"
                "    assert not m.is_error_frame and (m.is_fd or not m.is_remote_frame), m\n"
                "    print('%d %x %d %d %d %d %d %s' % (round(m.timestamp * 1e6), m.arbitration_id, m.is_extended_id, m.is_rx,\n"
                "          m.is_fd, m.bitrate_switch, m.error_state_indicator, bytes(m.data).hex()))\n");
        f.close();
        QByteArray out;
        QVERIFY2(run(tool(QStringLiteral("python3")), {script, m_asc}, &out), out.constData());
        QList<Frame> got;
        for (const QByteArray& l : out.split('\n')) {
            if (l.isEmpty())
                continue;
            const QList<QByteArray> w = l.split(' ');
            QCOMPARE(w.size(), 8);
            got.append({w[0].toLongLong() - kStart, w[1].toUInt(nullptr, 16), w[2] == "1", w[3] == "1", w[4] == "1", w[5] == "1",
                        w[6] == "1", QByteArray::fromHex(w[7])});
        }
        QCOMPARE(texts(got), texts(expectedFrames()));
    }

    // Our frame lines are log2asc's, character for character: log2asc on our candump export of
    // the same frames (without the step back, which log2asc would write as a negative offset).
    void linesAsLog2ascWritesThem()
    {
        QByteArray steady = kRecording;
        steady.truncate(steady.indexOf("2026-01-01T12:30:00.000000Z"));
        const QString in = m_dir.filePath(QStringLiteral("steady.rec"));
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(steady);
        f.close();
        const QString ours = m_dir.filePath(QStringLiteral("steady.asc")), dump = m_dir.filePath(QStringLiteral("steady.log"));
        QVERIFY(exportAsc(in, ours).error.isEmpty());
        QVERIFY(exportCandump(in, dump).error.isEmpty());
        QByteArray theirs;
        QVERIFY2(run(tool(QStringLiteral("log2asc")), {QStringLiteral("-I"), dump, QStringLiteral("can0")}, &theirs), theirs.constData());
        const auto a = ascFrameLines(readAll(ours)), b = ascFrameLines(theirs);
        QCOMPARE(a.size(), 9);
        QCOMPARE(b.size(), a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            QCOMPARE(a[i].second, b[i].second);
            // the same times, ours from the first frame's millisecond (the header's), log2asc's from the frame
            QCOMPARE(qRound64(a[i].first.toDouble() * 1e6) - qRound64(a[0].first.toDouble() * 1e6),
                     qRound64(b[i].first.toDouble() * 1e6) - qRound64(b[0].first.toDouble() * 1e6));
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_recording;
    QString m_asc;
};

QTEST_MAIN(TestLogTools)
#include "tst_logtools.moc"
