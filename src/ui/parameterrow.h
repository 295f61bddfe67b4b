// The row that most pages are made of: tag, caption, unit, display, input, Read, Save. A page
// describes its rows as a table of RowSpec (what the row asks, how it encodes a value, which
// answer belongs to it) and a ParameterTable builds the widgets, sends the requests and writes
// the answers; no page has a handler of its own per row.
#pragma once

#include "appcontext.h"
#include "checkedinput.h"
#include "messageline.h"
#include "uilanguage.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace bms {

class ValueLabel;

// How a row talks to its module.
struct RowWire {
    enum class Family {
        IndexByte,   // read R with item NN -> answer R+1 "NN value"; write R+2 -> ack R+3 "NN AA"
        FixedPair,   // read R -> answer R+1 "value"; write W -> ack W+1 byte 1 "AA"
        Register,    // register access, 1 byte at group/address on 09A0000F/09A1000F
        OpItem,      // "00 II FF FF" read, "01 II 00 HH" write; answers "OP II AA value"
        BicOp,       // "OP ITEM FF" to the table's target, value in word 2; answers "OP ITEM AA"
        EchoRegister, // register words (readWord/writeWord) on `readId` (default 09A21000), answered
                      // on `readAnswer` (default 09A21010) with word 1 echoed; a write echo has
                      // bit 3 of the first digit set
        Custom,      // the page builds the requests and decodes the answers
        WaitOnly,    // Read and Save only show "Wait": nothing is sent
        Inert,       // buttons without an action
        None,        // no buttons at all
    };
    enum class Value {
        Word16,     // 4 hex digits (toHex4) after the item
        Byte,       // 2 hex digits (toHex2)
        Float,      // word 2: floatToHex8 of the typed text
        Tenths,     // 4 hex digits of the value in tenths, rounded
        ItemText,   // the combo item's own text as the byte
        Word32,     // (answers) all 8 digits of the value word
        HexText,    // word 2: the typed hex digits, upper-cased
    };
    enum class Show {
        Unsigned,     // decimal
        Signed,       // two's complement of the field's width
        NoYes,        // not zero: "YES"
        NoYesNotSet,  // 00 "NO", 01 "YES", else "Not_Set"
        Item,         // the combo's item of that index; any other value changes nothing
        Float,        // word 2 as a single, `decimals` decimals
        FloatText,    // EchoRegister: word 2 as a single with floatToText (all its digits)
        FloatWord1,   // word 1 as a single, `decimals` decimals
        FlaggedFloat, // IndexByte: byte 2 "01": word 2 as a single, otherwise "Not read"
        Named,        // the row's `labels` entry of that value, its `otherLabel` for any other
        Raw,          // the field's characters as they are
    };

    Family family = Family::IndexByte;
    quint32 readId = 0;     // IndexByte, FixedPair
    quint32 writeId = 0;
    int item = 0;           // IndexByte, OpItem
    int group = 0;          // Register
    int address = 0;
    Value value = Value::Word16;
    Show show = Show::Unsigned;
    int decimals = 0;       // Show::Float
    bool ackAny = false;    // FixedPair: any answer on the acknowledgement identifier is "Done"
    bool nakIsError = false;   // FixedPair: an acknowledgement without "AA" is "Error" and the notice
    quint32 readAnswer = 0;    // answer identifiers when they are not the request's + 0x10001
    quint32 writeAnswer = 0;
    bool prefixAnswer = false; // answers match on their first 6 digits (any sender's address)
    quint32 readWord = 0;      // EchoRegister: the first words sent
    quint32 writeWord = 0;
    // EchoRegister: the group digit of an answer must be the group's own digit ("0", "1", "2");
    // otherwise group 0 needs the digit "0" and the others are masked to three bits.
    bool exactGroup = false;
    bool echoShowsValue = false;   // EchoRegister: a write echo shows the value like a read reply

    // Answers come on the request's identifier with 09A1 for 09A0 and the tail one higher.
    static constexpr quint32 answerId(quint32 request) { return (request | 0x00010000u) + 1; }
};

struct RowSpec {
    enum class Input { None, Edit, Combo };
    const char* key;                 // the Chinese caption X that names the row's controls
    const char* tag = "";            // short reference, the same in both languages
    const char* chinese = "";        // caption (default: key)
    const char* english = "";
    const char* unit = "";
    Input input = Input::Edit;
    InputRule rule{};                // Edit; Combo: a range the item index must lie in (when given)
    const char* items = "";          // Combo: items separated by '|'
    RowWire wire{};
    // Names that differ from the rule X标记标签 / X值标签 / X设定编辑框 / X选择组合框 / 读X按钮 /
    // 保存X按钮 (nullptr: the rule).
    const char* captionName = nullptr;
    const char* inputName = nullptr;
    const char* readName = nullptr;
    const char* saveName = nullptr;
    const char* displayName = nullptr;
    bool noRead = false;             // a row with a Save button only
    const char* saveCaption = nullptr;   // the Save button's text in both languages ("调节")
    const char* readCaption = nullptr;   // the Read button's text in both languages
    const char* labels = "";         // Show::Named: the texts of the values 0, 1, ... ('|')
    const char* otherLabel = "";     // Show::Named: the text of any other value
    const char* labelsChinese = "";  // Show::Named: the texts in Chinese, when they differ
    bool fixedCaptions = false;      // the captions stay as the form has them in both languages
    const char* inputPrefix = "";    // Edit: a short text just before the edit box ("0x")
    // Why an input outside the rule is refused, for the error notice (Chinese, English); for
    // items a combo shows that no module takes.
    const char* refusal = "";
    const char* refusalEnglish = "";
    // What the Save button does to the installation (Read only reads).
    ActionClass saveClass = ActionClass::Setting;
};

// The identifiers of a module whose register rows are answered with word 1 echoed.
struct EchoIds {
    quint32 request;
    quint32 reply;
    bool exactGroup = true;   // the group digit of an answer is the group's own
};

// A register row of such a module: its words, group and address, how its value goes and shows;
// its captions stay as the form has them and its buttons read "Read" and "Save" in both
// languages (unless `s` says otherwise). A group 1 row (firmware) shows its value whatever the
// write flag of the answer.
constexpr RowSpec echoRow(RowSpec s, EchoIds ids, quint32 read, quint32 write, int group, int address,
                          RowWire::Value value, RowWire::Show show, int decimals = 1)
{
    s.wire = {.family = RowWire::Family::EchoRegister, .readId = ids.request, .group = group, .address = address,
              .value = value, .show = show, .decimals = decimals, .readAnswer = ids.reply, .readWord = read,
              .writeWord = write, .exactGroup = ids.exactGroup, .echoShowsValue = group == 1 && !write};
    if (!s.readCaption)
        s.readCaption = "Read";
    if (!s.saveCaption)
        s.saveCaption = "Save";
    s.fixedCaptions = true;
    return s;
}

// What an answer does to a row.
struct RowEffect {
    int row = -1;        // -1: not this table's
    bool done = false;   // "Done"; otherwise `text`
    QString text;
    bool error = false;  // "Error", and the error notice
    int label = -1;      // Show::Named: the value's index in the row's labels (-1: the other label)
};

// The requests and answers of one row, without widgets (tests use it directly).
class RowCodec {
public:
    // The read request of a row (OpItem rows go to `opItemId`).
    static CanMessage readRequest(const RowWire& wire, quint32 opItemId = 0);
    // The write request carrying `value` (an integer, or the combo's item index).
    // The write request carrying `value` (the checked number, or the combo's item index) and
    // `text` (what was typed, or the item's text) as the row's encoding wants it.
    static CanMessage writeRequest(const RowWire& wire, double value, const QString& text, quint32 opItemId = 0);
    // What `msg` does to the row, if it answers it: a value text or "Done".
    static std::optional<RowEffect> answer(const RowSpec& spec, const CanMessage& msg);
    static QString showText(RowWire::Show show, const QString& hexField);

    // The combo item a text names: the item's own text, the row's label of it (in either
    // language) or its number; -1 when it names none.
    static int itemIndex(const RowSpec& spec, const QString& text);
    // The decimals the row's display shows its number with; -1 when the row does not fix them
    // (all a single's digits, a page's own rows).
    static int shownDecimals(const RowSpec& spec);
    // Whether a row whose display shows `shown` holds `wanted` (what a Save sent, a set's value),
    // the one rule for the set writer, the set comparisons and the history's verified flag: a
    // combo row holds the same item, whichever form each side names it in (the item's text, its
    // label, its number); another row the same number at the decimals its display shows
    // (ValueModel::sameValue: "150" is "150.000"), or else the same text. A row of hex digits
    // compares them as texts.
    static bool holds(const RowSpec& spec, const QString& wanted, const QString& shown);
};

class ParameterTable : public QObject {
    Q_OBJECT
public:
    struct Row {
        const RowSpec* spec;
        QLabel* tag = nullptr;
        QLabel* caption = nullptr;
        QLabel* unit = nullptr;
        ValueLabel* display = nullptr;
        QLineEdit* edit = nullptr;
        QComboBox* combo = nullptr;
        QPushButton* read = nullptr;
        QPushButton* save = nullptr;
    };

    ParameterTable(AppContext& context, std::span<const RowSpec> specs, QObject* parent);

    // Creates the rows' widgets under `parent` in `grid`, from `firstRow` on, one row each:
    // tag | caption | unit | display | input | Read | Save.
    void build(QWidget* parent, QGridLayout* grid, int firstRow = 0);
    // OpItem and BicOp rows send to this identifier (the cooling window's mode).
    void setOpItemId(quint32 id) { m_opItemId = id; }
    quint32 opItemId() const { return m_opItemId; }
    // Or to what this says at the moment of sending; nothing: the error notice, nothing sent and
    // the display unchanged (a specified address that is not valid).
    void setTargetId(std::function<std::optional<quint32>()> target) { m_target = std::move(target); }
    // The requests of Custom rows: (row, write, checked value, text); nothing: not sent.
    using CustomRequest = std::function<std::optional<CanMessage>(int row, bool write, double value, const QString& text)>;
    void setCustomRequest(CustomRequest request) { m_custom = std::move(request); }
    // Writes an answer into a row's display (for Custom rows).
    void show(int row, const RowEffect& effect);

    // true when the request left
    bool read(int row);
    bool save(int row);
    // Told after a row's display took an answer (derived displays follow it).
    void setAnswered(std::function<void(int row)> answered) { m_answered = std::move(answered); }
    // Offers an answer to every row; true when one took it.
    bool handle(const CanMessage& msg);
    void applyLanguage(UiLanguage language);
    void resetDisplays();

    int size() const { return int(m_rows.size()); }
    const Row& row(int i) const { return m_rows[size_t(i)]; }
    int find(const char* key) const;

    static QString objectName(const RowSpec& spec, const char* kind);

private:
    AppContext& m_context;
    std::vector<Row> m_rows;
    std::optional<quint32> targetId() const;
    // Why row `i` would refuse `text` at its Save (an assignment through the model); nothing when
    // it takes it.
    std::optional<Refusal> refusal(int i, const QString& text) const;
    bool send(int row, bool write, double value, const QString& text);
    quint32 m_opItemId = 0;
    std::function<std::optional<quint32>()> m_target;
    CustomRequest m_custom;
    std::function<void(int)> m_answered;
    // Where each row's last Save stands, for the history: a Save waiting for its answer, a Done
    // waiting for the value that verifies it.
    enum class Told { Nothing, Saved, Done };
    std::vector<Told> m_told;
    std::vector<QString> m_sent;   // what each row's last Save sent, for the read that verifies it
    // What a row held before a Save: the last value the device gave (its model entry; empty when
    // it gave none) and how old it was.
    struct Before {
        QString text;
        qint64 ageMs = -1;
    };
    Before beforeOf(Row& r) const;
    void tellSave(int row, const Before& before, const QString& sent, bool left);
    QString historyName(const Row& r) const;
};

} // namespace bms
