/*
 * Turns the link's signals and the notices of its callers into events of the history store,
 * grouped in sessions. A session opens at the first state other than stopped or when a replay
 * begins, and closes once the link is stopped with neither a retry nor a replay under way;
 * m_inSession keeps begin and end paired. The methods at the end add records for saves,
 * recordings, reports and procedures. Link and store are held by reference and must outlive this
 * object.
 */
#include "historyfeeder.h"

#include "bmsindicators.h"
#include "link.h"

#include <QTimer>

namespace bms {

// The loss count is taken over at the start, so losses from before this object existed are not
// reported as new at the first stop.
HistoryFeeder::HistoryFeeder(Link& link, HistoryStore& store, QObject* parent)
    : QObject(parent), m_link(link), m_store(store), m_losses(link.transport().losses())
{
    connect(&link, &Link::stateChanged, this, &HistoryFeeder::onState);
    // a secret a write sends (a WiFi or gateway password) is never written, wherever it turns up
    m_pressedObserver = link.values().addPressedObserver([this](const ValueEntry& action, bool) {
        for (const ValueEntry* input : m_link.values().inputsSentBy(action))
            if (input->secret)
                m_store.addSecret(input->text);
    });
    connect(&link, &Link::canReceived, this, &HistoryFeeder::onFrame);
    connect(&link.session(), &GatewaySession::loginRefused, this, [this] {
        m_store.addEvent(EventKind::LoginRefused, QStringLiteral("the installation refused the password (%1)").arg(targetText(m_link)));
    });
    connect(&link, &Link::deviceNumberChanged, this, [this](const QString& number) {
        // An empty number is passed over, so the installation set earlier stays in the store.
        if (!number.isEmpty())
            m_store.setInstallation(number);
    });
    connect(&link, &Link::replayingChanged, this, [this](bool replaying) {
        // When a replay ends with the link already stopped, the session is closed here, because
        // onState() leaves it open while replaying. If the link stops only later, onState() closes
        // it.
        if (replaying) {
            begin(true);
        } else if (m_inSession && m_link.state() == LinkState::Stopped) {
            m_store.endSession();
            m_inSession = false;
            Q_EMIT sessionEnded();
        }
    });
}

QString HistoryFeeder::transportText(const Link& link)
{
    switch (link.transport().transportKind()) {
    case TransportKind::Serial:
        return QStringLiteral("serial");
    case TransportKind::Network:
        return QStringLiteral("network");
    case TransportKind::Can:
        return QStringLiteral("can");
    }
    return QString();
}

// Gives, for example, "COM3 115200" for a serial link, host:port for a network and
// plugin:interface for CAN. Sessions and link events share this text.
QString HistoryFeeder::targetText(const Link& link)
{
    switch (link.transport().transportKind()) {
    case TransportKind::Serial:
        return QStringLiteral("%1 %2").arg(link.transport().serialPortName()).arg(link.transport().baudRate());
    case TransportKind::Network:
        return link.transport().host() + u':' + link.transport().portText();
    case TransportKind::Can:
        return link.transport().canSettings().plugin + u':' + link.transport().canSettings().interface;
    }
    return QString();
}

// Bit 0 is "BIC" and bit 7 "Other"; a number outside 0 to 7 gives an empty string instead of
// reading past the table.
QString HistoryFeeder::indicatorName(int bit)
{
    static const char* const names[] = {"BIC", "Cell-V", "Cell-T", "PCC", "INSUL", "Contact", "Set", "Other"};
    return bit >= 0 && bit < 8 ? QString::fromLatin1(names[bit]) : QString();
}

// Ends a session that is still open first, so a replay started during a live session does not
// overlap it. A replay is stored without a target.
void HistoryFeeder::begin(bool replay)
{
    if (m_inSession)
        m_store.endSession();
    // Handed over before the session opens, so the store knows the password before it writes
    // anything of that session.
    m_store.addSecret(m_link.session().password());
    const QString transport = replay ? QStringLiteral("replay") : m_demo ? QStringLiteral("demo") : transportText(m_link);
    m_store.beginSession({transport, replay ? QString() : targetText(m_link),
                          m_operator, m_toolVersion, replay});
    // The signal handler reacts only to a change, so a number the link already has is set here.
    if (!m_link.deviceNumber().isEmpty())
        m_store.setInstallation(m_link.deviceNumber());
    m_inSession = true;
    m_lost = false;
    m_haveBits = false;
}

// The session is opened before any event is added, so the first LinkUp falls inside it.
// m_wasRunning is updated last, so a repeated Running state adds no second event.
void HistoryFeeder::onState(LinkState state)
{
    if (state != LinkState::Stopped && !m_inSession)
        begin(false);
    if (state == LinkState::Running && !m_wasRunning) {
        m_store.addEvent(m_lost ? EventKind::Reconnect : EventKind::LinkUp, targetText(m_link));
        m_lost = false;
    }
    if (state == LinkState::Stopped) {
        // A stop counts as a loss when the transport's count has moved since the last stop: 2 kept
        // and 3 now is a loss, and 3 again at the next stop is a plain end.
        const bool lost = m_link.transport().losses() != m_losses;
        m_losses = m_link.transport().losses();
        if (lost) {
            m_store.addEvent(EventKind::LinkLost, targetText(m_link));
            m_lost = true;
        }
        // A lost link that is tried again is the same session; the link schedules its try once
        // it has told the state, so that is asked when the event loop is back.
        const auto endUnlessRetried = [this] {
            if (m_inSession && m_link.state() == LinkState::Stopped && !m_link.transport().reconnectPending() && !m_link.replaying()) {
                m_store.endSession();
                m_inSession = false;
                Q_EMIT sessionEnded();
            }
        };
        // With `this` as the context, the delayed check is dropped if the feeder is destroyed
        // first. The check reads the state anew, so a link that has left Stopped by then keeps its
        // session.
        lost ? QTimer::singleShot(0, this, endUnlessRetried) : endUnlessRetried();
    }
    m_wasRunning = state == LinkState::Running;
}

void HistoryFeeder::onFrame(const CanMessage& msg)
{
    const std::optional<BmsIndicators> bits = bmsIndicators(msg);
    if (!bits)
        return;
    // The first indicator frame of a session is compared with all bits clear, so a fault that is
    // already on is recorded as set.
    const quint8 oldFaults = m_haveBits ? m_faults : 0;
    const quint8 oldWarnings = m_haveBits ? m_warnings : 0;
    // Milliseconds become microseconds: 1500 gives 1500000. The events carry the time of the
    // message.
    const qint64 t = m_link.messageTimeMs() * 1000;
    const auto edges = [&](EventKind kind, quint8 before, quint8 now) {
        // Only changed bits give events. Faults going from 5 to 6 give "BMS BIC cleared" for bit 0
        // and "BMS Cell-V set" for bit 1; bit 2 is on in both and gives none.
        for (int bit = 0; bit < 8; ++bit) {
            const bool was = before & (1u << bit);
            const bool is = now & (1u << bit);
            if (was == is)
                continue;
            const QString name = indicatorName(bit);
            m_store.addEvent(kind, QStringLiteral("BMS %1 %2").arg(name, is ? QStringLiteral("set") : QStringLiteral("cleared")),
                             name, t);
        }
    };
    edges(EventKind::Fault, oldFaults, bits->faults);
    edges(EventKind::Warning, oldWarnings, bits->warnings);
    m_faults = bits->faults;
    m_warnings = bits->warnings;
    m_haveBits = true;
}

// The observer's lambda holds `this` and is no Qt connection, so it has to be removed by hand;
// otherwise a later press would call into a destroyed object.
HistoryFeeder::~HistoryFeeder() { m_link.values().removePressedObserver(m_pressedObserver); }

void HistoryFeeder::errorNotice(const QString& reason)
{
    // The same notice again and again (a peer that keeps failing) folds like a flapping bit.
    m_store.addEvent(EventKind::Error, reason);
}

void HistoryFeeder::recordingStarted(const QString& path)
{
    m_store.addEvent(EventKind::RecordingStarted, path);
}

void HistoryFeeder::recordingStopped(const QString& path)
{
    m_store.addEvent(EventKind::RecordingStopped, path);
}

void HistoryFeeder::reportWritten(const QString& path)
{
    m_store.addEvent(EventKind::ReportWritten, path);
}

void HistoryFeeder::parameterSaved(const QString& window, const QString& object, const QString& caption,
                                   const QString& before, const QString& sent, bool left, qint64 beforeAgeMs)
{
    // With `left` false the record says "refused" at once. Otherwise the result stays empty, and
    // parameterAnswered() reports the outcome under the same window and object.
    m_store.addParameterSave({window, object, caption, before, sent, left ? QString() : QStringLiteral("refused"), beforeAgeMs});
}

void HistoryFeeder::parameterAnswered(const QString& window, const QString& object, bool done)
{
    m_store.answerParameter(window, object, done ? QStringLiteral("Done") : QStringLiteral("Error"));
}

void HistoryFeeder::parameterRead(const QString& window, const QString& object, const QString&, bool verified)
{
    m_store.readParameter(window, object, verified);
}

void HistoryFeeder::snapshotTaken(const QString& source, const QList<HistorySnapshotRow>& rows)
{
    m_store.addSnapshot(source, rows);
}

void HistoryFeeder::parameterSetApplied(const QString& summary)
{
    m_store.addEvent(EventKind::ParameterSetApplied, summary);
}

void HistoryFeeder::procedureRun(const QString& result)
{
    m_store.addEvent(EventKind::ProcedureRun, result);
}

} // namespace bms
