// Page "数据记录" inside "数据查询": the BMS's run time and energy counters, each read on
// request, the six subtotals clearable with the confirmation code. Rows are data.
#pragma once

#include "messageline.h"
#include "uilanguage.h"

#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;

namespace bms {

class BmsDebugWindow;
class ValueLabel;

struct RecordRow {
    enum class Kind { Seconds, Energy };
    int group;                 // 1#, 2#, 3#
    const char* titleName;
    const char* chinese;
    const char* english;
    const char* valueName;
    const char* readButton;
    const char* clearButton;   // "" for the lifetime counters
    const char* hintName;
    const char* codeEditName;
    quint32 readId;            // reply = readId + 1
    quint32 clearId;           // acknowledgement = clearId + 1; 0 when not clearable
    Kind kind;
};

inline constexpr int kRecordRows = 10;
extern const std::array<RecordRow, kRecordRows> kRecordTable;

class DataRecordPage : public QWidget {
    Q_OBJECT
public:
    explicit DataRecordPage(BmsDebugWindow& window, QWidget* parent = nullptr);

    void read(int row);
    void clear(int row);
    void languageApplied(UiLanguage language);

    static QString clearHint(const QString& code, UiLanguage language);

private:
    void onReply(const CanMessage& msg);

    struct Controls {
        ValueLabel* value = nullptr;
        QLineEdit* code = nullptr;
        QLabel* hint = nullptr;
    };
    BmsDebugWindow& m_window;
    std::array<Controls, kRecordRows> m_rows{};
    // Reply tail 0x23..0x41 (odd) -> (row, is acknowledgement)
    struct Slot {
        int row = -1;
        bool ack = false;
    };
    std::array<Slot, 16> m_slots{};
};

} // namespace bms
