// The commissioning report: how the installation was left, as far as the tool saw it. A summary
// a customer reads first (identity, when and by whom, the link, the faults and warnings now, the
// pack's figures), then the connection (never the password) or the recording replayed, the
// link's figures, the identity the windows read, every BIC's cells read so far, and every value
// every open window shows with its caption in the report's language. JSON for tools, HTML and
// PDF (with a picture of each window) for people.
#pragma once

#include "uilanguage.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace bms {

class AppContext;
class MainWindow;
class WindowCatalog;

// A part of the summary page that a feature of its own supplies (a procedure's result, the
// parameters that differ from a set): under `key` in the JSON's "summary", and a heading with
// rows of caption and value on the summary page after the pack's figures. Nothing: left out.
struct SummaryPart {
    QString key;
    QString title;
    QList<QPair<QString, QString>> rows;
    // Fields a row has in the JSON beside its caption and text (by the row's index; none: none).
    QList<QJsonObject> rowFields = {};
};
using SummaryPartSource = std::function<std::optional<SummaryPart>(UiLanguage language)>;

struct ReportSources {
    MainWindow& main;
    AppContext& context;
    const WindowCatalog& catalog;
    QString operatorName = {};   // who commissioned; empty: the main window's operator field
    std::vector<SummaryPartSource> summaryParts = {};
};

// The report in the session's language.
QJsonObject buildReport(const ReportSources& sources);
// Why a report cannot go to `path`: not .json, .html or .pdf, or not a regular file or a new
// name in a writable folder (a save must not turn a device into a file); empty when it can.
QString reportTargetProblem(const QString& path);
// The format follows the extension (.json, .html, .pdf); an error text, or empty on success.
QString writeReport(const ReportSources& sources, const QString& path);

// The font families the report is set in (Latin first, then CJK), so that its text is written as
// the characters it is.
QStringList reportFontFamilies();

} // namespace bms
