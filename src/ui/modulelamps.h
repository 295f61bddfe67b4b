// The activity label and the alarm lamps that the module windows show: the activity label is
// green for one lamp tick after a message (with messages arriving continuously it alternates
// green and white); an alarm lamp alternates red and white on every alarm tick while its flag is
// set and is white otherwise. The lamps stand in a grid with column titles ("Set", "BMS") and
// the row titles "FAU" and "WAR".
#pragma once

#include <QWidget>
#include <span>
#include <vector>

class QLabel;

namespace bms {

class Lamp;

// The rule of the activity label, for any widget that blinks the same way.
void blinkOnActivity(QWidget* widget, bool& seen);

class ModuleLamps : public QWidget {
    Q_OBJECT
public:
    struct Place {
        const char* name;   // object name of the lamp
        int row;            // 0 FAU, 1 WAR
        int column;         // index into the column titles
    };
    ModuleLamps(const QString& activityCaption, std::span<const char* const> columns, std::span<const Place> lamps,
                QWidget* parent = nullptr);

    void noteActivity() { m_seen = true; }
    // The flag of lamp `index` (in the order of `lamps`); a lamp without one stays white.
    void setAlarm(int index, bool on);
    void lampTick();
    void alarmTick();
    QLabel* activity() const { return m_activity; }

private:
    QLabel* m_activity;
    std::vector<Lamp*> m_lamps;
    std::vector<bool> m_alarms;
    bool m_seen = false;
};

} // namespace bms
