#include "namedwidgets.h"

#include "valuelabel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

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

namespace {
constexpr const char* kActionClass = "bmsActionClass";
constexpr const char* kSentBy = "bmsSentBy";
constexpr const char* kSecret = "bmsSecret";
constexpr const char* kRecordsItself = "bmsRecordsItsOwnWrites";
} // namespace

void setActionClass(QAbstractButton* button, ActionClass cls) { button->setProperty(kActionClass, int(cls)); }

std::optional<ActionClass> actionClassOf(const QAbstractButton* button)
{
    const QVariant v = button->property(kActionClass);
    if (!v.isValid())
        return std::nullopt;
    return ActionClass(v.toInt());
}

QPushButton* namedButton(const QString& name, const QString& text, ActionClass cls, QWidget* parent)
{
    return action(namedButton(name, text, parent), cls);
}

void setSentBy(QWidget* input, const QString& actionObject)
{
    QStringList actions = sentBy(input);
    if (!actions.contains(actionObject))
        input->setProperty(kSentBy, actions << actionObject);
}

QStringList sentBy(const QWidget* input) { return input->property(kSentBy).toStringList(); }

void setRecordsItsOwnWrites(QAbstractButton* button) { button->setProperty(kRecordsItself, true); }

bool recordsItsOwnWrites(const QAbstractButton* button) { return button->property(kRecordsItself).toBool(); }

void setSecretInput(QWidget* input) { input->setProperty(kSecret, true); }

bool isSecretInput(const QWidget* input)
{
    if (input->property(kSecret).toBool())
        return true;
    const auto* edit = qobject_cast<const QLineEdit*>(input);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

InputCheck::InputCheck(QWidget* input, Check check) : QObject(input), m_check(std::move(check))
{
    setObjectName(QStringLiteral("inputCheck"));
}

const InputCheck* InputCheck::of(const QWidget* input)
{
    return input->findChild<const InputCheck*>(QString(), Qt::FindDirectChildrenOnly);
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
