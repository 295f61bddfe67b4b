#include "parameterrow.h"

#include "codec.h"
#include "namedwidgets.h"
#include "registercommand.h"
#include "valuelabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstring>

namespace bms {

namespace {

using Family = RowWire::Family;
using Show = RowWire::Show;
// Word for places in a request that carry no data.
const QString kFiller = QStringLiteral("FFFFFFFF");
// Register rows share this pair of ids; group and address in word 1 tell one row from another.
const QString kRegisterRequest = QStringLiteral("09A0000F");
const QString kRegisterReply = QStringLiteral("09A1000F");

// The value's digits in word 1 (empty for a value that travels in word 2).
QString valueDigits(RowWire::Value value, double v, const QString& text)
{
    // A plain cast drops the fraction. Tenths are scaled first and go through decimal text, so
    // 36.5 becomes 365, which is 16D in hexadecimal.
    switch (value) {
    case RowWire::Value::Word16:
        return toHex4(qint32(v));
    case RowWire::Value::Byte:
        return toHex2(qint32(v));
    case RowWire::Value::Tenths:
        return toHex4(textToInt(formatFixed(v * 10.0, 0)));
    case RowWire::Value::ItemText:
        return text.toUpper();
    case RowWire::Value::Float:
    case RowWire::Value::Word32:
    case RowWire::Value::HexText:
        break;
    }
    return {};
}

QString valueWord2(RowWire::Value value, const QString& text)
{
    // For kinds other than Float word 2 is filler, as their digits are already in word 1.
    return value == RowWire::Value::Float ? floatToHex8(text) : QStringLiteral("FFFFFFFF");
}

// Pads on the right to 8 digits: "05" becomes "05FFFFFF", and a full word stays as it is.
QString fillF(QString word) { return word + QString(8 - word.size(), u'F'); }

// The caption of a row's read and save buttons.
constexpr const char* kRead[] = {"读取", "Read"};
// Index 0 is the Chinese text, which build() starts with, and index 1 the English one;
// applyLanguage() indexes both arrays alike.
constexpr const char* kSave[] = {"保存", "Save"};

} // namespace

// ---- requests and answers -------------------------------------------------------------------

namespace {
// A readId of 0 selects the default id. Reads and writes share the id; the register word in word 1
// separates them.
QString echoRequestId(const RowWire& w) { return wordText(w.readId ? w.readId : 0x09A21000); }
} // namespace

// Builds the message that asks for a row's value. Families without a fixed request give an empty
// message, so send() deals with them before it calls this.
CanMessage RowCodec::readRequest(const RowWire& w, quint32 opItemId)
{
    switch (w.family) {
    case Family::IndexByte:
        // Item 5 gives "05FFFFFF"; the answer repeats the item in its first two digits.
        return {wordText(w.readId), fillF(toHex2(w.item)), kFiller};
    case Family::FixedPair:
        return {wordText(w.readId), kFiller, kFiller};
    case Family::Register:
        return {kRegisterRequest, buildRegisterCommand(false, 1, w.group, w.address), QStringLiteral("00000000")};
    case Family::OpItem:
        // The leading 00 marks a read and 01 a write, here and for BicOp. Item 0x12 gives
        // "0012FFFF".
        return {wordText(opItemId), QStringLiteral("00") + toHex2(w.item) + QStringLiteral("FFFF"), kFiller};
    case Family::BicOp:
        // The item takes four digits here, so 0x0123 gives "000123FF". An id of the row's own goes
        // before the one passed in.
        return {wordText(w.readId ? w.readId : opItemId), QStringLiteral("00") + toHex4(w.item) + QStringLiteral("FF"),
                kFiller};
    case Family::EchoRegister:
        return {echoRequestId(w), wordText(w.readWord), QStringLiteral("00000000")};
    case Family::Custom:
    case Family::WaitOnly:
    case Family::Inert:
    case Family::None:
        break;
    }
    return {};
}

// Numeric kinds are built from value; Float, ItemText and HexText use text where their family
// sends them as such. The caller has to have checked both, as no range is tested here.
CanMessage RowCodec::writeRequest(const RowWire& w, double value, const QString& text, quint32 opItemId)
{
    switch (w.family) {
    case Family::IndexByte:
        // Item 5 with the Word16 value 300 gives "05012CFF". A Float leaves only the item in word
        // 1 and travels in word 2.
        return {wordText(w.writeId), fillF(toHex2(w.item) + valueDigits(w.value, value, text)), valueWord2(w.value, text)};
    case Family::FixedPair:
        return {wordText(w.writeId), fillF(valueDigits(w.value, value, text)), valueWord2(w.value, text)};
    case Family::Register:
        // The value fills the first byte of word 2, where answer() looks for it: 10 gives
        // "0A000000".
        return {kRegisterRequest, buildRegisterCommand(true, 1, w.group, w.address),
                toHex2(qint32(value)) + QStringLiteral("000000")};
    case Family::OpItem:
        // Item 0x12 with value 1 gives "01120001": write, item, 00, value.
        return {wordText(opItemId), QStringLiteral("01") + toHex2(w.item) + QStringLiteral("00") + toHex2(qint32(value)),
                kFiller};
    case Family::BicOp:
        // Word 1 has no room left beside the four-digit item, so the value goes into word 2.
        return {wordText(w.writeId ? w.writeId : opItemId), QStringLiteral("01") + toHex4(w.item) + QStringLiteral("FF"),
                fillF(valueDigits(w.value, value, text))};
    case Family::EchoRegister: {
        // Shorter values sit at the left of word 2 with zeros after them, unlike the F padding
        // elsewhere: 300 as Word16 gives "012C0000". Word32 passes through qint64 because a value
        // such as 3000000000 does not fit a qint32. The last branch sends the number itself, for a
        // combo row the item index.
        QString word2;
        if (w.value == RowWire::Value::Float)
            word2 = floatToHex8(text);
        else if (w.value == RowWire::Value::Word32)
            word2 = decToHex8(QString::number(qint64(value)));
        else if (w.value == RowWire::Value::Word16)
            word2 = toHex4(qint32(value)) + QStringLiteral("0000");
        else if (w.value == RowWire::Value::HexText)
            word2 = text.toUpper();
        else
            word2 = toHex2(qint32(value)) + QStringLiteral("000000");
        return {echoRequestId(w), wordText(w.writeWord), word2};
    }
    case Family::Custom:
    case Family::WaitOnly:
    case Family::Inert:
    case Family::None:
        break;
    }
    return {};
}

QString RowCodec::showText(Show show, const QString& hex)
{
    // Covers the kinds that need nothing but the digits; the others need texts or decimals from
    // the row, and answer() handles them before it calls this.
    const qint64 raw = hexToUint(hex);
    switch (show) {
    case Show::Unsigned:
        return QString::number(raw);
    case Show::Signed:
        // The digit count picks the width: FF is taken as a signed byte, 00FF as a signed word.
        return hex.size() <= 2 ? signedByteText(hex) : signedWordText(hex);
    case Show::NoYes:
        return raw != 0 ? QStringLiteral("YES") : QStringLiteral("NO");
    case Show::NoYesNotSet:
        // A raw value of 2 reads Not_Set here but YES under NoYes, which takes any value other
        // than 0 as yes.
        return raw == 0 ? QStringLiteral("NO") : raw == 1 ? QStringLiteral("YES") : QStringLiteral("Not_Set");
    case Show::Raw:
        return hex;
    case Show::Item:
    case Show::Float:
    case Show::FloatText:
    case Show::FloatWord1:
    case Show::FlaggedFloat:
    case Show::Named:
        break;   // need the row (answer())
    }
    return {};
}

std::optional<RowEffect> RowCodec::answer(const RowSpec& spec, const CanMessage& msg)
{
    // Decides whether msg answers this row and what the row then shows. An empty result means the
    // message is not for the row, and handle() leaves its display alone.
    const RowWire& w = spec.wire;
    const QString& w1 = msg.word1;
    // Digits the value takes in word 1, for the IndexByte and FixedPair families.
    const int digits = w.value == RowWire::Value::Word16 || w.value == RowWire::Value::Tenths ? 4 : 2;
    // Positions count from 1, so field(3, 2) is the third and fourth digit. Past the end it
    // returns fewer digits, hence the length checks before a value is taken.
    const auto field = [&](int start, int length) { return w1.mid(start - 1, length); };
    // The value as the display shows it; nothing for a value the row has no text for.
    const auto shown = [&](const QString& hex) -> std::optional<RowEffect> {
        // The float kinds read a whole word of the message and ignore the digits passed in.
        if (w.show == Show::Float)
            return RowEffect{0, false, formatMeasured(hexToFloat(msg.word2), w.decimals)};
        if (w.show == Show::FloatWord1)
            return RowEffect{0, false, formatMeasured(hexToFloat(msg.word1), w.decimals)};
        // The digits are a flag here: only 01 says that word 2 holds a measured value.
        if (w.show == Show::FlaggedFloat)
            return RowEffect{0, false, hex == u"01" ? formatMeasured(hexToFloat(msg.word2), w.decimals)
                                                     : QStringLiteral("Not read")};
        if (w.show == Show::Named) {
            const QStringList labels = QString::fromUtf8(spec.labels).split(u'|');
            const qint64 index = hexToUint(hex);
            // With labels "Off|On", 01 gives "On" and label 1, while 07 gives otherLabel and label
            // -1. The -1 makes show() use the text as it is instead of looking up a Chinese label.
            const bool known = isHexText(hex) && hex.size() == 2 && index < labels.size();
            return RowEffect{0, false, known ? labels.at(index) : QString::fromUtf8(spec.otherLabel), false,
                             known ? int(index) : -1};
        }
        if (w.show == Show::Item) {
            const QStringList items = QString::fromUtf8(spec.items).split(u'|');
            const qint64 index = hexToUint(hex);
            // Unlike Named, an unknown item is no answer at all, so the display keeps what it
            // shows.
            if (!isHexText(hex) || hex.size() != 2 || index >= items.size())
                return std::nullopt;
            return RowEffect{0, false, items.at(index)};
        }
        return RowEffect{0, false, showText(w.show, hex)};
    };
    const auto isAnswer = [&](quint32 explicitId, quint32 request) {
        // An id given in the row goes before the one derived from the request. With prefixAnswer
        // the last two digits are free: for 09A21010 any eight-digit id starting 09A210 matches.
        const QString id = wordText(explicitId ? explicitId : RowWire::answerId(request));
        return w.prefixAnswer ? msg.canId.size() == 8 && msg.canId.startsWith(id.left(6)) : msg.canId == id;
    };
    switch (w.family) {
    case Family::IndexByte: {
        const QString nn = toHex2(w.item);
        if (msg.canId == wordText(RowWire::answerId(w.readId))) {
            // Rows can share an answer id, so the item in the first two digits decides whose
            // answer this is.
            if (w1.size() != 8 || field(1, 2).toUpper() != nn)
                return std::nullopt;
            return shown(w.value == RowWire::Value::Word32 ? msg.word2 : field(3, digits));
        }
        // A write is confirmed by the item followed by AA, so item 5 expects "05AA" at the start
        // of word 1.
        if (msg.canId == wordText(RowWire::answerId(w.writeId)) && field(1, 4).toUpper() == nn + QStringLiteral("AA"))
            return RowEffect{0, true, {}};
        return std::nullopt;
    }
    case Family::FixedPair:
        // A readId of 0 means the row has no read request, so no answer id may be derived from it.
        if (w.readId && isAnswer(w.readAnswer, w.readId)) {
            if (w1.size() != 8)
                return std::nullopt;
            return shown(field(1, digits));
        }
        if (isAnswer(w.writeAnswer, w.writeId)) {
            // With ackAny the id alone confirms the write. Otherwise AA is required, and anything
            // else is an error with nakIsError or is ignored without it.
            if (w.ackAny || field(1, 2).toUpper() == u"AA")
                return RowEffect{0, true, {}};
            if (w.nakIsError)
                return RowEffect{0, false, {}, true};
        }
        return std::nullopt;
    case Family::BicOp: {
        // OP, ITEM, "AA" from any BIC; the value in word 2.
        if (msg.canId.size() != 8 || !msg.canId.startsWith(u"09A125") || w1.size() != 8 || field(7, 2).toUpper() != u"AA"
            || field(3, 4).toUpper() != toHex4(w.item))
            return std::nullopt;
        // The operation digits repeat those of the request: 00 brings a value, 01 confirms a
        // write.
        if (field(1, 2) == u"00")
            return shown(msg.word2.left(w.value == RowWire::Value::Word32 ? 8 : 2));
        if (field(1, 2) == u"01")
            return RowEffect{0, true, {}};
        return std::nullopt;
    }
    case Family::EchoRegister: {
        // Group 0 only for the digit "0" itself; the others masked to three bits. A write echo
        // has bit 3 of the first digit set.
        if (msg.canId != wordText(w.readAnswer ? w.readAnswer : 0x09A21010) || w1.size() != 8 || !isHexText(w1))
            return std::nullopt;
        const QChar digit = w1.at(1);
        // With exactGroup the digit is taken unmasked, so 9 stays 9; otherwise 9 & 7 matches group
        // 1. For group 0 a digit 8 gives -1, which fails the comparison below, though masking
        // would have turned it into 0.
        const int group = w.exactGroup ? (digit.unicode() - u'0')
                          : w.group == 0 ? (digit == u'0' ? 0 : -1)
                                         : int(hexToUint(w1.mid(1, 1)) & 7);
        if (group != w.group || wordField(w1, 3, 6) != w.address)
            return std::nullopt;
        // With echoShowsValue a write echo skips this block and is shown as a value, like a read
        // answer, instead of as done.
        if ((hexToUint(w1.left(1)) & 8) && !w.echoShowsValue) {
            // a register that is never written has no echo to show
            if (!w.writeWord)
                return std::nullopt;
            return RowEffect{0, true, {}};
        }
        if (w.show == Show::Float)
            return RowEffect{0, false, formatMeasured(hexToFloat(msg.word2), w.decimals)};
        if (w.show == Show::FloatText) {
            const float f = hexToFloat(msg.word2);
            // Infinity and NaN have no plain number text, so they take the same path as
            // Show::Float.
            return RowEffect{0, false, std::isfinite(f) ? floatToText(f) : formatMeasured(f, 0)};
        }
        // Hides the outer digits: the value is in word 2 here, at the left, in the widths
        // writeRequest() uses for this family.
        const int digits = (w.value == RowWire::Value::Word32 || w.value == RowWire::Value::HexText) ? 8
                           : w.value == RowWire::Value::Word16                                    ? 4
                                                                                                  : 2;
        return shown(msg.word2.left(digits));
    }
    case Family::Custom:
    case Family::WaitOnly:
    case Family::Inert:
    case Family::None:
        // No message is matched to these families, so handle() never updates their rows.
        return std::nullopt;
    case Family::Register: {
        if (msg.canId != kRegisterReply)
            return std::nullopt;
        // Group and address both have to match; the write flag then tells a confirmation from a
        // value.
        const RegisterCommand c = RegisterCommand::fromWord(w1);
        if (c.group != w.group || qint64(c.address) != w.address)
            return std::nullopt;
        if (c.write)
            return RowEffect{0, true, {}};
        return shown(msg.word2.left(2));
    }
    case Family::OpItem: {
        // OP, item, "AA", value.
        if (w1.size() != 8 || field(5, 2).toUpper() != u"AA" || field(3, 2).toUpper() != toHex2(w.item))
            return std::nullopt;
        const QString op = field(1, 2);
        if (op == u"00")
            return shown(field(7, 2));
        if (op == u"01")
            return RowEffect{0, true, {}};
        return std::nullopt;
    }
    }
    return std::nullopt;
}

int RowCodec::itemIndex(const RowSpec& spec, const QString& text)
{
    for (const char* list : {spec.items, spec.labels, spec.labelsChinese}) {
        if (!*list)
            continue;
        if (const int i = int(QString::fromUtf8(list).split(u'|').indexOf(text)); i >= 0)
            return i;
    }
    double n = 0;
    if (ValueModel::numberOf(text, {}, &n) && n >= 0 && n < 256 && n == std::floor(n))
        return int(n);
    return -1;
}

int RowCodec::shownDecimals(const RowSpec& spec)
{
    const RowWire& w = spec.wire;
    if (w.family == Family::Custom)
        return -1;   // the page shows them as it likes
    switch (w.show) {
    case Show::Float:
    case Show::FloatWord1:
    case Show::FlaggedFloat:
        return w.decimals;
    case Show::Unsigned:
    case Show::Signed:
        return 0;
    default:
        return -1;
    }
}

bool RowCodec::holds(const RowSpec& spec, const QString& wanted, const QString& shown)
{
    if (spec.input == RowSpec::Input::Combo) {
        const int a = itemIndex(spec, wanted);
        const int b = itemIndex(spec, shown);
        if (a >= 0 || b >= 0)
            return a == b;
        return wanted == shown;
    }
    if (spec.wire.show == Show::Raw)   // hex digits: "1E1" is no number, "ff" is "FF"
        return wanted.compare(shown, Qt::CaseInsensitive) == 0;
    return ValueModel::sameValue(wanted, shown, QString::fromUtf8(spec.unit), shownDecimals(spec));
}

// ---- the table of rows ------------------------------------------------------------------------

ParameterTable::ParameterTable(AppContext& context, std::span<const RowSpec> specs, QObject* parent)
    : QObject(parent), m_context(context)
{
    // Rows keep pointers into specs, so the specs have to outlive the table.
    m_rows.reserve(specs.size());
    for (const RowSpec& s : specs)
        m_rows.push_back(Row{&s});
}

QString ParameterTable::objectName(const RowSpec& s, const char* kind)
{
    // A name given in the spec replaces the one formed from the key; null means use the rule. The
    // lambda hides the named() template inside this method, and an unknown kind gives the bare
    // key.
    const QString key = QString::fromUtf8(s.key);
    const auto named = [](const char* over, const QString& rule) {
        return over ? QString::fromUtf8(over) : rule;
    };
    const QByteArray k(kind);
    if (k == "caption")
        return named(s.captionName, key + QStringLiteral("标记标签"));
    if (k == "display")
        return named(s.displayName, key + QStringLiteral("值标签"));
    if (k == "input")
        return named(s.inputName, key + (s.input == RowSpec::Input::Combo ? QStringLiteral("选择组合框")
                                                                            : QStringLiteral("设定编辑框")));
    if (k == "read")
        return named(s.readName, QStringLiteral("读") + key + QStringLiteral("按钮"));
    if (k == "save")
        return named(s.saveName, QStringLiteral("保存") + key + QStringLiteral("按钮"));
    return key;
}

void ParameterTable::build(QWidget* parent, QGridLayout* grid, int firstRow)
{
    // The same column widths in every group of a page, whichever language is shown.
    grid->setColumnMinimumWidth(0, 36);
    grid->setColumnMinimumWidth(1, 330);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        const RowSpec& s = *r.spec;
        const int line = firstRow + int(i);
        if (*s.tag) {
            r.tag = new QLabel(QString::fromUtf8(s.tag), parent);
            grid->addWidget(r.tag, line, 0);
        }
        r.caption = new QLabel(QString::fromUtf8(*s.chinese ? s.chinese : s.key), parent);
        r.caption->setObjectName(objectName(s, "caption"));
        grid->addWidget(r.caption, line, 1);
        if (*s.unit) {
            r.unit = new QLabel(QString::fromUtf8(s.unit), parent);
            grid->addWidget(r.unit, line, 2);
        }
        r.display = fixedDisplay(objectName(s, "display"), parent);
        r.display->describe(*s.chinese && std::strcmp(s.chinese, "*") != 0 ? s.chinese : s.key, s.english, s.unit);
        grid->addWidget(r.display, line, 3);
        if (s.input == RowSpec::Input::Edit) {
            r.edit = new QLineEdit(parent);
            r.edit->setObjectName(objectName(s, "input"));
            r.edit->setMaximumWidth(120);
            if (*s.inputPrefix) {
                auto* box = new QHBoxLayout;
                box->setSpacing(2);
                box->addWidget(new QLabel(QString::fromUtf8(s.inputPrefix), parent));
                box->addWidget(r.edit);
                grid->addLayout(box, line, 4);
            } else {
                grid->addWidget(r.edit, line, 4);
            }
        } else if (s.input == RowSpec::Input::Combo) {
            r.combo = new QComboBox(parent);
            r.combo->setObjectName(objectName(s, "input"));
            r.combo->addItems(QString::fromUtf8(s.items).split(u'|'));
            grid->addWidget(r.combo, line, 4);
        }
        const int index = int(i);
        if (s.wire.family == RowWire::Family::None)
            continue;
        if (!s.noRead) {
            r.read = new QPushButton(QString::fromUtf8(s.readCaption ? s.readCaption : kRead[0]), parent);
            r.read->setObjectName(objectName(s, "read"));
            setActionClass(r.read, ActionClass::Read);
            grid->addWidget(r.read, line, 5);
            connect(r.read, &QPushButton::clicked, this, [this, index] { read(index); });
        }
        if (s.input != RowSpec::Input::None) {
            r.save = new QPushButton(QString::fromUtf8(s.saveCaption ? s.saveCaption : kSave[0]), parent);
            r.save->setObjectName(objectName(s, "save"));
            setActionClass(r.save, s.saveClass);
            setRecordsItsOwnWrites(r.save);   // tellSave
            grid->addWidget(r.save, line, 6);
            if (QWidget* input = r.edit ? static_cast<QWidget*>(r.edit) : static_cast<QWidget*>(r.combo)) {
                setSentBy(input, r.save->objectName());
                new InputCheck(input, [this, index](const QString& text) { return refusal(index, text); });
            }
            connect(r.save, &QPushButton::clicked, this, [this, index] { save(index); });
        }
    }
}

std::optional<Refusal> ParameterTable::refusal(int i, const QString& text) const
{
    const RowSpec& s = *m_rows[size_t(i)].spec;
    const QString caption = QString::fromUtf8(*s.english ? s.english : s.key);
    const QString chinese = QString::fromUtf8(*s.chinese && std::strcmp(s.chinese, "*") != 0 ? s.chinese : s.key);
    if (s.input == RowSpec::Input::Combo) {
        const int index = QString::fromUtf8(s.items).split(u'|').indexOf(text);
        if (s.rule.max > 0 && (index < s.rule.min || index > s.rule.max)) {
            if (*s.refusal)
                return Refusal{QString::fromUtf8(s.refusalEnglish), QString::fromUtf8(s.refusal)};
            return Refusal{QStringLiteral("%1: \"%2\" cannot be saved").arg(caption, text),
                           QStringLiteral("%1：“%2”不能保存").arg(chinese, text)};
        }
        return std::nullopt;
    }
    const Checked<double> checked = s.rule.check(text);
    if (checked)
        return std::nullopt;
    const QString low = QString::number(s.rule.min, 'g', 10), high = QString::number(s.rule.max, 'g', 10);
    if (checked.outOfRange())
        return Refusal{QStringLiteral("%1: \"%2\" is outside %3 to %4").arg(caption, text, low, high),
                       QStringLiteral("%1：“%2”超出%3至%4").arg(chinese, text, low, high)};
    return Refusal{QStringLiteral("%1: \"%2\" is not a value of this row").arg(caption, text),
                   QStringLiteral("%1：“%2”不是本行可接受的数值").arg(chinese, text)};
}

int ParameterTable::find(const char* key) const
{
    // The first row with the key wins. The -1 for an unknown key may be passed on to read(),
    // save() or show(), which reject it.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (qstrcmp(m_rows[i].spec->key, key) == 0)
            return int(i);
    return -1;
}

bool ParameterTable::read(int i)
{
    // A row that cannot be read is turned down quietly, with no error raised and its display
    // unchanged.
    if (i < 0 || i >= size() || m_rows[size_t(i)].spec->noRead || m_rows[size_t(i)].spec->wire.family == RowWire::Family::Inert)
        return false;
    return send(i, false, 0, {});
}

std::optional<quint32> ParameterTable::targetId() const
{
    // Once set, m_target replaces m_opItemId even when it yields no id; send() then raises an
    // error instead of falling back.
    if (m_target)
        return m_target();
    return m_opItemId;
}

bool ParameterTable::send(int i, bool write, double value, const QString& text)
{
    // The index is not checked here; read() and save() do that first. True means that the row is
    // now waiting.
    Row& r = m_rows[size_t(i)];
    const RowWire& w = r.spec->wire;
    std::optional<CanMessage> msg;
    switch (w.family) {
    case RowWire::Family::WaitOnly:
        // Nothing is sent for such a row; its display just goes to waiting.
        r.display->setWait();
        return true;
    case RowWire::Family::None:
    case RowWire::Family::Inert:
        return false;
    case RowWire::Family::Custom:
        // The owner's callback builds the message. Without a callback, or if it returns none, the
        // row ends in the error below.
        if (m_custom)
            msg = m_custom(i, write, value, text);
        break;
    case RowWire::Family::OpItem:
    case RowWire::Family::BicOp: {
        // A BicOp row with an id of its own for this direction needs no target. The 0 only fills
        // the argument, because RowCodec then uses the row's id.
        const bool fixed = w.family == RowWire::Family::BicOp && (write ? w.writeId : w.readId);
        const std::optional<quint32> target = fixed ? std::optional<quint32>(0) : targetId();
        if (target)
            msg = write ? RowCodec::writeRequest(w, value, text, *target) : RowCodec::readRequest(w, *target);
        break;
    }
    default:
        msg = write ? RowCodec::writeRequest(w, value, text) : RowCodec::readRequest(w);
        break;
    }
    // No target or no custom message: the error is raised and the display keeps its text.
    if (!msg) {
        m_context.raiseError();
        return false;
    }
    if (!m_context.link().sendCan(*msg)) {
        r.display->setFailed();   // it did not leave: no answer is coming
        return false;
    }
    r.display->setWait();
    return true;
}

bool ParameterTable::save(int i)
{
    if (i < 0 || i >= size())
        return false;
    Row& r = m_rows[size_t(i)];
    if (r.spec->wire.family == RowWire::Family::WaitOnly)
        return send(i, true, 0, {});
    if (r.spec->wire.family == RowWire::Family::Inert)
        return false;
    double value = 0;
    QString text;
    const Before before = beforeOf(r);
    if (r.combo) {
        // An item must be selected; its index is the value.
        value = r.combo->currentIndex();
        const bool allowed = r.spec->rule.max <= 0 || (value >= r.spec->rule.min && value <= r.spec->rule.max);
        if (value < 0 || value >= r.combo->count() || !allowed) {
            const RowSpec& s = *r.spec;
            tellSave(i, before, r.combo->currentText(), false);
            m_context.raiseError(value >= 0 && *s.refusal ? m_context.tr2(QString::fromUtf8(s.refusalEnglish), QString::fromUtf8(s.refusal))
                                                          : QString());
            return false;
        }
        text = r.combo->currentText();
    } else if (r.edit) {
        text = r.edit->text();
        const Checked<double> checked = r.spec->rule.check(text);
        if (!checked) {
            tellSave(i, before, text, false);
            m_context.raiseError();
            return false;
        }
        value = checked.value;
    } else {
        return false;
    }
    const bool left = send(i, true, value, text);
    tellSave(i, before, text, left);
    return left;
}

namespace {

// The window a row is in, for the history: its object name, or its class without the namespace.
QString windowName(const QWidget* w)
{
    const QWidget* top = w ? w->window() : nullptr;
    if (!top)
        return QString();
    if (!top->objectName().isEmpty())
        return top->objectName();
    const QString cls = QString::fromLatin1(top->metaObject()->className());
    // "bms::SomeWindow" gives "SomeWindow". Without a colon lastIndexOf() is -1, so the whole name
    // is kept.
    return cls.mid(cls.lastIndexOf(u':') + 1);
}

} // namespace

QString ParameterTable::historyName(const Row& r) const
{
    // tellSave() and show() both take the name from here, so a save and its later answer carry the
    // same one. The casts give both branches the common type the conditional needs.
    const QWidget* input = r.edit ? static_cast<QWidget*>(r.edit) : static_cast<QWidget*>(r.combo);
    return input ? input->objectName() : r.save ? r.save->objectName() : QString();
}

ParameterTable::Before ParameterTable::beforeOf(Row& r) const
{
    if (!r.display)
        return {};
    if (const ValueEntry* e = r.display->entry(); e && r.display->model()) {
        if (!e->hasValue())
            return {};
        const double age = r.display->model()->ageSeconds(*e);
        return {e->text, age < 0 ? -1 : qint64(age * 1000)};
    }
    // a display in no module window has no entry: its text by the model's rule
    const QString text = r.display->text();
    return {ValueModel::isValueText(text) ? text : QString(), -1};
}

void ParameterTable::tellSave(int i, const Before& before, const QString& sent, bool left)
{
    const Row& r = m_rows[size_t(i)];
    const QString caption = *r.spec->english ? QString::fromUtf8(r.spec->english)
                                             : QString::fromUtf8(*r.spec->chinese ? r.spec->chinese : r.spec->key);
    Q_EMIT m_context.parameterSaved(windowName(r.save), historyName(r), caption, before.text, sent, left, before.ageMs);
    m_told.resize(m_rows.size(), Told::Nothing);
    m_sent.resize(m_rows.size());
    m_told[size_t(i)] = left ? Told::Saved : Told::Nothing;
    m_sent[size_t(i)] = sent;
}

void ParameterTable::show(int i, const RowEffect& e)
{
    if (i < 0 || i >= size())
        return;
    Row& r = m_rows[size_t(i)];
    if (size_t(i) < m_told.size() && m_told[size_t(i)] != Told::Nothing) {
        Told& told = m_told[size_t(i)];
        const QString window = windowName(r.display);
        if (told == Told::Saved && (e.done || e.error)) {
            Q_EMIT m_context.parameterAnswered(window, historyName(r), e.done);
            told = e.done ? Told::Done : Told::Nothing;
        } else if (told == Told::Done && !e.done && !e.error) {
            Q_EMIT m_context.parameterReadBack(window, historyName(r), e.text, RowCodec::holds(*r.spec, m_sent[size_t(i)], e.text));
            told = Told::Nothing;
        }
    }
    if (e.error) {
        r.display->setFailed();
        m_context.raiseError();
    } else if (e.done) {
        r.display->setDone();
    } else if (e.label >= 0 && *r.spec->labelsChinese && m_context.chinese()) {
        // texts chosen by the interface language at the moment the answer arrives
        r.display->setValue(QString::fromUtf8(r.spec->labelsChinese).split(u'|').value(e.label));
    } else {
        r.display->setValue(e.text);
    }
    if (m_answered)
        m_answered(i);
}

bool ParameterTable::handle(const CanMessage& msg)
{
    bool taken = false;
    // The loop goes on after a match, because one message can answer several rows, for instance
    // two that show the same register differently.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        const std::optional<RowEffect> e = RowCodec::answer(*r.spec, msg);
        if (!e)
            continue;
        taken = true;
        show(int(i), *e);
    }
    return taken;
}

void ParameterTable::applyLanguage(UiLanguage language)
{
    const int column = language == UiLanguage::Chinese ? 0 : 1;
    for (Row& r : m_rows) {
        const RowSpec& s = *r.spec;
        // Such rows keep the captions build() gave them, buttons included.
        if (s.fixedCaptions)
            continue;
        const char* chinese = *s.chinese ? s.chinese : s.key;
        r.caption->setText(QString::fromUtf8(column == 0 ? chinese : s.english));
        // A caption from the spec stays the same in both languages; only the default pair
        // switches.
        if (r.read)
            r.read->setText(QString::fromUtf8(s.readCaption ? s.readCaption : kRead[column]));
        if (r.save)
            r.save->setText(QString::fromUtf8(s.saveCaption ? s.saveCaption : kSave[column]));
    }
}

void ParameterTable::resetDisplays()
{
    // Only the displays are reset; m_told is kept, so a confirmation that comes later is still
    // matched to its save.
    for (Row& r : m_rows)
        r.display->setStar();
}

} // namespace bms
