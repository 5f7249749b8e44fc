/*
 * Turns SIGINT and SIGTERM into a normal quit of the event loop through a self-pipe. The pipe is
 * open before the handlers go in and closed only after the old ones are back. Its descriptors are
 * process-wide because a signal handler is given no object.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace app_lib {

namespace {
int pipeFds[2] = {-1, -1};
}

void QuitSignals::handle(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a pending quit.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
}

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking at both ends: the handler must not stall on a full pipe, and the draining loop
    // must end once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char buffer[16];
        // Several signals may have left several bytes; unread ones would wake the notifier again.
        while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = &QuitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

} // namespace app_lib
