#pragma once

#include <QString>

namespace bms {

// The interface language; the main window's two radio buttons are its truth.
enum class UiLanguage { English, Chinese };

// Picks the text of the current language; used for every run-time message.
inline const QString& pick(UiLanguage language, const QString& english, const QString& chinese)
{
    return language == UiLanguage::Chinese ? chinese : english;
}

} // namespace bms
