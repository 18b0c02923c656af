/*
 * Answers questions about the standard streams with POSIX calls and turns stop signals and
 * standard input into Qt signals through socket notifiers. A stop signal travels as one byte from
 * the handler through a socket pair to the event loop, where StopRequests emits requested(). The
 * pair is global because a handler is given no object, so one StopRequests at a time can be
 * active.
 */
#include "cli/Console.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

bool Console::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int Console::stderrColumns()
{
    struct winsize ws { };
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

bool Console::stdoutAppendsToFile()
{
    struct stat st { };
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return false;
    // ">>" opens for appending at offset 0: every write goes to the end all the same.
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    return (flags >= 0 && (flags & O_APPEND)) || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) > 0;
}

// A console may have no display at all.
QByteArray Console::guiPlatform() { return QByteArrayLiteral("offscreen"); }

namespace {

// A signal handler may only write; the event loop reads the other end.
int g_stopPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_stopPipe[1], &c, 1);
}

} // namespace

struct StopRequests::Platform {
    std::unique_ptr<QSocketNotifier> notifier;
};

StopRequests::StopRequests(QObject* parent)
    : QObject(parent)
    , m_platform(std::make_unique<Platform>())
{
    // A descriptor of 0 or more means another object holds the pair; this one then stays inactive.
    if (g_stopPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_stopPipe) != 0)
        return;
    m_platform->notifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
    connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, [this]() {
        char c;
        [[maybe_unused]] const auto r = ::read(g_stopPipe[0], &c, 1);
        Q_EMIT requested();
    });
    // Installed last, once there is a pair to write to.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    m_active = true;
}

StopRequests::~StopRequests()
{
    if (!m_active)
        return;
    // Default handling returns first, so that no handler writes to a closed descriptor; the
    // notifier goes before the descriptor it watches.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_platform->notifier.reset();
    ::close(g_stopPipe[0]);
    ::close(g_stopPipe[1]);
    g_stopPipe[0] = g_stopPipe[1] = -1;
}

struct StdinReader::Platform {
    std::unique_ptr<QSocketNotifier> notifier;
};

StdinReader::StdinReader(QObject* parent)
    : QObject(parent)
    , m_platform(std::make_unique<Platform>())
{
    m_platform->notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, [this]() {
        char buf[512];
        const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // At the end of input the descriptor stays readable, and an enabled notifier would
            // fire without end.
            m_platform->notifier->setEnabled(false);
            Q_EMIT ended();
            return;
        }
        Q_EMIT received(QByteArray(buf, int(n)));
    });
}

StdinReader::~StdinReader() = default;
