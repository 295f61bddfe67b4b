#include "valuemodel.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

namespace bms {

namespace {

const QElapsedTimer& monotonicClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

bool isReply(ValueState s) { return s == ValueState::Value || s == ValueState::Done || s == ValueState::Error; }

} // namespace

QString valueStateName(ValueState state)
{
    switch (state) {
    case ValueState::Unknown: return QStringLiteral("unknown");
    case ValueState::Waiting: return QStringLiteral("waiting");
    case ValueState::Value: return QStringLiteral("value");
    case ValueState::Done: return QStringLiteral("done");
    case ValueState::Error: return QStringLiteral("error");
    }
    return {};
}

ValueModel::ValueModel() { monotonicClock(); }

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

bool ValueModel::numberOf(QStringView text, QStringView unit, double* number)
{
    QStringView t = text.trimmed();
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
    if (!ok || !std::isfinite(v))
        return false;
    if (number)
        *number = v;
    return true;
}

ValueEntry& ValueModel::entry(const QString& window, const QString& object)
{
    QHash<QString, qsizetype>& objects = m_index[window];
    if (const auto it = objects.constFind(object); it != objects.cend())
        return m_entries[size_t(*it)];
    objects.insert(object, qsizetype(m_entries.size()));
    ValueEntry& e = m_entries.emplace_back();
    e.window = window;
    e.object = object;
    e.text = QStringLiteral("*");
    e.epoch = m_epoch;
    return e;
}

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
    return const_cast<ValueEntry*>(std::as_const(*this).find(window, object));
}

std::vector<const ValueEntry*> ValueModel::entriesOf(const QString& window) const
{
    std::vector<const ValueEntry*> out;
    for (const ValueEntry& e : m_entries)
        if (e.window == window)
            out.push_back(&e);
    return out;
}

void ValueModel::set(ValueEntry& e, ValueState state, const QString& text, bool textChanged)
{
    if (textChanged || e.state != state) {
        e.state = state;
        e.text = text;
        e.hasNumber = state == ValueState::Value && numberOf(text, e.unit, &e.number);
        if (!e.hasNumber)
            e.number = 0;
    }
    if (isReply(state) && m_inReply) {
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
        e.monotonicMs = -1;
        e.utcMs = -1;
    }
    e.epoch = m_epoch;
}

void ValueModel::describe(ValueEntry& e, const QString& chinese, const QString& english, const QString& unit)
{
    if (!chinese.isEmpty())
        e.chinese = chinese;
    if (!english.isEmpty())
        e.english = english;
    if (!unit.isEmpty() && e.unit != unit) {
        e.unit = unit;
        e.hasNumber = e.state == ValueState::Value && numberOf(e.text, e.unit, &e.number);
    }
}

void ValueModel::updateIdentity(const std::function<void(InstallationIdentity&)>& change)
{
    const InstallationIdentity before = m_identity;
    change(m_identity);
    if (m_identity == before)
        return;
    // a copy: a watcher may stop watching while it hears
    const auto watchers = m_identityWatchers;
    for (const auto& [token, watcher] : watchers)
        watcher(m_identity);
}

int ValueModel::watchIdentity(std::function<void(const InstallationIdentity&)> watcher)
{
    m_identityWatchers.emplace_back(++m_lastWatcher, std::move(watcher));
    return m_lastWatcher;
}

void ValueModel::unwatchIdentity(int token)
{
    std::erase_if(m_identityWatchers, [token](const auto& w) { return w.first == token; });
}

qint64 ValueModel::nowMonotonicMs() const { return monotonicClock().elapsed(); }

qint64 ValueModel::nowUtcMs() const { return m_utcClock ? m_utcClock() : QDateTime::currentMSecsSinceEpoch(); }

double ValueModel::ageSeconds(const ValueEntry& e) const
{
    if (e.monotonicMs < 0)
        return -1;
    return double(nowMonotonicMs() - e.monotonicMs) / 1000.0;
}

} // namespace bms
