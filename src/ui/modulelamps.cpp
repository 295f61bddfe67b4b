/*
 * Shows message activity and alarm states as blinking lamps, driven from outside by two separate
 * ticks. Between ticks, noteActivity and setAlarm only store flags; lampTick and alarmTick turn
 * them into colours. The colour a widget has now serves as its blink phase, so no counter is kept.
 */
#include "modulelamps.h"

#include "valuelabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace bms {

void blinkOnActivity(QWidget* widget, bool& seen)
{
    // A message noted while the label is green keeps its flag: this tick turns the label white and
    // the next one green again, so steady traffic still blinks.
    if (seen && background(widget) != colors::green) {
        seen = false;
        setBackground(widget, colors::green);
    } else {
        setBackground(widget, colors::white);
    }
}

ModuleLamps::ModuleLamps(const QString& activityCaption, std::span<const char* const> columns, std::span<const Place> lamps,
                         QWidget* parent)
    : QWidget(parent)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_activity = new QLabel(activityCaption, this);
    m_activity->setObjectName(activityCaption + QStringLiteral("标签"));
    m_activity->setFrameShape(QFrame::Box);
    m_activity->setAlignment(Qt::AlignCenter);
    m_activity->setAutoFillBackground(true);
    // Measured after the text and frame are set, since the size hint depends on both.
    m_activity->setFixedSize(m_activity->sizeHint() + QSize(16, 4));
    setBackground(m_activity, colors::white);
    l->addWidget(m_activity, 0, Qt::AlignTop);
    auto* g = new QGridLayout;
    for (size_t c = 0; c < columns.size(); ++c)
        g->addWidget(new QLabel(QString::fromUtf8(columns[c]), this), 0, int(c) + 1, Qt::AlignCenter);
    g->addWidget(new QLabel(QStringLiteral("FAU"), this), 1, 0);
    g->addWidget(new QLabel(QStringLiteral("WAR"), this), 2, 0);
    for (const Place& p : lamps) {
        auto* lamp = new Lamp(QString::fromUtf8(p.name), {}, this);
        lamp->setFixedSize(30, 16);
        // Row 0 and column 0 hold the titles, hence the shift by one.
        g->addWidget(lamp, p.row + 1, p.column + 1);
        m_lamps.push_back(lamp);
    }
    m_alarms.assign(m_lamps.size(), false);
    l->addLayout(g);
    l->addStretch(1);
}

void ModuleLamps::setAlarm(int index, bool on)
{
    // An index outside the lamps, such as -1, is ignored.
    if (index >= 0 && index < int(m_alarms.size()))
        m_alarms[size_t(index)] = on;
}

void ModuleLamps::lampTick() { blinkOnActivity(m_activity, m_seen); }

void ModuleLamps::alarmTick()
{
    for (size_t i = 0; i < m_lamps.size(); ++i) {
        Lamp* lamp = m_lamps[i];
        // A cleared flag shows as white only at the next tick, and lamps flagged at different
        // ticks may blink out of step.
        lamp->setColor(m_alarms[i] && lamp->color() != colors::red ? colors::red : colors::white);
    }
}

} // namespace bms
