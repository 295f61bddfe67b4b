// The whole tool under load: the main window with every window of the catalog open against the
// simulator's flood of BMS live frames.
//   bench_all_windows [--seconds N] [--rates 7634,76340] [--runs N] [--startup-timeout S] [--tool PATH]
// Measured:
//   - start-up: bmsdesk started until its main window has painted (--exit-when-shown), median
//     of --runs runs; a bmsdesk that shows nothing within --startup-timeout seconds (default 30)
//     is killed and the benchmark fails with the reason;
//   - opening: each window of the catalog opened until shown, median of --runs open/close rounds;
//   - per flood rate, every window open (the BMS window reading cells): event-loop lateness of
//     a 10 ms heartbeat (p99, max), CPU of the GUI thread, RSS at the start and end, and whether
//     anything was lost (the simulator dropped nothing for a slow reader while measured, and
//     every line it had sent by the end arrived); what it dropped while the windows were being
//     opened, before the measurement, is shown apart.
// The simulator runs in-process on its own thread, so its work is not the GUI thread's. Every
// wait is bounded: a stall ends the benchmark with exit 1 and one line saying what stalled.
#include "allwindows.h"
#include "benchoptions.h"
#include "benchtool.h"
#include "appcontext.h"
#include "link.h"
#include "localtime.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "router.h"
#include "measure.h"
#include "secretstore.h"
#include "settingsfile.h"
#include "simserver.h"
#include "windowcatalog.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace bms;
using bms::bench::callOn;
using bms::bench::Heartbeat;
using bms::bench::rssMiB;
using bms::bench::threadCpuSeconds;

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The simulated installation on a thread of its own.
class SimThread {
public:
    explicit SimThread(const sim::SimOptions& options)
    {
        m_thread.start();
        callOn(m_anchor, [&] {
            m_server = new sim::SimServer;
            QString error;
            m_ok = m_server->start(options, &error);
            m_error = error;
            m_port = m_server->port();
        }, "the simulator's thread");
    }
    ~SimThread()
    {
        callOn(m_anchor, [&] { delete m_server; }, "the simulator's thread");
        m_thread.quit();
        if (!m_thread.wait(10000)) {
            std::fprintf(stderr, "bench_all_windows: the simulator's thread did not end within 10 s\n");
            std::_Exit(1);
        }
        delete m_anchor;
    }
    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }
    quint16 port() const { return m_port; }
    sim::SimServer::Stats stats()
    {
        sim::SimServer::Stats s;
        callOn(m_anchor, [&] { s = m_server->stats(); }, "the simulator's thread");
        return s;
    }

private:
    QThread m_thread;
    QObject* m_anchor = [this] {
        auto* o = new QObject;
        o->moveToThread(&m_thread);
        return o;
    }();
    sim::SimServer* m_server = nullptr;
    bool m_ok = false;
    QString m_error;
    quint16 m_port = 0;
};

struct Tool : bms::bench::BenchTool {
    bool connectTo(quint16 port)
    {
        ConnectionSettings s = main->currentSettings();
        s.serialTransport = false;
        s.networkModeIndex = networkModeIndex(NetworkMode::Direct);
        s.host = QStringLiteral("127.0.0.1");
        s.port = QString::number(port);
        s.password = QStringLiteral("870913");
        s.deviceNumber = QStringLiteral("100000000");
        main->applySettings(s);
        main->show();
        main->onStartStop();
        return QTest::qWaitFor([&] { return link.loggedIn(); }, 8000);
    }
    // Opens every window of the catalog; the time each took until it was shown. `failed` names
    // a window that was not shown within 5 s.
    std::map<QString, double> openAll(QString* failed)
    {
        std::map<QString, double> ms;
        for (const WindowEntry& e : catalog.entries()) {
            QElapsedTimer t;
            t.start();
            ModuleWindow* w = main->openWindow(e.shortName);
            if (!w)
                continue;
            if (!QTest::qWaitForWindowExposed(w, 5000)) {
                *failed = QStringLiteral("the window %1 was not shown within 5 s").arg(e.shortName);
                return ms;
            }
            QCoreApplication::processEvents();
            ms[e.shortName] = t.nsecsElapsed() / 1e6;
        }
        return ms;
    }
    void closeAll()
    {
        main->closeModuleWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

// Start-up of `tool` until it says its main window was shown; nothing, with why in `error`,
// when it ends first or says nothing within `timeoutMs` (it is killed then).
std::optional<double> startupMs(const QString& tool, int timeoutMs, QString* error)
{
    QTemporaryDir dir;
    QProcess p;
    p.setProgram(tool);
    p.setArguments({QStringLiteral("--settings-dir"), dir.path(), QStringLiteral("--exit-when-shown")});
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(tool, p.errorString());
        return std::nullopt;
    }
    QByteArray said;
    QByteArray errors;   // its stderr, read as it comes so that a full pipe never stops it; the tail kept
    const auto readErrors = [&] { errors = QByteArray(errors + p.readAllStandardError()).right(4096); };
    while (t.elapsed() < timeoutMs) {
        said += p.readAllStandardOutput();
        readErrors();
        if (said.contains("main window shown")) {
            const double shown = t.nsecsElapsed() / 1e6;
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(2000);
            }
            return shown;
        }
        if (p.state() == QProcess::NotRunning)
            break;
        p.waitForReadyRead(int(std::min<qint64>(200, std::max<qint64>(1, timeoutMs - t.elapsed()))));
    }
    said += p.readAllStandardOutput();
    if (said.contains("main window shown"))
        return t.nsecsElapsed() / 1e6;
    readErrors();
    const QString last = QString::fromLocal8Bit(errors).trimmed().section(QLatin1Char('\n'), -1);
    const QString told = last.isEmpty() ? QString() : QStringLiteral("; its last line: %1").arg(last);
    if (p.state() == QProcess::NotRunning) {
        *error = p.exitStatus() == QProcess::CrashExit
                     ? QStringLiteral("%1 crashed before its main window was shown%2").arg(tool, told)
                     : QStringLiteral("%1 ended with exit code %2 before its main window was shown%3").arg(tool).arg(p.exitCode()).arg(told);
        return std::nullopt;
    }
    p.kill();
    p.waitForFinished(5000);
    *error = QStringLiteral("%1 showed no main window within %2 s (stalled; killed)%3").arg(tool).arg(timeoutMs / 1000.0, 0, 'g', 3).arg(told);
    return std::nullopt;
}

struct FloodResult {
    QString failed;   // why nothing was measured
    double p99 = 0, max = 0, cpu = 0, rss0 = 0, rss1 = 0, achieved = 0;
    quint64 sent = 0, received = 0, dropped = 0, droppedBefore = 0, malformed = 0;
    bool caughtUp = false;
};

FloodResult flood(Tool& tool, SimThread& sim, int seconds)
{
    FloodResult r;
    auto* bms = tool.main->moduleWindow(WindowKind::Bms);
    if (bms) {
        auto* box = bms->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框"));
        if (box && !QTest::qWaitFor([&] { return box->isEnabled(); }, 8000)) {
            r.failed = QStringLiteral("the BMS window's cell reading could not be turned on within 8 s (no BIC count)");
            return r;
        }
        if (box && !box->isChecked())
            box->click();
    }
    QTest::qWait(2000);   // warm up: first paints, buffers, the trends' first points

    Heartbeat heartbeat;
    r.rss0 = rssMiB();
    r.droppedBefore = sim.stats().linesDropped;   // while the windows opened
    const quint64 rx0 = tool.link.rxCount();
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    heartbeat.start(seconds);
    QTest::qWait(seconds * 1000);
    heartbeat.stop();
    const double elapsed = wall.elapsed() / 1000.0;
    r.cpu = 100.0 * (threadCpuSeconds() - cpu0) / elapsed;
    r.achieved = double(tool.link.rxCount() - rx0) / elapsed;
    r.rss1 = rssMiB();
    r.p99 = heartbeat.p99();
    r.max = heartbeat.max();
    // Everything the simulator had sent by now must arrive; it must have dropped nothing.
    const sim::SimServer::Stats s = sim.stats();
    r.sent = s.linesSent;
    r.dropped = s.linesDropped - r.droppedBefore;
    r.caughtUp = QTest::qWaitFor([&] { return tool.link.rxCount() >= s.linesSent; }, 5000);
    r.received = tool.link.rxCount();
    r.malformed = tool.link.malformedLines() + tool.link.overlongLinesDropped();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    bms::bench::BenchArgs args(argc, argv,
                               "The whole tool under load: start-up, opening every window of the catalog, and every "
                               "window open against the simulator's flood of BMS live frames.",
                               {{"seconds", "N", "Seconds of flood measured per rate (default 20)."},
                                {"rates", "LIST", "Flood rates in lines a second, comma-separated (default 7634,76340)."},
                                {"runs", "N", "Runs of the start-up and open/close rounds of the windows (default 5)."},
                                {"startup-timeout", "S", "Seconds a start-up may take before bmsdesk is killed and the "
                                                         "benchmark fails (default 30)."},
                                {"tool", "PATH", "The bmsdesk to start (default: the build's)."}});
    const int seconds = args.number("seconds", 20);
    const int runs = args.number("runs", 5);
    const int startupTimeoutMs = args.number("startup-timeout", 30) * 1000;
    const QList<int> rates = args.numbers("rates", {7634, 76340});
    const QString toolPath = args.text("tool", QStringLiteral(BMSDESK_TOOL_PATH));
    if (args.early() >= 0)
        return args.early();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pinLocalTimeZone();   // as the tool does
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));

    std::vector<double> startups;
    for (int i = 0; i < runs; ++i) {
        QString error;
        const std::optional<double> ms = startupMs(toolPath, startupTimeoutMs, &error);
        if (!ms)
            return args.fail(QStringLiteral("start-up %1 of %2: %3").arg(i + 1).arg(runs).arg(error));
        startups.push_back(*ms);
    }
    std::printf("start-up to the main window shown: median %.0f ms of %d runs (min %.0f, max %.0f)\n", median(startups),
                runs, *std::min_element(startups.begin(), startups.end()),
                *std::max_element(startups.begin(), startups.end()));
    std::fflush(stdout);

    bool first = true;
    for (int rate : rates) {
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.floodRate = rate;
        o.seed = 5;
        SimThread sim(o);
        if (!sim.ok())
            return args.fail(QStringLiteral("%1 lines/s: the simulator did not start: %2").arg(rate).arg(sim.error()));
        Tool tool;
        if (!tool.connectTo(sim.port()))
            return args.fail(QStringLiteral("%1 lines/s: the link to the simulator on 127.0.0.1:%2 did not log in within 8 s")
                                 .arg(rate)
                                 .arg(sim.port()));
        QString failed;
        if (first) {
            // Opening times while the flood runs already: what a technician sees.
            std::map<QString, std::vector<double>> opens;
            std::vector<double> totals;
            for (int i = 0; i < runs; ++i) {
                double total = 0;
                for (const auto& [name, ms] : tool.openAll(&failed)) {
                    opens[name].push_back(ms);
                    total += ms;
                }
                if (!failed.isEmpty())
                    return args.fail(QStringLiteral("%1 lines/s: %2").arg(rate).arg(failed));
                totals.push_back(total);
                tool.closeAll();
            }
            std::printf("opening each window until shown (median of %d, at %d lines/s):\n", runs, rate);
            for (const auto& [name, list] : opens)
                std::printf("  %-12s %7.1f ms\n", qPrintable(name), median(list));
            std::printf("  %-12s %7.1f ms\n", "all", median(totals));
            first = false;
        }
        const std::map<QString, double> opened = tool.openAll(&failed);
        if (!failed.isEmpty())
            return args.fail(QStringLiteral("%1 lines/s: %2").arg(rate).arg(failed));
        const FloodResult r = flood(tool, sim, seconds);
        if (!r.failed.isEmpty())
            return args.fail(QStringLiteral("%1 lines/s: %2").arg(rate).arg(r.failed));
        std::printf("%d windows open, %d lines/s for %d s: achieved %.0f/s  lateness p99 %.2f ms  max %.2f ms  CPU %.1f %%  "
                    "RSS %.1f -> %.1f MiB  sent %llu  received %llu  dropped by the simulator %llu (before: %llu)  malformed %llu  %s\n",
                    int(opened.size()), rate, seconds, r.achieved, r.p99, r.max, r.cpu, r.rss0, r.rss1,
                    static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.received),
                    static_cast<unsigned long long>(r.dropped), static_cast<unsigned long long>(r.droppedBefore),
                    static_cast<unsigned long long>(r.malformed),
                    r.caughtUp && r.dropped == 0 ? "nothing lost" : "LOST LINES");
        std::fflush(stdout);
    }
    return 0;
}
