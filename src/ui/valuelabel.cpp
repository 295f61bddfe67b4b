#include "valuelabel.h"

#include "modulewindow.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>

namespace bms {

void setBackground(QWidget* widget, const QColor& color)
{
    // A value label paints its own fill: a palette change per received value (a flash, a
    // warning colour) costs palette resolution, a change event and a relayout check, which a
    // flood of frames turns into a large part of the GUI thread's time.
    if (auto* value = qobject_cast<ValueLabel*>(widget)) {
        value->setFill(color);
        return;
    }
    if (widget->autoFillBackground() && widget->palette().color(QPalette::Window) == color)
        return;
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

QColor background(const QWidget* widget)
{
    if (auto* value = qobject_cast<const ValueLabel*>(widget); value && value->fill().isValid())
        return value->fill();
    return widget->palette().color(QPalette::Window);
}

void setForeground(QWidget* widget, const QColor& color)
{
    if (widget->palette().color(QPalette::WindowText) == color)
        return;
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

QColor foreground(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

void setLabelText(QLabel* label, const QString& text)
{
    if (auto* value = qobject_cast<ValueLabel*>(label)) {
        value->setTextIfChanged(text);
        return;
    }
    if (label->text() != text)
        label->setText(text);
}

QString modelWindowName(const QWidget* window)
{
    if (!window)
        return {};
    if (!window->objectName().isEmpty())
        return window->objectName();
    const QString cls = QString::fromLatin1(window->metaObject()->className());
    return cls.mid(cls.lastIndexOf(u':') + 1);
}

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) { init(); }

ValueLabel::ValueLabel(const QString& objectName, QWidget* parent) : QLabel(parent)
{
    setObjectName(objectName);
    init();
}

void ValueLabel::init()
{
    QLabel::setText(QStringLiteral("*"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(60);
    setBackground(this, colors::white);
    // No text interaction: a selectable label keeps a whole text document that every new value
    // rebuilds and lays out again, which a flood of changing values turns into most of the
    // tool's time. The value is copied from the context menu instead.
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

bool ValueLabel::resolve()
{
    if (m_resolved)
        return m_entry != nullptr;
    ModuleWindow* window = nullptr;
    for (QWidget* p = parentWidget(); p && !window; p = p->parentWidget())
        window = qobject_cast<ModuleWindow*>(p);
    if (!window)
        return false;   // not in its window yet: looked up again on the next text
    m_resolved = true;
    if (objectName().isEmpty())
        return false;
    m_model = &window->context().link().values();
    m_entry = &m_model->entry(modelWindowName(window), objectName());
    ValueModel::describe(*m_entry, m_chinese ? QString::fromUtf8(m_chinese) : QString(),
                         m_english ? QString::fromUtf8(m_english) : QString(), m_unit ? QString::fromUtf8(m_unit) : QString());
    // the entry follows this display from now on (a window opened again starts from its "*");
    // a text it had before it was in its window is the window's default ("OFF", "0"), not a reply
    const QString shown = QLabel::text();
    const ValueState state = ValueModel::stateOfText(shown);
    m_model->set(*m_entry, m_local || state == ValueState::Value ? ValueState::Unknown : state, shown, true);
    return true;
}

ValueEntry* ValueLabel::entry()
{
    return resolve() ? m_entry : nullptr;
}

void ValueLabel::describe(const char* chinese, const char* english, const char* unit)
{
    m_chinese = chinese && *chinese ? chinese : nullptr;
    m_english = english && *english ? english : nullptr;
    m_unit = unit && *unit ? unit : nullptr;
    if (m_entry)
        ValueModel::describe(*m_entry, m_chinese ? QString::fromUtf8(m_chinese) : QString(),
                             m_english ? QString::fromUtf8(m_english) : QString(), m_unit ? QString::fromUtf8(m_unit) : QString());
}

int nameValues(QWidget* root, std::span<const ValueName> names)
{
    int missing = 0;
    for (const ValueName& n : names) {
        auto* label = root->findChild<ValueLabel*>(QString::fromUtf8(n.objectName));
        if (label)
            label->describe(nullptr, n.english, nullptr);
        else
            ++missing;
    }
    return missing;
}

void ValueLabel::setTextIfChanged(const QString& text)
{
    const bool changed = QLabel::text() != text;
    if (changed)
        QLabel::setText(text);
    if (m_entry || resolve()) {
        m_published = true;
        m_model->set(*m_entry, m_local ? ValueState::Unknown : ValueModel::stateOfText(text), text, changed);
    }
}

void ValueLabel::setFill(const QColor& color)
{
    if (m_fill == color)
        return;
    m_fill = color;
    update();
}

void ValueLabel::paintEvent(QPaintEvent* event)
{
    if (m_fill.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill);
    }
    QLabel::paintEvent(event);
}

QString& ValueLabel::copyCaption()
{
    static QString caption = QStringLiteral("复制");
    return caption;
}

void ValueLabel::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(copyCaption());
    copy->setObjectName(QStringLiteral("copyValueAction"));
    connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(text()); });
    menu.exec(event->globalPos());
}

void ValueLabel::setFreshValue(const QString& text)
{
    setTextIfChanged(text);
    m_silver = !m_silver;
    setBackground(this, m_silver ? colors::silver : colors::white);
}

Lamp::Lamp(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(18, 18);
    setFrameShape(QFrame::Box);
    setColor(colors::white);
}

Lamp::Lamp(const QString& objectName, const QString& caption, QWidget* parent) : Lamp(parent)
{
    setObjectName(objectName);
    setText(caption);
}

} // namespace bms
