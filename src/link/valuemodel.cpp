/*
 * Keeps the values, actions and inputs of the windows as entries in one list, found by window and
 * object name through a hash of positions. Incoming texts go through set(), which parses the
 * number and stamps the time of a reply; press() and assign() pass a request to the handler
 * registered for the entry, or refuse it with a reason in two languages. Positions serve as keys
 * for the handlers too, so entries must not be removed or reordered. Watchers and observers are
 * called from copies of their lists, since a call may change the list.
 */
#include "valuemodel.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace bms {

namespace {

// One clock serves the whole process, so stamps from different models can be compared. They count
// from the first call and mean nothing after a restart.
const QElapsedTimer& monotonicClock()
{
    // The lambda starts the timer before it becomes const: start() cannot be called on it
    // afterwards, and elapsed() needs a started timer.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// The states that count as an answer and therefore get a time stamp in set(); Unknown and Waiting
// do not.
bool isReply(ValueState s) { return s == ValueState::Value || s == ValueState::Done || s == ValueState::Error; }

} // namespace

QString valueStateName(ValueState state)
{
    // There is no default label, so the compiler can warn when a state is added without a name.
    switch (state) {
    case ValueState::Unknown: return QStringLiteral("unknown");
    case ValueState::Waiting: return QStringLiteral("waiting");
    case ValueState::Value: return QStringLiteral("value");
    case ValueState::Done: return QStringLiteral("done");
    case ValueState::Error: return QStringLiteral("error");
    }
    return {};
}

QString actionClassName(ActionClass action)
{
    switch (action) {
    case ActionClass::Read: return QStringLiteral("read");
    case ActionClass::Setting: return QStringLiteral("setting");
    case ActionClass::Calibration: return QStringLiteral("calibration");
    case ActionClass::Power: return QStringLiteral("power");
    case ActionClass::Raw: return QStringLiteral("raw");
    }
    return {};
}

// Touching the clock here makes it run from the first model on, not from the first reply.
ValueModel::ValueModel() { monotonicClock(); }

// The marker words are matched exactly: "wait" or "Wait " would count as an ordinary value.
ValueState ValueModel::stateOfText(QStringView text)
{
    if (text.isEmpty() || text == u"*")
        return ValueState::Unknown;
    if (text == u"Wait")
        return ValueState::Waiting;
    if (text == u"Done")
        return ValueState::Done;
    if (text == u"Error")
        return ValueState::Error;
    return ValueState::Value;
}

// Writes *number on success only, and `number` may be null when just the answer matters. With unit
// "V", "12.5 V" is cut to "12.5" and gives 12.5.
bool ValueModel::numberOf(QStringView text, QStringView unit, double* number)
{
    QStringView t = text.trimmed();
    // The unit has to go first, as its letters would fail the character check below.
    if (!unit.isEmpty() && t.endsWith(unit))
        t = t.chopped(unit.size()).trimmed();
    if (t.isEmpty())
        return false;
    // digits, sign, point and exponent only: toDouble alone would take "inf", "nan" and a
    // locale's group separators
    for (QChar c : t)
        if (!(c.isDigit() || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
            return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Text such as "1e999" passes the character check but does not fit a double; it is refused
    // here.
    if (!ok || !std::isfinite(v))
        return false;
    if (number)
        *number = v;
    return true;
}

// Compares as numbers when both texts are numbers, otherwise as exact text. With one decimal the
// tolerance is 0.05, so "3.14" equals "3.1" (0.04 apart) and "3.2" does not (0.1 apart). Negative
// `decimals` allow no tolerance.
bool ValueModel::sameValue(QStringView a, QStringView b, QStringView unit, int decimals)
{
    double x = 0;
    double y = 0;
    if (!numberOf(a, unit, &x) || !numberOf(b, unit, &y))
        return a == b;
    if (x == y)
        return true;
    if (decimals < 0)
        return false;
    // half the last shown digit, and room for the binary form of the decimals
    const double half = std::pow(10.0, -decimals) / 2;
    return std::abs(x - y) <= half + 1e-12 * std::max({1.0, std::abs(x), std::abs(y)});
}

// Returns the entry, creating it on first use with the text "*", which stateOfText() reads as
// Unknown.
ValueEntry& ValueModel::entry(const QString& window, const QString& object)
{
    QHash<QString, qsizetype>& objects = m_index[window];
    if (const auto it = objects.constFind(object); it != objects.cend())
        return m_entries[size_t(*it)];
    // The size is taken before the append, so it is the position the new entry gets.
    objects.insert(object, qsizetype(m_entries.size()));
    ValueEntry& e = m_entries.emplace_back();
    e.window = window;
    e.object = object;
    e.text = QStringLiteral("*");
    e.epoch = m_epoch;
    return e;
}

// Unlike entry(), a miss creates nothing and returns null.
const ValueEntry* ValueModel::find(const QString& window, const QString& object) const
{
    const auto w = m_index.constFind(window);
    if (w == m_index.cend())
        return nullptr;
    const auto o = w->constFind(object);
    return o == w->cend() ? nullptr : &m_entries[size_t(*o)];
}

ValueEntry* ValueModel::find(const QString& window, const QString& object)
{
    // Casting const away is sound here: this overload runs on a non-const model, and the entry
    // belongs to it.
    return const_cast<ValueEntry*>(std::as_const(*this).find(window, object));
}

// Walks the whole list instead of the hash, which gives the entries in the order they were
// created.
std::vector<const ValueEntry*> ValueModel::entriesOf(const QString& window) const
{
    std::vector<const ValueEntry*> out;
    for (const ValueEntry& e : m_entries)
        if (e.window == window)
            out.push_back(&e);
    return out;
}

// The caller says whether the text changed. If neither it nor the state did, text and number stay
// and just the times and the epoch are renewed, so a repeated identical reply still counts as
// fresh.
void ValueModel::set(ValueEntry& e, ValueState state, const QString& text, bool textChanged)
{
    if (textChanged || e.state != state) {
        e.state = state;
        e.text = text;
        e.hasNumber = state == ValueState::Value && numberOf(text, e.unit, &e.number);
        // numberOf() leaves the number alone when it fails, so the previous one is cleared here.
        if (!e.hasNumber)
            e.number = 0;
    }
    if (isReply(state) && m_inReply) {
        // The clocks are read once, at the first entry a reply fills, and the others share that
        // time. m_replyClockRead must be false when a reply begins, or its entries would carry the
        // time of an earlier one.
        if (!m_replyClockRead) {
            m_replyMonotonicMs = nowMonotonicMs();
            m_replyUtcMs = nowUtcMs();
            m_replyClockRead = true;
        }
        e.monotonicMs = m_replyMonotonicMs;
        e.utcMs = m_replyUtcMs;
    } else if (isReply(state)) {
        e.monotonicMs = nowMonotonicMs();
        e.utcMs = nowUtcMs();
    } else {
        // -1 means no reply time, which ageSeconds() tests for; going to Waiting thus drops the
        // age of the value before.
        e.monotonicMs = -1;
        e.utcMs = -1;
    }
    e.epoch = m_epoch;
}

// Empty arguments leave what is there, so a caller can supply a part, but cannot clear a field
// this way.
void ValueModel::describe(ValueEntry& e, const QString& chinese, const QString& english, const QString& unit)
{
    if (!chinese.isEmpty())
        e.chinese = chinese;
    if (!english.isEmpty())
        e.english = english;
    // The number depends on the unit: "12 V" is no number while the unit is empty and becomes 12
    // once it is "V". The text is therefore parsed again.
    if (!unit.isEmpty() && e.unit != unit) {
        e.unit = unit;
        e.hasNumber = e.state == ValueState::Value && numberOf(e.text, e.unit, &e.number);
    }
}

void ValueModel::updateIdentity(const std::function<void(InstallationIdentity&)>& change)
{
    // `change` edits the identity in place, and the copy taken before it shows whether anything
    // differs; if not, no watcher is called.
    const InstallationIdentity before = m_identity;
    change(m_identity);
    if (m_identity == before)
        return;
    // a copy: a watcher may stop watching while it hears
    const auto watchers = m_identityWatchers;
    // A watcher removed during this round is still called in it, so whatever it captured must
    // outlive the round.
    for (const auto& [token, watcher] : watchers)
        watcher(m_identity);
}

// Returns the token for unwatchIdentity(). The watcher is not called with the present identity,
// only on later changes.
int ValueModel::watchIdentity(std::function<void(const InstallationIdentity&)> watcher)
{
    m_identityWatchers.emplace_back(++m_lastWatcher, std::move(watcher));
    return m_lastWatcher;
}

void ValueModel::unwatchIdentity(int token)
{
    std::erase_if(m_identityWatchers, [token](const auto& w) { return w.first == token; });
}

// ---- actions and inputs -----------------------------------------------------------------------

qsizetype ValueModel::indexOf(const ValueEntry& e) const
{
    const auto w = m_index.constFind(e.window);
    if (w == m_index.cend())
        return -1;
    const auto o = w->constFind(e.object);
    return o == w->cend() ? -1 : *o;
}

// Works on an existing entry too: it keeps its text and only its kind and action class are set.
ValueEntry& ValueModel::declareAction(const QString& window, const QString& object, ActionClass action)
{
    ValueEntry& e = entry(window, object);
    e.kind = EntryKind::Action;
    e.action = action;
    return e;
}

ValueEntry& ValueModel::declareInput(const QString& window, const QString& object, const QString& sends)
{
    ValueEntry& e = entry(window, object);
    e.kind = EntryKind::Input;
    // An empty `sends` keeps the action named by an earlier declaration.
    if (!sends.isEmpty())
        e.sends = sends;
    return e;
}

// Setting an empty handler makes press() refuse with "is not open", while the entry itself
// remains.
void ValueModel::setPressHandler(const ValueEntry& e, PressHandler handler)
{
    const qsizetype i = indexOf(e);
    if (i >= 0)
        m_handlers[i].press = std::move(handler);
}

// Shares one record per entry with the press handler; setting one leaves the other as it is.
void ValueModel::setAssignHandler(const ValueEntry& e, AssignHandler handler)
{
    const qsizetype i = indexOf(e);
    if (i >= 0)
        m_handlers[i].assign = std::move(handler);
}

namespace {

// Returns false in every case, so that a caller can give the reason and fail in one statement.
bool refuse(Refusal* why, const QString& english, const QString& chinese)
{
    if (why)
        *why = {english, chinese};
    return false;
}

bool toText(bool done, const Refusal& refusal, bool chinese, QString* why)
{
    if (!done && why)
        *why = chinese ? refusal.chinese : refusal.english;
    return done;
}

} // namespace

// Refuses when there is no such action, when no handler is set, or when the handler itself returns
// a refusal. True means that the handler accepted the press, not that an answer has arrived.
bool ValueModel::press(const QString& window, const QString& object, Refusal* why)
{
    const ValueEntry* e = find(window, object);
    if (!e || e->kind != EntryKind::Action)
        return refuse(why, QStringLiteral("no action %1 in the window %2").arg(object, window),
                      QStringLiteral("窗口%2中没有操作%1").arg(object, window));
    const auto h = m_handlers.constFind(indexOf(*e));
    if (h == m_handlers.cend() || !h->press)
        return refuse(why, QStringLiteral("the window %1 is not open").arg(window), QStringLiteral("窗口%1未打开").arg(window));
    // a copy: the handler may close its window, which takes the handler away
    const PressHandler handler = h->press;
    if (const std::optional<Refusal> refused = handler()) {
        if (why)
            *why = *refused;
        return false;
    }
    return true;
}

bool ValueModel::press(const QString& window, const QString& object, QString* why)
{
    Refusal refusal;
    // toText() takes the refusal by reference and reads it after press() has filled it, so the
    // order in which the arguments are evaluated does not matter.
    return toText(press(window, object, &refusal), refusal, m_chinese, why);
}

// Follows the same steps as press(). The entry's text is not changed here; that is left to the
// handler, through setInput().
bool ValueModel::assign(const QString& window, const QString& object, const QString& text, Refusal* why)
{
    const ValueEntry* e = find(window, object);
    if (!e || e->kind != EntryKind::Input)
        return refuse(why, QStringLiteral("no input %1 in the window %2").arg(object, window),
                      QStringLiteral("窗口%2中没有输入项%1").arg(object, window));
    const auto h = m_handlers.constFind(indexOf(*e));
    if (h == m_handlers.cend() || !h->assign)
        return refuse(why, QStringLiteral("the window %1 is not open").arg(window), QStringLiteral("窗口%1未打开").arg(window));
    // Copied for the same reason as in press().
    const AssignHandler handler = h->assign;
    if (const std::optional<Refusal> refused = handler(text)) {
        if (why)
            *why = *refused;
        return false;
    }
    return true;
}

bool ValueModel::assign(const QString& window, const QString& object, const QString& text, QString* why)
{
    Refusal refusal;
    return toText(assign(window, object, text, &refusal), refusal, m_chinese, why);
}

// An equal text returns early, so the epoch moves only on a real change. State and reply times are
// left alone, since an input is not a reply.
void ValueModel::setInput(ValueEntry& e, const QString& text)
{
    if (e.text == text)
        return;
    e.text = text;
    e.hasNumber = numberOf(text, e.unit, &e.number);
    if (!e.hasNumber)
        e.number = 0;
    e.epoch = m_epoch;
}

// Finds the inputs of the action's own window that name it in `sends` or `sendsAlso`.
std::vector<const ValueEntry*> ValueModel::inputsSentBy(const ValueEntry& action) const
{
    std::vector<const ValueEntry*> out;
    const auto w = m_index.constFind(action.window);
    if (w == m_index.cend())
        return out;
    for (qsizetype i : *w) {
        const ValueEntry& e = m_entries[size_t(i)];
        if (e.kind == EntryKind::Input && (e.sends == action.object || e.sendsAlso.contains(action.object)))
            out.push_back(&e);
    }
    // A hash has no fixed order; sorting by position restores the order in which the entries were
    // created.
    std::sort(out.begin(), out.end(), [this](const ValueEntry* a, const ValueEntry* b) { return indexOf(*a) < indexOf(*b); });
    return out;
}

int ValueModel::addPressedObserver(PressedObserver observer)
{
    m_pressedObservers.emplace_back(m_nextObserver, std::move(observer));
    // The id just stored is returned and then advanced, so the next observer gets a different one.
    return m_nextObserver++;
}

void ValueModel::removePressedObserver(int id)
{
    std::erase_if(m_pressedObservers, [id](const auto& o) { return o.first == id; });
}

void ValueModel::actionPressed(const ValueEntry& action, bool left)
{
    // a copy: an observer may add or remove one
    const auto observers = m_pressedObservers;
    // An observer added during the round first hears the next press; one removed during it still
    // hears this one.
    for (const auto& o : observers)
        o.second(action, left);
}

qint64 ValueModel::nowMonotonicMs() const { return monotonicClock().elapsed(); }

// m_utcClock, when set, replaces the system clock for UTC stamps only; ages still run on the
// monotonic clock.
qint64 ValueModel::nowUtcMs() const { return m_utcClock ? m_utcClock() : QDateTime::currentMSecsSinceEpoch(); }

// Gives -1 for an entry without a reply time. A stamp of 2000 ms read at 3500 ms gives 1.5, and
// setting the system clock does not disturb it.
double ValueModel::ageSeconds(const ValueEntry& e) const
{
    if (e.monotonicMs < 0)
        return -1;
    return double(nowMonotonicMs() - e.monotonicMs) / 1000.0;
}

} // namespace bms
