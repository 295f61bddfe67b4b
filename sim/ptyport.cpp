/*
 * Keeps the master side of a pseudo-terminal pair and turns what happens on the slave into
 * attached, received and detached signals. With an inotify watch, open and close events drive the
 * state; without one, a timer reads the master until the read stops failing with EIO. While a
 * client is attached, the read notifier drains the master, and outgoing lines collect in
 * m_pending, which is written as far as the master takes it and finished by the write notifier.
 * Both ways of noticing a lost client end in the same detach step, which empties the queue.
 */
#include "ptyport.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace bms::sim {

PtyPort::PtyPort(QObject* parent) : QObject(parent)
{
    // Only configured here; the timer runs when there is no inotify watch, from open() and again
    // after each detach.
    m_probe.setInterval(kProbeMs);
    connect(&m_probe, &QTimer::timeout, this, &PtyPort::probe);
}

PtyPort::~PtyPort()
{
    // The notifiers go before the descriptors are closed, so that none is left watching a closed
    // descriptor number.
    delete m_readNotifier;
    delete m_writeNotifier;
    delete m_watchNotifier;
    if (m_watch >= 0)
        ::close(m_watch);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyPort::open(QString* error)
{
    // Builds the message before closing the master, because close() may overwrite errno. The false
    // result lets each step end with "return fail(...)".
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return false;
    };
    // O_NONBLOCK lets the read and write loops below end with EAGAIN instead of blocking the event
    // loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return fail("posix_openpt");
    // The slave cannot be opened until both calls have succeeded.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    const char* name = ::ptsname(m_master);
    if (!name)
        return fail("ptsname");
    m_path = QString::fromLocal8Bit(name);

    // Raw mode on the slave (no echo, no line editing); the setting stays with the pty.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
        return fail("open slave");
    // Failing to read the attributes is not fatal: the slave keeps its settings and open() goes
    // on.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);

    // Both notifiers start disabled. With no client, the read one could fire over and over on the
    // hung-up master, and the write one as long as the master is writable.
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyPort::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyPort::flush);

    // The watch is set after the slave was opened and closed above, so this port's own open is not
    // counted as a client.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_watch);
        // The value -1 selects probing, here and in setDetached().
        m_watch = -1;
    }
    if (m_watch >= 0) {
        m_watchNotifier = new QSocketNotifier(m_watch, QSocketNotifier::Read);
        connect(m_watchNotifier, &QSocketNotifier::activated, this, &PtyPort::readWatchEvents);
    } else {
        m_probe.start();
    }
    return true;
}

void PtyPort::readWatchEvents()
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_watch, buf, sizeof buf);
        // The descriptor is non-blocking, so the loop ends here once the event queue is empty.
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            if (event->mask & IN_OPEN) {
                // If A opens (1) and then B opens (2), the port detaches and attaches again. A
                // closing (1) changes nothing, and B closing (0) detaches.
                ++m_openers;
                // A new opener is a new connection, even if the last one did not close yet.
                setDetached();
                setAttached();
            } else if (event->mask & IN_CLOSE) {
                m_openers = qMax(0, m_openers - 1);
                if (m_openers == 0)
                    setDetached();
            }
            // Events vary in length: a fixed header followed by event->len bytes of name.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

void PtyPort::setAttached()
{
    // Forget whatever was queued for a previous client.
    ::tcflush(m_master, TCOFLUSH);
    m_pending.clear();
    m_attached = true;
    emit attached();
    // A handler of attached() may write and run into EIO, which detaches the port again, so the
    // flag is tested once more.
    if (m_attached) {
        m_readNotifier->setEnabled(true);
        readAvailable();
    }
}

// Both data and EAGAIN show that someone holds the slave. Bytes taken by the probing read are
// passed on only after attached(), when a listener has had the chance to set itself up.
void PtyPort::probe()
{
    char buf[4096];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n < 0 && errno == EIO)
        return;                          // still no one on the slave
    m_probe.stop();
    ::tcflush(m_master, TCOFLUSH);
    m_pending.clear();
    m_attached = true;
    emit attached();
    if (n > 0 && m_attached)
        emit received(QByteArray(buf, n));
    if (m_attached) {
        m_readNotifier->setEnabled(true);
        readAvailable();
    }
}

void PtyPort::readAvailable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            emit received(QByteArray(buf, n));
            // A receiver may have answered and lost the client while doing so; reading then stops.
            if (!m_attached)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            setDetached();
        return;                          // EAGAIN, or end
    }
}

// Does nothing when already detached, so each attachment ends in one detached(). The state is
// cleared first, so handlers see a detached port.
void PtyPort::setDetached()
{
    if (!m_attached)
        return;
    m_attached = false;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_pending.clear();
    if (m_watch < 0)
        m_probe.start();
    emit detached();
}

// Takes a line whole or not at all: with 65,500 bytes waiting, 40 more would pass 65,536 and are
// refused. True means queued, not delivered.
bool PtyPort::write(const QByteArray& line)
{
    if (!m_attached || m_pending.size() + line.size() > kMaxPending)
        return false;
    m_pending += line;
    flush();
    return true;
}

void PtyPort::flush()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            // A write may take only part of the queue; the rest stays at the front.
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            setDetached();
            return;
        }
        break;                           // EAGAIN: wait until writable
    }
    // Enabled only while bytes remain, since an idle writable master would keep firing it.
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

} // namespace bms::sim
