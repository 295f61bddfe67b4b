#include "valuelabel.h"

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
    if (label->text() != text)
        label->setText(text);
}

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) { init(); }

ValueLabel::ValueLabel(const QString& objectName, QWidget* parent) : QLabel(parent)
{
    setObjectName(objectName);
    init();
}

void ValueLabel::init()
{
    setText(QStringLiteral("*"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(60);
    setBackground(this, colors::white);
    // No text interaction: a selectable label keeps a whole text document that every new value
    // rebuilds and lays out again, which a flood of changing values turns into most of the
    // tool's time. The value is copied from the context menu instead.
    setContextMenuPolicy(Qt::DefaultContextMenu);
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
