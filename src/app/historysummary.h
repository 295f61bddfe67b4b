// What the commissioning report's summary page says of parameters: the changes of this session
// (every Save, its value before and after, and the answer), and with a baseline set the rows the
// BMS window shows otherwise than the set. Parts for the report's summary (nothing when there is
// nothing to say).
#pragma once

#include "report.h"

#include <QObject>
#include <QString>
#include <vector>

namespace bms {

class AppContext;
class MainWindow;

class SessionParameterChanges : public QObject {
    Q_OBJECT
public:
    explicit SessionParameterChanges(AppContext& context);

    struct Change {
        QString caption;
        QString before;
        QString sent;
        QString answer;   // "refused", "unanswered", "Done", "Error"
        QString window;
        QString object;
        QString chineseCaption = {};   // the row's caption in Chinese, where its window was found
        qint64 beforeAgeMs = -1;       // how old `before` was (-1: not known, or no value)
    };
    const std::vector<Change>& changes() const { return m_changes; }
    // The report's part: one row per change, oldest first. In the JSON each row has "before" (null
    // when the device gave no value for the row before the change), "read" and the before's age
    // in seconds ("beforeAge", where it was known), "sent" and "answer".
    std::optional<SummaryPart> part(UiLanguage language) const;

private:
    std::vector<Change> m_changes;
};

// The report's part of the rows the BMS window shows otherwise than the set FILE (a row not read
// yet differs); a file that is no set says so in the part.
std::optional<SummaryPart> baselinePart(MainWindow& window, const QString& baseline, UiLanguage language);

} // namespace bms
