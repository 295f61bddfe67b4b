// The whole tool under load: the main window with every window of the catalog open against the
// simulator's flood of BMS live frames.
//   bench_all_windows [--seconds N] [--rates 7634,76340] [--runs N]
// Measured:
//   - start-up: bmsdesk started until its main window has painted (--exit-when-shown), median
//     of --runs runs;
//   - opening: each window of the catalog opened until shown, median of --runs open/close rounds;
//   - per flood rate, every window open (the BMS window reading cells): event-loop lateness of
//     a 10 ms heartbeat (p99, max), CPU of the GUI thread, RSS at the start and end, and whether
//     anything was lost (the simulator dropped nothing for a slow reader while measured, and
//     every line it had sent by the end arrived); what it dropped while the windows were being
//     opened, before the measurement, is shown apart.
// The simulator runs in-process on its own thread, so its work is not the GUI thread's.
#include "allwindows.h"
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
#include <unistd.h>
#include <vector>

using namespace bms;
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
        QMetaObject::invokeMethod(
            m_anchor, [&] {
                m_server = new sim::SimServer;
                QString error;
                m_ok = m_server->start(options, &error);
                m_port = m_server->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~SimThread()
    {
        QMetaObject::invokeMethod(m_anchor, [&] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_anchor;
    }
    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }
    sim::SimServer::Stats stats()
    {
        sim::SimServer::Stats s;
        QMetaObject::invokeMethod(m_anchor, [&] { s = m_server->stats(); }, Qt::BlockingQueuedConnection);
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
    quint16 m_port = 0;
};

struct Tool : bms::bench::BenchTool {
    bool connectTo(quint16 port)
    {
        ConnectionSettings s = main->currentSettings();
        s.serialTransport = false;
        s.networkModeIndex = kDirectNetwork;
        s.host = QStringLiteral("127.0.0.1");
        s.port = QString::number(port);
        s.password = QStringLiteral("870913");
        s.deviceNumber = QStringLiteral("100000000");
        main->applySettings(s);
        main->show();
        main->onStartStop();
        return QTest::qWaitFor([&] { return link.loggedIn(); }, 8000);
    }
    // Opens every window of the catalog; the time each took until it was shown.
    std::map<QString, double> openAll()
    {
        std::map<QString, double> ms;
        for (const WindowEntry& e : catalog.entries()) {
            QElapsedTimer t;
            t.start();
            ModuleWindow* w = main->openWindow(e.shortName);
            if (!w)
                continue;
            (void)QTest::qWaitForWindowExposed(w, 2000);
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

double startupMs()
{
    QTemporaryDir dir;
    QProcess p;
    p.setProgram(QStringLiteral(BMSDESK_TOOL_PATH));
    p.setArguments({QStringLiteral("--settings-dir"), dir.path(), QStringLiteral("--exit-when-shown")});
    QElapsedTimer t;
    t.start();
    p.start();
    double shown = -1;
    while (p.waitForReadyRead(10000) || p.state() == QProcess::Running) {
        if (p.readAllStandardOutput().contains("main window shown")) {
            shown = t.nsecsElapsed() / 1e6;
            break;
        }
    }
    p.waitForFinished(5000);
    return shown;
}

struct FloodResult {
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
        if (box && QTest::qWaitFor([&] { return box->isEnabled(); }, 4000) && !box->isChecked())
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pinLocalTimeZone();   // as the tool does
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));
    int seconds = 20;
    int runs = 5;
    QList<int> rates = {7634, 76340};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--rates")) {
            rates.clear();
            for (const QString& s : args[i + 1].split(QLatin1Char(',')))
                rates << s.toInt();
        }
    }

    std::vector<double> startups;
    for (int i = 0; i < runs; ++i)
        startups.push_back(startupMs());
    std::printf("start-up to the main window shown: median %.0f ms of %d runs (min %.0f, max %.0f)\n", median(startups),
                runs, *std::min_element(startups.begin(), startups.end()),
                *std::max_element(startups.begin(), startups.end()));

    bool first = true;
    for (int rate : rates) {
        sim::SimOptions o;
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Direct;
        o.floodRate = rate;
        o.seed = 5;
        SimThread sim(o);
        if (!sim.ok()) {
            std::printf("%d: the simulator did not start\n", rate);
            continue;
        }
        Tool tool;
        if (!tool.connectTo(sim.port())) {
            std::printf("%d: the link did not come up\n", rate);
            continue;
        }
        if (first) {
            // Opening times while the flood runs already: what a technician sees.
            std::map<QString, std::vector<double>> opens;
            std::vector<double> totals;
            for (int i = 0; i < runs; ++i) {
                double total = 0;
                for (const auto& [name, ms] : tool.openAll()) {
                    opens[name].push_back(ms);
                    total += ms;
                }
                totals.push_back(total);
                tool.closeAll();
            }
            std::printf("opening each window until shown (median of %d, at %d lines/s):\n", runs, rate);
            for (const auto& [name, list] : opens)
                std::printf("  %-12s %7.1f ms\n", qPrintable(name), median(list));
            std::printf("  %-12s %7.1f ms\n", "all", median(totals));
            first = false;
        }
        const std::map<QString, double> opened = tool.openAll();
        const FloodResult r = flood(tool, sim, seconds);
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
