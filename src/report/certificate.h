// The certificate: the first page of the report after a procedure has run in the session, what a
// customer signs the site off on. It says the verdict, the procedure, the installation, who ran
// it and when, whether it was a demo, and the key and signature that vouch for the result, with
// how to check it. In the report's JSON under "certificate"; in HTML and PDF a page of its own.
#pragma once

#include "uilanguage.h"

#include <QJsonObject>
#include <QString>

namespace bms {

struct ProcedureResult;

// {"procedure", "passed", "steps", "passedSteps", "operator", "installation", "started",
// "finished", "simulated", "signed", "key_id", "fingerprint", "signature"}; empty without a result.
QJsonObject certificateOf(const ProcedureResult* result);
// The certificate's page (HTML for the report's body), empty for an empty certificate. The page
// after it begins on a new sheet.
QString certificateHtml(const QJsonObject& certificate, UiLanguage language);

} // namespace bms
