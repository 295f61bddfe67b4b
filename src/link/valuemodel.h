// What the device said, and when: one entry per control a window shows a value in, kept apart
// from the widgets. A window publishes into it as it shows (a value label sets its entry in the
// same call that sets its text); readers (the report, parameter sets, procedures, batch jobs)
// read the entries, never a widget's text. The rule of "has a value" is here and nowhere else.
//
// Entries live as long as the model (the link's): closing a window leaves its last values, and
// opening it again takes the same entries up. Marking everything stale is one counter step, so a
// lost link costs nothing per entry.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QHash>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace bms {

enum class ValueState : quint8 {
    Unknown,   // never asked ("*")
    Waiting,   // a request left, no answer yet ("Wait")
    Value,     // a reading
    Done,      // a write's echo ("Done")
    Error,     // refused, not sent or answered with an error ("Error")
};

// "unknown", "waiting", "value", "done", "error"
QString valueStateName(ValueState state);

// What an entry is: a value a control shows, an action a window offers (a button, a save), or
// an input the technician fills in (an edit box, a combo, a check box).
enum class EntryKind : quint8 { Value, Action, Input };
// The class of an action: what pressing it does to the installation. Read asks only; Setting
// writes a parameter; Calibration calibrates; Power switches a contactor, a relay, charging, a
// run state (or a preset or pre-calibration that does); Raw sends a frame the technician typed.
enum class ActionClass : quint8 { Read, Setting, Calibration, Power, Raw };

// "read", "setting", "calibration", "power", "raw"
QString actionClassName(ActionClass action);
// Whether pressing an action of the class changes the installation (every class but Read).
inline bool actionWrites(ActionClass action) { return action != ActionClass::Read; }

// Why the model refused a press or an assignment, in both languages.
struct Refusal {
    QString english;
    QString chinese;
};

struct ValueEntry {
    // identity: the window's name and the control's object name
    QString window;
    QString object;
    EntryKind kind = EntryKind::Value;
    ActionClass action = ActionClass::Read;   // Action entries only
    // Input entries: the object name of the action that sends what the input holds (a row's
    // Save button; empty when no action of the window sends it), and whether what it holds is a
    // secret (a password: never shown or recorded as typed).
    QString sends;
    QStringList sendsAlso;   // other actions that send it (a switch number sent by ON and OFF)
    bool secret = false;
    // Action entries: the control records its writes to the history itself (a parameter row,
    // with the value before, the answer and the read-back), so the press is not recorded again.
    bool recordsItself = false;

    // what it is called, in both languages, and its unit (empty when the window gave none)
    QString chinese;
    QString english;
    QString unit;

    ValueState state = ValueState::Unknown;
    QString text;              // the text shown
    double number = 0;         // valid when hasNumber
    bool hasNumber = false;    // the whole text (less the unit) is one finite number
    // When the device reply that set it was taken: monotonic (ms since the model's clock began)
    // and UTC (ms since the epoch; the recorded time while replaying). -1: no reply (unknown,
    // waiting).
    qint64 monotonicMs = -1;
    qint64 utcMs = -1;
    quint32 epoch = 0;         // the model's epoch when it was last set (stale when older)

    // A reading: not "*", Wait, Done or Error. A stale reading still has a value (the last the
    // device gave); readers that need the device's word now ask fresh().
    bool hasValue() const { return state == ValueState::Value; }
    const QString& caption(bool chinese) const { return chinese ? this->chinese : english; }
};

// The installation as the windows have read it; a field is empty until a window reads it.
struct InstallationIdentity {
    QString device;       // the device number
    QString firmware;     // the BMC's firmware version
    QString hardware;     // the BMC's hardware version
    QString bmc;          // the BMC's number
    int bicCount = -1;    // installed BICs; -1 not known
    bool operator==(const InstallationIdentity&) const = default;
};

class ValueModel {
public:
    ValueModel();

    // The state a display's text stands for: "*" or empty unknown, "Wait", "Done", "Error", any
    // other a value. For texts that come without a state (a set file, an old display).
    static ValueState stateOfText(QStringView text);
    // Whether a text is a reading (stateOfText is Value): the one rule for texts.
    static bool isValueText(QStringView text) { return stateOfText(text) == ValueState::Value; }
    // The number a reading is: its whole text, or its text less a trailing `unit`; nothing
    // (false) for any other text, NaN and infinities included.
    static bool numberOf(QStringView text, QStringView unit, double* number);
    // Whether two texts of a reading are the same value: two numbers (numberOf) are the same when
    // equal, or, for a display that shows `decimals` decimals, when they round to the same shown
    // value (they lie within half its last digit: a value halfway between two shown ones agrees
    // with either); any other texts only when they are equal.
    static bool sameValue(QStringView a, QStringView b, QStringView unit = {}, int decimals = -1);

    // The entry of a control, made (unknown) on first use; its address stays valid for the
    // model's life.
    ValueEntry& entry(const QString& window, const QString& object);
    // The entry if there is one.
    const ValueEntry* find(const QString& window, const QString& object) const;
    ValueEntry* find(const QString& window, const QString& object);
    // Every entry, in the order they were made; of one window.
    const std::deque<ValueEntry>& entries() const { return m_entries; }
    std::vector<const ValueEntry*> entriesOf(const QString& window) const;

    // Sets an entry as a window shows it. `textChanged` false says the text is the one the entry
    // holds (the display did not change): nothing is copied or parsed, only the time and the
    // epoch move for a reply.
    void set(ValueEntry& e, ValueState state, const QString& text, bool textChanged = true);
    // Declares the captions and unit of an entry (the window's tables); empty ones are kept.
    static void describe(ValueEntry& e, const QString& chinese, const QString& english, const QString& unit);

    // The link was lost or replaced (a reconnect, a replay started or sought): every entry is
    // stale until a new reply sets it.
    void markStale() { ++m_epoch; }
    bool stale(const ValueEntry& e) const { return e.epoch != m_epoch; }
    // A reading the device gave since the link last changed.
    bool fresh(const ValueEntry& e) const { return e.hasValue() && !stale(e); }
    quint32 epoch() const { return m_epoch; }

    // The clocks replies are stamped with (tests and the replay set the UTC one).
    void setUtcClock(std::function<qint64()> clock) { m_utcClock = std::move(clock); }
    qint64 nowMonotonicMs() const;
    qint64 nowUtcMs() const;
    // Seconds since the reply that set the entry, by the monotonic clock; negative: no reply.
    double ageSeconds(const ValueEntry& e) const;

    // While one lives, the link is handing the windows one message: the values it sets share
    // its time, and the clocks are read once, at the first of them.
    class Reply {
    public:
        explicit Reply(ValueModel& model) : m_model(model), m_outer(model.m_inReply)
        {
            m_model.m_inReply = true;
            m_model.m_replyClockRead = false;
        }
        ~Reply() { m_model.m_inReply = m_outer; }
        Reply(const Reply&) = delete;
        Reply& operator=(const Reply&) = delete;

    private:
        ValueModel& m_model;
        bool m_outer;
    };

    // Captions by their Chinese, in English, as the windows' tables give them: a caption a window
    // shows only in Chinese reads in English where any window has it.
    void learnCaption(const QString& chinese, const QString& english) { m_englishCaptions.insert(chinese, english); }
    QString englishCaption(const QString& chinese) const { return m_englishCaptions.value(chinese); }

    const InstallationIdentity& identity() const { return m_identity; }
    InstallationIdentity& identity() { return m_identity; }
    // A window read part of the identity: `change` sets its fields, and every watcher hears of
    // the identity whole when that changed it.
    void updateIdentity(const std::function<void(InstallationIdentity&)>& change);
    // `watcher` hears of each change from now on, until unwatchIdentity with what this returned.
    int watchIdentity(std::function<void(const InstallationIdentity&)> watcher);
    void unwatchIdentity(int token);

    // ---- actions and inputs ----
    // What pressing an action or assigning an input does: the live window's control registers
    // it; nothing when it refuses, otherwise why not.
    using PressHandler = std::function<std::optional<Refusal>()>;
    using AssignHandler = std::function<std::optional<Refusal>(const QString& text)>;
    // Makes (or takes up again) the entry of an action, of its class.
    ValueEntry& declareAction(const QString& window, const QString& object, ActionClass action);
    // Makes (or takes up again) the entry of an input; `sends` is the action that sends it.
    ValueEntry& declareInput(const QString& window, const QString& object, const QString& sends = {});
    // The handler of an action or input; an empty one: the control is gone (its window closed).
    void setPressHandler(const ValueEntry& e, PressHandler handler);
    void setAssignHandler(const ValueEntry& e, AssignHandler handler);
    // Presses an action as its button would be clicked: true when the window did it; false with
    // why not (no such action, its window is not open, the button is disabled).
    bool press(const QString& window, const QString& object, QString* why = nullptr);
    bool press(const QString& window, const QString& object, Refusal* why);
    // Sets an input as typing or picking would: false with why not when the control refuses the
    // text (its validator, a choice it does not have, a rule of the row, its window closed).
    bool assign(const QString& window, const QString& object, const QString& text, QString* why = nullptr);
    bool assign(const QString& window, const QString& object, const QString& text, Refusal* why);
    // An input publishes what it holds (as the technician types): text, and the number when
    // the whole text is one. What it holds is no reading of the device: its state stays unknown.
    void setInput(ValueEntry& e, const QString& text);
    // The inputs an action sends, in the order they were declared.
    std::vector<const ValueEntry*> inputsSentBy(const ValueEntry& action) const;

    // Told after an action was pressed, through the model or on its control, once its window
    // did what the button does, with whether a request left; the history records the writes
    // from here.
    using PressedObserver = std::function<void(const ValueEntry& action, bool left)>;
    int addPressedObserver(PressedObserver observer);
    void removePressedObserver(int id);
    // The control of an action tells the model it was pressed (its clicked signal).
    void actionPressed(const ValueEntry& action, bool left = true);

    // The language refusals are given in by press and assign with a QString.
    void setLanguage(bool chinese) { m_chinese = chinese; }

private:
    struct Handlers {
        PressHandler press;
        AssignHandler assign;
    };
    qsizetype indexOf(const ValueEntry& e) const;
    std::deque<ValueEntry> m_entries;
    QHash<qsizetype, Handlers> m_handlers;   // entry index -> the live control's handlers
    std::vector<std::pair<int, PressedObserver>> m_pressedObservers;
    int m_nextObserver = 1;
    bool m_chinese = true;
    QHash<QString, QHash<QString, qsizetype>> m_index;   // window -> object -> entry
    quint32 m_epoch = 1;
    std::function<qint64()> m_utcClock;
    InstallationIdentity m_identity;
    QHash<QString, QString> m_englishCaptions;
    std::vector<std::pair<int, std::function<void(const InstallationIdentity&)>>> m_identityWatchers;
    int m_lastWatcher = 0;
    bool m_inReply = false;
    bool m_replyClockRead = false;
    qint64 m_replyMonotonicMs = -1;
    qint64 m_replyUtcMs = -1;
};

} // namespace bms
