// The hint beside a box that asks for the confirmation code before a counter is cleared.
#pragma once

#include "uilanguage.h"

#include <QString>

namespace bms {

inline QString confirmationHint(const QString& code, UiLanguage language)
{
    return tr2(language, QStringLiteral("To zero, enter the confirmation code %1 and confirm").arg(code),
                         QStringLiteral("清零需输入确认码%1并确认").arg(code));
}

} // namespace bms
