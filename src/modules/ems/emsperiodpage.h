// The EMS window's page of working periods: ten periods of 16 bytes each in register group 2
// from 0x30, read and written as four words 200 ms apart. The period number and the record are
// taken when Read or Save is pressed; while a Save runs the period cannot be changed, read or
// saved again. Closing the window ends a read; a Save, four frames and nothing else, is sent to
// its end, so that the EMS never keeps a period of old and new words.
#pragma once

#include "partset.h"
#include "stepsequence.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bms {

class Link;
class ValueLabel;

class EmsPeriodPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriods = 10;
    static constexpr int kWordGapMs = 200;
    static constexpr quint32 kFirstAddress = 0x30;
    static constexpr quint32 kLastAddress = 0xCC;

    // Requests go on `request` through `link`; `invalid` tells the user that an input was refused.
    EmsPeriodPage(Link& link, const QString& request, std::function<void()> invalid, QWidget* parent = nullptr);

    int period() const;
    void previous();
    void next();
    void read();
    void save();
    // A group-2 register reply for an address 0x30..0xCC.
    void acceptPeriodReply(quint32 address, bool write, const QString& word2);
    // The 32 hex digits of the record the boxes describe; nothing when an input is refused.
    std::optional<QString> record() const;
    bool saving() const { return m_save.running(); }
    // The window is closing: a read stops, a started Save goes on by itself.
    void stop();

private:
    void setPeriod(int n);
    void showAll(const QString& text);
    void setSaving(bool saving);
    static quint32 wordAddress(int period, int word) { return kFirstAddress + 16 * quint32(period - 1) + 4 * quint32(word); }

    void send(const QString& word1, const QString& word2);

    Link& m_link;
    QString m_request;
    std::function<void()> m_invalid;
    ValueLabel* m_number;
    QPushButton* m_previous;
    QPushButton* m_next;
    QPushButton* m_readButton;
    QPushButton* m_saveButton;
    QCheckBox* m_used;
    std::array<QLineEdit*, 4> m_times{};   // start hour, start minute, end hour, end minute
    QComboBox* m_mode;
    QLineEdit* m_power;
    std::array<ValueLabel*, 7> m_displays{};   // used, the four times, mode, power
    PartSet<QString, 4> m_readWords;
    PartSet<bool, 4> m_acks;
    StepSequence m_read{this, StepSequence::Overlap::Restart};
    StepSequence m_save{this, StepSequence::Overlap::Refuse};
};

} // namespace bms
