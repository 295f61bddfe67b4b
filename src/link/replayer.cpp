#include "replayer.h"

#include "link.h"

#include <QFile>

#include <cmath>

namespace bms {

Replayer::Replayer(Link& link, QObject* parent) : QObject(parent), m_link(link)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Replayer::step);
}

Replayer::~Replayer() { stop(); }

bool Replayer::load(const QString& path, QString* error)
{
    stop();
    m_lines.clear();
    m_skipped = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    bool anyRecordLine = false;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        const QString text = QString::fromUtf8(raw).trimmed();
        if (text.isEmpty())
            continue;
        std::optional<RecordLine> r = parseRecordLine(text);
        if (!r) {
            ++m_skipped;
            continue;
        }
        anyRecordLine = true;
        if (r->received)
            m_lines.push_back(std::move(*r));
    }
    if (!anyRecordLine) {
        if (error)
            *error = noRecordLinesError(path);
        return false;
    }
    return true;
}

bool Replayer::play(double speed)
{
    if (m_link.state() != LinkState::Stopped || !std::isfinite(speed) || speed < 0)
        return false;
    stop();
    m_speed = speed;
    m_next = 0;
    m_active = true;
    m_paused = false;
    m_ended = false;
    m_link.setReplaying(true);
    if (m_skipped > 0)
        m_link.logReceived(pick(m_link.language(), QStringLiteral("Replay: %1 lines that are no recording lines skipped\r\n"),
                                QStringLiteral("回放：跳过 %1 行非记录行\r\n"))
                               .arg(m_skipped));
    m_startMicros = m_lines.empty() ? 0 : m_lines.front().utcMicros;
    m_clock.start();
    schedule();
    return true;
}

void Replayer::pause()
{
    if (!playing() || m_ended)
        return;
    m_paused = true;
    m_timer.stop();
    Q_EMIT progressed();
}

void Replayer::resume()
{
    if (!m_active || !m_paused || m_ended)
        return;
    m_paused = false;
    // go on from the line that is next, as if it were due now
    m_startMicros = m_next < m_lines.size() ? m_lines[m_next].utcMicros : m_startMicros;
    m_clock.start();
    schedule();
}

void Replayer::stop()
{
    m_timer.stop();
    if (m_active) {
        m_active = false;
        m_paused = false;
        m_ended = false;
        m_link.setReplaying(false);
    }
}

double Replayer::durationSeconds() const
{
    return m_lines.size() < 2 ? 0 : double(m_lines.back().utcMicros - m_lines.front().utcMicros) / 1e6;
}

double Replayer::elapsedSeconds() const
{
    if (m_lines.empty() || m_next == 0)
        return 0;
    return double(m_lines[m_next - 1].utcMicros - m_lines.front().utcMicros) / 1e6;
}

void Replayer::schedule()
{
    if (m_next >= m_lines.size()) {
        // The windows keep showing the end of the recording until the replay is stopped.
        m_timer.stop();
        m_ended = true;
        Q_EMIT progressed();
        Q_EMIT finished();
        return;
    }
    if (m_speed == 0) {
        m_timer.start(0);
        return;
    }
    const double dueMs = double(m_lines[m_next].utcMicros - m_startMicros) / 1000.0 / m_speed;
    const double waitMs = dueMs - double(m_clock.nsecsElapsed()) / 1e6;
    m_timer.start(waitMs <= 0 ? 0 : int(std::min(waitMs, 2e9)));
}

void Replayer::step()
{
    if (!m_active || m_paused)
        return;
    // Everything that is due (or a slice, at full speed) goes now.
    const double nowMs = double(m_clock.nsecsElapsed()) / 1e6;
    int count = 0;
    while (m_next < m_lines.size() && count < kSliceLines) {
        if (m_speed > 0 && double(m_lines[m_next].utcMicros - m_startMicros) / 1000.0 / m_speed > nowMs)
            break;
        m_link.replayLine(m_lines[m_next++].line);
        ++count;
        if (!m_active)
            return;   // a window stopped the replay
    }
    Q_EMIT progressed();
    schedule();
}

} // namespace bms
