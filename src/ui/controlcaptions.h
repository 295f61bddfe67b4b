// What each value a window shows is, in a language, found where the window itself gets its
// captions: the rows of its parameter tables (their RowSpec captions), its caption table (by the
// object name of the caption label), the caption label beside the value (by the naming rule
// X值标签 / X标记标签, a label's buddy, the cell to its left in a grid or box layout, or the label
// drawn at its left), and for a cell of a drawn table its row and column. A value with none of
// these is named by its group's caption and its place in the group, never left without a name.
// A window declares what it finds so into the value model (describeValues): readers take the
// captions from there.
#pragma once

#include "uilanguage.h"

#include <QHash>
#include <QString>

class QLabel;
class QWidget;

namespace bms {

class ModuleWindow;
class ValueModel;

class ControlCaptions {
public:
    // `known`: the captions other windows taught the model (a label that only shows its Chinese
    // reads in English where any window has it); this window's are taught to it too.
    ControlCaptions(const ModuleWindow& window, UiLanguage language, ValueModel* known = nullptr);

    // The caption of a control that shows a value (a value label, a table cell).
    QString captionOf(const QWidget* control) const;

    // The unit a label beside the value names (the cell to its right in a grid or box layout
    // that holds only a unit: "mV", "°C", "%"); empty when there is none.
    QString unitOf(const QWidget* control) const;

    // Takes the captions another window knows by their Chinese (a label that only shows its
    // Chinese then reads in the language where any window of the report has it), keeping its own.
    void learnFrom(const ControlCaptions& other);

    // Whether a label is a value (a value label or a table cell) rather than a caption.
    static bool isValue(const QWidget* widget);

private:
    QString labelText(const QLabel* label) const;
    void learn(const QString& chinese, const QString& text);
    QString translated(const QString& text) const;
    const QLabel* captionLabelOf(const QWidget* control) const;
    QString groupCaption(const QWidget* control) const;
    int positionInGroup(const QWidget* control) const;
    QString objectCaption(const QString& objectName) const;

    const ModuleWindow& m_window;
    UiLanguage m_language;
    const ValueModel* m_known = nullptr;
    QHash<QString, QString> m_table;                 // caption table: object name -> text
    QHash<const QWidget*, QString> m_rows;           // parameter rows: display or caption -> text
    QHash<QString, QString> m_byChinese;             // a caption's Chinese -> its text, from both
    QHash<QString, const QLabel*> m_labels;          // the window's labels by object name (the first of a name)
};

// Declares the caption of every value `window` shows into its entry of the value model: in the
// language the window shows (as it reads now) and, where the entry has none yet, in the other;
// a value the window described itself (ValueLabel::describe) keeps what it was given.
void describeValues(ModuleWindow& window, UiLanguage shown);

} // namespace bms
