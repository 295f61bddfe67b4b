// Widgets created with their object name (the name tests, reports and presets find them by).
#pragma once

#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace bms {

class ValueLabel;

template <typename T>
T* named(T* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QLabel* namedLabel(const QString& name, const QString& text, QWidget* parent);
QPushButton* namedButton(const QString& name, const QString& text, QWidget* parent);
QGroupBox* namedGroup(const QString& name, const QString& title, QWidget* parent);
// Items separated by '|'.
QComboBox* namedCombo(const QString& name, const QString& items, QWidget* parent);
QLineEdit* namedEdit(const QString& name, const QString& text, QWidget* parent, int maxWidth = 110);
// A value display of fixed size, so that a new value never lays its page out again.
ValueLabel* fixedDisplay(const QString& name, QWidget* parent, int width = 110);
// Lets the push buttons under `root` be as narrow as their texts (the style keeps any button
// with a text 80 pixels wide at least), for the small windows whose form gives their buttons
// less room. Called again after the texts change.
void fitButtonsToText(QWidget* root);

} // namespace bms
