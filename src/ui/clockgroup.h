// A module's real-time clock as the windows show it ("内部时钟校准"): hour, minute and second in
// one register (bytes second, minute, hour, 0), day of week, day, month and year within the
// century in another; a display and an edit box per field, Read and Save per register. A
// field is refused only when it does not fit its byte (not a whole number, negative, above
// 255); anything that fits is sent as typed, and the module decides what it accepts.
#pragma once

#include "messageline.h"

#include <QDateTime>
#include <QGroupBox>
#include <array>
#include <functional>

class QGridLayout;
class QLineEdit;

namespace bms {

class ValueLabel;

struct ClockRegisters {
    quint32 request;       // identifier of the requests
    quint32 reply;         // of the answers (word 1 echoed)
    int group;             // the registers' group
    quint32 timeAddress;   // the time register; the date register follows 4 bytes on
    // Group 0 answers need the digit "0" itself; the others are masked to three bits.
};

class ClockGroup : public QGroupBox {
    Q_OBJECT
public:
    enum Field { Hour, Minute, Second, Year, Month, Day, DayOfWeek, kFields };

    // `send` sends one request; `invalid` tells the user an input was refused.
    ClockGroup(const ClockRegisters& registers, std::function<bool(const CanMessage&)> send,
               std::function<void()> invalid, QWidget* parent = nullptr);

    void readTime();
    void saveTime();
    void readDate();
    void saveDate();
    // Fills the boxes from one snapshot of the computer's clock, then saves date and time.
    void syncComputerTime(const QDateTime& now);
    // Shows an answer of the clock registers; true when it was one.
    bool handle(const CanMessage& msg);

    // The grid, for rows a window adds below the clock (the first free row is `nextRow()`).
    QGridLayout* grid() const { return m_grid; }
    int nextRow() const { return 6; }
    QLineEdit* edit(Field f) const { return m_edits[size_t(f)]; }

    // A field's text as the byte it is sent as; false when it does not fit one.
    static bool validField(const QString& text, int* value = nullptr);

private:
    QString word(bool write, bool date) const;
    ClockRegisters m_registers;
    std::function<bool(const CanMessage&)> m_send;
    std::function<void()> m_invalid;
    QGridLayout* m_grid;
    std::array<QLineEdit*, kFields> m_edits{};
    std::array<ValueLabel*, kFields> m_labels{};
};

} // namespace bms
