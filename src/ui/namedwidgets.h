// Widgets created with their object name (the name tests, reports and presets find them by).
#pragma once

#include "valuemodel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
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
// What a button does to the installation, declared beside it where the window makes it; the
// window publishes it as an action of the value model (ModuleWindow::declareValues). Every push
// button of a module window has one.
template <typename T>
T* action(T* button, ActionClass cls)
{
    setActionClass(button, cls);
    return button;
}
void setActionClass(QAbstractButton* button, ActionClass cls);
std::optional<ActionClass> actionClassOf(const QAbstractButton* button);
QPushButton* namedButton(const QString& name, const QString& text, ActionClass cls, QWidget* parent);
// An action (its button's object name) that sends what an input holds (an edit box, a combo,
// a check box); the history records the input with the action's press. Called once per action
// that sends it, the first being its `sends`.
void setSentBy(QWidget* input, const QString& actionObject);
QStringList sentBy(const QWidget* input);
// The button records its writes to the history itself (a parameter row's Save: with the value
// before, the answer and the read-back); the press alone is not recorded again.
void setRecordsItsOwnWrites(QAbstractButton* button);
bool recordsItsOwnWrites(const QAbstractButton* button);
// What an input holds is a secret (a password): recorded masked. A password edit box is one by
// its echo mode.
void setSecretInput(QWidget* input);
bool isSecretInput(const QWidget* input);

// A rule an input's text must follow beyond its own validator (a row's range), asked when the
// text is assigned through the model; nothing when it is taken, otherwise why not.
class InputCheck : public QObject {
    Q_OBJECT
public:
    using Check = std::function<std::optional<Refusal>(const QString& text)>;
    InputCheck(QWidget* input, Check check);
    static const InputCheck* of(const QWidget* input);
    std::optional<Refusal> operator()(const QString& text) const { return m_check(text); }

private:
    Check m_check;
};

// Lets the push buttons under `root` be as narrow as their texts (the style keeps any button
// with a text 80 pixels wide at least), for the small windows whose form gives their buttons
// less room. Called again after the texts change.
void fitButtonsToText(QWidget* root);

} // namespace bms
