// bmsdesk: reads the command line, builds the application the run needs (a display only for the
// windows) and hands over to the windows or to the jobs that need none.
#include "allwindows.h"
#include "batchjobs.h"
#include "commandline.h"
#include "desktop.h"
#include "endonsignal.h"
#include "localtime.h"
#include "windowcatalog.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <cstdio>
#include <memory>

using namespace bms;

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    WindowCatalog catalog;
    registerAllWindows(catalog);
    QStringList windows;
    for (const WindowEntry& e : catalog.entries())
        windows << e.shortName;
    CommandLineParser parser(windows);
    const CommandLine line = parser.parse(arguments);
    if (line.action == CommandLine::Action::Refused) {
        std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(line.refusal));
        return BatchJob::kBadArguments;
    }
    // a pipe or a device where a file is read or written would block the run for ever
    if (const QString problem = fileProblem(line); !problem.isEmpty()) {
        std::fprintf(stderr, "bmsdesk: %s\n", qPrintable(problem));
        return BatchJob::kBadArguments;
    }

    std::unique_ptr<QCoreApplication> app(line.needsDisplay() ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    pinLocalTimeZone();
    const EndOnSignal ending;   // SIGTERM, SIGINT, SIGHUP: as if the window were closed
    // The virtual CAN bus reports every client it serves; that is not news to a user.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.info=false"));
    QCoreApplication::setApplicationName(QStringLiteral("bmsdesk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    if (line.action != CommandLine::Action::Run)
        parser.showHelpOrVersion(app->arguments());
    if (!line.needsDisplay()) {
        BatchRun run;
        addTextJobs(run, line);
        if (!run.prepare())
            return run.exitCode();
        QObject::connect(&run, &BatchRun::finished, app.get(), &QCoreApplication::exit);
        run.start();
        return QCoreApplication::exec();
    }
    // The installed icon theme's picture, and the desktop entry that a window belongs to.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bmsdesk")));
    QGuiApplication::setDesktopFileName(QStringLiteral("local.bmsdesk.BmsDesk"));
    return runDesktop(line, catalog);
}
