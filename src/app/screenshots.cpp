#include "screenshots.h"

#include "bmsdebugwindow.h"
#include "link.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "windowcatalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>

namespace bms {

namespace {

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
        // The page just shown has not been laid out yet; a grab now would show its old geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window->grab().save(name + QStringLiteral("-tab%1.").arg(i) + suffix);
    }
    tabs->setCurrentIndex(shown);
}

} // namespace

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

void sweepThenSaveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file, std::function<void()> done)
{
    auto save = [&main, &catalog, file, done = std::move(done)] {
        saveScreenshots(main, catalog, file);
        done();
    };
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
