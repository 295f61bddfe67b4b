// bmsdesk: the main window, the module windows of the catalog, and the command line.
#include "allwindows.h"
#include "appcontext.h"
#include "consolewindow.h"
#include "link.h"
#include "localtime.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "recording.h"
#include "report.h"
#include "router.h"
#include "secretstore.h"
#include "systemsettings.h"
#include "windowcatalog.h"

#ifdef BMSDESK_HAVE_BMS
#include "bmsdebugwindow.h"
#include "bmsregistration.h"
#include "parameterset.h"
#endif
#ifdef BMSDESK_HAVE_SIM
#include "simserver.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>
#include <QIcon>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

using namespace bms;

namespace {

// Quits at the first paint of the object it filters (for --exit-when-shown).
class FirstPaintExit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::printf("bmsdesk: main window shown\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

QString windowList(const WindowCatalog& catalog)
{
    QStringList names;
    for (const WindowEntry& e : catalog.entries())
        names << e.shortName;
    return names.join(QStringLiteral(", "));
}

// Saves `window` as NAME.SUFFIX and, when it has tab pages, each other page of its outer tab
// control as NAME-tabN.SUFFIX (N from 1), leaving the page it showed current.
void grabWindow(QWidget* window, const QString& name, const QString& suffix)
{
    window->grab().save(name + u'.' + suffix);
    auto* tabs = window->findChild<QTabWidget*>();
    if (!tabs)
        return;
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        if (i == shown)
            continue;
        tabs->setCurrentIndex(i);
        window->grab().save(name + QStringLiteral("-tab%1.").arg(i) + suffix);
    }
    tabs->setCurrentIndex(shown);
}

void saveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file)
{
    const QFileInfo info(file);
    const QString base = info.path() + u'/' + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    grabWindow(&main, base, suffix);
    for (const WindowEntry& e : catalog.entries())
        if (ModuleWindow* w = main.moduleWindow(e.kind); w && w->isVisible())
            grabWindow(w, base + u'-' + e.shortName, suffix);
    if (QWidget* notice = main.findChild<QWidget*>(QStringLiteral("errorNoticeWindow")); notice && notice->isVisible())
        notice->grab().save(base + QStringLiteral("-error.") + suffix);
}

} // namespace

int main(int argc, char* argv[])
{
    // --help, --version and --export-candump work without a display.
    bool textOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        textOnly = textOnly || a == "--help" || a == "-h" || a == "--help-all" || a == "--version" || a == "-v"
                   || a == "--export-candump";
    }
    std::unique_ptr<QCoreApplication> application(textOnly ? new QCoreApplication(argc, argv)
                                                           : new QApplication(argc, argv));
    QCoreApplication& app = *application;
    pinLocalTimeZone();
    // The virtual CAN bus reports every client it serves; that is not news to a user.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));
    QApplication::setApplicationName(QStringLiteral("bmsdesk"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    if (!textOnly) {
        // The installed icon theme's picture, and the desktop entry that a window belongs to.
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bmsdesk")));
        QGuiApplication::setDesktopFileName(QStringLiteral("local.bmsdesk.BmsDesk"));
    }

    WindowCatalog catalog;
    registerAllWindows(catalog);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Commissioning and debugging tool for the BMS and the modules of an energy-storage "
                       "installation, over a serial port, TCP or a CAN adapter."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsDir(
        QStringLiteral("settings-dir"),
        QStringLiteral("Folder of bms_user.txt, FactoryMode.txt and bmsdesk.ini (default: the program's folder when "
                       "bms_user.txt or FactoryMode.txt is there, otherwise ~/.config/bmsdesk)."),
        QStringLiteral("DIR"));
    const QCommandLineOption connectOpt(QStringLiteral("connect"),
                                        QStringLiteral("Press Start once the main window is up."));
    const QCommandLineOption openOpt(
        QStringLiteral("open"),
        QStringLiteral("Comma-separated windows to open at start-up: ") + windowList(catalog) + u'.',
        QStringLiteral("NAMES"));
    const QCommandLineOption demoOpt(
        QStringLiteral("demo"),
        QStringLiteral("Start the simulated installation on 127.0.0.1, use a temporary settings folder, "
                       "connect and log in."));
    const QCommandLineOption languageOpt(QStringLiteral("language"),
                                         QStringLiteral("Interface language at start-up: en or zh "
                                                        "(default: the saved one)."),
                                         QStringLiteral("LANG"));
    const QCommandLineOption screenshotOpt(
        QStringLiteral("screenshot"),
        QStringLiteral("Save pictures of the main window and the open windows to FILE (FILE-<name>.png for "
                       "the others, FILE[-<name>]-tabN.png for their other tab pages) after --screenshot-delay "
                       "ms, then quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption screenshotDelayOpt(QStringLiteral("screenshot-delay"),
                                                QStringLiteral("Delay before --screenshot (default 2000)."),
                                                QStringLiteral("MS"), QStringLiteral("2000"));
    const QCommandLineOption demoFaultOpt(
        QStringLiteral("demo-fault"),
        QStringLiteral("With --demo: BMS fault bits the simulated installation raises (bic, cell-v, cell-t, "
                       "pcc, insul, contact, set, other; comma-separated)."),
        QStringLiteral("LIST"));
    const QCommandLineOption demoWarningOpt(QStringLiteral("demo-warning"),
                                            QStringLiteral("With --demo: BMS warning bits, as for --demo-fault."),
                                            QStringLiteral("LIST"));
    const QCommandLineOption demoFactoryOpt(
        QStringLiteral("demo-factory"),
        QStringLiteral("With --demo: factory mode on (a FactoryMode.txt in the demo's settings folder), for the "
                       "factory windows."));
    const QCommandLineOption reportOpt(
        QStringLiteral("report"),
        QStringLiteral("Write the commissioning report to FILE (.json, .html or .pdf) after --report-delay ms "
                       "(default 3000), then quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption reportDelayOpt(QStringLiteral("report-delay"), QStringLiteral("Delay before --report."),
                                            QStringLiteral("MS"), QStringLiteral("3000"));
    const QCommandLineOption recordOpt(QStringLiteral("record"),
                                       QStringLiteral("Record every line the link receives and sends to FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption replayOpt(QStringLiteral("replay"),
                                       QStringLiteral("Replay a recording into the open windows (nothing is sent)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption replaySpeedOpt(QStringLiteral("replay-speed"),
                                            QStringLiteral("Speed of --replay: 1 real time, 0 as fast as possible."),
                                            QStringLiteral("X"), QStringLiteral("1"));
    const QCommandLineOption candumpOpt(QStringLiteral("export-candump"),
                                        QStringLiteral("Write the CAN frames of recording IN to OUT as a candump log and "
                                                       "exit: --export-candump IN OUT."),
                                        QStringLiteral("IN"));
    const QCommandLineOption saveParametersOpt(
        QStringLiteral("save-parameters"),
        QStringLiteral("With --connect or --demo: read every BMS parameter into FILE (JSON) once logged in, print a "
                       "summary and quit (non-zero when a row gave no answer)."),
        QStringLiteral("FILE"));
    const QCommandLineOption applyParametersOpt(
        QStringLiteral("apply-parameters"),
        QStringLiteral("With --connect or --demo: write every row of parameter set FILE, read each back, print a "
                       "summary and quit (non-zero when a row was not verified)."),
        QStringLiteral("FILE"));
    parser.addOptions(
        {reportOpt, reportDelayOpt, recordOpt, replayOpt, replaySpeedOpt, candumpOpt, saveParametersOpt, applyParametersOpt});
    const QCommandLineOption canOpt(
        QStringLiteral("can"),
        QStringLiteral("Talk to the bus through a CAN adapter instead of a gateway: PLUGIN:INTERFACE[@BITRATE], e.g. "
                       "socketcan:can0, peakcan:usb0@500k, virtualcan:can0. With --demo the simulated installation joins "
                       "that bus (the value may then be left out: a private virtual bus)."),
        QStringLiteral("SPEC"));
    parser.addOption(canOpt);
    const QCommandLineOption exitWhenShownOpt(
        QStringLiteral("exit-when-shown"),
        QStringLiteral("Print \"bmsdesk: main window shown\" and quit once the main window has painted (start-up timing)."));
    parser.addOption(exitWhenShownOpt);
    parser.addOptions({settingsDir, connectOpt, openOpt, demoOpt, demoFaultOpt, demoWarningOpt, demoFactoryOpt,
                       languageOpt, screenshotOpt, screenshotDelayOpt});
    // A bare --can (with --demo) stands for a virtual bus of the demo's own.
    QStringList arguments = app.arguments();
    bool privateBus = false;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--can") && (i + 1 == arguments.size() || arguments[i + 1].startsWith(u'-'))) {
            arguments.insert(i + 1, QStringLiteral("virtualcan:can0"));
            privateBus = true;
        }
    parser.process(arguments);

    if (parser.isSet(candumpOpt)) {
        const QStringList rest = parser.positionalArguments();
        if (rest.size() != 1) {
            std::fprintf(stderr, "bmsdesk: --export-candump IN OUT\n");
            return 2;
        }
        const CandumpResult r = exportCandump(parser.value(candumpOpt), rest.first());
        if (!r.error.isEmpty()) {
            std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(r.error));
            return 1;
        }
        std::printf("bmsdesk: %s\n", qPrintable(candumpSummary(r)));
        return 0;
    }
    bool speedOk = false;
    const double replaySpeed = parser.value(replaySpeedOpt).toDouble(&speedOk);
    if (!speedOk || !std::isfinite(replaySpeed) || replaySpeed < 0) {
        std::fprintf(stderr, "bmsdesk: --replay-speed takes a number >= 0\n");
        return 2;
    }
    bool delayOk = false;
    const int reportDelay = parser.value(reportDelayOpt).toInt(&delayOk);
    if (!delayOk || reportDelay < 0) {
        std::fprintf(stderr, "bmsdesk: --report-delay takes milliseconds\n");
        return 2;
    }
    if (parser.isSet(replayOpt) && (parser.isSet(demoOpt) || parser.isSet(connectOpt))) {
        std::fprintf(stderr, "bmsdesk: --replay plays a recording with the link stopped (not with --demo or --connect)\n");
        return 2;
    }

    QStringList openNames;
    for (const QString& n : parser.value(openOpt).split(u',', Qt::SkipEmptyParts)) {
        if (!catalog.find(n.trimmed())) {
            std::fprintf(stderr, "bmsdesk: unknown window '%s' (known: %s)\n", qPrintable(n.trimmed()),
                         qPrintable(windowList(catalog)));
            return 2;
        }
        openNames << n.trimmed();
    }
    const QString languageArg = parser.value(languageOpt);
    if (!languageArg.isEmpty() && languageArg != QLatin1String("en") && languageArg != QLatin1String("zh")) {
        std::fprintf(stderr, "bmsdesk: --language takes en or zh\n");
        return 2;
    }

    const bool demo = parser.isSet(demoOpt);
    std::optional<CanSettings> canAdapter;
    if (parser.isSet(canOpt)) {
        QString error;
        canAdapter = parseCanSpec(parser.value(canOpt), CanSettings{}, &error);
        if (!canAdapter) {
            std::fprintf(stderr, "bmsdesk: --can: %s\n", qPrintable(error));
            return 2;
        }
        if (privateBus && !demo) {
            std::fprintf(stderr, "bmsdesk: --can wants PLUGIN:INTERFACE[@BITRATE] (only --demo may leave it out)\n");
            return 2;
        }
        if (privateBus) {
            // A free port for the virtual bus, so that another demo's bus is not this one.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            canAdapter->interface = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
        }
    }
#ifdef BMSDESK_HAVE_SIM
    std::unique_ptr<sim::SimServer> simServer;
#else
    if (demo) {
        std::fprintf(stderr, "bmsdesk: this build has no simulated installation (--demo)\n");
        return 2;
    }
#endif
    std::unique_ptr<QTemporaryDir> demoDir;
    QString dir = SystemSettings::folder(parser.value(settingsDir), QCoreApplication::applicationDirPath(),
                                         QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    if (demo) {
        demoDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/bmsdesk-demo-XXXXXX"));
        dir = demoDir->path();
#ifdef BMSDESK_HAVE_SIM
        if (parser.isSet(demoFactoryOpt)) {
            QFile marker(QDir(dir).filePath(QStringLiteral("FactoryMode.txt")));
            if (marker.open(QIODevice::WriteOnly))
                marker.write("demo\n");
        }
#endif
    }
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "bmsdesk: cannot use settings folder %s\n", qPrintable(dir));
        return 2;
    }

    const SystemSettings system = SystemSettings::load(dir);
    SecretStoreOptions secretOptions;
    if (demo) {
        // The demo's throw-away password stays out of the user's keychain.
        secretOptions.useKeychain = false;
        secretOptions.keyFileDir = dir;
    }
    SecretStore secrets(secretOptions);
    secrets.ensureKey();   // every keychain wait happens now, before any window exists

#ifdef BMSDESK_HAVE_SIM
    if (demo) {
        simServer = std::make_unique<sim::SimServer>();
        sim::SimOptions o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.mode = sim::SimOptions::Mode::Relay;
        o.password = system.defaultPassword;
        o.device = 100000000;
        const auto faults = sim::parseIndicatorBits(parser.values(demoFaultOpt));
        const auto warnings = sim::parseIndicatorBits(parser.values(demoWarningOpt));
        if (!faults || !warnings) {
            std::fprintf(stderr, "bmsdesk: --demo-fault/--demo-warning take %s\n",
                         qPrintable(sim::indicatorBitNames().join(u',')));
            return 2;
        }
        o.faultBits = *faults;
        o.warningBits = *warnings;
        if (canAdapter) {
            o.canBus = canSpecText(*canAdapter);
            o.listenTcp = false;
        }
        QString error;
        if (!simServer->start(o, &error)) {
            std::fprintf(stderr, "bmsdesk: the simulated installation did not start: %s\n", qPrintable(error));
            return 1;
        }
    }
#endif

    ReplyRouter router;
    Link link(&router);
    AppContext context(link, router);
    context.setSettings(system);
    context.setSettingsDir(dir);

    int rc = 0;
    {
        MainWindow window(context, catalog, secrets);
        if (!languageArg.isEmpty()) {
            const bool zh = languageArg == QLatin1String("zh");
            window.findChild<QRadioButton*>(zh ? QStringLiteral("chineseRadio") : QStringLiteral("englishRadio"))
                ->setChecked(true);
            zh ? window.onChineseClicked() : window.onEnglishClicked();
        }
#ifdef BMSDESK_HAVE_SIM
        if (demo) {
            ConnectionSettings s = window.currentSettings();
            s.serialTransport = false;
            s.networkModeIndex = kRemoteNetwork;
            s.host = QStringLiteral("127.0.0.1");
            s.port = QString::number(simServer->port());
            s.password = system.defaultPassword;
            s.deviceNumber = QStringLiteral("100000000");
            window.applySettings(s);
            const QString port = QString::number(simServer->port());
            if (canAdapter) {
                const QString bus = canSpecText(*canAdapter);
                window.setDemo(QStringLiteral("DEMO — simulated installation on the CAN bus %1 (nothing real is connected)").arg(bus),
                               QStringLiteral("演示 — 模拟装置，CAN 总线 %1（未连接任何真实设备）").arg(bus));
            } else {
                window.setDemo(QStringLiteral("DEMO — simulated installation on 127.0.0.1:%1 (nothing real is connected)").arg(port),
                               QStringLiteral("演示 — 模拟装置，地址 127.0.0.1:%1（未连接任何真实设备）").arg(port));
            }
        }
#endif
        if (canAdapter)
            window.selectCanAdapter(*canAdapter);
        window.setReportWriter([&](const QString& path) { return writeReport({window, context, catalog}, path); });
        if (parser.isSet(exitWhenShownOpt))
            window.installEventFilter(new FirstPaintExit(&window));
        window.show();
        for (const QString& name : openNames)
            window.openWindow(name);
        window.activateWindow();
        if (parser.isSet(recordOpt)) {
            QString error;
            if (!window.startRecording(parser.value(recordOpt), &error)) {
                std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(error));
                return 1;
            }
        }
        if (parser.isSet(replayOpt)) {
            QString error;
            if (!window.startReplay(parser.value(replayOpt), replaySpeed, &error)) {
                std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(error));
                return 1;
            }
        }
#ifdef BMSDESK_HAVE_BMS
        if (parser.isSet(saveParametersOpt) || parser.isSet(applyParametersOpt)) {
            const bool apply = parser.isSet(applyParametersOpt);
            const QString file = parser.value(apply ? applyParametersOpt : saveParametersOpt);
            std::optional<std::vector<ParameterSetWriter::Item>> items;
            if (apply) {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly))
                    items = ParameterSetWriter::parse(QJsonDocument::fromJson(f.readAll()).object());
                if (!items) {
                    std::fprintf(stderr, "bmsdesk: %s is no parameter set\n", qPrintable(file));
                    return 2;
                }
            }
            auto* waitLogin = new QTimer(&window);
            auto* deadline = new QElapsedTimer;
            deadline->start();
            QObject::connect(waitLogin, &QTimer::timeout, &window, [&, file, waitLogin, deadline, apply, items] {
                if (!link.loggedIn()) {
                    if (deadline->elapsed() > 20000) {
                        waitLogin->stop();
                        std::fprintf(stderr, "bmsdesk: --save-parameters: not logged in\n");
                        QCoreApplication::exit(1);
                    }
                    return;
                }
                waitLogin->stop();
                delete deadline;
                auto* bms = dynamic_cast<BmsDebugWindow*>(window.openWindow(QStringLiteral("bms")));
                if (apply) {
                    auto* writer = new ParameterSetWriter(*bms, *items, &window);
                    QObject::connect(writer, &ParameterSetWriter::finished, &window, [writer](bool) {
                        using O = ParameterSetWriter::Outcome;
                        const int verified = writer->count(O::Verified);
                        std::printf("bmsdesk: %d rows written, %d verified, %d mismatched, %d unanswered, %d refused, %d unknown\n",
                                    int(writer->items().size()), verified, writer->count(O::Mismatched), writer->count(O::Unanswered),
                                    writer->count(O::Refused), writer->count(O::Missing));
                        for (const ParameterSetWriter::Item& i : writer->items())
                            if (i.outcome != O::Verified)
                                std::printf("  %s: %s (%s)\n", qPrintable(i.object), qPrintable(ParameterSetWriter::outcomeText(i.outcome)),
                                            qPrintable(i.readBack));
                        std::fflush(stdout);
                        QCoreApplication::exit(verified == int(writer->items().size()) ? 0 : 1);
                    });
                    writer->start();
                    return;
                }
                auto* reader = new ParameterSetReader(*bms, &window);
                QObject::connect(reader, &ParameterSetReader::finished, &window, [&, reader, bms, file](bool) {
                    const QString error = bms->writeParameterSet(reader->result(), file);
                    std::printf("bmsdesk: %d parameters read, %d without an answer%s\n", reader->done() - reader->unanswered(),
                                reader->unanswered(), error.isEmpty() ? "" : qPrintable(QStringLiteral("; ") + error));
                    std::fflush(stdout);
                    QCoreApplication::exit(error.isEmpty() && reader->unanswered() == 0 ? 0 : 1);
                });
                reader->start();
            });
            waitLogin->start(200);
        }
#endif
        if (parser.isSet(reportOpt)) {
            const QString file = parser.value(reportOpt);
            QTimer::singleShot(reportDelay, &window, [&, file] {
                const QString error = window.writeReport(file);
                if (!error.isEmpty()) {
                    std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(error));
                    rc = 1;
                }
                window.stopRecording();
                window.close();
                QCoreApplication::exit(rc);
            });
        }
        if (parser.isSet(connectOpt) || demo)
            QTimer::singleShot(0, &window, &MainWindow::onStartStop);
        if (parser.isSet(screenshotOpt)) {
            const QString file = parser.value(screenshotOpt);
            QTimer::singleShot(parser.value(screenshotDelayOpt).toInt(), &window, [&] {
                saveScreenshots(window, catalog, file);
                window.close();
                QCoreApplication::quit();
            });
        }
        const int code = app.exec();
        rc = rc ? rc : code;
        window.stopRecording();
        window.closeModuleWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Windows still alive end here, before the link and the router they use.
        for (int k = 0; k < int(WindowKind::Count); ++k)
            delete window.moduleWindow(WindowKind(k));
    }
    return rc;
}
