// A recording as a timeline at the full bus rate: a recording of --minutes (default 60) at
// 7,634 lines a second (the BMS's six live frames, two frames of other modules, a cell-voltage
// fault raised and cleared every five minutes) is written by the benchmark itself, then
//   - opened: the index built in one pass (wall and CPU time, the resident set before and its
//     peak after, the index's own size);
//   - with every window of the catalog open: seeks to --seeks (default 20) times spread over the
//     recording, each until the windows hold that moment's state and have handled their events
//     (median, max);
//   - replayed as fast as possible into every open window for --replay-seconds (default 10):
//     lines a second.
//   bench_replay [--minutes N] [--seeks N] [--replay-seconds N] [--file PATH (kept; reused when it exists)]
// A recording that cannot be written or read ends the benchmark with exit 1 and the reason.
#include "benchoptions.h"
#include "benchtool.h"
#include "link.h"
#include "measure.h"
#include "recording.h"
#include "replayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bms;
using bms::bench::rssMiB;
using bms::bench::threadCpuSeconds;

namespace {

constexpr int kLinesPerSecond = 7634;

double peakRssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The recording, written in blocks: `minutes` at kLinesPerSecond from 2026-01-01T08:00:00Z.
bool writeRecording(const QString& path, int minutes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    static const char* const kFrames[] = {
        "7,09A10001,430C0000,43638000,", "7,09A10002,430C0000,43399999,", "7,09A10003,425DE354,4353547B,",
        "7,09A10004,82230CEA,0CE01A17,", "7,09A10005,%02X021E21,1D40B384,", "7,09A10006,41CFB9F3,41FB1ACB,",
        "7,09A21050,00000001,%08X,", "7,09A21020,43660000,%08X,"};
    const qint64 start = 1767254400LL * 1000000;   // 2026-01-01T08:00:00Z
    const qint64 lines = qint64(minutes) * 60 * kLinesPerSecond;
    QByteArray block;
    block.reserve(1 << 21);
    char body[96];
    for (qint64 i = 0; i < lines; ++i) {
        const qint64 micros = start + i * 1000000 / kLinesPerSecond;
        const int kind = int(i % 8);
        const bool fault = (micros - start) / 1000000 % 300 >= 240;   // the last minute of every five
        std::snprintf(body, sizeof body, kFrames[kind], kind == 4 ? (fault ? 0x02u : 0u) : unsigned(i));
        QByteArray line = formatRecordLine(micros, true, QStringLiteral("T,05F5E100,") + QLatin1String(body));
        block += line;
        block += '\n';
        if (block.size() >= (1 << 21)) {
            if (f.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return f.write(block) == block.size();
}

// The tool with every window of the catalog open and shown.
struct Tool : bms::bench::BenchTool {
    Tool()
    {
        main->show();
        for (const WindowEntry& e : catalog.entries())
            main->openWindow(e.shortName);
        QCoreApplication::processEvents();
    }
};

} // namespace

int main(int argc, char** argv)
{
    bms::bench::BenchArgs args(
        argc, argv,
        "A recording as a timeline at the full bus rate: its index built, seeks and a replay as fast as possible "
        "with every window of the catalog open.",
        {{"minutes", "N", "Length of the recording written (default 60)."},
         {"seeks", "N", "Seeks spread over the recording (default 20)."},
         {"replay-seconds", "N", "Seconds of replay as fast as possible (default 10)."},
         {"file", "PATH", "The recording: kept, and reused when it exists (default: a temporary file)."}});
    const int minutes = args.number("minutes", 60);
    const int seeks = args.number("seeks", 20);
    const int replaySeconds = args.number("replay-seconds", 10);
    const QString file = args.text("file");
    if (args.early() >= 0)
        return args.early();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = file.isEmpty() ? dir.filePath(QStringLiteral("hour.rec")) : file;

    QElapsedTimer clock;
    if (!QFileInfo::exists(path)) {
        clock.start();
        if (!writeRecording(path, minutes))
            return args.fail(QStringLiteral("cannot write %1").arg(path));
        std::printf("recording: %d min at %d lines/s written in %.1f s\n", minutes, kLinesPerSecond, clock.elapsed() / 1000.0);
    }
    std::printf("recording: %s, %.0f MB\n", qPrintable(path), QFileInfo(path).size() / 1e6);

    // --- index: before any window, so that the resident set is the index's ------------------
    ReplyRouter router;
    Link link(&router);
    double rssBefore = rssMiB();
    auto replayer = std::make_unique<Replayer>(link);
    clock.start();
    const double cpu0 = threadCpuSeconds();
    QString error;
    if (!replayer->load(path, &error))
        return args.fail(error);
    const double indexSeconds = clock.elapsed() / 1000.0, indexCpu = threadCpuSeconds() - cpu0;
    const RecordingIndex& index = *replayer->index();
    std::printf("index: %lld lines (%.1f M) in %.1f s wall, %.1f s CPU on one thread (%.0f klines/s); RSS %.0f MiB before, "
                "peak %.0f MiB; the index holds %.1f MiB (%zu snapshots, %zu marks)\n",
                static_cast<long long>(index.entries), index.entries / 1e6, indexSeconds, indexCpu,
                index.entries / indexSeconds / 1e3, rssBefore, peakRssMiB(), index.bytes() / 1048576.0,
                index.snapshots.size(), index.markers.size());
    replayer.reset();

    // --- every window open: seek and replay ------------------------------------------------------
    Tool tool;
    Replayer r(tool.link);
    if (!r.load(path, &error))
        return args.fail(error);
    std::vector<double> seekMs;
    for (int k = 0; k < seeks; ++k) {
        // spread over the recording, each into a different snapshot interval
        const double at = r.durationSeconds() * (k * 0.618034 - int(k * 0.618034));
        QElapsedTimer t;
        t.start();
        r.seek(at);
        QCoreApplication::processEvents();
        seekMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(seekMs.begin(), seekMs.end());
    std::printf("seek with %d windows open: median %.0f ms, max %.0f ms over %d seeks\n",
                int(tool.catalog.entries().size()), seekMs[seekMs.size() / 2], seekMs.back(), seeks);

    r.seek(r.durationSeconds() / 6);
    r.setSpeed(0);
    const int from = r.position();
    const double replayCpu0 = threadCpuSeconds();
    clock.start();
    r.resume();
    // an event loop of its own: QTest::qWaitFor sleeps between its turns
    QEventLoop loop;
    QObject::connect(&r, &Replayer::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(replaySeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("replay as fast as possible into every open window: %d lines in %.1f s (%.1f s CPU of the GUI thread), "
                "%.0f lines/s; RSS %.0f MiB\n",
                r.position() - from, seconds, threadCpuSeconds() - replayCpu0, (r.position() - from) / seconds, rssMiB());
    r.stop();
    return 0;
}
