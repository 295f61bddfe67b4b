#include "modulewindow.h"

#include "controlcaptions.h"
#include "valuelabel.h"

#include <QApplication>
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

void ModuleWindow::declareValues()
{
    for (ValueLabel* label : findChildren<ValueLabel*>())
        label->entry();
    m_declared = true;
    describeValues(*this, m_language);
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
