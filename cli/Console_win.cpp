#include "cli/Console.h"

#include <QPointer>
#include <QTimer>

#include <windows.h>

bool Console::stderrIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int Console::stderrColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return columns;
    }
    return 80;
}

bool Console::stdoutAppendsToFile()
{
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (::GetFileType(out) != FILE_TYPE_DISK)
        return false;
    // ">>" leaves the file position at its end; ">" at its start.
    LARGE_INTEGER size {}, at {}, zero {};
    return ::GetFileSizeEx(out, &size) && size.QuadPart > 0
        && ::SetFilePointerEx(out, zero, &at, FILE_CURRENT) && at.QuadPart > 0;
}

// Windows' own platform shows nothing unless asked and takes its fonts from the system; the
// offscreen one finds no fonts when its application is made inside the certificate module.
QByteArray Console::guiPlatform() { return QByteArray(); }

namespace {

// The console calls its handler on a thread of its own: the request is queued to the event loop.
QPointer<StopRequests> g_stopRequests;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (StopRequests* s = g_stopRequests.data()) {
            QMetaObject::invokeMethod(s, &StopRequests::requested, Qt::QueuedConnection);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

struct StopRequests::Platform { };

StopRequests::StopRequests(QObject* parent)
    : QObject(parent)
{
    if (g_stopRequests || !::SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        return;
    g_stopRequests = this;
    m_active = true;
}

StopRequests::~StopRequests()
{
    if (!m_active)
        return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_stopRequests = nullptr;
}

// Windows has no readiness notice for a console or a pipe that the event loop could wait on
// without a thread of ours, so standard input is looked at by a timer: a pipe by what it holds, a
// console by whether a whole line has been typed (a console read waits for Enter), a file read.
struct StdinReader::Platform {
    HANDLE in = INVALID_HANDLE_VALUE;
    DWORD type = FILE_TYPE_UNKNOWN;
    QTimer timer;

    // How many bytes can be read now without waiting; -1 at the end of input.
    qint64 ready() const
    {
        if (type == FILE_TYPE_PIPE) {
            DWORD avail = 0;
            if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr))
                return -1; // the writer is gone
            return avail;
        }
        if (type == FILE_TYPE_CHAR) {
            DWORD count = 0;
            if (!::GetNumberOfConsoleInputEvents(in, &count))
                return -1;
            if (count == 0)
                return 0;
            INPUT_RECORD records[128];
            DWORD got = 0;
            if (!::PeekConsoleInputW(in, records, qMin<DWORD>(count, 128), &got))
                return -1;
            for (DWORD i = 0; i < got; ++i) {
                const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
                if (records[i].EventType == KEY_EVENT && k.bKeyDown && k.uChar.UnicodeChar == L'\r')
                    return 1;
            }
            return 0;
        }
        return 1; // a file: a read never waits
    }
};

StdinReader::StdinReader(QObject* parent)
    : QObject(parent)
    , m_platform(std::make_unique<Platform>())
{
    m_platform->in = ::GetStdHandle(STD_INPUT_HANDLE);
    m_platform->type = ::GetFileType(m_platform->in);
    m_platform->timer.setInterval(50);
    connect(&m_platform->timer, &QTimer::timeout, this, [this]() {
        const qint64 ready = m_platform->ready();
        if (ready == 0)
            return;
        char buf[512];
        DWORD n = 0;
        if (ready < 0 || !::ReadFile(m_platform->in, buf, sizeof buf, &n, nullptr) || n == 0) {
            m_platform->timer.stop();
            Q_EMIT ended();
            return;
        }
        Q_EMIT received(QByteArray(buf, int(n)));
    });
    if (m_platform->in == nullptr || m_platform->in == INVALID_HANDLE_VALUE)
        QTimer::singleShot(0, this, &StdinReader::ended);
    else
        m_platform->timer.start();
}

StdinReader::~StdinReader() = default;
