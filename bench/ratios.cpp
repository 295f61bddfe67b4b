// The pairs whose costs must stay in proportion, each side by side in one run, with the ratio
// and what it must be:
//  - the BMS window and the register console under the same flood over the CAN adapter (a
//    private virtual CAN bus) and over TCP: CPU of the GUI thread and event-loop lateness p99
//    (bench_bms_flood runs each side, alternating, so that neither profits from a warmer machine);
//  - the index of a candump log and of the tool's own recording of the same frames (lines/s);
//  - bmsdesk --export-asc of the candump log and log2asc of it (wall time, the two programs run
//    alike, one after the other);
//  - bmsdesk --export-candump of the recording and log2asc's reading and writing of the same
//    frames.
// Every side runs --runs times (default 3); the medians count. Every wait is bounded: a program
// that does not start, stalls or fails ends the benchmark with exit 1 and one line saying which.
#include "benchoptions.h"
#include "recording.h"
#include "recordingindex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace bms;

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString runsText(const std::vector<double>& v, int decimals)
{
    QStringList parts;
    for (double x : v)
        parts << QString::number(x, 'f', decimals);
    return parts.join(QStringLiteral(", "));
}

// The same frames as a candump log and as a recording of a CAN adapter: the BMS's live frames
// round-robin with changing bytes, a standard-identifier frame now and then and some sent ones,
// at `rate` frames a second.
void writeLogs(const QString& candump, const QString& recording, int frames, int rate)
{
    QFile dump(candump), rec(recording);
    dump.open(QIODevice::WriteOnly);
    rec.open(QIODevice::WriteOnly);
    QByteArray a, b;
    a.reserve(1 << 21);
    b.reserve(1 << 21);
    quint32 seed = 5;
    const qint64 start = 1767225600LL * 1000000;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const qint64 micros = start + qint64(i) * 1000000 / rate;
        const bool sent = i % 50 == 49;
        char frame[48];
        if (i % 20 == 19)
            std::snprintf(frame, sizeof frame, "%03X#%02X%02X", 0x100 + (i % 7), seed >> 24, (seed >> 16) & 255);
        else
            std::snprintf(frame, sizeof frame, "09A1000%d#%08X%08X", 1 + i % 6, seed, seed ^ 0x5A5A5A5Au);
        char line[96];
        std::snprintf(line, sizeof line, "(%lld.%06lld) can0 %s %s\n", static_cast<long long>(micros / 1000000),
                      static_cast<long long>(micros % 1000000), frame, sent ? "T" : "R");
        a += line;
        b += formatRecordLine(micros, !sent, QStringLiteral("CAN ") + QLatin1String(frame));
        b += '\n';
        if (a.size() > (1 << 20)) {
            dump.write(a);
            rec.write(b);
            a.clear();
            b.clear();
        }
    }
    dump.write(a);
    rec.write(b);
}

// Runs a program to its end, at most `seconds`; its wall time in seconds, or a reason.
struct Timed {
    double seconds = -1;
    QString failed;
};
Timed timedRun(const QString& program, const QStringList& arguments, int boundSeconds)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start();
    Timed t;
    const QString name = QFileInfo(program).fileName();
    if (!p.waitForStarted(10000)) {
        t.failed = QStringLiteral("%1 did not start: %2").arg(name, p.errorString());
        return t;
    }
    if (!p.waitForFinished(boundSeconds * 1000)) {
        p.kill();
        p.waitForFinished(3000);
        t.failed = QStringLiteral("%1 did not end within %2 s (killed)").arg(name).arg(boundSeconds);
        return t;
    }
    t.seconds = clock.nsecsElapsed() / 1e9;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
        t.failed = QStringLiteral("%1 %2 failed with exit code %3%4")
                       .arg(name, arguments.join(QLatin1Char(' ')))
                       .arg(p.exitCode())
                       .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        t.seconds = -1;
    }
    return t;
}

struct FloodRun {
    double cpu = 0, p99 = 0;
    QString failed;
};
// One run of bench_bms_flood at `rate`, over TCP or the CAN adapter: its row's CPU and p99.
FloodRun floodRun(const QString& flood, int rate, int seconds, bool can)
{
    QProcess p;
    QStringList a{QStringLiteral("--rates"), QString::number(rate), QStringLiteral("--garble"), QStringLiteral("0"),
                  QStringLiteral("--seconds"), QString::number(seconds)};
    if (can)
        a << QStringLiteral("--can");
    p.start(flood, a);
    FloodRun r;
    if (!p.waitForStarted(10000)) {
        r.failed = QStringLiteral("bench_bms_flood did not start: %1").arg(p.errorString());
        return r;
    }
    const int bound = seconds + 60;   // start-up, log-in, warm-up and tear-down included
    if (!p.waitForFinished(bound * 1000)) {
        p.kill();
        p.waitForFinished(3000);
        r.failed = QStringLiteral("bench_bms_flood%1 did not end within %2 s (killed)").arg(can ? " --can" : "").arg(bound);
        return r;
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        r.failed = QStringLiteral("bench_bms_flood%1 failed: %2")
                       .arg(can ? QStringLiteral(" --can") : QString(),
                            QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return r;
    }
    // The row of the rate: ... achieved p99 max CPU RSS0 RSS1 src-lines received recorded
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList w = line.simplified().split(QLatin1Char(' '));
        if (w.size() >= 12 && w[0] == QString::number(rate)) {
            const qsizetype n = w.size();
            r.p99 = w[n - 8].toDouble();
            r.cpu = w[n - 6].toDouble();
            return r;
        }
    }
    r.failed = QStringLiteral("bench_bms_flood%1 printed no row for %2 lines/s").arg(can ? " --can" : "").arg(rate);
    return r;
}

struct Row {
    QString what, left, right;
    double ratio;
    QString goal;
    bool met;
    QString runs;
};

void printRow(const Row& r)
{
    std::printf("%-44s %12s %12s %8.2f  %-10s %-4s %s\n", qPrintable(r.what), qPrintable(r.left), qPrintable(r.right),
                r.ratio, qPrintable(r.goal), r.met ? "yes" : "NO", qPrintable(r.runs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bms::bench::BenchArgs args(
        argc, argv,
        "The pairs whose costs must stay in proportion, side by side: the flood over the CAN adapter and over TCP "
        "(GUI thread CPU and p99), the index of a candump log and of a recording of the same frames, --export-asc "
        "and --export-candump against log2asc. Medians of --runs runs; each ratio with its goal.",
        {{"runs", "N", "Runs of each side (default 3); the medians count."},
         {"seconds", "N", "Seconds of flood measured per run (default 20: a lateness p99 of 8 s runs spreads by a third from run to run)."},
         {"rate", "N", "Flood rate in frames a second (default 76340)."},
         {"frames", "N", "Frames in the logs indexed and exported (default 2000000)."},
         {"logs-only", nullptr, "Only the index and export pairs (no flood)."},
         {"flood-only", nullptr, "Only the flood pair."},
         {"tool", "PATH", "The bmsdesk to export with (default the one built with this benchmark)."},
         {"log2asc", "PATH", "can-utils' log2asc (default the one on PATH)."}});
    const int runs = args.number("runs", 3);
    const int seconds = args.number("seconds", 20);
    const int rate = args.number("rate", 76340);
    const int frames = args.number("frames", 2000000);
    const bool logs = !args.has("flood-only");
    const bool flood = !args.has("logs-only");
    if (args.early() >= 0)
        return args.early();
    if (!logs && !flood)
        return args.fail(QStringLiteral("--logs-only and --flood-only leave nothing to measure"), 2);
    QCoreApplication app(argc, argv);
    const QString tool = args.text("tool", QStringLiteral(BMSDESK_TOOL_PATH));
    const QString floodBench = QStringLiteral(BMSDESK_FLOOD_PATH);
    const QString log2asc = args.text("log2asc", QStandardPaths::findExecutable(QStringLiteral("log2asc")));
    if (logs && log2asc.isEmpty())
        return args.fail(QStringLiteral("log2asc (can-utils) is not on PATH; --log2asc names it"));

    std::printf("%d runs of each side, medians; %u cores\n", runs, std::thread::hardware_concurrency());
    std::printf("%-44s %12s %12s %8s  %-10s %-4s %s\n", "pair", "left", "right", "ratio", "goal", "met", "runs (left / right)");
    bool allMet = true;
    const auto report = [&](Row r) {
        allMet = allMet && r.met;
        printRow(r);
    };

    if (flood) {
        std::vector<double> tcpCpu, canCpu, tcpP99, canP99;
        for (int k = 0; k < runs; ++k) {
            for (const bool can : {false, true}) {
                const FloodRun r = floodRun(floodBench, rate, seconds, can);
                if (!r.failed.isEmpty())
                    return args.fail(r.failed);
                (can ? canCpu : tcpCpu).push_back(r.cpu);
                (can ? canP99 : tcpP99).push_back(r.p99);
            }
        }
        const double cc = median(canCpu), tc = median(tcpCpu), cp = median(canP99), tp = median(tcpP99);
        report({QStringLiteral("GUI CPU %, CAN adapter / TCP, %1 frames/s").arg(rate), QString::number(cc, 'f', 1),
                QString::number(tc, 'f', 1), cc / tc, QStringLiteral("<= 1.10"), cc / tc <= 1.10,
                runsText(canCpu, 1) + QStringLiteral(" / ") + runsText(tcpCpu, 1)});
        report({QStringLiteral("lateness p99 ms, CAN adapter / TCP"), QString::number(cp, 'f', 2), QString::number(tp, 'f', 2),
                cp / tp, QStringLiteral("<= 1.20"), cp / tp <= 1.20, runsText(canP99, 2) + QStringLiteral(" / ") + runsText(tcpP99, 2)});
    }

    if (logs) {
        QTemporaryDir dir;
        const QString candump = dir.filePath(QStringLiteral("frames.log"));
        const QString recording = dir.filePath(QStringLiteral("frames.rec"));
        writeLogs(candump, recording, frames, rate);

        std::vector<double> dumpRate, recRate;
        for (int k = 0; k < runs; ++k) {
            for (const bool dump : {true, false}) {
                QElapsedTimer clock;
                clock.start();
                const RecordingIndex index = buildRecordingIndex(dump ? candump : recording);
                const double s = clock.nsecsElapsed() / 1e9;
                if (!index.ok())
                    return args.fail(QStringLiteral("the index of %1: %2").arg(dump ? candump : recording, index.error));
                if (index.entries + index.sentEntries != frames)
                    return args.fail(QStringLiteral("the index of %1 holds %2 frames, not %3")
                                         .arg(dump ? candump : recording)
                                         .arg(index.entries + index.sentEntries)
                                         .arg(frames));
                (dump ? dumpRate : recRate).push_back(frames / s / 1e6);
            }
        }
        const double dr = median(dumpRate), rr = median(recRate);
        report({QStringLiteral("index M lines/s, candump log / recording"), QString::number(dr, 'f', 2),
                QString::number(rr, 'f', 2), dr / rr, QStringLiteral(">= 4 M/s"), dr >= 4.0,
                runsText(dumpRate, 2) + QStringLiteral(" / ") + runsText(recRate, 2)});

        const int bound = std::max(60, frames / 20000);
        const auto pair = [&](const QString& what, const QString& option, const QString& input) -> bool {
            std::vector<double> ours, theirs;
            const QString out = dir.filePath(QStringLiteral("out"));
            for (int k = 0; k < runs; ++k) {
                const Timed a = timedRun(tool, {option, input, out}, bound);
                if (!a.failed.isEmpty()) {
                    args.fail(a.failed);
                    return false;
                }
                const Timed b = timedRun(log2asc, {QStringLiteral("-I"), candump, QStringLiteral("-O"), out, QStringLiteral("can0")}, bound);
                if (!b.failed.isEmpty()) {
                    args.fail(b.failed);
                    return false;
                }
                ours.push_back(frames / a.seconds / 1e6);
                theirs.push_back(frames / b.seconds / 1e6);
            }
            const double o = median(ours), t = median(theirs);
            report({what, QString::number(o, 'f', 2), QString::number(t, 'f', 2), o / t, QStringLiteral(">= 1.00"), o / t >= 1.0,
                    runsText(ours, 2) + QStringLiteral(" / ") + runsText(theirs, 2)});
            return true;
        };
        if (!pair(QStringLiteral("M frames/s, --export-asc / log2asc"), QStringLiteral("--export-asc"), candump)
            || !pair(QStringLiteral("M frames/s, --export-candump / log2asc"), QStringLiteral("--export-candump"), recording))
            return 1;
    }
    std::printf("%s\n", allMet ? "every ratio at or past its goal" : "a ratio short of its goal");
    return 0;
}
