/*
 * Creates Qt widgets that carry their object name from the start: named() sets the name and hands
 * the same pointer back, so creating and naming fit in one expression. The parent passed in owns
 * the widget.
 */
#include "namedwidgets.h"

#include "valuelabel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace bms {

QLabel* namedLabel(const QString& name, const QString& text, QWidget* parent)
{
    return named(new QLabel(text, parent), name);
}

QPushButton* namedButton(const QString& name, const QString& text, QWidget* parent)
{
    return named(new QPushButton(text, parent), name);
}

QGroupBox* namedGroup(const QString& name, const QString& title, QWidget* parent)
{
    return named(new QGroupBox(title, parent), name);
}

QComboBox* namedCombo(const QString& name, const QString& items, QWidget* parent)
{
    auto* c = named(new QComboBox(parent), name);
    // "A|B|C" gives three items with indices 0 to 2; an empty string still gives one blank item.
    c->addItems(items.split(u'|'));
    return c;
}

QLineEdit* namedEdit(const QString& name, const QString& text, QWidget* parent, int maxWidth)
{
    auto* e = named(new QLineEdit(text, parent), name);
    e->setMaximumWidth(maxWidth);
    return e;
}

ValueLabel* fixedDisplay(const QString& name, QWidget* parent, int width)
{
    auto* v = new ValueLabel(name, parent);
    v->setFixedSize(width, v->sizeHint().height());
    return v;
}

void fitButtonsToText(QWidget* root)
{
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        // the text, the style's margins on both sides and the frame
        const int margin = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + 8;
        // An explicit minimum replaces the style's own in layouts: a text 40 pixels wide with a
        // button margin of 4 gives 40 + 16.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + margin);
    }
}

} // namespace bms
