#include "modulewindow.h"

#include "controlcaptions.h"
#include "valuelabel.h"

#include "namedwidgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QValidator>

#include <memory>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace bms {

namespace {

// A frameless scroll area filling `holder`, over `content`, which it sizes to the room it has
// but never below the content's minimum.
QScrollArea* fillWithScrollArea(QWidget* holder, QWidget* content)
{
    auto* area = new QScrollArea(holder);
    area->setObjectName(QStringLiteral("contentScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(area);
    return area;
}

bool holds(QSize room, QSize size) { return size.width() <= room.width() && size.height() <= room.height(); }

} // namespace

QRect fitWindowGeometry(QSize designed, QSize minimum, std::optional<QPoint> placedAt, const QRect& available)
{
    const QRect room = available.marginsRemoved(kWindowDecoration);
    QRect r(QPoint(), designed.boundedTo(room.size()).expandedTo(minimum));
    if (placedAt)
        r.moveTopLeft(*placedAt);
    else
        r.moveCenter(room.center());
    // into the room from the right and bottom first, so that an oversized window keeps its top
    // left corner (and its title bar) on screen
    r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() + 1 - r.width())));
    r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() + 1 - r.height())));
    return r;
}

QWidget* scrolledContent(QWidget* page)
{
    auto* content = new QWidget;
    fillWithScrollArea(page, content);
    return content;
}

ModuleWindow::ModuleWindow(AppContext& context, WindowKind kind, const ReplyRoute& route, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_kind(kind)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_context.router().attach(kind, this, route);
}

ModuleWindow::ModuleWindow(AppContext& context, WindowKind kind, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_kind(kind)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_context.router().attach(kind, this);
}

ModuleWindow::~ModuleWindow()
{
    m_context.router().detach(m_kind, this);
}

void ModuleWindow::applyLanguage(UiLanguage language)
{
    applyCaptions(this, captionTable(), language);
    languageApplied(language);
    m_language = language;
    if (m_declared)
        describeValues(*this, language);   // the captions as they read now
}

void ModuleWindow::setVisible(bool visible)
{
    if (visible && !m_fitted && !isVisible()) {
        m_fitted = true;
        fitToScreen();
        declareValues();
    }
    QWidget::setVisible(visible);
}

namespace {

// A control the model knows by its object name: named, and not one of a compound widget's parts
// (a spin box's or an editable combo's line edit).
bool isPublished(const QWidget* w)
{
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(u"qt_"))
        return false;
    const QWidget* parent = w->parentWidget();
    return !(qobject_cast<const QLineEdit*>(w) && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)));
}

std::optional<Refusal> refusal(const QString& english, const QString& chinese) { return Refusal{english, chinese}; }

// Whether the window and the control can take a press or a text now.
std::optional<Refusal> unavailable(const QWidget* window, const QWidget* control, const QString& windowName)
{
    if (!window || !control || !window->window()->isVisible())
        return refusal(QStringLiteral("the window %1 is not open").arg(windowName), QStringLiteral("窗口%1未打开").arg(windowName));
    if (!control->isEnabled())
        return refusal(QStringLiteral("%1 is disabled").arg(control->objectName()),
                       QStringLiteral("%1当前不可用").arg(control->objectName()));
    return std::nullopt;
}

std::optional<Refusal> assignEdit(QLineEdit* e, const QString& text)
{
    if (e->isReadOnly())
        return refusal(QStringLiteral("%1 is read-only").arg(e->objectName()), QStringLiteral("%1为只读").arg(e->objectName()));
    if (text.size() > e->maxLength())
        return refusal(QStringLiteral("\"%1\" is longer than %2 characters").arg(text).arg(e->maxLength()),
                       QStringLiteral("“%1”超过%2个字符").arg(text).arg(e->maxLength()));
    if (const QValidator* v = e->validator()) {
        QString t = text;
        int pos = 0;
        if (v->validate(t, pos) != QValidator::Acceptable)
            return refusal(QStringLiteral("%1 does not take \"%2\"").arg(e->objectName(), text),
                           QStringLiteral("%1不接受“%2”").arg(e->objectName(), text));
    }
    if (const InputCheck* check = InputCheck::of(e))
        if (std::optional<Refusal> refused = (*check)(text))
            return refused;
    // as typing would: the text and its edit signal
    if (e->text() != text) {
        e->setText(text);
        Q_EMIT e->textEdited(text);
    }
    return std::nullopt;
}

std::optional<Refusal> assignCombo(QComboBox* c, const QString& text)
{
    const int at = c->findText(text, Qt::MatchExactly);
    if (at < 0)
        return refusal(QStringLiteral("%1 has no choice \"%2\"").arg(c->objectName(), text),
                       QStringLiteral("%1没有选项“%2”").arg(c->objectName(), text));
    if (const InputCheck* check = InputCheck::of(c))
        if (std::optional<Refusal> refused = (*check)(text))
            return refused;
    // as picking would
    c->setCurrentIndex(at);
    Q_EMIT c->activated(at);
    Q_EMIT c->textActivated(c->itemText(at));
    return std::nullopt;
}

std::optional<Refusal> assignCheck(QAbstractButton* b, const QString& text)
{
    const QString t = text.trimmed().toLower();
    const bool on = t == u"1" || t == u"on" || t == u"true" || t == u"yes";
    if (!on && t != u"0" && t != u"off" && t != u"false" && t != u"no")
        return refusal(QStringLiteral("%1 takes 1 or 0, not \"%2\"").arg(b->objectName(), text),
                       QStringLiteral("%1只接受1或0，不接受“%2”").arg(b->objectName(), text));
    if (b->isChecked() != on)
        b->click();   // as a click would: toggled and clicked
    return std::nullopt;
}

QString checkText(const QAbstractButton* b) { return b->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

void ModuleWindow::declareValues()
{
    for (ValueLabel* label : findChildren<ValueLabel*>())
        label->entry();
    m_declared = true;
    describeValues(*this, m_language);
    declareActionsAndInputs();
}

void ModuleWindow::declareActionsAndInputs()
{
    publishControls(*this, modelWindowName(this), link(), m_published);
}

void publishControls(QWidget& root, const QString& name, Link& link, QSet<const QObject*>& published)
{
    ValueModel& model = link.values();
    const QPointer<QWidget> self(&root);
    const auto input = [&](QWidget* w) -> ValueEntry& {
        const QStringList actions = sentBy(w);
        ValueEntry& e = model.declareInput(name, w->objectName(), actions.value(0));
        e.sendsAlso = actions.mid(1);
        e.secret = e.secret || isSecretInput(w);
        return e;
    };
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) {
        if (!isPublished(b) || published.contains(b))
            continue;
        const QPointer<QAbstractButton> button(b);
        if (b->isCheckable() && !qobject_cast<QPushButton*>(b)) {
            // a check box or a radio button: an input
            ValueEntry& e = input(b);
            model.setInput(e, checkText(b));
            QObject::connect(b, &QAbstractButton::toggled, &root, [&model, &e, b] { model.setInput(e, checkText(b)); });
            model.setAssignHandler(e, [self, button, name](const QString& text) -> std::optional<Refusal> {
                if (std::optional<Refusal> refused = unavailable(self, button, name))
                    return refused;
                return assignCheck(button, text);
            });
        } else if (const std::optional<ActionClass> cls = actionClassOf(b)) {
            ValueEntry& e = model.declareAction(name, b->objectName(), *cls);
            e.recordsItself = recordsItsOwnWrites(b);
            // after the window's own handler: the press is told once the window did it, with
            // whether a request left since the button went down
            auto txAtPress = std::make_shared<quint64>(link.sentLines());
            QObject::connect(b, &QAbstractButton::pressed, &root, [&link, txAtPress] { *txAtPress = link.sentLines(); });
            QObject::connect(b, &QAbstractButton::clicked, &root, [&model, &e, &link, txAtPress] {
                model.actionPressed(e, link.sentLines() != *txAtPress);
            });
            model.setPressHandler(e, [self, button, name]() -> std::optional<Refusal> {
                if (std::optional<Refusal> refused = unavailable(self, button, name))
                    return refused;
                button->click();
                return std::nullopt;
            });
        } else {
            continue;
        }
        published.insert(b);
    }
    for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (!isPublished(edit) || published.contains(edit))
            continue;
        published.insert(edit);
        ValueEntry& e = input(edit);
        model.setInput(e, edit->text());
        QObject::connect(edit, &QLineEdit::textChanged, &root, [&model, &e](const QString& text) { model.setInput(e, text); });
        const QPointer<QLineEdit> control(edit);
        model.setAssignHandler(e, [self, control, name](const QString& text) -> std::optional<Refusal> {
            if (std::optional<Refusal> refused = unavailable(self, control, name))
                return refused;
            return assignEdit(control, text);
        });
    }
    for (QComboBox* combo : root.findChildren<QComboBox*>()) {
        if (!isPublished(combo) || published.contains(combo))
            continue;
        published.insert(combo);
        ValueEntry& e = input(combo);
        model.setInput(e, combo->currentText());
        QObject::connect(combo, &QComboBox::currentTextChanged, &root, [&model, &e](const QString& text) { model.setInput(e, text); });
        const QPointer<QComboBox> control(combo);
        model.setAssignHandler(e, [self, control, name](const QString& text) -> std::optional<Refusal> {
            if (std::optional<Refusal> refused = unavailable(self, control, name))
                return refused;
            return assignCombo(control, text);
        });
    }
}

// A window that was placed opens where it was; any other on the screen of the window it is
// opened from (its parent window, or the active one: the main window for the launcher).
QScreen* ModuleWindow::openingScreen() const
{
    if (!testAttribute(Qt::WA_Moved)) {
        const QWidget* opener = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        if (opener && opener != this && opener->screen())
            return opener->screen();
    }
    return screen();
}

void ModuleWindow::fitToScreen()
{
    QScreen* target = openingScreen();
    if (!target)
        return;
    ensurePolished();
    // what show() would have given: the constructor's size, otherwise the size hint
    const QSize designed = testAttribute(Qt::WA_Resized) || !sizeHint().isValid() ? size() : sizeHint();
    std::optional<QPoint> placedAt;
    if (testAttribute(Qt::WA_Moved))
        placedAt = geometry().topLeft();
    const QRect available = target->availableGeometry();
    const auto least = [this] {
        if (layout())
            layout()->activate();   // the window's minimum follows its layout's
        return minimumSize().expandedTo(minimumSizeHint());
    };
    if (!holds(available.marginsRemoved(kWindowDecoration).size(), least()) && layout())
        scrollWholeContent();
    setScreen(target);
    setGeometry(fitWindowGeometry(designed, least(), placedAt, available));
}

// The window's layout, with every widget it holds and every other child widget, moves onto a
// content widget inside a scroll area that fills the window.
void ModuleWindow::scrollWholeContent()
{
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("windowContent"));
    content->setLayout(layout());
    for (QWidget* child : children)
        if (!child->isWindow() && child->parentWidget() == this)
            child->setParent(content);
    fillWithScrollArea(this, content);
}

} // namespace bms
