/*
 * Turns each incoming message into state changes and handler calls by walking an ordered table of
 * rules. The constructor compiles the table's text identifiers into numbers once; pages then add
 * handlers by row number, and decoding goes through the rows in order, so one message can trigger
 * several of them. Live frames set flags in the shared window state, which the live-set rule turns
 * into one completion flag, and child rows pass the message to the router. Identifiers of eight
 * upper-case hex digits are compared as numbers, others as text.
 */
#include "bmsreplydecoder.h"

#include "codec.h"
#include "router.h"
#include "windowkind.h"

#include <algorithm>

namespace bms {

using M = BmsDispatchRow::Match;
using A = BmsDispatchRow::Action;
constexpr int kAny = BmsDispatchRow::kAny;

// The order matters where rows overlap: the six live frames come before the live-set rule, and
// the factory window gets group 7 replies before the firmware version row.
const std::array<BmsDispatchRow, kBmsDispatchRows> kBmsDispatchTable = {{
    {1, M::Exact, A::LiveFrame, "09A10001", kAny, kAny, kAny, "charge acceptance, max charge voltage"},
    {2, M::Exact, A::LiveFrame, "09A10002", kAny, kAny, kAny, "discharge output, min discharge voltage"},
    {3, M::Exact, A::LiveFrame, "09A10003", kAny, kAny, kAny, "current, total voltage, power, mirrors"},
    {4, M::Exact, A::LiveFrame, "09A10004", kAny, kAny, kAny, "contactor, SOC, cell extremes"},
    {5, M::Exact, A::LiveFrame, "09A10005", kAny, kAny, kAny, "faults, warnings, temperatures, estimate, 12 V"},
    {6, M::Exact, A::LiveFrame, "09A10006", kAny, kAny, kAny, "reported capacities"},
    {7, M::Any, A::LiveSet, "", kAny, kAny, kAny, "complete live set"},
    {8, M::Register, A::Children, "", 7, kAny, kAny, "factory calibration window"},
    {9, M::Register, A::Handlers, "", 7, 4, 0, "BMC firmware version"},
    {10, M::Register, A::Handlers, "", 6, 0, kAny, "parameter protection"},
    {11, M::Register, A::Handlers, "", 6, 1, kAny, "installed BIC count"},
    {12, M::Register, A::Handlers, "", 2, 0, kAny, "automatic high voltage on"},
    {13, M::Register, A::Handlers, "", 0, 0x11, 1, "main contactor acknowledgement"},
    {14, M::Register, A::Handlers, "", 0, 0x13, 0, "setting-mode state"},
    {15, M::Exact, A::Handlers, "09A10013", kAny, kAny, kAny, "BMC firmware version, old form"},
    {16, M::Exact, A::Handlers, "09A1001F", kAny, kAny, kAny, "setting-mode command answers"},
    {17, M::Exact, A::Handlers, "09A10021", kAny, kAny, kAny, "remaining energy"},
    {18, M::OddRange, A::Handlers, "09A10023 09A10041", kAny, kAny, kAny, "data record counters"},
    {19, M::Exact, A::Handlers, "09A10043", kAny, kAny, kAny, "extreme positions"},
    {20, M::Exact, A::Handlers, "09A10045", kAny, kAny, kAny, "extreme BIC boards"},
    {21, M::Exact, A::Handlers, "09A10047", kAny, kAny, kAny, "SOC calibration acknowledgement"},
    {22, M::Exact, A::Handlers, "09A10101", kAny, kAny, kAny, "installed BIC count, old form"},
    {23, M::Exact, A::Handlers, "09A10103 09A10105 09A10107", kAny, kAny, kAny, "BIC count write, thermistor type"},
    {24, M::Exact, A::Handlers, "09A10119 09A1011B 09A1011D 09A1011F 09A10121 09A10123", kAny, kAny, kAny,
     "total voltage and current ranges, current sensor zero"},
    {25, M::Exact, A::Handlers, "09A1012D 09A1012F 09A10131 09A10133", kAny, kAny, kAny,
     "battery type and pack parameters"},
    {26, M::Exact, A::Handlers, "09A10161 09A10163", kAny, kAny, kAny, "signal and option settings"},
    {27, M::Exact, A::Handlers, "09A10175 09A10177 09A10179 09A1017B 09A10181 09A10183", kAny, kAny, kAny,
     "cell voltage parameters"},
    {28, M::Exact, A::Handlers, "09A10191 09A10193", kAny, kAny, kAny, "temperature protection parameters"},
    {29, M::Prefix, A::Handlers, "09A11", kAny, kAny, kAny, "cell detail frames"},
    {30, M::Prefix, A::Handlers, "09A121 09A123 09A125", kAny, kAny, kAny, "BIC address, details, channels"},
    {31, M::Prefix, A::Children, "09A12D 09A12F", kAny, kAny, kAny, "BIC calibration window"},
    {32, M::Prefix, A::Children, "09A130", kAny, kAny, kAny, "factory calibration window"},
    {33, M::Exact, A::Handlers,
     "09A1FA0C 09A1FA0D 09A1FA0F 09A1FA11 09A1FA13 09A1FA15 09A1FA17 09A1FA19 09A1FA1B 09A1FA1D "
     "09A1FA1F 09A1FA21 09A1FA23 09A1FA25 09A1FA27 09A1FA31 09A1FA33 09A1FA35 09A1FA37 09A1FA39",
     kAny, kAny, kAny, "GB/T charging module"},
    {34, M::Exact, A::Handlers, "09A1FE0F", kAny, kAny, kAny, "heating/cooling module status"},
    {35, M::Exact, A::Children, "09A1FE11 09A1FE13", kAny, kAny, kAny, "cooling/heating settings window"},
}};

namespace {
const QLatin1StringView kRegisterReply("09A1000F");
const QLatin1StringView kBmsReplyFamily("09A1");

// Lower-case letters give -1 on purpose of the comparison: the table is upper-case and the text
// comparison is case-sensitive, so accepting "a" here would make the two paths disagree.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// The identifier as a number when it is 8 upper-case hex digits, the form of every identifier of
// the table, or -1: a message is offered to every row, and numbers compare at once where the
// texts would be compared row by row. Any other text is compared as text, as it always was.
qint64 canonicalId(const QString& id)
{
    if (id.size() != 8)
        return -1;
    // Eight digits fill 32 bits exactly, so the value stays unsigned here and is widened on
    // return; even FFFFFFFF comes back positive and cannot be mistaken for -1.
    quint32 value = 0;
    for (const QChar c : id) {
        const int d = hexDigit(c);
        if (d < 0)
            return -1;
        value = value << 4 | quint32(d);
    }
    return value;
}
} // namespace

BmsReplyDecoder::BmsReplyDecoder(BmsWindowState& state, const ReplyRouter& router)
    : m_state(state), m_router(router)
{
    // Table order is kept, so row n sits at index n - 1. The functions that take a row number rely
    // on this, and on the vector not changing size after construction.
    m_rows.reserve(kBmsDispatchTable.size());
    for (const BmsDispatchRow& row : kBmsDispatchTable) {
        CompiledRow c{.row = &row};
        for (const QByteArray& id : QByteArray(row.ids).split(' '))
            if (!id.isEmpty()) {
                // The three vectors grow together, so index k means the same identifier in each of
                // them.
                c.ids.push_back(id);
                c.values.push_back(id.toUInt(nullptr, 16));
                // Each hex digit is 4 bits: the prefix "09A11" has 5 digits, so its shift is 4 *
                // (8 - 5) = 12, and 09A11203 >> 12 leaves 09A11. A full identifier gets shift 0.
                c.shifts.push_back(4 * int(8 - id.size()));
            }
        m_rows.push_back(std::move(c));
    }
}

void BmsReplyDecoder::addHandler(int number, Handler handler)
{
    // A number outside the table or an empty function is dropped silently, which keeps decode from
    // calling an empty std::function. Handlers of a row run in the order they were added.
    if (number >= 1 && number <= int(m_rows.size()) && handler)
        m_rows[size_t(number - 1)].handlers.push_back(std::move(handler));
}

bool BmsReplyDecoder::hasHandler(int number) const
{
    return number >= 1 && number <= int(m_rows.size()) && !m_rows[size_t(number - 1)].handlers.empty();
}

// Tests one row only. The caller must pass the value that belongs to the message's identifier, and
// a null reg when the message is not a register reply.
bool BmsReplyDecoder::rowMatches(const CompiledRow& c, const CanMessage& msg, qint64 value,
                                 const RegisterCommand* reg) const
{
    const BmsDispatchRow& row = *c.row;
    const QString& id = msg.canId;
    switch (row.match) {
    case M::Any:
        return true;
    case M::Exact:
        if (value >= 0)
            return std::find(c.values.begin(), c.values.end(), quint32(value)) != c.values.end();
        // Reached only when the identifier is not in the eight-digit upper-case form, so it has no
        // number to compare.
        for (const QByteArray& p : c.ids)
            if (id == QLatin1StringView(p))
                return true;
        return false;
    case M::Prefix:
        if (value >= 0) {
            for (size_t k = 0; k < c.values.size(); ++k)
                if (quint32(value) >> c.shifts[k] == c.values[k])
                    return true;
            return false;
        }
        // The text path also accepts identifiers of other lengths: seven characters starting with
        // "09A11" still match that prefix.
        for (const QByteArray& p : c.ids)
            if (id.startsWith(QLatin1StringView(p)))
                return true;
        return false;
    case M::OddRange: {
        // This rule needs exactly two full identifiers in its row: both ends are read without a
        // size check, and only the first one supplies the common six characters.
        const QByteArray& lo = c.ids[0];
        const QByteArray& hi = c.ids[1];
        if (id.size() != 8 || !id.startsWith(QLatin1StringView(lo.left(6))))
            return false;
        const int d1 = hexDigit(id[6]), d2 = hexDigit(id[7]);
        if (d1 < 0 || d2 < 0)
            return false;
        const int tail = d1 * 16 + d2;
        const int from = hexDigit(QChar(lo[6])) * 16 + hexDigit(QChar(lo[7]));
        const int to = hexDigit(QChar(hi[6])) * 16 + hexDigit(QChar(hi[7]));
        // For "09A10023 09A10041" the tail must lie in 0x23..0x41, that is 35..65, and be odd:
        // 09A10025 matches, 09A10024 and 09A10043 do not.
        return tail >= from && tail <= to && (tail & 1) == 1;
    }
    case M::Register:
        if (!reg)
            return false;
        // A field left at kAny puts no condition on the reply, so a row with only a group set
        // takes reads and writes at every address of that group.
        if (row.group != kAny && reg->group != row.group)
            return false;
        if (row.address != kAny && qint64(reg->address) != row.address)
            return false;
        if (row.write != kAny && reg->write != (row.write == 1))
            return false;
        return true;
    }
    return false;
}

// Repeats decode's preparation for a single row and changes no state. Row 7 holds for every
// message here, since its rule is Any; whether the live set is complete is not considered.
bool BmsReplyDecoder::matches(int number, const CanMessage& msg) const
{
    if (number < 1 || number > int(m_rows.size()))
        return false;
    RegisterCommand fields;
    const bool isRegister = msg.canId == kRegisterReply;
    if (isRegister)
        fields = RegisterCommand::fromWord(msg.word1);
    return rowMatches(m_rows[size_t(number - 1)], msg, canonicalId(msg.canId), isRegister ? &fields : nullptr);
}

void BmsReplyDecoder::decode(const CanMessage& msg)
{
    // Every row but the live-set rule is a BMS reply; everything else only meets that rule.
    const bool bmsFamily = msg.canId.startsWith(kBmsReplyFamily);
    // The register fields are parsed once per message and shared by the Register rows, instead of
    // once per row.
    RegisterCommand fields;
    const bool isRegister = bmsFamily && msg.canId == kRegisterReply;
    if (isRegister)
        fields = RegisterCommand::fromWord(msg.word1);
    const qint64 value = bmsFamily ? canonicalId(msg.canId) : -1;

    for (size_t i = 0; i < m_rows.size(); ++i) {
        const CompiledRow& c = m_rows[i];
        const BmsDispatchRow& row = *c.row;
        // This row is handled before the family test, so a message of any identifier can raise the
        // flag. Because the live frame rows come earlier in the table, the frame that completes a
        // set raises it within the same call.
        if (row.action == A::LiveSet) {
            const auto& seen = m_state.liveFramesSeen;
            // The first four frames are required, but either the fifth or the sixth is enough.
            // Frames 1, 2, 3, 4 and 6 therefore complete a set.
            if (seen[0] && seen[1] && seen[2] && seen[3] && (seen[4] || seen[5])) {
                m_state.liveSetComplete = true;
                // Clearing the marks makes the next completion wait for a whole new set;
                // liveSetComplete itself is left for its reader to clear.
                m_state.liveFramesSeen.fill(false);
            }
            // The handler loop is skipped as well, so this row works through the flag alone.
            continue;
        }
        if (!bmsFamily || !rowMatches(c, msg, value, isRegister ? &fields : nullptr))
            continue;
        switch (row.action) {
        case A::LiveFrame:
            // The row number doubles as the index, so LiveFrame rows must be numbered 1 to 6 to
            // stay inside the array.
            m_state.liveFramesSeen[size_t(row.number - 1)] = true;
            break;
        case A::Children:
            // The routes its children attached with decide which open child gets it.
            m_router.forward(WindowKind::Bms, msg);
            // Leaves only the switch: handlers added to a Children row still run after the
            // forwarding.
            break;
        case A::Handlers:
        case A::LiveSet:
            break;
        }
        // A handler may add handlers (a page built late); index the vector each time.
        for (size_t h = 0; h < m_rows[i].handlers.size(); ++h)
            m_rows[i].handlers[h](msg);
    }
}

} // namespace bms
