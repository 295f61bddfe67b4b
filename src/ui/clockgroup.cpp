/*
 * Shows a module's clock and turns its fields into register messages and back. A read marks the
 * displays as waiting and sends a request; a save checks the edit boxes first, then sends their
 * values packed as hex. Neither waits for the answer: handle() has to be given the incoming
 * messages, picks out those of the two clock registers and updates the same displays. The order of
 * the Field enum ties the name tables, the widget arrays and the loops together.
 */
#include "clockgroup.h"

#include "checkedinput.h"
#include "codec.h"
#include "namedwidgets.h"
#include "registercommand.h"
#include "valuelabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace bms {

namespace {

// Indexed by Field, so the order must match it. The names also begin the object names of the
// displays and edit boxes.
constexpr const char* kFieldNames[] = {"时", "分", "秒", "年", "月", "日", "星期"};
// what each field's value is called in English (the group shows the Chinese names only)
constexpr const char* kEnglishNames[] = {"Hour", "Minute", "Second", "Year", "Month", "Day", "Weekday"};

} // namespace

bool ClockGroup::validField(const QString& text, int* value)
{
    // Each field is one byte of the register: whatever fits it is sent as typed (a minute of
    // 75 goes out as 4B and the module judges it); only what cannot be held by the byte
    // (a sign, a value above 255, anything but digits) is refused.
    const Checked<qint64> c = checkedUnsigned(text, 0, 255);
    // Refused text leaves *value as it was; a caller that only wants the check passes null.
    if (c && value)
        *value = int(c.value);
    return bool(c);
}

ClockGroup::ClockGroup(const ClockRegisters& registers, std::function<bool(const CanMessage&)> send,
                       std::function<void()> invalid, QWidget* parent)
    : QGroupBox(QStringLiteral("内部时钟校准"), parent), m_registers(registers), m_send(std::move(send)),
      m_invalid(std::move(invalid))
{
    setObjectName(QStringLiteral("内部时钟校准分组框"));
    m_grid = new QGridLayout(this);
    for (int i = 0; i < kFields; ++i) {
        // Time takes grid rows 0 to 2, date rows 3 to 5, and column 0 is left for the row titles.
        // Day (5) gives column 5 - 3 + 1 = 3 and base 3, so its edit box lands in row 5.
        const bool date = i >= Year;
        const int column = date ? i - Year + 1 : i + 1;
        const int base = date ? 3 : 0;
        const QString n = QString::fromUtf8(kFieldNames[i]);
        m_grid->addWidget(new QLabel(n, this), base, column, Qt::AlignCenter);
        m_labels[size_t(i)] = fixedDisplay(n + QStringLiteral("值标签"), this, 60);
        m_labels[size_t(i)]->describe(nullptr, kEnglishNames[i], nullptr);
        m_grid->addWidget(m_labels[size_t(i)], base + 1, column);
        m_edits[size_t(i)] = namedEdit(n + QStringLiteral("设定编辑框"), QString(), this, 60);
        m_grid->addWidget(m_edits[size_t(i)], base + 2, column);
        // Must be the object name given to the Save button below; the two are tied by this text
        // alone.
        setSentBy(m_edits[size_t(i)], date ? QStringLiteral("保存日期按钮") : QStringLiteral("保存时间按钮"));
    }
    m_grid->addWidget(new QLabel(QStringLiteral("时间"), this), 1, 0);
    m_grid->addWidget(new QLabel(QStringLiteral("日期"), this), 4, 0);
    const auto button = [&](const char* name, const char* text, int row, int column, void (ClockGroup::*slot)()) {
        // 读 reads the module's clock, Save sets it
        QPushButton* b = namedButton(QString::fromUtf8(name), QString::fromUtf8(text),
                                     std::strncmp(name, "读", std::strlen("读")) == 0 ? ActionClass::Read : ActionClass::Setting, this);
        m_grid->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button("读时间按钮", "Read", 2, 5, &ClockGroup::readTime);
    button("保存时间按钮", "Save", 2, 6, &ClockGroup::saveTime);
    button("读日期按钮", "Read", 5, 5, &ClockGroup::readDate);
    button("保存日期按钮", "Save", 5, 6, &ClockGroup::saveDate);
    m_grid->setColumnStretch(8, 1);
}

QString ClockGroup::word(bool write, bool date) const
{
    return buildRegisterCommand(write, 4, m_registers.group, m_registers.timeAddress + (date ? 4 : 0));
}

void ClockGroup::readTime()
{
    // Set before the send, so that an answer handled during it is not covered by the wait mark.
    for (int i = Hour; i <= Second; ++i)
        m_labels[size_t(i)]->setWait();
    m_send({wordText(m_registers.request), word(false, false), QStringLiteral("00000000")});
}

void ClockGroup::readDate()
{
    for (int i = Year; i <= DayOfWeek; ++i)
        m_labels[size_t(i)]->setWait();
    m_send({wordText(m_registers.request), word(false, true), QStringLiteral("00000000")});
}

void ClockGroup::saveTime()
{
    // All three fields are checked before a display changes, so one bad entry sends nothing and
    // leaves the displays alone.
    std::array<int, kFields> v{};
    for (int i = Hour; i <= Second; ++i)
        if (!validField(m_edits[size_t(i)]->text(), &v[size_t(i)])) {
            m_invalid();
            return;
        }
    for (int i = Hour; i <= Second; ++i)
        m_labels[size_t(i)]->setWait();
    // Seconds go first and a zero byte fills the word: 14:05:09 is sent as 09050E00.
    m_send({wordText(m_registers.request), word(true, false),
            toHex2(v[Second]) + toHex2(v[Minute]) + toHex2(v[Hour]) + QStringLiteral("00")});
}

void ClockGroup::saveDate()
{
    std::array<int, kFields> v{};
    for (int i = Year; i <= DayOfWeek; ++i)
        if (!validField(m_edits[size_t(i)]->text(), &v[size_t(i)])) {
            m_invalid();
            return;
        }
    for (int i = Year; i <= DayOfWeek; ++i)
        m_labels[size_t(i)]->setWait();
    // Wednesday 15 May 2024, held as weekday 3 and year 24, is sent as 030F0518.
    m_send({wordText(m_registers.request), word(true, true),
            toHex2(v[DayOfWeek]) + toHex2(v[Day]) + toHex2(v[Month]) + toHex2(v[Year])});
}

void ClockGroup::syncComputerTime(const QDateTime& now)
{
    // One snapshot for every field, so that no field comes from the next second or day.
    const QDate d = now.date();
    const QTime t = now.time();
    // In Field order. The year keeps two digits (2024 gives 24) and Qt counts weekdays from 1,
    // Monday, to 7, Sunday.
    const int values[] = {t.hour(), t.minute(), t.second(), d.year() % 100, d.month(), d.day(), d.dayOfWeek()};
    for (int i = 0; i < kFields; ++i)
        m_edits[size_t(i)]->setText(QString::number(values[i]));
    saveDate();
    saveTime();
}

bool ClockGroup::handle(const CanMessage& msg)
{
    const QString& w1 = msg.word1;
    if (msg.canId != wordText(m_registers.reply) || w1.size() != 8 || !isHexText(w1))
        return false;
    // For group 0 a digit 8 is refused, as -1 cannot match; for the others the top bit is dropped,
    // so digit B (11) counts as group 3.
    const int group = m_registers.group == 0 ? (w1.at(1) == u'0' ? 0 : -1) : int(hexToUint(w1.mid(1, 1)) & 7);
    if (group != m_registers.group)
        return false;
    // The top bit of the first digit marks the answer to a write, which only shows Done; a read's
    // answer shows its bytes.
    const bool write = hexToUint(w1.left(1)) & 8;
    const qint64 address = wordField(w1, 3, 6);
    // Byte k of word 2, counted from 1, as decimal text: in 09050E00, b(3) is 0E and gives 14.
    const auto b = [&](int k) { return QString::number(wordField(msg.word2, 2 * k - 1, 2)); };
    const auto show = [&](int first, std::initializer_list<QString> values) {
        int i = first;
        for (const QString& v : values)
            write ? m_labels[size_t(i++)]->setDone() : m_labels[size_t(i++)]->setValue(v);
    };
    if (address == m_registers.timeAddress)
        show(Hour, {b(3), b(2), b(1)});
    else if (address == m_registers.timeAddress + 4)
        show(Year, {b(4), b(3), b(2), b(1)});
    else
        return false;
    return true;
}

} // namespace bms
