/*
 * Turns a finished procedure run into a certificate in two stages: first a flat JSON object, then
 * an HTML fragment built from that object alone. The page can therefore show only what the JSON
 * holds, and a fact added to one needs adding to the other. Both stages answer empty input with an
 * empty result, which lets the report do without a certificate. Text stays plain until the markup
 * is put together and is escaped there, once.
 */
#include "certificate.h"

#include "procedureresult.h"
#include "resultsignature.h"

#include <QHash>
#include <QJsonArray>

namespace bms {

namespace {

QString escape(const QString& s) { return s.toHtmlEscaped(); }

// A long base64 text in lines a page holds (the layout breaks no word inside).
QString inLines(const QString& text, int width)
{
    // The text is cut before it is escaped, so a cut cannot fall inside an entity. The 88
    // characters of an Ed25519 signature in base64 make two lines at a width of 44.
    QStringList lines;
    for (qsizetype i = 0; i < text.size(); i += width)
        lines << escape(text.mid(i, width));
    return lines.join(QStringLiteral("<br/>"));
}

} // namespace

QJsonObject certificateOf(const ProcedureResult* result)
{
    if (!result)
        return {};
    int passedSteps = 0;
    // Adds 1 for a passed step and 0 for one of any other status, while the total below counts
    // them all: four passed and one skipped read as 4 of 5. The verdict comes from passed(), not
    // from these counts.
    for (const StepResult& s : result->steps)
        passedSteps += s.status == StepStatus::Passed;
    QJsonObject c{{QStringLiteral("procedure"), result->procedure},
                  {QStringLiteral("passed"), result->passed()},
                  {QStringLiteral("steps"), int(result->steps.size())},
                  {QStringLiteral("passedSteps"), passedSteps},
                  {QStringLiteral("operator"), result->operatorName},
                  {QStringLiteral("installation"), result->installation},
                  {QStringLiteral("started"), result->started.toUTC().toString(Qt::ISODate)},
                  {QStringLiteral("finished"), result->finished.toUTC().toString(Qt::ISODate)},
                  {QStringLiteral("simulated"), result->simulated},
                  {QStringLiteral("signed"), false}};
    // A readable public key is what makes the result count as signed. The signature value is only
    // copied here; checking it is left to the command the page prints. Without a key, "signed"
    // stays false and the three fields below are absent.
    if (const std::optional<PublicKey> key = PublicKey::fromJson(result->signature, nullptr)) {
        c.insert(QStringLiteral("signed"), true);
        c.insert(QStringLiteral("key_id"), key->id());
        c.insert(QStringLiteral("fingerprint"), key->fingerprint());
        c.insert(QStringLiteral("signature"), result->signature.value(QStringLiteral("value")).toString());
    }
    return c;
}

QString certificateHtml(const QJsonObject& c, UiLanguage language)
{
    if (c.isEmpty())
        return {};
    const auto tr = [language](const char* english, const char* chinese) {
        return QString::fromUtf8(language == UiLanguage::Chinese ? chinese : english);
    };
    const bool passed = c.value(QStringLiteral("passed")).toBool();
    QString h;
    h += QStringLiteral("<h1>%1</h1>").arg(escape(tr("Commissioning certificate", "调试证书")));
    h += QStringLiteral("<p style=\"font-size:20pt;font-weight:bold;color:%1\">%2</p>")
             .arg(passed ? QStringLiteral("#006000") : QStringLiteral("#a00000"),
                  escape(passed ? tr("PASSED", "通过") : tr("NOT PASSED", "未通过")));
    // The markers are filled by number, not by position, so the passed count goes to %1 in both
    // languages although the Chinese text names the total first.
    h += QStringLiteral("<p>%1</p>")
             .arg(escape(tr("%1 of %2 steps passed", "%2 个步骤中 %1 个通过")
                             .arg(c.value(QStringLiteral("passedSteps")).toInt())
                             .arg(c.value(QStringLiteral("steps")).toInt())));
    if (c.value(QStringLiteral("simulated")).toBool())
        h += QStringLiteral("<p style=\"color:#a00000;font-weight:bold\">%1</p>")
                 .arg(escape(tr("Simulated run (demo): no installation was there", "模拟运行（演示）：没有实际的设备")));

    QList<QPair<QString, QString>> rows;
    rows << qMakePair(tr("Procedure", "调试流程"), c.value(QStringLiteral("procedure")).toString());
    const QJsonObject installation = c.value(QStringLiteral("installation")).toObject();
    // An installation key not listed here is shown under its own name.
    const QHash<QString, QString> captions{{QStringLiteral("device"), tr("Device number", "设备编号")},
                                           {QStringLiteral("firmware"), tr("Firmware", "固件版本")},
                                           {QStringLiteral("bics"), tr("BICs", "BIC数量")}};
    // Numbers need their own branch, since toString() of a JSON number gives an empty string.
    for (auto it = installation.begin(); it != installation.end(); ++it)
        rows << qMakePair(captions.value(it.key(), it.key()),
                          it.value().isDouble() ? QString::number(it.value().toDouble()) : it.value().toString());
    rows << qMakePair(tr("Operator", "操作员"), c.value(QStringLiteral("operator")).toString());
    rows << qMakePair(tr("Started (UTC)", "开始时间（UTC）"), c.value(QStringLiteral("started")).toString());
    rows << qMakePair(tr("Finished (UTC)", "结束时间（UTC）"), c.value(QStringLiteral("finished")).toString());
    if (c.value(QStringLiteral("signed")).toBool()) {
        rows << qMakePair(tr("Signed by key", "签名密钥"), c.value(QStringLiteral("fingerprint")).toString());
    } else {
        rows << qMakePair(tr("Signed by key", "签名密钥"), tr("not signed: this result cannot be verified",
                                                             "未签名：此结果无法验证"));
    }
    h += QStringLiteral("<table class=\"facts\">");
    // Both texts go in with one arg() call, so a "%2" inside a caption or an operator's name is
    // not taken for a marker.
    for (const auto& [caption, value] : rows)
        h += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(escape(caption), escape(value));
    // Kept out of the rows above because its line breaks are markup, which the loop would escape.
    if (c.value(QStringLiteral("signed")).toBool())
        h += QStringLiteral("<tr><th>%1</th><td><code>%2</code></td></tr>")
                 .arg(escape(tr("Signature (Ed25519)", "签名（Ed25519）")), inLines(c.value(QStringLiteral("signature")).toString(), 44));
    h += QStringLiteral("</table>");
    if (c.value(QStringLiteral("signed")).toBool())
        h += QStringLiteral("<p>%1</p><p><code>bmsdesk --verify-result result.json --trusted-key %2</code></p>")
                 .arg(escape(tr("The result file is the one this page stands for when its signature and key fingerprint "
                                "are the ones above and this command finds it intact:",
                                "结果文件的签名和密钥指纹与上面相同，且下面的命令判定其完好时，它就是本页所证明的结果：")),
                      escape(tr("KEY.pub", "公钥文件.pub")));
    // where the customer signs the site off
    h += QStringLiteral("<p style=\"margin-top:3em\">%1 ____________________________ &nbsp; %2 ______________</p>")
             .arg(escape(tr("Accepted by (name, signature):", "验收人（姓名、签字）：")), escape(tr("Date:", "日期：")));
    return h;
}

} // namespace bms
