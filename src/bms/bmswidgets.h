// Small helpers of the BMS window's pages: the extra colours of its indicators and a text
// colour that, like the background, changes through the palette and only when it differs.
#pragma once

#include "valuelabel.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace bms {

namespace bmscolor {
inline const QColor orange{255, 128, 0};
inline const QColor cyan{0, 255, 255};
inline const QColor blue{0, 136, 255};
inline const QColor voltageNumber{128, 224, 0};
inline const QColor temperatureNumber{216, 216, 0};
inline const QColor cellVoltage{128, 255, 0};
inline const QColor cellTemperature{255, 205, 155};
} // namespace bmscolor

inline void setForeground(QWidget* widget, const QColor& color)
{
    if (widget->palette().color(QPalette::WindowText) == color)
        return;
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

inline QColor foreground(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

inline void setLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace bms
