/*
 * Runs the login and CAN exchange of one client as a state machine. Received bytes go through the
 * line splitter to handleLine(), which picks a handler by line type and stage, and the answers
 * leave through send(), which counts lines taken and lines dropped. After login, the
 * installation's broadcasts and the flood timer send frames by the same path as replies. The owner
 * calls open() once the transport is up; from the Closing stage on, received bytes are ignored.
 */
#include "session.h"

#include "installation.h"

namespace bms::sim {

namespace {

// The installation accepts 1..11 digits and letters as an access password.
bool validNewPassword(const QByteArray& password)
{
    // Eleven is also the most a 12-byte password record can hold after its length byte.
    if (password.isEmpty() || password.size() > 11)
        return false;
    for (char c : password) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok)
            return false;
    }
    return true;
}

std::optional<quint32> parseDevice(const QByteArray& field)
{
    // Shorter numbers are padded, so "1A2B" is read as "00001A2B". Longer ones are refused here
    // because padding does not shorten them.
    if (field.isEmpty() || field.size() > 8)
        return std::nullopt;
    return parseHex8(field.rightJustified(8, '0'));
}

} // namespace

Session::Session(Framing framing, Installation& installation, const SessionOptions& options, Output output,
                 QObject* parent)
    : QObject(parent)
    , m_framing(framing)
    , m_installation(installation)
    , m_options(options)
    , m_output(std::move(output))
    , m_rng(options.seed ? options.seed : QRandomGenerator::global()->generate())
{
    // Out-of-range options are clamped rather than refused: a garble rate of 1.5 becomes 1.0.
    m_options.floodRate = qBound(0, m_options.floodRate, kMaxFloodRate);
    m_options.garbleRate = qBound(0.0, m_options.garbleRate, 1.0);
    // The sink runs inside feed(), so the lines of one receive() are handled in order before it
    // returns.
    m_splitter.setSink([this](const QByteArray& line) { handleLine(line); });

    m_askTimer.setInterval(kPasswordAskMs);
    // Repeats the password request. beginLogin() sends the first one itself, as this timer fires
    // only after a full interval.
    connect(&m_askTimer, &QTimer::timeout, this, [this] { send(buildLine(m_installation.device(), "B")); });
    m_dropTimer.setSingleShot(true);
    connect(&m_dropTimer, &QTimer::timeout, this, [this] { closeConnection(true); });
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kSerialIdleMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &Session::goIdle);
    m_floodTimer.setInterval(kFloodTickMs);
    connect(&m_floodTimer, &QTimer::timeout, this, &Session::floodTick);
}

void Session::open()
{
    // A serial line has no connection to drop. The cap of 1e9 ms, about 11.5 days, keeps the value
    // within int; 2.5 seconds becomes 2500.
    if (m_options.dropAfterSeconds > 0 && m_framing != Framing::Serial)
        m_dropTimer.start(int(qMin(m_options.dropAfterSeconds * 1000.0, 1e9)));
    switch (m_framing) {
    case Framing::Relay: m_stage = Stage::AwaitRelay; break;
    case Framing::Direct: beginLogin(); break;
    case Framing::Serial: m_stage = Stage::Idle; break;
    }
}

void Session::receive(const QByteArray& bytes)
{
    if (m_stage == Stage::Closing)
        return;
    m_splitter.feed(bytes);
}

void Session::beginLogin()
{
    m_stage = Stage::AwaitPassword;
    send(buildLine(m_installation.device(), "B"));
    m_askTimer.start();
}

void Session::handleLine(const QByteArray& raw)
{
    // One block of bytes can hold several lines, and an earlier one may have closed the session.
    if (m_stage == Stage::Closing)
        return;
    auto line = parseReceivedLine(raw);
    if (!line)
        return;
    QByteArray type = line->type;
    // Lines without the "S" are ignored under relay framing; with it, "S6" is handled as "6" from
    // here on.
    if (m_framing == Framing::Relay) {
        if (!type.startsWith('S'))
            return;
        type.remove(0, 1);
    }
    if (m_framing == Framing::Serial) {
        // Only lines that parse restart the idle timer, so noise does not keep a session alive.
        // The line that wakes an idle session is still handled below, so a "C" arriving first is
        // checked at once.
        m_idleTimer.start();
        if (m_stage == Stage::Idle)
            beginLogin();
    }

    // A device field that does not parse gives an empty optional, which equals no number. Later
    // polls are still answered but do not restart the login.
    if (type == "1") {
        // The relay reports the installation only to a client that asks for its number.
        if (m_framing != Framing::Relay || parseDevice(line->device) != m_installation.device())
            return;
        send(buildLine(m_installation.device(), "S2"));
        if (m_stage == Stage::AwaitRelay)
            beginLogin();
    } else if (type == "C") {
        // A password sent before the login has begun is ignored without an answer.
        if (m_stage == Stage::AwaitPassword || m_stage == Stage::LoggedIn)
            onPassword(line->args);
    } else if (type == "E") {
        onPasswordChange(line->args);
    } else if (type == "6") {
        if (m_stage == Stage::LoggedIn)
            onCan(line->args);
    }
    // "5" (keep-alive) and anything else: no answer.
}

void Session::onPassword(const QList<QByteArray>& groups)
{
    const auto password = decodePasswordRecord(groups);
    // A record that cannot be decoded is treated like a wrong password.
    const bool accepted = !m_options.refusePassword && password && m_installation.passwordMatches(*password);
    if (!accepted) {
        // On the serial line the session falls idle and the next line starts a new login.
        // Elsewhere the close is the soft one, which leaves "D,0" time to go out.
        send(buildLine(m_installation.device(), "D", {"0"}));
        if (m_framing == Framing::Serial)
            goIdle();
        else
            closeConnection(false);
        return;
    }
    send(buildLine(m_installation.device(), "D", {"1"}));
    // A repeated correct password is confirmed but goes no further; a second connect would send
    // every broadcast twice.
    if (m_stage == Stage::LoggedIn)
        return;
    m_askTimer.stop();
    m_stage = Stage::LoggedIn;
    // The handle is kept so that goIdle() can end the broadcasts.
    m_broadcast = connect(&m_installation, &Installation::broadcast, this, &Session::sendFrames);
    if (m_options.floodRate > 0) {
        m_flood.start(m_options.floodRate);
        m_floodTimer.start();
    }
    emit loggedIn();
}

void Session::onPasswordChange(const QList<QByteArray>& groups)
{
    // Only a client that proved the current password may replace it.
    const auto password = decodePasswordRecord(groups);
    // A bad record, a disallowed character and a missing login all get the same "F,0", and the
    // stored password stays as it was.
    if (m_stage != Stage::LoggedIn || !password || !validNewPassword(*password)) {
        send(buildLine(m_installation.device(), "F", {"0"}));
        return;
    }
    m_installation.setPassword(*password);
    send(buildLine(m_installation.device(), "F", {"1"}));
}

void Session::onCan(const QList<QByteArray>& args)
{
    // Short or malformed requests are dropped without an answer; fields after the third are
    // ignored.
    if (args.size() < 3)
        return;
    const auto id = parseHex8(args[0]);
    const auto w1 = parseHex8(args[1]);
    const auto w2 = parseHex8(args[2]);
    if (!id || !w1 || !w2)
        return;
    // The whole identifier: the gateway also carries ones above 29 bits (the WiFi module's 20000000).
    sendFrames(m_installation.handleRequest({*id, *w1, *w2}));
}

// Ends the login but not the transport. It may run before any login, since disconnecting an empty
// connection handle does nothing.
void Session::goIdle()
{
    m_askTimer.stop();
    m_floodTimer.stop();
    disconnect(m_broadcast);
    m_stage = Stage::Idle;
}

void Session::send(const QByteArray& line)
{
    if (!m_output.write)
        return;
    if (m_output.write(line))
        ++m_sent;
    else
        ++m_dropped;
}

void Session::sendFrame(const CanFrame& frame)
{
    QByteArray line = buildCanLine(m_installation.device(), frame);
    // Only CAN lines can be garbled, so the login lines go out intact at any rate.
    if (m_options.garbleRate > 0 && m_rng.generateDouble() < m_options.garbleRate)
        line = garble(line);
    send(line);
}

void Session::sendFrames(const QList<CanFrame>& frames)
{
    for (const CanFrame& f : frames) {
        // Tested before each frame, so a session that closes midway does not send the rest of the
        // list.
        if (m_stage == Stage::Closing)
            return;
        sendFrame(f);
    }
}

void Session::floodTick()
{
    if (m_stage != Stage::LoggedIn)
        return;
    // the BMS's live frames, the bulk of a busy bus
    const QList<CanFrame> frames = m_installation.bmsModule().allBroadcasts();
    if (frames.isEmpty())
        return;
    // The number due is taken once per tick, while the stage is tested before every frame.
    for (int n = m_flood.due(); n > 0 && m_stage == Stage::LoggedIn; --n)
        sendFrame(frames[m_flood.next(frames.size())]);
}

void Session::closeConnection(bool hard)
{
    if (m_stage == Stage::Closing)
        return;
    // goIdle() sets the stage to Idle, so Closing has to be set after it. It is set before the
    // transport is called, so that a call coming back from there finds the session already
    // closing.
    goIdle();
    m_dropTimer.stop();
    m_idleTimer.stop();
    m_stage = Stage::Closing;
    if (hard && m_output.abort)
        m_output.abort();
    else if (m_output.close)
        m_output.close();
    emit closed();
}

// Expects a line ending in CR LF, since two bytes are cut off blindly. Each of the eight outcomes
// is equally likely, and 7 falls to the default.
QByteArray Session::garble(const QByteArray& line)
{
    QByteArray body = line;
    body.chop(2);   // CR LF
    switch (m_rng.bounded(8)) {
    case 0: {       // a hex digit that is not one
        // Starts at index 2 to keep the leading "T,". When the pick lands on a comma, the line
        // goes out unchanged.
        const qsizetype at = 2 + m_rng.bounded(qMax<qsizetype>(1, body.size() - 2));
        if (body[at] != ',')
            body[at] = "GZ#x "[m_rng.bounded(5)];
        break;
    }
    case 1:         // cut short
        body.truncate(1 + m_rng.bounded(qMax<qsizetype>(1, body.size() - 1)));
        break;
    case 2:         // no comma after the last field
        body.chop(1);
        break;
    case 3:         // not a "T" line
        body[0] = 'X';
        break;
    case 4:         // bytes outside ASCII and a NUL
        // The length is given because the NUL would otherwise end the literal after one byte.
        body.insert(m_rng.bounded(qMax<qsizetype>(1, body.size())), QByteArray("\xFF\x00\xC3\xA9", 4));
        break;
    case 5:         // lower-case hex
        body = body.toLower();
        break;
    case 6:         // a line far longer than any real one
        // Well above the 1024 bytes that LineSplitter accepts.
        body += QByteArray(5000, 'A');
        break;
    default:        // a CR without its LF: glued to the next line
        return body + '\r';
    }
    return body + kSimLineEnd;
}

} // namespace bms::sim
