// Caption tables: each translated window lists (object name, Chinese, English) rows and one
// function writes the column of a language into the controls found by object name.
#pragma once

#include "uilanguage.h"

#include <QString>
#include <optional>
#include <span>

class QWidget;

namespace bms {

struct Caption {
    const char* objectName;   // "" = the window title of the root
    const char* chinese;      // UTF-8
    const char* english;
};

// Writes the language's column. Buttons, labels, group boxes, check/radio boxes get their text,
// a tab page (a widget whose parent is a QTabWidget's stack) gets its tab text, line edits their
// text. Returns the number of rows whose control was not found (0 when the table fits the window).
int applyCaptions(QWidget* root, std::span<const Caption> table, UiLanguage language);

inline QString captionText(const Caption& c, UiLanguage language)
{
    return tr2(language, c.english, c.chinese);
}

// A cell of a table drawn of labels has no caption beside it: it is named by its row's caption
// label (found by object name in the same window; empty for the heading row) and its column's
// heading in both languages, so that whoever lists the values (the report) can say what it is.
void setCellCaption(QWidget* cell, const QString& rowCaptionObject, const QString& columnChinese,
                    const QString& columnEnglish);
struct CellCaption {
    QString rowCaptionObject;
    QString column;
};
std::optional<CellCaption> cellCaption(const QWidget* cell, UiLanguage language);

} // namespace bms
