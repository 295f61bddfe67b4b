// --screenshot FILE: pictures of the main window (FILE), of every open window (FILE-<name>.png),
// of their other tab pages (...-tabN.png) and of the error notice when it is up (FILE-error.png).
#pragma once

#include <QString>

#include <functional>

namespace bms {

class MainWindow;
class WindowCatalog;

void saveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file);

// The same, after one sweep of the pack when the BMS window is open on a running link (so its
// pack page shows the cells), then `done`. The sweep is bounded by the installed BICs.
void sweepThenSaveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file, std::function<void()> done);

} // namespace bms
