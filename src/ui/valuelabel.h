// Labels and lamps with the system's colour rules. Colours change through the palette (never
// a style sheet) and only when they actually change, so a flood of updates stays cheap.
#pragma once

#include "valuemodel.h"

#include <QColor>
#include <QLabel>

#include <span>

namespace bms {

namespace colors {
inline const QColor white{255, 255, 255};
inline const QColor silver{192, 192, 192};
inline const QColor green{0, 255, 0};
inline const QColor red{255, 0, 0};
inline const QColor black{0, 0, 0};
inline const QColor yellow{255, 255, 0};
inline const QColor grey{128, 128, 128};
} // namespace colors

// Sets a widget's background through its palette; no-op when unchanged.
void setBackground(QWidget* widget, const QColor& color);
QColor background(const QWidget* widget);
// The same for the text colour.
void setForeground(QWidget* widget, const QColor& color);
QColor foreground(const QWidget* widget);
// Sets a label's text only when it differs, so an unchanged value costs no relayout or repaint.
// A value label publishes it (ValueLabel::setTextIfChanged).
void setLabelText(QLabel* label, const QString& text);

// The name a module window's values are kept under in the model: its object name, or its class
// without the namespace.
QString modelWindowName(const QWidget* window);

// The English caption of a value whose window shows its caption in Chinese only (a page that
// keeps the form's texts in both languages): the Chinese stays the caption beside it.
struct ValueName {
    const char* objectName;   // the value label
    const char* english;
};
class ValueLabel;
// Describes each named value label under `root` with its English caption (ValueLabel::describe),
// for the model's entry; what the window shows does not change. Returns the number of names
// whose label was not found.
int nameValues(QWidget* root, std::span<const ValueName> names);

// A label that shows a value read from or reported by a module. What it shows is its entry of
// the value model (the link's `values()`, under the module window's name and the label's object
// name), set in the same call: "*" unknown, "Wait" waiting, "Done" done, "Error" error, any other
// text a value stamped with the link's time. The entry is found once, on the first text set
// inside a module window or when the window declares its values (ModuleWindow::declareValues).
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit ValueLabel(QWidget* parent = nullptr);
    explicit ValueLabel(const QString& objectName, QWidget* parent = nullptr);

    // A fresh value: the text, and the background toggles white <-> silver.
    void setFreshValue(const QString& text);
    // A value without the freshness toggle.
    void setValue(const QString& text) { setTextIfChanged(text); }
    void setWait() { setTextIfChanged(QStringLiteral("Wait")); }
    void setDone() { setTextIfChanged(QStringLiteral("Done")); }
    void setFailed() { setTextIfChanged(QStringLiteral("Error")); }
    void setStar() { setTextIfChanged(QStringLiteral("*")); }

    // Sets the text when it differs and publishes it; the one way a value label's text changes
    // (it hides QLabel::setText for callers that know the type).
    void setTextIfChanged(const QString& text);
    void setText(const QString& text) { setTextIfChanged(text); }

    // Declares what the value is called and its unit (static texts, usually the row's `RowSpec`), for
    // the model's entry.
    void describe(const char* chinese, const char* english, const char* unit);
    // The label shows a choice of the window's own (a number picked with arrows, a target's
    // name), never what a device said: its entry follows the text but stays unknown.
    void setLocal() { m_local = true; }
    bool local() const { return m_local; }
    // The window declared what the value is called (describe), which no caption beside it overrides.
    bool described() const { return m_chinese || m_english; }
    // A text was set since the label was in its window (before that it shows its default).
    bool published() const { return m_published; }
    // The entry this label publishes into; nothing while it is in no module window or unnamed.
    ValueEntry* entry();
    ValueModel* model() const { return m_model; }
    // The background (setBackground and background() use it for value labels).
    void setFill(const QColor& color);
    QColor fill() const { return m_fill; }

    // Caption of the context menu's copy action, in the interface language.
    static QString& copyCaption();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    bool resolve();
    QColor m_fill;
    bool m_silver = false;
    bool m_resolved = false;
    bool m_local = false;
    bool m_published = false;   // looked up: m_entry is the entry, or null for an unnamed label
    ValueModel* m_model = nullptr;
    ValueEntry* m_entry = nullptr;
    const char* m_chinese = nullptr;
    const char* m_english = nullptr;
    const char* m_unit = nullptr;
};

// A coloured indicator (filled rectangle with an optional caption).
class Lamp : public QLabel {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);
    explicit Lamp(const QString& objectName, const QString& caption = {}, QWidget* parent = nullptr);
    void setColor(const QColor& color) { setBackground(this, color); }
    QColor color() const { return background(this); }
    // Alternates between two colours (blinking): on if currently `a`, a otherwise.
    void toggle(const QColor& a, const QColor& b) { setColor(color() == a ? b : a); }
};

} // namespace bms
