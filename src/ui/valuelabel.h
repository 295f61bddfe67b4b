// Labels and lamps with the system's colour rules. Colours change through the palette (never
// a style sheet) and only when they actually change, so a flood of updates stays cheap.
#pragma once

#include <QColor>
#include <QLabel>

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
void setLabelText(QLabel* label, const QString& text);

// A label that shows a value read from or reported by a module.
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

    void setTextIfChanged(const QString& text) { setLabelText(this, text); }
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
    QColor m_fill;
    bool m_silver = false;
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
