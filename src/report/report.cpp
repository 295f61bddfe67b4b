#include "report.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "filetarget.h"
#include "link.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "valuelabel.h"
#include "windowcatalog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace bms {

namespace {

// The BMS's fault and warning bits in words, bit 0 first.
struct Indicator { const char* english; const char* chinese; };
constexpr Indicator kIndicators[] = {
    {"BIC communication", "BIC通信"},
    {"Cell voltage", "单体电压"},
    {"Cell temperature", "温度"},
    {"PCC", "PCC"},
    {"Insulation", "绝缘"},
    {"Contact", "触点"},
    {"Parameter setting", "参数设置"},
    {"Other", "其他"},
};

QString stateName(const Link& link)
{
    if (link.replaying())
        return QStringLiteral("replay");
    switch (link.state()) {
    case LinkState::Stopped: return QStringLiteral("stopped");
    case LinkState::Connecting: return QStringLiteral("connecting");
    case LinkState::Running: return QStringLiteral("running");
    }
    return {};
}

// The open module windows with their --open names, in the catalog's order.
std::vector<std::pair<ModuleWindow*, QString>> openWindows(const ReportSources& s)
{
    std::vector<std::pair<ModuleWindow*, QString>> out;
    for (const WindowEntry& e : s.catalog.entries())
        if (ModuleWindow* w = s.main.moduleWindow(e.kind); w && w->isVisible())
            out.emplace_back(w, e.shortName);
    return out;
}

// Every control of the window that shows a value: value labels and the cells of tables.
QJsonArray controlsOf(QWidget* window)
{
    QJsonArray out;
    for (QLabel* l : window->findChildren<QLabel*>()) {
        const QString name = l->objectName();
        if (name.isEmpty())
            continue;
        const bool value = qobject_cast<ValueLabel*>(l) || name.startsWith(u"unitCell_") || name.startsWith(u"globalCell_");
        if (!value)
            continue;
        QString caption;
        if (name.endsWith(u"值标签")) {
            const QString captionName = name.chopped(3) + QStringLiteral("标记标签");
            if (auto* c = window->findChild<QLabel*>(captionName))
                caption = c->text();
        }
        out.append(QJsonObject{{"object", name}, {"caption", caption}, {"text", l->text()}});
    }
    return out;
}

bool isShown(const QString& text) { return !text.isEmpty() && text != u"*" && text != u"Wait"; }

QJsonArray identity(const std::vector<std::pair<ModuleWindow*, QString>>& windows)
{
    QJsonArray out;
    for (const auto& [w, name] : windows)
        for (ValueLabel* l : w->findChildren<ValueLabel*>()) {
            const QString object = l->objectName();
            const bool id = object.contains(u"固件版本") || object.contains(u"软件版本") || object == u"EMS编号值标签"
                            || object.contains(u"版本号");
            if (id && isShown(l->text()))
                out.append(QJsonObject{{"window", name}, {"object", object}, {"text", l->text()}});
        }
    return out;
}

QJsonObject minMax(const std::vector<int>& values)
{
    if (values.empty())
        return {};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return QJsonObject{{"min", *lo}, {"max", *hi}, {"spread", *hi - *lo}};
}

QJsonArray toArray(const std::vector<int>& v)
{
    QJsonArray a;
    for (int x : v)
        a.append(x);
    return a;
}

QString escape(const QString& s) { return s.toHtmlEscaped(); }

QString html(const QJsonObject& r, const std::vector<std::pair<ModuleWindow*, QString>>& windows, bool pictures,
             QTextDocument* document)
{
    QString h;
    h += QStringLiteral("<html><head><meta charset=\"utf-8\"><title>BmsDesk commissioning report</title>"
                        "<style>body{font-family:sans-serif} table{border-collapse:collapse} td,th{border:1px solid #999;"
                        "padding:2px 6px;text-align:left}</style></head><body>");
    h += QStringLiteral("<h1>BmsDesk commissioning report</h1><p>Generated %1 (UTC), %2 (local) by BmsDesk %3</p>")
             .arg(escape(r["generated"].toString()), escape(r["local"].toString()), escape(r["version"].toString()));
    const auto table = [&](const QString& title, const QJsonObject& o) {
        h += QStringLiteral("<h2>%1</h2><table>").arg(title);
        for (auto it = o.begin(); it != o.end(); ++it)
            h += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(escape(it.key()), escape(it.value().toVariant().toString()));
        h += QStringLiteral("</table>");
    };
    table(QStringLiteral("Connection"), r["connection"].toObject());
    table(QStringLiteral("Link"), r["link"].toObject());
    h += QStringLiteral("<h2>Identity</h2><table><tr><th>Window</th><th>Control</th><th>Value</th></tr>");
    for (const QJsonValue& v : r["identity"].toArray())
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                 .arg(escape(v["window"].toString()), escape(v["object"].toString()), escape(v["text"].toString()));
    h += QStringLiteral("</table><h2>Faults and warnings</h2><ul>");
    for (const QJsonValue& v : r["faults"].toArray())
        h += QStringLiteral("<li>Fault: %1</li>").arg(escape(v.toString()));
    for (const QJsonValue& v : r["warnings"].toArray())
        h += QStringLiteral("<li>Warning: %1</li>").arg(escape(v.toString()));
    if (r["faults"].toArray().isEmpty() && r["warnings"].toArray().isEmpty())
        h += QStringLiteral("<li>none active</li>");
    h += QStringLiteral("</ul><h2>Cells</h2><table><tr><th>BIC</th><th>Cell voltages (mV)</th><th>min</th><th>max</th>"
                        "<th>spread</th><th>Temperatures (°C)</th><th>min</th><th>max</th></tr>");
    for (const QJsonValue& c : r["cells"].toArray()) {
        QStringList mv, t;
        for (const QJsonValue& x : c["voltages"].toArray())
            mv << QString::number(x.toInt());
        for (const QJsonValue& x : c["temperatures"].toArray())
            t << QString::number(x.toInt());
        const QJsonObject vs = c["voltageStats"].toObject(), ts = c["temperatureStats"].toObject();
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td><td>%8</td></tr>")
                 .arg(c["bic"].toInt())
                 .arg(mv.join(QStringLiteral(" ")))
                 .arg(vs["min"].toInt())
                 .arg(vs["max"].toInt())
                 .arg(vs["spread"].toInt())
                 .arg(t.join(QStringLiteral(" ")))
                 .arg(ts["min"].toInt())
                 .arg(ts["max"].toInt());
    }
    h += QStringLiteral("</table>");
    const QJsonArray ws = r["windows"].toArray();
    for (int i = 0; i < ws.size(); ++i) {
        const QJsonObject w = ws[i].toObject();
        h += QStringLiteral("<h2>%1 (%2)</h2>").arg(escape(w["title"].toString()), escape(w["name"].toString()));
        if (pictures && size_t(i) < windows.size()) {
            const QImage image = windows[size_t(i)].first->grab().toImage();
            const QString url = QStringLiteral("window%1.png").arg(i);
            if (document) {
                document->addResource(QTextDocument::ImageResource, QUrl(url), image);
                h += QStringLiteral("<p><img src=\"%1\" width=\"%2\"></p>").arg(url).arg(std::min(image.width(), 640));
            } else {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                h += QStringLiteral("<p><img src=\"data:image/png;base64,%1\"></p>").arg(QString::fromLatin1(png.toBase64()));
            }
        }
        h += QStringLiteral("<table><tr><th>Control</th><th>Caption</th><th>Value</th></tr>");
        for (const QJsonValue& c : w["controls"].toArray())
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                     .arg(escape(c["object"].toString()), escape(c["caption"].toString()), escape(c["text"].toString()));
        h += QStringLiteral("</table>");
    }
    h += QStringLiteral("</body></html>");
    return h;
}

} // namespace

QJsonObject buildReport(const ReportSources& s)
{
    const Link& link = s.context.link();
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject r;
    r["generated"] = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    r["local"] = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    r["version"] = QStringLiteral(BMSDESK_VERSION);
    const bool serial = link.transportKind() == TransportKind::Serial;
    const bool can = link.transportKind() == TransportKind::Can;
    QJsonObject connection{{"transport", can ? "can" : serial ? "serial" : "network"}, {"device", link.deviceNumber()}};
    if (can) {
        connection["plugin"] = link.canSettings().plugin;
        connection["interface"] = link.canSettings().interface;
        if (canPluginSetsBitrate(link.canSettings().plugin))
            connection["bitrate"] = link.canSettings().bitrate;
        connection["errorFrames"] = double(link.canErrorFrames());
    } else if (serial) {
        connection["serialPort"] = s.main.selectedSerialPort();
        connection["baud"] = link.baudRate();
    } else {
        connection["mode"] = link.networkMode() == kDirectNetwork ? "direct" : "relay";
        connection["host"] = link.host();
        connection["port"] = link.portText();
    }
    r["connection"] = connection;   // never the password
    r["link"] = QJsonObject{{"state", stateName(link)},
                            {"loggedIn", link.loggedInNow()},
                            {"rx", double(link.rxCount())},
                            {"tx", double(link.txCount())},
                            {"malformed", double(link.malformedLines())},
                            {"overlong", double(link.overlongLinesDropped())}};
    const auto windows = openWindows(s);
    r["identity"] = identity(windows);

    QJsonArray faults, warnings, cells;
    if (auto* bms = dynamic_cast<BmsDebugWindow*>(s.main.moduleWindow(WindowKind::Bms))) {
        const BmsWindowState& st = bms->state();
        for (int k = 0; k < BmsWindowState::kLamps; ++k) {
            const Indicator& i = kIndicators[k];
            const QString words = QString::fromUtf8(s.context.chinese() ? i.chinese : i.english);
            if ((st.reportedFaults >> k) & 1)
                faults.append(words);
            if ((st.reportedWarnings >> k) & 1)
                warnings.append(words);
        }
        for (const auto& [bic, a] : st.cellArchive)
            cells.append(QJsonObject{{"bic", bic},
                                     {"cells", toArray(a.cellNumbers)},
                                     {"voltages", toArray(a.milliVolts)},
                                     {"voltageStats", minMax(a.milliVolts)},
                                     {"sensors", toArray(a.sensorNumbers)},
                                     {"temperatures", toArray(a.temperatures)},
                                     {"temperatureStats", minMax(a.temperatures)}});
    }
    r["faults"] = faults;
    r["warnings"] = warnings;
    r["cells"] = cells;

    QJsonArray ws;
    for (const auto& [w, name] : windows)
        ws.append(QJsonObject{{"name", name}, {"title", w->windowTitle()}, {"controls", controlsOf(w)}});
    r["windows"] = ws;
    return r;
}

QString reportTargetProblem(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"json" && suffix != u"html" && suffix != u"htm" && suffix != u"pdf")
        return QStringLiteral("%1: the report is .json, .html or .pdf").arg(path);
    const QString problem = fileTargetProblem(path, FileTarget::Replaced);
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(path, problem);
}

QString writeReport(const ReportSources& s, const QString& path)
{
    if (const QString problem = reportTargetProblem(path); !problem.isEmpty())
        return problem;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QJsonObject report = buildReport(s);
    if (suffix == u"pdf") {
        {
            QPdfWriter pdf(path);
            pdf.setTitle(QStringLiteral("BmsDesk commissioning report"));
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setResolution(150);
            QTextDocument document;
            document.setHtml(html(report, openWindows(s), true, &document));
            document.print(&pdf);
        }   // the file is complete once the writer is gone
        return QFileInfo(path).size() > 0 ? QString() : QStringLiteral("%1: the PDF could not be written").arg(path);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    if (suffix == u"json")
        file.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    else
        file.write(html(report, openWindows(s), true, nullptr).toUtf8());
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}

} // namespace bms
