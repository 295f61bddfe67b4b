// Whether a window shown at its size holds its controls: each visible control lies inside the
// window, has at least the smallest size its layout may give it, and shows its whole text
// (nothing clipped, nothing squeezed). Controls inside a scroll area count only for the area.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QWidget>

namespace bms::test {

// The object name (or class) of the first control that does not fit, and why; empty when all do.
inline QString squeezedControl(QWidget* window)
{
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(window))
            continue;
        bool scrolled = false;
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(p) && p != w->parentWidget())
                scrolled = true;
        if (scrolled)
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(at))
            return name + QStringLiteral(" outside the window");
        // what a layout gives at least: an explicit minimum, otherwise the widget's own
        const QSize hint = w->minimumSizeHint();
        const QSize least(w->minimumWidth() > 0 ? w->minimumWidth() : hint.width(),
                          w->minimumHeight() > 0 ? w->minimumHeight() : hint.height());
        if (w->width() < least.width() || w->height() < least.height())
            return name + QStringLiteral(" squeezed to %1x%2 (needs %3x%4)")
                              .arg(w->width()).arg(w->height()).arg(least.width()).arg(least.height());
        int textWidth = -1, room = 0;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QWidget*>(b->parent())->inherits("QTabBar")) {
            textWidth = b->fontMetrics().horizontalAdvance(b->text());
            room = b->width() - 8;
            if (b->inherits("QCheckBox") || b->inherits("QRadioButton"))
                textWidth = -1;   // their size hint holds the text
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->textFormat() != Qt::RichText) {
            for (const QString& line : l->text().split(u'\n'))
                textWidth = std::max(textWidth, l->fontMetrics().horizontalAdvance(line));
            room = l->contentsRect().width();
        }
        if (textWidth > room)
            return name + QStringLiteral(" cuts its text (%1 of %2 pixels)").arg(room).arg(textWidth);
    }
    return {};
}

} // namespace bms::test
