// --screenshot FILE: pictures of the main window (FILE), of every open window (FILE-<name>.png),
// of their other tab pages (...-tabN.png) and of the error notice when it is up (FILE-error.png).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace bms {

class MainWindow;
class WindowCatalog;

// The pictures that could not be saved, each as "path: reason" (a picture is never saved over a
// pipe or a device: the open would wait for a reader).
QStringList saveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file);

// The same, after one sweep of the pack when the BMS window is open on a running link (so its
// pack page shows the cells), then `done` with what could not be saved. The sweep is bounded by
// the installed BICs.
void sweepThenSaveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file,
                              std::function<void(const QStringList&)> done);

} // namespace bms
