#include "namedwidgets.h"

#include "valuelabel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

} // namespace bms
