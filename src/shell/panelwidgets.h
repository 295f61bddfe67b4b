// Small builders the main window's panels share: a label or an edit box with its object name.
#pragma once

#include <QLabel>
#include <QLineEdit>

namespace bms {

inline QLabel* makeLabel(const char* objectName, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(objectName));
    return l;
}

inline QLineEdit* makeEdit(const char* objectName, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromUtf8(objectName));
    return e;
}

} // namespace bms
