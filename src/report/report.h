// The commissioning report: how the installation was left, as far as the tool saw it. The
// connection (never the password), the link's figures, the identity the windows read, the BMS's
// active faults and warnings, every BIC's cells read so far, and every value every open window
// shows. JSON for tools, HTML and PDF (with a picture of each window) for people.
#pragma once

#include <QJsonObject>
#include <QString>

namespace bms {

class AppContext;
class MainWindow;
class WindowCatalog;

struct ReportSources {
    MainWindow& main;
    AppContext& context;
    const WindowCatalog& catalog;
};

QJsonObject buildReport(const ReportSources& sources);
// Why a report cannot go to `path`: not .json, .html or .pdf, or not a regular file or a new
// name in a writable folder (a save must not turn a device into a file); empty when it can.
QString reportTargetProblem(const QString& path);
// The format follows the extension (.json, .html, .pdf); an error text, or empty on success.
QString writeReport(const ReportSources& sources, const QString& path);

} // namespace bms
