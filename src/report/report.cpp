#include "report.h"

#include "appcontext.h"
#include "bmsdebugwindow.h"
#include "certificate.h"
#include "filetarget.h"
#include "link.h"
#include "mainwindow.h"
#include "modulewindow.h"
#include "packoverviewpage.h"
#include "replayer.h"
#include "runningsession.h"
#include "valuelabel.h"
#include "windowcatalog.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bms {

namespace {

// The BMS's fault and warning bits in words, bit 0 first.
struct Indicator { const char* english; const char* chinese; };
// The index is the bit number, so the order is fixed. buildReport reads entries 0 to kLamps - 1,
// and the table must be at least that long.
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

// The pack's figures on the summary page: the BMS window's live values.
struct Figure { const char* key; const char* object; };
// The order here is the order on the page. summaryOf looks up "cellMax" and "cellMin" again to
// work out the spread, so those two keys must keep their names.
constexpr Figure kFigures[] = {
    {"soc", "电量值标签"},
    {"voltage", "总电压值标签"},
    {"current", "电流值标签"},
    {"cellMax", "最高单体电压值标签"},
    {"cellMin", "最低单体电压值标签"},
    {"temperatureMax", "最高单体温度值标签"},
    {"temperatureMin", "最低单体温度值标签"},
};

// A window the report lists: the window (its title, its picture when it is shown), its --open
// name and the name its values are kept under in the model.
struct ListedWindow {
    ModuleWindow* window;
    QString name;
    QString model;
};
using ListedWindows = std::vector<ListedWindow>;

// The words of the connection's and the link's figures on the HTML and PDF pages: the JSON's
// names and word values as they read in each language (one not listed reads as it is).
struct Word { const char* json; const char* english; const char* chinese; };
constexpr Word kFigureNames[] = {
    {"transport", "transport", "传输方式"},
    {"device", "device", "设备编号"},
    {"mode", "mode", "网络方式"},
    {"host", "host", "地址"},
    {"port", "port", "端口"},
    {"serialPort", "serialPort", "串口"},
    {"baud", "baud", "波特率"},
    {"plugin", "plugin", "插件"},
    {"interface", "interface", "接口"},
    {"bitrate", "bitrate", "CAN波特率"},
    {"errorFrames", "errorFrames", "错误帧"},
    {"file", "file", "文件"},
    {"first", "first", "第一行时间"},
    {"last", "last", "最后一行时间"},
    {"linesReplayed", "linesReplayed", "已回放行数"},
    {"linesSkipped", "linesSkipped", "跳过行数"},
    {"linesSent", "linesSent", "发送行数（不回放）"},
    {"timeZone", "timeZone", "时区"},
    {"state", "state", "状态"},
    {"loggedIn", "loggedIn", "已登录"},
    {"rx", "rx", "接收计数 (rx)"},
    {"tx", "tx", "发送计数 (tx)"},
    {"rxLines", "rxLines", "接收行数"},
    {"txLines", "txLines", "发送行数"},
    {"malformed", "malformed", "格式错误行数"},
    {"overlong", "overlong", "超长丢弃行数"},
};
constexpr Word kFigureValues[] = {
    {"network", "network", "网络"},
    {"serial", "serial", "串口"},
    {"can", "can", "CAN适配器"},
    {"replay", "replay", "回放"},
    {"direct", "direct", "直连"},
    {"relay", "relay", "中转"},
    {"stopped", "stopped", "已停止"},
    {"connecting", "connecting", "连接中"},
    {"running", "running", "运行中"},
    {"true", "true", "是"},
    {"false", "false", "否"},
};

template <size_t N> QString wordIn(const Word (&words)[N], const QString& json, UiLanguage language)
{
    for (const Word& w : words)
        if (json == QLatin1String(w.json))
            return tr2(language, w.english, w.chinese);
    return json;
}


// Replay is tested first because it is reported whatever state the link itself is in. A state
// outside the three cases gives an empty string.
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

QString utcText(qint64 micros)
{
    // The remainder below a millisecond is dropped: 1500999 becomes 1500 ms, shown as 1.500
    // seconds after the epoch. The Z is plain text in the format, so the time must be made in UTC.
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// The module windows of the session with their --open names, in the catalog's order, shown or
// not: what they show is in the model either way. Each declares its values first, so that a
// window never shown has its entries and every entry its captions.
ListedWindows listedWindows(const ReportSources& s)
{
    ListedWindows out;
    for (const WindowEntry& e : s.catalog.entries())
        if (ModuleWindow* w = s.main.moduleWindow(e.kind))
            out.push_back({w, e.shortName, modelWindowName(w)});
    for (const ListedWindow& w : out)
        w.window->declareValues();
    return out;
}

// What an entry is called in the report's language: its caption there, else in the other
// language, else its object name (an entry is never left without a name).
QString captionOf(const ValueEntry& e, UiLanguage language)
{
    const bool chinese = language == UiLanguage::Chinese;
    if (!e.caption(chinese).isEmpty())
        return e.caption(chinese);
    return e.caption(!chinese).isEmpty() ? e.object : e.caption(!chinese);
}

// What the model holds of a control: its text, its state, its number where it is one, its unit,
// how old the reply is and whether the link changed since.
void addModelFields(QJsonObject& c, const ValueEntry& e, const ValueModel& model)
{
    c["text"] = e.text;
    c["state"] = valueStateName(e.state);
    c["value"] = e.hasNumber ? QJsonValue(e.number) : QJsonValue();
    c["unit"] = e.unit;
    const double age = model.ageSeconds(e);
    c["age_s"] = age >= 0 ? QJsonValue(std::round(age * 1000.0) / 1000.0) : QJsonValue();
    c["stale"] = model.stale(e);
}

// Every value the window's model entries hold, captioned, in the order they were made.
QJsonArray controlsOf(const ValueModel& model, const QString& window, UiLanguage language)
{
    QJsonArray out;
    for (const ValueEntry* e : model.entriesOf(window))
        if (e->kind == EntryKind::Value) {
            QJsonObject c{{"object", e->object}, {"caption", captionOf(*e, language)}};
            addModelFields(c, *e, model);
            out.append(c);
        }
    return out;
}

// The installation as the windows read it (the model's identity), captioned: what is not read yet
// is left out.
QJsonArray identity(const InstallationIdentity& id, UiLanguage language)
{
    QJsonArray out;
    const auto add = [&](const char* key, const char* english, const char* chinese, const QString& text) {
        if (!text.isEmpty())
            out.append(QJsonObject{{"key", key}, {"caption", tr2(language, english, chinese)}, {"text", text}});
    };
    add("device", "Device number", "设备编号", id.device);
    add("firmware", "BMC firmware version", "BMC固件版本", id.firmware);
    add("hardware", "BMC hardware version", "BMC硬件版本", id.hardware);
    add("bmc", "BMC number", "BMC编号", id.bmc);
    add("bics", "BICs", "BIC数量", id.bicCount >= 0 ? QString::number(id.bicCount) : QString());
    return out;
}

QJsonObject minMax(const std::vector<int>& values)
{
    // minmax_element returns the end iterator for an empty vector, which must not be dereferenced.
    // The empty object makes the table in html print 0 for these figures.
    if (values.empty())
        return {};
    // Values 3398 and 3412 give min 3398, max 3412 and spread 14.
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

// "3.412V" and "3.398V" are 0.014V apart; nothing when the two are not numbers of one unit.
QString spreadText(const QString& high, const QString& low)
{
    // Captures the number, its decimals and the unit: "3.412 V" gives "3.412", "412" and "V". A
    // text that does not start with a number does not match.
    static const QRegularExpression number(QStringLiteral(R"(^\s*(-?\d+(?:\.(\d+))?)\s*(\S*)\s*$)"));
    const QRegularExpressionMatch h = number.match(high), l = number.match(low);
    // The units must be equal as text, so "3.4V" and "3398mV" give nothing rather than a wrong
    // difference.
    if (!h.hasMatch() || !l.hasMatch() || h.captured(3) != l.captured(3))
        return {};
    // The longer fraction sets the precision: "4V" and "3.5V" have 0 and 1 decimals, so the result
    // is "0.5V". Fixed digits also hide the rounding noise of the subtraction.
    const int decimals = std::max(h.capturedLength(2), l.capturedLength(2));
    return QString::number(h.captured(1).toDouble() - l.captured(1).toDouble(), 'f', decimals) + h.captured(3);
}

QJsonObject connectionOf(const ReportSources& s)
{
    const Link& link = s.context.link();
    const Replayer& replayer = s.main.session().replayer();
    if (replayer.active() && replayer.index()) {
        // the windows show a recording, not the installation the settings name
        return QJsonObject{{"transport", "replay"},
                           {"device", link.deviceNumber()},
                           {"file", replayer.index()->path},
                           {"first", utcText(replayer.startMicros())},
                           {"last", utcText(replayer.endMicros())},
                           {"linesReplayed", replayer.position()},
                           {"linesSent", qint64(replayer.index()->sentEntries)},   // in the file; never replayed
                           {"linesSkipped", replayer.skipped()},
                           // the zone the file's times were read in: an ASC log's own wall clock
                           {"timeZone", replayer.index()->format == LogFormat::Asc ? replayer.index()->zone.name()
                                                                                   : QStringLiteral("UTC")}};
    }
    const bool serial = link.transport().transportKind() == TransportKind::Serial;
    const bool can = link.transport().transportKind() == TransportKind::Can;
    QJsonObject connection{{"transport", can ? "can" : serial ? "serial" : "network"}, {"device", link.deviceNumber()}};
    if (can) {
        connection["plugin"] = link.transport().canSettings().plugin;
        connection["interface"] = link.transport().canSettings().interface;
        if (canPluginSetsBitrate(link.transport().canSettings().plugin))
            connection["bitrate"] = link.transport().canSettings().bitrate;
        connection["errorFrames"] = double(link.transport().canErrorFrames());
    } else if (serial) {
        connection["serialPort"] = s.main.selectedSerialPort();
        connection["baud"] = link.transport().baudRate();
    } else {
        connection["mode"] = link.session().networkMode() == NetworkMode::Direct ? "direct" : "relay";
        connection["host"] = link.transport().host();
        connection["port"] = link.transport().portText();
    }
    return connection;   // never the password
}

// Page 1: what a customer reads first.
QJsonObject summaryOf(const ReportSources& s, const QJsonObject& r, BmsDebugWindow* bms)
{
    const UiLanguage language = s.context.language();
    const QString operatorName = s.operatorName.isEmpty() ? s.main.reportOperator() : s.operatorName;
    QJsonObject summary{{"device", s.context.link().deviceNumber()}, {"operator", operatorName}};
    // the versions and the BMC's number (the device number and the BIC count have their own rows)
    QJsonArray firmware;
    for (const QJsonValue& v : r["identity"].toArray())
        if (const QString key = v["key"].toString(); key != u"device" && key != u"bics")
            firmware.append(v);
    summary["firmware"] = firmware;
    if (const int bics = s.context.link().values().identity().bicCount; bics >= 0)
        summary["bics"] = bics;
    QJsonArray figures;
    if (bms) {
        const ValueModel& model = s.context.link().values();
        const QString window = modelWindowName(bms);
        QHash<QString, QString> texts;
        for (const Figure& f : kFigures)
            if (const ValueEntry* e = model.find(window, QString::fromUtf8(f.object))) {
                QJsonObject figure{{"key", f.key}, {"caption", captionOf(*e, language)}};
                addModelFields(figure, *e, model);
                figures.append(figure);
                if (e->hasValue())
                    texts.insert(QString::fromUtf8(f.key), e->text);
            }
        if (const QString spread = spreadText(texts.value("cellMax"), texts.value("cellMin")); !spread.isEmpty())
            figures.append(QJsonObject{{"key", "cellSpread"}, {"caption", tr2(language, "Cell voltage spread", "单体压差")}, {"text", spread}});
    }
    summary["figures"] = figures;
    QJsonArray parts;
    for (const SummaryPartSource& source : s.summaryParts) {
        const std::optional<SummaryPart> part = source ? source(language) : std::nullopt;
        if (!part)
            continue;
        QJsonArray rows;
        for (qsizetype i = 0; i < part->rows.size(); ++i) {
            QJsonObject row = part->rowFields.value(i);
            row["caption"] = part->rows[i].first;
            row["text"] = part->rows[i].second;
            rows.append(row);
        }
        summary[part->key] = QJsonObject{{"title", part->title}, {"rows", rows}};
        parts.append(part->key);
    }
    summary["parts"] = parts;
    return summary;
}

// ---- HTML ------------------------------------------------------------------------------------

QString escape(const QString& s) { return s.toHtmlEscaped(); }

struct HtmlOptions {
    QTextDocument* document = nullptr;   // the PDF: pictures as the document's resources
    int pictureWidth = 0;                // the PDF: the widest a picture is asked for (then fitted to the page)
};

// The picture of a window, whole: a window that the screen made smaller than its content scrolls
// it, and a picture of what the scroll area shows would lose the rest.
QImage pictureOf(QWidget* window)
{
    const auto* area = window->findChild<QScrollArea*>(QStringLiteral("contentScrollArea"), Qt::FindDirectChildrenOnly);
    QWidget* content = area ? area->widget() : nullptr;
    if (content && (content->width() > area->viewport()->width() || content->height() > area->viewport()->height()))
        return content->grab().toImage();
    return window->grab().toImage();
}

QString keyValueTable(const QList<QPair<QString, QString>>& rows)
{
    QString h = QStringLiteral("<table class=\"facts\">");
    // Callers pass plain text, as the escaping is done here. Both values go into one arg call,
    // which replaces in a single pass, so a "%2" inside a caption is not taken for a marker.
    for (const auto& [key, value] : rows)
        h += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(escape(key), escape(value));
    return h + QStringLiteral("</table>");
}

QString html(const QJsonObject& r, const ListedWindows& windows, const HtmlOptions& options)
{
    const UiLanguage lang = r["language"].toString() == u"zh" ? UiLanguage::Chinese : UiLanguage::English;
    const QString title = tr2(lang, "BmsDesk commissioning report", "BmsDesk 调试报告");
    const QJsonObject summary = r["summary"].toObject();
    const QJsonObject connection = r["connection"].toObject();
    const QJsonObject link = r["link"].toObject();
    const QString font = reportFontFamilies().join(QStringLiteral("','"));
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\"/>"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/><title>%2</title>")
             .arg(lang == UiLanguage::Chinese ? QStringLiteral("zh-CN") : QStringLiteral("en"), escape(title));
    h += QStringLiteral(
             "<style>"
             "body{font-family:'%1',sans-serif;font-size:10pt;margin:1.5em;color:#111}"
             "h1{font-size:16pt;margin:0 0 0.4em 0} h2{font-size:13pt;margin:1.2em 0 0.4em 0} h3{font-size:11pt}"
             "table{border-collapse:collapse;margin:0.3em 0 0.8em 0}"
             "td,th{border:1px solid #999;padding:2px 6px;text-align:left;vertical-align:top}"
             "th{background:#eee} table.facts th{width:14em}"
             "td.object{color:#666;font-size:8pt}"
             "img{max-width:100%;height:auto;border:1px solid #ccc}"
             ".faults{color:#a00000} .newpage{page-break-before:always}"
             "@media print{body{margin:0} h1,h2,h3{page-break-after:avoid;break-after:avoid}"
             "tr,img{page-break-inside:avoid;break-inside:avoid} thead{display:table-header-group}"
             ".newpage{break-before:page}}"
             "</style></head><body>")
             .arg(font);

    // ---- the certificate after a procedure's run (page 1), then the summary
    const QString certificate = certificateHtml(r["certificate"].toObject(), lang);
    h += certificate;
    h += QStringLiteral("<h1%2>%1</h1>").arg(escape(title), certificate.isEmpty() ? QString() : QStringLiteral(" class=\"newpage\""));
    QList<QPair<QString, QString>> facts;
    facts << qMakePair(tr2(lang, "Device number", "设备编号"), summary["device"].toString());
    for (const QJsonValue& v : summary["firmware"].toArray())
        facts << qMakePair(v["caption"].toString(), v["text"].toString());
    if (summary["firmware"].toArray().isEmpty())
        facts << qMakePair(tr2(lang, "Firmware", "固件版本"), tr2(lang, "not read", "未读取"));
    if (summary.contains("bics"))
        facts << qMakePair(tr2(lang, "BICs", "BIC数量"), QString::number(summary["bics"].toInt()));
    facts << qMakePair(tr2(lang, "Generated", "生成时间"), r["local"].toString());
    if (!summary["operator"].toString().isEmpty())
        facts << qMakePair(tr2(lang, "Operator", "操作员"), summary["operator"].toString());
    QString linkText = connection["transport"].toString() == u"replay"
                           ? tr2(lang, "replay of %1", "回放 %1").arg(connection["file"].toString())
                       : connection.contains("host") ? QStringLiteral("%1:%2").arg(connection["host"].toString(), connection["port"].toString())
                       : connection.contains("serialPort") ? connection["serialPort"].toString()
                                                           : connection["interface"].toString();
    linkText += QStringLiteral(" (%1%2)").arg(wordIn(kFigureValues, link["state"].toString(), lang),
                                              link["loggedIn"].toBool() ? tr2(lang, ", logged in", "，已登录") : QString());
    facts << qMakePair(tr2(lang, "Link", "连接"), linkText);
    QStringList faults, warnings;
    for (const QJsonValue& v : r["faults"].toArray())
        faults << v.toString();
    for (const QJsonValue& v : r["warnings"].toArray())
        warnings << v.toString();
    facts << qMakePair(tr2(lang, "Faults now", "当前故障"), faults.isEmpty() ? tr2(lang, "none", "无") : faults.join(QStringLiteral(", ")));
    facts << qMakePair(tr2(lang, "Warnings now", "当前预警"), warnings.isEmpty() ? tr2(lang, "none", "无") : warnings.join(QStringLiteral(", ")));
    h += keyValueTable(facts);

    // The pack's figures; a pack overview adds its own after them.
    h += QStringLiteral("<h2>%1</h2>").arg(tr2(lang, "Pack", "电池组"));
    QList<QPair<QString, QString>> figures;
    for (const QJsonValue& v : summary["figures"].toArray())
        figures << qMakePair(v["caption"].toString(), v["text"].toString());
    h += figures.isEmpty() ? QStringLiteral("<p>%1</p>").arg(tr2(lang, "The BMS window was not open.", "BMS窗口未打开。"))
                           : keyValueTable(figures);
    for (const QJsonValue& key : summary["parts"].toArray()) {
        const QJsonObject part = summary[key.toString()].toObject();
        QList<QPair<QString, QString>> rows;
        for (const QJsonValue& v : part["rows"].toArray())
            rows << qMakePair(v["caption"].toString(), v["text"].toString());
        h += QStringLiteral("<h2>%1</h2>").arg(escape(part["title"].toString())) + keyValueTable(rows);
    }

    // ---- details
    const auto objectTable = [&](const char* english, const char* chinese, const QJsonObject& o, bool newPage) {
        h += QStringLiteral("<h2%1>%2</h2>").arg(newPage ? QStringLiteral(" class=\"newpage\" style=\"page-break-before:always\"") : QString(),
                                                 escape(tr2(lang, english, chinese)));
        QList<QPair<QString, QString>> rows;
        for (auto it = o.begin(); it != o.end(); ++it) {
            // only the figures that are words (an address or a file is as it is)
            const QString value = it.value().toVariant().toString();
            const bool word = it.key() == u"transport" || it.key() == u"mode" || it.key() == u"state" || it.key() == u"loggedIn";
            rows << qMakePair(wordIn(kFigureNames, it.key(), lang), word ? wordIn(kFigureValues, value, lang) : value);
        }
        h += keyValueTable(rows);
    };
    objectTable(connection["transport"].toString() == u"replay" ? "Recording" : "Connection",
                connection["transport"].toString() == u"replay" ? "录制文件" : "连接", connection, true);
    objectTable("Link", "链路", link, false);

    const auto tableHead = [](const QStringList& headings) {
        QString row;
        for (const QString& heading : headings)
            row += QStringLiteral("<th>%1</th>").arg(escape(heading));
        return QStringLiteral("<table><thead><tr>%1</tr></thead><tbody>").arg(row);
    };
    const QJsonArray cells = r["cells"].toArray();
    if (!cells.isEmpty()) {
        h += QStringLiteral("<h2>%1</h2>").arg(tr2(lang, "Cells", "单体"));
        h += tableHead({QStringLiteral("BIC"), tr2(lang, "Cell voltages (mV)", "单体电压 (mV)"), tr2(lang, "min", "最低"), tr2(lang, "max", "最高"),
                        tr2(lang, "spread", "压差"), tr2(lang, "Temperatures (°C)", "温度 (°C)"), tr2(lang, "min", "最低"), tr2(lang, "max", "最高")});
        for (const QJsonValue& c : cells) {
            QStringList mv, tc;
            for (const QJsonValue& x : c["voltages"].toArray())
                mv << QString::number(x.toInt());
            for (const QJsonValue& x : c["temperatures"].toArray())
                tc << QString::number(x.toInt());
            const QJsonObject vs = c["voltageStats"].toObject(), ts = c["temperatureStats"].toObject();
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td><td>%8</td></tr>")
                     .arg(c["bic"].toInt())
                     .arg(mv.join(QStringLiteral(" ")))
                     .arg(vs["min"].toInt())
                     .arg(vs["max"].toInt())
                     .arg(vs["spread"].toInt())
                     .arg(tc.join(QStringLiteral(" ")))
                     .arg(ts["min"].toInt())
                     .arg(ts["max"].toInt());
        }
        h += QStringLiteral("</tbody></table>");
    }
    for (const ListedWindow& w : windows)
        if (auto* bms = dynamic_cast<BmsDebugWindow*>(w.window))
            h += bms->packOverview()->reportHtml(options.document);

    const QJsonArray ws = r["windows"].toArray();
    for (int i = 0; i < ws.size(); ++i) {
        const QJsonObject w = ws[i].toObject();
        h += QStringLiteral("<h2 class=\"newpage\" style=\"page-break-before:always\">%1 (%2)</h2>")
                 .arg(escape(w["title"].toString()), escape(w["name"].toString()));
        if (size_t(i) < windows.size() && windows[size_t(i)].window->isVisible()) {
            const QImage image = pictureOf(windows[size_t(i)].window);
            if (options.document) {
                const QString url = QStringLiteral("window%1.png").arg(i);
                options.document->addResource(QTextDocument::ImageResource, QUrl(url), image);
                // the page's width at most, the window's shape kept
                const int width = std::min(image.width() * 2, options.pictureWidth);
                const int height = image.width() > 0 ? image.height() * width / image.width() : 0;
                h += QStringLiteral("<p><img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"\"/></p>").arg(url).arg(width).arg(height);
            } else {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                h += QStringLiteral("<p><img src=\"data:image/png;base64,%1\" width=\"%2\" alt=\"%3\"/></p>")
                         .arg(QString::fromLatin1(png.toBase64()))
                         .arg(image.width())
                         .arg(escape(w["title"].toString()));
            }
        }
        h += tableHead({tr2(lang, "Caption", "名称"), tr2(lang, "Value", "数值"), tr2(lang, "Control", "控件")});
        for (const QJsonValue& c : w["controls"].toArray())
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"object\">%3</td></tr>")
                     .arg(escape(c["caption"].toString()), escape(c["text"].toString()), escape(c["object"].toString()));
        h += QStringLiteral("</tbody></table>");
    }
    h += QStringLiteral("<p class=\"object\">%1 %2 (UTC) · BmsDesk %3</p></body></html>\n")
             .arg(escape(tr2(lang, "Generated", "生成于")), escape(r["generated"].toString()), escape(r["version"].toString()));
    return h;
}

// ---- PDF -------------------------------------------------------------------------------------

// The page a y of the document falls on.
int pageOf(qreal y, qreal pageHeight) { return int(std::floor(y / pageHeight)); }

// Where the text of a table's row lies, top to bottom over all its cells' blocks.
std::pair<qreal, qreal> rowExtent(QTextDocument& document, QTextTable* table, int row)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    qreal top = std::numeric_limits<qreal>::max(), bottom = std::numeric_limits<qreal>::lowest();
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        if (!cell.isValid() || cell.row() != row)
            continue;
        const QTextBlock last = cell.lastCursorPosition().block();
        for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid(); b = b.next()) {
            if (b.text().isEmpty() && b != last)
                continue;   // nothing to read (a spacer that moved the row)
            // the block's place is where its layout starts; a line moved to the next page keeps
            // its own offset from there
            const qreal at = layout->blockBoundingRect(b).top();
            for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                top = std::min(top, at + line.y());
                bottom = std::max(bottom, at + line.y() + line.height());
            }
            if (b == last)
                break;
        }
    }
    return {top, std::max(top, bottom)};
}

// Where the next thing after a heading starts and how much of it must share the heading's page:
// a picture whole, a table its head and first row, a paragraph its first line.
std::pair<qreal, qreal> keepWithHeading(QTextDocument& document, const QTextBlock& next)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (QTextTable* table = QTextCursor(next).currentTable()) {
        const qreal top = layout->frameBoundingRect(table).top();
        const int firstRow = std::min(table->format().headerRowCount(), table->rows() - 1);
        return {top, std::max<qreal>(rowExtent(document, table, firstRow).second - top, 1)};
    }
    const QRectF rect = layout->blockBoundingRect(next);
    const qreal firstLine = next.layout() && next.layout()->lineCount() > 0 ? next.layout()->lineAt(0).height() : rect.height();
    return {rect.top(), std::max<qreal>(firstLine, 1)};
}

// A heading that the page's foot would leave alone starts the next page.
void keepWithItsText(QTextDocument& document, const QTextBlock& heading)
{
    const qreal pageHeight = document.pageSize().height();
    const qreal top = document.documentLayout()->blockBoundingRect(heading).top();
    const auto [nextTop, keep] = keepWithHeading(document, heading.next());
    if (pageOf(top, pageHeight) == pageOf(nextTop + keep - 1, pageHeight))
        return;
    QTextCursor cursor(heading);
    QTextBlockFormat format = heading.blockFormat();
    format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

// How many of the page's pixels the layout gives a pixel of a format (a picture's width, a line
// height): the printer's resolution against the screen's, found by laying out a probe picture.
qreal formatScale(QTextDocument& document)
{
    QTextObjectInterface* images = document.documentLayout()->handlerForObject(QTextFormat::ImageObject);
    const QString probe = QStringLiteral("bmsdesk-scale-probe");
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    document.addResource(QTextDocument::ImageResource, QUrl(probe), pixel);
    QTextImageFormat format;
    format.setName(probe);
    format.setWidth(1000);
    format.setHeight(1000);
    const qreal width = images ? images->intrinsicSize(&document, 0, format).width() : 0;
    return width > 0 ? width / 1000 : 1.0;
}

// The layout breaks a page inside a row wherever one cell's line no longer fits, so a caption
// in a CJK font (whose lines are taller than a Latin font's) stood on the next page while its
// value and control stayed behind. With every line of the table as tall as its tallest, a row of
// one line each moves to the next page whole (the layout moves a row none of whose cells has
// room for its first line).
void keepRowsWhole(QTextTable* table, qreal scale)
{
    qreal tallest = 0;
    std::vector<QTextBlock> blocks;
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c)
                continue;
            const QTextBlock last = cell.lastCursorPosition().block();
            for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid(); b = b.next()) {
                blocks.push_back(b);
                for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i)
                    tallest = std::max(tallest, b.layout()->lineAt(i).height());
                if (b == last)
                    break;
            }
        }
    if (tallest <= 0)
        return;
    for (const QTextBlock& b : blocks) {
        QTextBlockFormat format = b.blockFormat();
        format.setLineHeight(std::ceil(tallest) / scale, QTextBlockFormat::MinimumHeight);
        QTextCursor(b).setBlockFormat(format);
    }
}

// A row of several lines (a value that wraps) can still be cut where its longest cell runs past
// the page's foot. Each cell of such a row then starts with an empty line as tall as the part of
// the row that the page held: the lines after it no longer fit there, so the row's text starts
// the next page together (under the table's head), leaving the row's frame empty at the foot.
void moveCutRowsWhole(QTextDocument& document, QTextTable* table, qreal scale)
{
    const qreal pageHeight = document.pageSize().height();
    const int head = table->format().headerRowCount();
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (int r = head + 1; r < table->rows(); ++r) {
        const auto [top, bottom] = rowExtent(document, table, r);
        const int page = pageOf(top, pageHeight);
        if (page == pageOf(bottom - 1, pageHeight) || bottom - top >= pageHeight / 2)
            continue;
        qreal held = top;   // the foot of the row's last line on its first page
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c)
                continue;
            const QTextBlock last = cell.lastCursorPosition().block();
            for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid(); b = b.next()) {
                const qreal at = layout->blockBoundingRect(b).top();
                for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i) {
                    const QTextLine line = b.layout()->lineAt(i);
                    if (pageOf(at + line.y(), pageHeight) == page)
                        held = std::max(held, at + line.y() + line.height());
                }
                if (b == last)
                    break;
            }
        }
        QTextCursor edit(&document);
        edit.beginEditBlock();
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c)
                continue;
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.insertBlock();   // the cell's text moves into the new block after this one
            QTextBlockFormat spacer = cell.firstCursorPosition().blockFormat();
            spacer.setTopMargin(0);
            spacer.setBottomMargin(0);
            spacer.setLineHeight(std::floor(held - top) / scale, QTextBlockFormat::FixedHeight);
            cell.firstCursorPosition().setBlockFormat(spacer);
        }
        edit.endEditBlock();
    }
}

// Every picture as large as the page allows and no larger: the width of the page, and short
// enough to share a page with its heading. The layout sizes a picture by the printer's
// resolution against the screen's, so each is measured as laid out and scaled down from there.
void fitPicturesToThePage(QTextDocument& document)
{
    QTextObjectInterface* images = document.documentLayout()->handlerForObject(QTextFormat::ImageObject);
    if (!images)
        return;
    const qreal width = document.pageSize().width() - 2 * document.documentMargin();
    const qreal height = document.pageSize().height() * 0.8;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QSizeF size = images->intrinsicSize(&document, fragment.position(), image);
            if (size.width() <= 0 || size.height() <= 0)
                continue;
            const qreal scale = std::min({1.0, width / size.width(), height / size.height()});
            if (scale >= 1.0)
                continue;
            // the format's width in its own units (the picture's pixels where it gives none)
            const qreal w = image.hasProperty(QTextFormat::ImageWidth)
                                ? image.width()
                                : document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().width();
            if (w <= 0)
                continue;
            image.setWidth(std::floor(w * scale));
            image.setHeight(std::floor(w * scale * size.height() / size.width()));
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
}

// Pages as people expect them: no picture wider or taller than the page, no heading alone at a
// page's foot, no table row cut in two. The rows and headings in the document's order, since
// each move shifts everything after it.
void paginate(QTextDocument& document)
{
    // one edit for the pictures and one for the rows: the layout follows each edit
    QTextCursor edit(&document);
    edit.beginEditBlock();
    fitPicturesToThePage(document);
    edit.endEditBlock();
    const qreal scale = formatScale(document);
    document.pageCount();   // the whole document laid out: its lines are measured as they are now
    edit.beginEditBlock();
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it)
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame()))
            keepRowsWhole(table, scale);
    edit.endEditBlock();
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame()))
            moveCutRowsWhole(document, table, scale);
        else if (const QTextBlock block = it.currentBlock(); block.blockFormat().headingLevel() > 0 && block.next().isValid())
            keepWithItsText(document, block);
    }
}

// The PDF's ToUnicode tables map each glyph back to the lowest code point the font maps to it,
// and the CJK font maps the Kangxi radicals (U+2F00..) and some CJK radicals (U+2E80..) onto the
// ideographs' own glyphs: 止 would be found as U+2F4C by whoever searches or copies the text.
// Each such code becomes the ideograph it stands for (its compatibility decomposition, or for a
// radical that has none, such as ⻓ U+2ED3 for 长, the ideograph the font draws with the same
// glyph); the codes are four hex digits either way, so no offset in the file moves.
QHash<char16_t, char16_t> ideographsOfRadicals()
{
    const QRawFont font = QRawFont::fromFont(QFont(reportFontFamilies().last()), QFontDatabase::SimplifiedChinese);
    if (!font.isValid())
        return {};
    const auto span = [](char16_t first, char16_t last) {
        QString text;
        for (char16_t c = first; c <= last; ++c)
            text += QChar(c);
        return text;
    };
    constexpr char16_t kFirstIdeograph = 0x4E00, kLastIdeograph = 0x9FFF, kFirstRadical = 0x2E80, kLastRadical = 0x2FDF;
    QHash<quint32, char16_t> byGlyph;
    const QList<quint32> ideographs = font.glyphIndexesForString(span(kFirstIdeograph, kLastIdeograph));
    for (qsizetype i = 0; i < ideographs.size(); ++i)
        if (ideographs[i] != 0 && !byGlyph.contains(ideographs[i]))
            byGlyph.insert(ideographs[i], char16_t(kFirstIdeograph + i));
    QHash<char16_t, char16_t> out;
    const QList<quint32> radicals = font.glyphIndexesForString(span(kFirstRadical, kLastRadical));
    for (qsizetype i = 0; i < radicals.size(); ++i)
        if (const auto found = byGlyph.constFind(radicals[i]); radicals[i] != 0 && found != byGlyph.cend())
            out.insert(char16_t(kFirstRadical + i), *found);
    return out;
}

bool restoreIdeographs(const QString& path)
{
    const QHash<char16_t, char16_t> sameGlyph = ideographsOfRadicals();
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray pdf = file.readAll();
    bool changed = false;
    for (qsizetype at = pdf.indexOf("begincmap"); at >= 0; at = pdf.indexOf("begincmap", at)) {
        const qsizetype end = pdf.indexOf("endcmap", at);
        if (end < 0)
            break;
        for (qsizetype i = pdf.indexOf('<', at); i >= 0 && i + 5 < end; i = pdf.indexOf('<', i + 1)) {
            if (pdf[i + 5] != '>' || pdf[i + 1] != '2' || (pdf[i + 2] != 'E' && pdf[i + 2] != 'F'))
                continue;
            bool ok = false;
            const char16_t code = char16_t(pdf.mid(i + 1, 4).toUInt(&ok, 16));
            QString ideograph = QString(QChar(code)).normalized(QString::NormalizationForm_KC);
            if (ok && (ideograph.size() != 1 || ideograph[0].unicode() == code) && sameGlyph.contains(code))
                ideograph = QChar(sameGlyph.value(code));
            if (!ok || ideograph.size() != 1 || ideograph[0].unicode() == code)
                continue;
            pdf.replace(i + 1, 4, QByteArray::number(ideograph[0].unicode(), 16).toUpper().rightJustified(4, '0'));
            changed = true;
        }
        at = end;
    }
    return !changed || (file.seek(0) && file.write(pdf) == pdf.size());
}

QString writePdf(const QJsonObject& report, const ListedWindows& windows, const QString& path)
{
    {
        QPdfWriter pdf(path);
        pdf.setTitle(tr2(report["language"].toString() == u"zh" ? UiLanguage::Chinese : UiLanguage::English,
                         "BmsDesk commissioning report", "BmsDesk 调试报告"));
        pdf.setCreator(QStringLiteral("BmsDesk %1").arg(report["version"].toString()));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setResolution(150);
        QTextDocument document;
        document.documentLayout()->setPaintDevice(&pdf);
        QFont font;
        font.setFamilies(reportFontFamilies());
        font.setPointSizeF(9);
        // no ligatures: a "fi" set as one glyph is written to the PDF's text as U+FB01, and a search
        // for a step id or a word then finds nothing (the CJK text needs no shaping either)
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        document.setPageSize(QSizeF(pdf.width(), pdf.height()));
        document.setHtml(html(report, windows, HtmlOptions{&document, pdf.width()}));
        paginate(document);
        document.print(&pdf);
    }   // the file is complete once the writer is gone
    if (QFileInfo(path).size() == 0 || !restoreIdeographs(path))
        return QStringLiteral("%1: the PDF could not be written").arg(path);
    return {};
}

} // namespace

// Used for the style of the HTML and for the default font of the PDF, so both outputs choose fonts
// in the same order.
QStringList reportFontFamilies()
{
    // Latin text and figures in a Latin font: the CJK font's digits and letters come out of its
    // shaping as glyphs the PDF's text map has no character for, so pdftotext (and a reader's
    // search) lost the digits of times and addresses. Chinese falls through to the CJK font.
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")};
}

namespace {

QJsonObject buildReport(const ReportSources& s, const ListedWindows& windows)
{
    const Link& link = s.context.link();
    const UiLanguage language = s.context.language();
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject r;
    r["generated"] = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    r["local"] = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    r["version"] = QStringLiteral(BMSDESK_VERSION);
    r["language"] = language == UiLanguage::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
    r["connection"] = connectionOf(s);
    r["link"] = QJsonObject{{"state", stateName(link)},
                            {"loggedIn", link.loggedInNow() && !link.replaying()},
                            {"rx", double(s.context.shownRx())},   // as the main window shows them
                            {"tx", double(s.context.shownTx())},
                            {"rxLines", double(link.rxCount())},
                            {"txLines", double(link.sentLines())},
                            {"malformed", double(link.malformedLines())},
                            {"overlong", double(link.overlongLinesDropped())}};
    const InstallationIdentity& id = s.context.link().values().identity();
    r["identity"] = identity(id, language);
    r["installation"] = QJsonObject{{"device", id.device},
                                    {"firmware", id.firmware},
                                    {"hardware", id.hardware},
                                    {"bmc", id.bmc},
                                    {"bics", id.bicCount >= 0 ? QJsonValue(id.bicCount) : QJsonValue()}};

    QJsonArray faults, warnings, cells;
    auto* bms = dynamic_cast<BmsDebugWindow*>(s.main.moduleWindow(WindowKind::Bms));
    if (bms) {
        const BmsWindowState& st = bms->state();
        for (int k = 0; k < BmsWindowState::kLamps; ++k) {
            const Indicator& i = kIndicators[k];
            const QString words = tr2(language, i.english, i.chinese);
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
        // every BIC the pack overview swept, with the figures of the whole pack
        cells = bms->packOverview()->reportCells(cells);
        r["pack"] = bms->packOverview()->reportPack();
    }
    r["faults"] = faults;
    r["warnings"] = warnings;
    r["cells"] = cells;

    QJsonArray ws;
    for (size_t i = 0; i < windows.size(); ++i)
        ws.append(QJsonObject{{"name", windows[i].name}, {"title", windows[i].window->windowTitle()},
                              {"controls", controlsOf(s.context.link().values(), windows[i].model, language)}});
    r["windows"] = ws;
    r["summary"] = summaryOf(s, r, bms);
    if (const QJsonObject certificate = certificateOf(s.main.session().procedures().latest()); !certificate.isEmpty())
        r["certificate"] = certificate;
    return r;
}

} // namespace

QJsonObject buildReport(const ReportSources& s) { return buildReport(s, listedWindows(s)); }

// An empty result means the path can be used. The suffix is compared in lower case, so
// "Report.PDF" is accepted, and .htm is treated like .html.
QString reportTargetProblem(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"json" && suffix != u"html" && suffix != u"htm" && suffix != u"pdf")
        return QStringLiteral("%1: the report is .json, .html or .pdf").arg(path);
    const QString problem = fileTargetProblem(path, FileTarget::Replaced);
    // The path is put in front only of a real problem, as an empty string has to stay empty to
    // mean success.
    return problem.isEmpty() ? problem : QStringLiteral("%1: %2").arg(path, problem);
}

QString writeReport(const ReportSources& s, const QString& path)
{
    if (const QString problem = reportTargetProblem(path); !problem.isEmpty())
        return problem;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const ListedWindows windows = listedWindows(s);
    const QJsonObject report = buildReport(s, windows);
    if (suffix == u"pdf")
        return writePdf(report, windows, path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    if (suffix == u"json")
        file.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    else
        file.write(html(report, windows, HtmlOptions{}).toUtf8());
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}

} // namespace bms
