// --screenshot FILE: pictures of the main window (FILE), of every open window (FILE-<name>.png),
// of their other tab pages (...-tabN.png) and of the error notice when it is up (FILE-error.png).
#pragma once

#include <QString>

namespace bms {

class MainWindow;
class WindowCatalog;

void saveScreenshots(MainWindow& main, const WindowCatalog& catalog, const QString& file);

} // namespace bms
