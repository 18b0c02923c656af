/*
 * Turns SIGINT and SIGTERM into a Qt signal: the handler writes one byte to a socket pair, and a
 * notifier on the other end reads it and emits from the event loop.
 */
#include "cli/StopSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = { -1, -1 };

void onSignal(int)
{
    // POSIX permits write() in a signal handler; emitting a Qt signal there is not.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &c, 1);
}

} // namespace

StopSignal::StopSignal(QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    auto* n = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this] {
        char c;
        [[maybe_unused]] const auto r = ::read(g_pipe[0], &c, 1);
        Q_EMIT stopRequested();
    });
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Installed last, once the handler has a descriptor to write to.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

StopSignal::~StopSignal()
{
    if (g_pipe[0] < 0)
        return;
    // Default actions return before the descriptors close, so no later signal writes to a closed
    // one.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    // Back to -1, so a later object can set up again.
    g_pipe[0] = g_pipe[1] = -1;
}
