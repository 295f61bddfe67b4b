// The BMS window and the register console under a flood of BMS live frames over TCP.
//   bench_bms_flood [--seconds N] [--rates R1,R2,...] [--garble F] [--record] [--can] [--history]
// For each rate the tool's real Link, BmsDebugWindow (cell reading on) and ConsoleWindow run on
// this thread against a load source:
//   - the simulator (bmsdesk-sim --mode direct --flood R, a separate process) for rates it
//     accepts (its flood is capped per client);
//   - above that cap, an in-process feeder thread that plays the gateway and sends the same
//     live frames at the rate.
// Printed per run: event-loop lateness of a 10 ms heartbeat (p99, max), CPU of this thread
// per second of flood, RSS before and after, lines sent by the source and received by the link
// (the feeder's totals since it started; the simulator's are counted over the measured span).
// --can: the simulator serves a private virtual CAN bus instead of TCP, and the link takes the
// frames from a CAN adapter on it (no garbled runs: a bus carries no text to garble).
// --pack: a pack of 16 BICs, and every run twice, side by side: the BMS window's pack overview
// hidden (the run monitoring page shown, cell reading on), then shown and sweeping every BIC
// (default rate 7634 only); printed with the sweeps made and how long the last one took.
// --history: every run twice, side by side: without the installation history, then with it (the
// history file in a temporary folder, the feeder on the link taking every frame, and a fault bit
// whose edges come every 100 ms as a flapping bit's would); printed with the CPU of the whole
// process as well, since the history writes on a thread of its own.
// --bms-only leaves the console closed. Every rate the simulator serves runs twice: clean, and
// with the fraction F (default 0.2) of its lines garbled (--garble 0 skips the second run).
// Every wait is bounded: a simulator that does not start or a link that does not come up ends
// the benchmark with exit 1 and one line saying which run and why (--help: the options).
#include "appcontext.h"
#include "benchoptions.h"
#include "bmsdebugwindow.h"
#include "link.h"
#include "localtime.h"
#include "historyfeeder.h"
#include "historystore.h"
#include "recording.h"
#include "router.h"
#include "measure.h"
#include "packoverviewpage.h"
#include "consolewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace bms;
using bms::bench::callOn;
using bms::bench::Heartbeat;
using bms::bench::rssMiB;
using bms::bench::threadCpuSeconds;

namespace {

constexpr int kSimFloodCap = 100000;   // bmsdesk-sim refuses --flood above this


// The gateway side for rates above the simulator's cap: accepts one client and sends the six
// live frames round-robin at `rate` lines per second, on its own thread.
class Feeder : public QObject {
public:
    explicit Feeder(int rate) : m_rate(rate) {}
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server->nextPendingConnection();
            connect(m_client, &QTcpSocket::readyRead, m_client, [c = m_client] { c->readAll(); });
            m_clock.start();
            auto* t = new QTimer(this);
            t->setTimerType(Qt::PreciseTimer);
            connect(t, &QTimer::timeout, this, &Feeder::tick);
            t->start(2);
        });
        return m_server->serverPort();
    }
    void setRunning(bool on) { m_running = on; }
    quint64 sent() const { return m_sent.load(); }

private:
    void tick()
    {
        if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
            return;
        // Nanoseconds: whole milliseconds of a 2 ms tick would lose a large part of the rate.
        const qint64 ns = m_clock.nsecsElapsed();
        m_clock.start();
        m_credit += m_rate * (ns / 1e9);
        m_credit = std::min(m_credit, m_rate / 4.0 + 1);
        if (!m_running) {
            m_credit = 0;
            return;
        }
        static const char* frames[] = {
            "T,05F5E100,7,09A10001,430C0000,43638000,\r\n", "T,05F5E100,7,09A10002,430C0000,43399999,\r\n",
            "T,05F5E100,7,09A10003,425DE354,4353547B,\r\n", "T,05F5E100,7,09A10004,82230CEA,0CE01A17,\r\n",
            "T,05F5E100,7,09A10005,00021E21,1D40B384,\r\n", "T,05F5E100,7,09A10006,41CFB9F3,41FB1ACB,\r\n",
        };
        QByteArray batch;
        while (m_credit >= 1.0) {
            // Never let the socket's queue grow without bound if the tool stops reading.
            if (m_client->bytesToWrite() > 4 * 1024 * 1024)
                break;
            batch += frames[m_index++ % 6];
            m_credit -= 1.0;
            m_sent.fetch_add(1);
        }
        if (!batch.isEmpty())
            m_client->write(batch);
    }

    int m_rate;
    QTcpServer* m_server = nullptr;
    QTcpSocket* m_client = nullptr;
    QElapsedTimer m_clock;
    double m_credit = 0;
    quint64 m_index = 0;
    std::atomic<quint64> m_sent{0};
    std::atomic<bool> m_running{false};
};

struct Result {
    QString failed;   // why the run measured nothing
    int rate = 0;
    double garble = 0;
    QString source;
    double p99 = 0, max = 0, cpuPercent = 0, rssBefore = 0, rssAfter = 0;
    quint64 sourceLines = 0, received = 0;
    qint64 recorded = -1;   // received lines recorded (-1: not recording)
    double achieved = 0;   // lines/s the source sent (feeder) or the link received (sim) while measured
    bool ok = false;
    bool packShown = false;
    int sweeps = 0;          // whole sweeps of the pack overview while measured
    qint64 sweepMs = -1;     // the last one's duration
    bool history = false;
    double processCpuPercent = 0;   // every thread of this process
    qint64 historyEvents = -1;      // edges the history was given
};

bool g_record = false;   // --record: every run also records the link to a file
bool g_can = false;      // --can: the flood comes over a virtual CAN bus
bool g_pack = false;     // --pack: 16 BICs, the pack overview hidden and shown
bool g_history = false;  // --history: each run without and with the installation history

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The simulator has started and said where it listens (its first line), within 5 s each.
bool simStarted(QProcess& sim, QString* failed)
{
    if (!sim.waitForStarted(5000)) {
        *failed = QStringLiteral("bmsdesk-sim did not start: %1").arg(sim.errorString());
        return false;
    }
    if (!QTest::qWaitFor([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, 5000) || !sim.canReadLine()) {
        const QString last = QString::fromLocal8Bit(sim.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
        *failed = QStringLiteral("bmsdesk-sim %1 within 5 s%2")
                      .arg(sim.state() == QProcess::NotRunning ? QStringLiteral("ended with exit code %1 and said nothing").arg(sim.exitCode())
                                                               : QStringLiteral("said nothing (stalled; killed)"),
                           last.isEmpty() ? QString() : QStringLiteral(": ") + last);
        sim.kill();
        sim.waitForFinished(3000);
        return false;
    }
    return true;
}

// Ends the load source of a run: the simulator (asked, then killed after 3 s) or the feeder.
void stopSource(QProcess& sim, QThread& feederThread, std::unique_ptr<Feeder>& feeder)
{
    if (sim.state() != QProcess::NotRunning) {
        sim.terminate();
        if (!sim.waitForFinished(3000)) {
            sim.kill();
            sim.waitForFinished(3000);
        }
    }
    if (feeder) {
        callOn(feeder.get(), [&] { feeder.reset(); }, "the feeder thread");
        feederThread.quit();
        if (!feederThread.wait(10000)) {
            std::fprintf(stderr, "bench_bms_flood: the feeder thread did not end within 10 s\n");
            std::_Exit(1);
        }
    }
}

Result run(int rate, double garble, int seconds, bool withConsole, bool packShown = false, bool history = false)
{
    Result r;
    r.rate = rate;
    r.garble = garble;
    r.packShown = packShown;
    r.history = history;
    const QStringList packArgs = g_pack ? QStringList{QStringLiteral("--bics"), QStringLiteral("16")} : QStringList{};
    const bool useSim = rate <= kSimFloodCap || g_can;
    r.source = g_can ? QStringLiteral("sim on virtualcan") : useSim ? QStringLiteral("bmsdesk-sim --flood") : QStringLiteral("feeder thread");

    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setModalBoxesSuppressed(true);

    QProcess sim;
    QThread feederThread;
    std::unique_ptr<Feeder> feeder;
    quint16 port = 0;
    QString bus;
    if (g_can) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        bus = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
        probe.close();
        sim.setProgram(QStringLiteral(BMSDESK_SIM_PATH));
        sim.setArguments(QStringList{QStringLiteral("--can"), QStringLiteral("virtualcan:") + bus, QStringLiteral("--flood"),
                          QString::number(rate), QStringLiteral("--seed"), QStringLiteral("5")} + packArgs);
        sim.start();
        if (!simStarted(sim, &r.failed))
            return r;
    } else if (useSim) {
        sim.setProgram(QStringLiteral(BMSDESK_SIM_PATH));
        sim.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--mode"),
                          QStringLiteral("direct"), QStringLiteral("--flood"), QString::number(rate),
                          QStringLiteral("--seed"), QStringLiteral("5"), QStringLiteral("--garble"),
                          QString::number(garble)} + packArgs);
        sim.start();
        if (!simStarted(sim, &r.failed))
            return r;
        const QString banner = QString::fromLocal8Bit(sim.readLine());
        const qsizetype colon = banner.indexOf(QLatin1String("127.0.0.1:"));
        port = quint16(banner.mid(colon + 10).section(QLatin1Char(' '), 0, 0).toUInt());
    } else {
        feeder = std::make_unique<Feeder>(rate);
        feeder->moveToThread(&feederThread);
        feederThread.start();
        callOn(feeder.get(), [&] { port = feeder->listen(); }, "the feeder thread");
    }

    link.transport().setTransportKind(g_can ? TransportKind::Can : TransportKind::Network);
    link.transport().setCanSettings({QStringLiteral("virtualcan"), bus, 0});
    link.session().setNetworkMode(NetworkMode::Direct);
    link.transport().setHost(QStringLiteral("127.0.0.1"));
    link.transport().setPortText(QString::number(port));
    link.session().setPassword(QStringLiteral("870913"));
    link.startStop();
    QString linkSaid;   // the link's last console line: why it did not come up
    QObject::connect(&link, &Link::logReceivedLine, [&linkSaid](const QString& line) { linkSaid = line.trimmed(); });
    if (!QTest::qWaitFor([&] { return link.connected() && (!useSim || link.loggedIn()); }, 8000)) {
        r.failed = QStringLiteral("the link to %1 did not %2 within 8 s%3")
                       .arg(g_can ? bus : QStringLiteral("127.0.0.1:%1").arg(port),
                            link.connected() ? QStringLiteral("log in") : QStringLiteral("come up"),
                            linkSaid.isEmpty() ? QString() : QStringLiteral(": ") + linkSaid);
        stopSource(sim, feederThread, feeder);
        return r;
    }

    auto* bmsWindow = new BmsDebugWindow(context);
    bmsWindow->show();
    ConsoleWindow* console = nullptr;
    if (withConsole) {
        console = new ConsoleWindow(context);
        QObject::connect(&link, &Link::logReceivedLine, console, &ConsoleWindow::logReceived);
        QObject::connect(&link, &Link::logSentLine, console, &ConsoleWindow::logSent);
        console->show();
    }
    // Count arrives, cell reading on: the window does all it does in use.
    auto* box = bmsWindow->findChild<QCheckBox*>(QStringLiteral("读取单体信息选择框"));
    if (useSim) {
        if (!QTest::qWaitFor([&] { return box->isEnabled(); }, 8000)) {
            r.failed = QStringLiteral("the BMS window's cell reading could not be turned on within 8 s (no BIC count)");
            delete bmsWindow;
            delete console;
            link.startStop();
            stopSource(sim, feederThread, feeder);
            return r;
        }
        box->click();
    }
    if (packShown)
        bmsWindow->tabs()->setCurrentWidget(bmsWindow->packOverview());
    if (feeder)
        feeder->setRunning(true);
    QTest::qWait(1500);   // warm up: buffers, fonts, first paints
    PackSweep& sweep = bmsWindow->packOverview()->sweep();
    const int sweeps0 = sweep.sweepsDone();

    Heartbeat heartbeat;

    r.rssBefore = rssMiB();
    QTemporaryDir historyDir;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryFeeder> historyFeeder;
    QTimer flap;
    qint64 edges = 0;
    if (history) {
        store = std::make_unique<HistoryStore>();
        store->open({.path = historyDir.filePath(QStringLiteral("history.sqlite"))});
        historyFeeder = std::make_unique<HistoryFeeder>(link, *store);
        QObject::connect(&context, &AppContext::errorRaised, historyFeeder.get(), &HistoryFeeder::errorNotice);
        QObject::connect(&flap, &QTimer::timeout, [&] {
            store->addEvent(EventKind::Fault, edges % 2 ? QStringLiteral("BMS Cell-V cleared") : QStringLiteral("BMS Cell-V set"),
                            QStringLiteral("Cell-V"));
            ++edges;
        });
        flap.start(100);
    }
    QTemporaryDir recordDir;
    Recorder recorder;
    if (g_record && recorder.start(recordDir.filePath(QStringLiteral("bench.rec"))))
        link.setTap(&recorder);
    const quint64 rx0 = link.rxCount();
    const quint64 fed0 = feeder ? feeder->sent() : 0;
    const double cpu0 = threadCpuSeconds();
    const double processCpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    heartbeat.start(seconds);
    QTest::qWait(seconds * 1000);
    heartbeat.stop();
    const double cpu = threadCpuSeconds() - cpu0;
    const double processCpu = processCpuSeconds() - processCpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    const quint64 rxSpan = link.rxCount() - rx0;
    r.achieved = (feeder ? double(feeder->sent() - fed0) : double(rxSpan)) / elapsed;
    if (feeder)
        feeder->setRunning(false);
    // Let the last lines in flight arrive before counting.
    QTest::qWait(500);
    // The feeder is the link's only peer: everything it ever sent must have arrived.
    r.received = feeder ? link.rxCount() : link.rxCount() - rx0;
    if (recorder.recording()) {
        link.setTap(nullptr);
        recorder.stop();
        r.recorded = qint64(recorder.receivedLines());
    }
    r.sourceLines = feeder ? feeder->sent() : 0;
    r.rssAfter = rssMiB();
    r.cpuPercent = 100.0 * cpu / elapsed;
    r.processCpuPercent = 100.0 * processCpu / elapsed;
    if (store) {
        flap.stop();
        store->close();   // what it still had to write
        r.historyEvents = edges;
    }

    r.sweeps = sweep.sweepsDone() - sweeps0;
    r.sweepMs = sweep.lastSweepMs();
    r.p99 = heartbeat.p99();
    r.max = heartbeat.max();
    r.ok = true;

    delete bmsWindow;
    delete console;
    link.startStop();
    stopSource(sim, feederThread, feeder);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    bms::bench::BenchArgs args(
        argc, argv,
        "The BMS window (cell reading on) and the register console under a flood of BMS live frames: event-loop "
        "lateness, CPU and memory of the GUI thread, lines sent and received, per rate.",
        {{"seconds", "N", "Seconds measured per run (default 10)."},
         {"rates", "LIST", "Flood rates in lines a second, comma-separated (default 7634,20000,76340; with --pack 7634)."},
         {"garble", "F", "Fraction of the simulator's lines garbled in each rate's second run, 0 to 1 (default 0.2; 0: "
                         "no second run)."},
         {"record", nullptr, "Record the link to a file during every run."},
         {"can", nullptr, "The flood over a private virtual CAN bus instead of TCP."},
         {"pack", nullptr, "16 BICs; each run with the pack overview hidden, then shown and sweeping."},
         {"history", nullptr, "Each run without, then with the installation history."},
         {"bms-only", nullptr, "Leave the register console closed."}});
    const int seconds = args.number("seconds", 10);
    const bool withConsole = !args.has("bms-only");
    g_record = args.has("record");
    g_can = args.has("can");
    g_pack = args.has("pack");
    g_history = args.has("history");
    QList<int> rates = args.numbers("rates", g_pack ? QList<int>{7634} : QList<int>{7634, 20000, 76340});
    double garble = 0.2;
    if (args.has("garble")) {
        bool ok = false;
        garble = args.text("garble").toDouble(&ok);
        if (!ok || garble < 0 || garble > 1)
            return args.fail(QStringLiteral("--garble takes a fraction from 0 to 1"), 2);
    }
    if (args.early() >= 0)
        return args.early();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));
    pinLocalTimeZone();   // as the tool does
    std::printf("BMS window%s open, cell reading on, %d s per rate\n", withConsole ? " + register console" : " only",
                seconds);
    std::printf("%8s %6s  %-20s %9s %8s %8s %7s %9s %9s %10s %10s %10s%s%s\n", "lines/s", "garble", "source", "achieved",
                "p99 ms", "max ms", "CPU %", "RSS0 MiB", "RSS1 MiB", "src lines", "received", "recorded",
                g_pack ? "  pack overview   sweeps  last ms" : "", g_history ? "  history  proc CPU %   edges" : "");
    struct Run {
        int rate;
        double garble;
        bool packShown;
        bool history;
    };
    QList<Run> runs;
    for (int rate : rates) {
        runs << Run{rate, 0.0, false, false};
        if (g_history)
            runs << Run{rate, 0.0, false, true};
        else if (g_pack)
            runs << Run{rate, 0.0, true, false};
        else if (garble > 0 && rate <= kSimFloodCap && !g_can)
            runs << Run{rate, garble, false, false};
    }
    for (const auto& [rate, garbled, packShown, history] : runs) {
        const Result r = run(rate, garbled, seconds, withConsole, packShown, history);
        if (!r.ok)
            return args.fail(QStringLiteral("%1 lines/s%2: %3")
                                 .arg(rate)
                                 .arg(garbled > 0 ? QStringLiteral(", garbled %1").arg(garbled) : QString(),
                                      r.failed.isEmpty() ? QStringLiteral("the run measured nothing") : r.failed));
        std::printf("%8d %6.2f  %-20s %9.0f %8.2f %8.2f %7.1f %9.1f %9.1f %10s %10llu %10s", r.rate, r.garble,
                    qPrintable(r.source), r.achieved, r.p99, r.max, r.cpuPercent, r.rssBefore, r.rssAfter,
                    r.sourceLines ? qPrintable(QString::number(r.sourceLines)) : "-",
                    static_cast<unsigned long long>(r.received),
                    r.recorded >= 0 ? qPrintable(QString::number(r.recorded)) : "-");
        if (g_pack)
            std::printf("  %-13s %8d %8lld", r.packShown ? "shown" : "hidden", r.sweeps, static_cast<long long>(r.sweepMs));
        if (g_history)
            std::printf("  %-7s %11.1f %7s", r.history ? "on" : "off", r.processCpuPercent,
                        r.historyEvents >= 0 ? qPrintable(QString::number(r.historyEvents)) : "-");
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
