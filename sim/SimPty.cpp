/*
 * Creates a pseudo-terminal and moves bytes over its master side from the event loop. The read
 * notifier leads to received(); write() puts bytes in m_tx and sends what fits, and the write
 * notifier sends the rest later. A symbolic link can give the device a fixed name, and it is
 * removed with the object if it still points there.
 */
#include "sim/SimPty.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

SimPty::SimPty(QObject* parent)
    : QObject(parent)
{
}

SimPty::~SimPty()
{
    removeLink();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool SimPty::openRaw(int* master, int* slave, QString* devicePath, QString* error)
{
    char name[256] = {};
    if (openpty(master, slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("cannot create a pseudo-terminal: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Raw line, so no byte is translated or echoed; the far end sets its own line on open.
    termios tio {};
    tcgetattr(*slave, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(*slave, TCSANOW, &tio);
    // Without non-blocking mode the read and write loops below would stop the event loop when
    // there is nothing to read or no room.
    fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
    fcntl(*master, F_SETFD, FD_CLOEXEC);
    fcntl(*slave, F_SETFD, FD_CLOEXEC);
    *devicePath = QString::fromLocal8Bit(name);
    return true;
}

bool SimPty::open(QString* error)
{
    if (m_master >= 0)
        return true;
    if (!openRaw(&m_master, &m_slave, &m_devicePath, error))
        return false;
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimPty::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // A terminal with room is always writable, so this notifier would fire without pause if left
    // on while m_tx is empty.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimPty::onWritable);
    return true;
}

bool SimPty::linkTo(const QString& device, const QString& path, QString* error)
{
    // symlink() never replaces an existing path, so whatever is there stays untouched.
    if (::symlink(QFile::encodeName(device).constData(), QFile::encodeName(path).constData())
        != 0) {
        if (error)
            *error = QStringLiteral("cannot create link %1: %2")
                         .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

void SimPty::unlinkIfTo(const QString& path, const QString& device)
{
    const QByteArray p = QFile::encodeName(path);
    // readlink() adds no end mark and returns the length, hence the count passed on. It returns -1
    // for a missing path or one that is not a link, which is then left alone.
    char target[512] = {};
    const ssize_t n = ::readlink(p.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == device)
        ::unlink(p.constData());
}

bool SimPty::makeLink(const QString& path, QString* error)
{
    if (m_master < 0) {
        *error = QStringLiteral("the pseudo-terminal is not open");
        return false;
    }
    if (!linkTo(m_devicePath, path, error))
        return false;
    // The old link goes only once the new one exists, so a failure keeps the old one usable.
    removeLink();
    m_linkPath = path;
    return true;
}

void SimPty::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    unlinkIfTo(m_linkPath, m_devicePath);
    m_linkPath.clear();
}

void SimPty::write(const QByteArray& bytes, bool dropWhenFull)
{
    if (m_master < 0)
        return;
    // New bytes go behind those still waiting, which keeps their order. With dropWhenFull the
    // whole remainder is cleared, older waiting bytes included.
    m_tx += bytes;
    onWritable();
    if (dropWhenFull)
        m_tx.clear();
}

void SimPty::flushUnread()
{
    // What the far end has not read is the slave's input queue, so the flush goes to the slave
    // descriptor.
    if (m_master >= 0)
        tcflush(m_slave, TCIFLUSH);
}

void SimPty::onReadable()
{
    char buf[4096];
    QByteArray got;
    // Reads until nothing is left, so one received() can carry several writes of the far end. A
    // signal during the call is no reason to stop.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    if (!got.isEmpty())
        Q_EMIT received(got);
}

void SimPty::onWritable()
{
    while (m_master >= 0 && !m_tx.isEmpty()) {
        const ssize_t n = ::write(m_master, m_tx.constData(), size_t(m_tx.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_tx.remove(0, int(n));
    }
    // Stays on only while bytes are left over from a partial or refused write.
    m_writeNotifier->setEnabled(!m_tx.isEmpty());
}
