#include "screenshots.h"

#include "bmsdebugwindow.h"
#include "errornotice.h"
#include "filetarget.h"
#include "link.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "windowcatalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QTabWidget>

namespace bms {

namespace {

void savePicture(const QPixmap& picture, const QString& path, QStringList* failed)
{
    if (const QString problem = fileTargetProblem(path, FileTarget::Replaced); !problem.isEmpty())
        *failed << QStringLiteral("%1: %2").arg(path, problem);
    else if (!picture.save(path))
        *failed << QStringLiteral("%1: the picture could not be written").arg(path);
}

// Saves `window` as NAME.SUFFIX and, when it has tab pages, each other page of its outer tab
// control as NAME-tabN.SUFFIX (N from 1), leaving the page it showed current.
void grabWindow(QWidget* window, const QString& name, const QString& suffix, QStringList* failed)
{
    savePicture(window->grab(), name + u'.' + suffix, failed);
    auto* tabs = window->findChild<QTabWidget*>();
    if (!tabs)
        return;
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        if (i == shown)
            continue;
        tabs->setCurrentIndex(i);
        // The page just shown has not been laid out yet; a grab now would show its old geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        savePicture(window->grab(), name + QStringLiteral("-tab%1.").arg(i) + suffix, failed);
    }
    tabs->setCurrentIndex(shown);
}

} // namespace

QStringList saveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file)
{
    const QFileInfo info(file);
    const QString base = info.path() + u'/' + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    QStringList failed;
    grabWindow(&main, base, suffix, &failed);
    for (const WindowEntry& e : catalog.entries())
        if (ModuleWindow* w = main.moduleWindow(e.kind); w && w->isVisible())
            grabWindow(w, base + u'-' + e.shortName, suffix, &failed);
    if (QWidget* notice = main.errorNotice().window(); notice && notice->isVisible())
        savePicture(notice->grab(), base + QStringLiteral("-error.") + suffix, &failed);
    return failed;
}

void sweepThenSaveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file,
                              std::function<void(const QStringList&)> done)
{
    auto save = [&main, &catalog, file, done = std::move(done)] { done(saveScreenshots(main, catalog, file)); };
    // The pack overview reads cells only while it is asked to, so its picture would show an empty
    // pack: ask for one sweep first, as a report does. Without the BIC count it ends at once.
    auto* bms = dynamic_cast<BmsDebugWindow*>(main.moduleWindow(WindowKind::Bms));
    if (!bms || !bms->isVisible() || !bms->context().link().connected()) {
        save();
        return;
    }
    bms->requestSweep(&main, [save = std::move(save)](PackSweep::Outcome) { save(); });
}

} // namespace bms
