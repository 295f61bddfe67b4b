#pragma once

#include <QString>
#include <QStringList>

namespace bms {

// The interface language; the main window's two radio buttons are its truth.
enum class UiLanguage { English, Chinese };

// A text of the tool's own in `language`: the English first, the Chinese second, always. Every
// two-language text is written this way (windows and the application context have the same
// call without the language: theirs).
inline QString tr2(UiLanguage language, const QString& english, const QString& chinese)
{
    return language == UiLanguage::Chinese ? chinese : english;
}
// The same for UTF-8 texts of a table, and for lists of texts (a table's headings).
inline QString tr2(UiLanguage language, const char* english, const char* chinese)
{
    return QString::fromUtf8(language == UiLanguage::Chinese ? chinese : english);
}
inline QStringList tr2(UiLanguage language, const QStringList& english, const QStringList& chinese)
{
    return language == UiLanguage::Chinese ? chinese : english;
}

} // namespace bms
