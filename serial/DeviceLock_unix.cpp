#include "DeviceLock.h"

#include "PortMap.h"
#include "TerminalDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One record per device number: the same device under any name finds the same record.
QString recordPath(dev_t rdev)
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("zk73tool-tty-%1.lock").arg(quint64(rdev), 0, 16));
}

bool processAlive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Record lines: the pid, the program, the name. Anyone may have written it, so it is read as
// untrusted text: short, one line each, shown escaped.
DeviceLock::Holder readRecord(const QString& path)
{
    DeviceLock::Holder h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return h;
    const QList<QByteArray> lines = f.read(4096).split('\n');
    if (lines.size() < 3)
        return h;
    bool ok = false;
    const qint64 pid = lines[0].trimmed().toLongLong(&ok);
    if (!ok || !processAlive(pid))
        return h;
    h.pid = pid;
    h.program = PortMap::displayName(QString::fromUtf8(lines[1]).left(64));
    h.name = PortMap::displayName(QString::fromUtf8(lines[2]).left(1024));
    return h;
}

} // namespace

DeviceLock::Result DeviceLock::take(const QString& device)
{
    release();
    m_holder = {};
    if (device.isEmpty() || TerminalDevice::surelyNone(device))
        return NotTaken;
    // Each open of the multiplexer makes a new terminal: there is nothing to share.
    if (QFileInfo(device).canonicalFilePath() == QLatin1String("/dev/ptmx"))
        return NotTaken;
    // Non-blocking: no wait for a modem line. Not inherited by programs we start.
    int fd = -1;
    do
        fd = ::open(
            QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno != EBUSY)
            return NotTaken;
        // Opened exclusively by another (TIOCEXCL): one of ours, if its record says so.
        struct stat named { };
        if (::stat(QFile::encodeName(device).constData(), &named) == 0 && S_ISCHR(named.st_mode))
            m_holder = readRecord(recordPath(named.st_rdev));
        return InUse;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::isatty(fd) != 1) {
        ::close(fd);
        return NotTaken;
    }
    const QString record = recordPath(st.st_rdev);
    int r = -1;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (!held)
            return NotTaken; // a file system without locks: the open decides as before
        m_holder = readRecord(record);
        return InUse;
    }
    m_fd = fd;
    // Best effort: without the record a refusal just cannot name us. Written whole under another
    // name and renamed, so a reader never sees half of it; not synced to disk, since it means
    // nothing once we are gone (the lock goes with our descriptor), and a sync costs a
    // millisecond on every open.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + program.toUtf8() + '\n'
        + device.toUtf8() + '\n';
    // A temporary file of a fresh random name (created exclusively: the folder is shared).
    QTemporaryFile part(record + QStringLiteral(".XXXXXX"));
    // Readable by all: another user's tool names us from it.
    if (part.open()
        && part.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)
        && part.write(text) == text.size() && part.flush()
        && ::rename(QFile::encodeName(part.fileName()).constData(),
               QFile::encodeName(record).constData())
            == 0) {
        part.setAutoRemove(false);
        m_record = record;
    }
    return Taken;
}

void DeviceLock::holdExclusive()
{
    if (m_fd >= 0 && !m_exclusive)
        m_exclusive = ::ioctl(m_fd, TIOCEXCL) == 0;
}

void DeviceLock::release()
{
    if (m_fd < 0)
        return;
    // Our record goes only while it is still ours: a later holder may have written its own.
    if (!m_record.isEmpty()) {
        QFile f(m_record);
        if (f.open(QIODevice::ReadOnly)
            && f.readLine().trimmed().toLongLong() == qint64(::getpid())) {
            f.close();
            QFile::remove(m_record);
        }
        m_record.clear();
    }
    if (m_exclusive)
        ::ioctl(m_fd, TIOCNXCL);
    m_exclusive = false;
    ::close(m_fd); // the lock goes with the descriptor
    m_fd = -1;
}
