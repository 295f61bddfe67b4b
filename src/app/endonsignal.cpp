/*
 * Carries SIGTERM, SIGINT and SIGHUP from the handler to a callback on the event loop, by way of a
 * socket pair and a QSocketNotifier. The pair is global because a signal handler gets no object to
 * work on, so one instance at a time owns it and the handlers.
 */
#include "endonsignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bms {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};   // [0] read by the event loop, [1] written by the handler

extern "C" void onSignal(int signal)
{
    // The interrupted code may be about to look at errno, which write() can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

EndOnSignal::EndOnSignal(std::function<void(int)> end, QObject* parent) : QObject(parent), m_end(std::move(end))
{
    if (!m_end)
        m_end = [](int signal) { QCoreApplication::exit(128 + signal); };
    // An instance made while another holds the pair stays without a notifier, and its destructor
    // then leaves the other's handlers alone. Non-blocking ends let the loop in readSignal stop
    // once the pair is empty.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndOnSignal::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;   // a second one ends the process
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

EndOnSignal::~EndOnSignal()
{
    if (!m_notifier)
        return;
    // The default actions come back before the descriptors close, so that the handler cannot write
    // to a closed or reused one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndOnSignal::readSignal()
{
    unsigned char number = 0;
    while (::read(g_pipe[0], &number, 1) == 1)
        m_end(number);
}

} // namespace bms
