#include "TerminalDevice.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace TerminalDevice {

#ifdef Q_OS_LINUX
// Whether the kernel's list of terminal drivers (/proc/tty/drivers: name, node, major, minor or
// minor range, type) holds the device number; unknown when the list cannot be read.
static std::optional<bool> inTerminalDrivers(dev_t rdev)
{
    QFile drivers(QStringLiteral("/proc/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const unsigned maj = major(rdev), min = minor(rdev);
    bool any = false;
    // A /proc file tells no size, so it is read to its end rather than up to its size.
    const QList<QByteArray> lines = drivers.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 4)
            continue;
        bool ok = false;
        const unsigned m = f[2].toUInt(&ok);
        const QList<QByteArray> range = f[3].split('-');
        bool okLo = false, okHi = true;
        const unsigned lo = range[0].toUInt(&okLo);
        unsigned hi = lo;
        if (range.size() > 1)
            hi = range[1].toUInt(&okHi);
        if (!ok || !okLo || !okHi)
            continue;
        any = true;
        if (m == maj && min >= lo && min <= hi)
            return true;
    }
    return any ? std::optional<bool>(false) : std::nullopt;
}
#endif

bool surelyNone(const QString& device)
{
    struct stat st { };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return false;
    if (!S_ISCHR(st.st_mode))
        return true;
#ifdef Q_OS_LINUX
    // A character device is told by its number, without opening it (/dev/null, a tape).
    const std::optional<bool> tty = inTerminalDrivers(st.st_rdev);
    return tty && !*tty;
#else
    return false;
#endif
}

bool refusedIsNone(const QString& device, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::DeviceNotFoundError)
        return false;
    int fd = -1;
    do
        fd = ::open(
            QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return !tty;
}

bool openedIsNone(const QSerialPort& serial)
{
    return serial.isOpen() && ::isatty(int(serial.handle())) != 1;
}

bool open(QSerialPort& serial, const QString& device, bool* notATerminal)
{
    *notATerminal = surelyNone(device);
    if (*notATerminal)
        return false;
    serial.setPortName(device);
    if (!serial.open(QIODevice::ReadWrite)) {
        *notATerminal = refusedIsNone(device, serial.error());
        return false;
    }
    if (openedIsNone(serial)) {
        serial.close();
        *notATerminal = true;
        return false;
    }
    return true;
}

bool isPseudoTerminal(const QString& device, qintptr fd)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.startsWith(QLatin1String("/dev/pts/")) || real == QLatin1String("/dev/ptmx"))
        return true;
#ifdef Q_OS_LINUX
    // Unix98 pty slaves have majors 136..143 wherever devpts is mounted; 3 is the old BSD style.
    struct stat st { };
    if (fd >= 0 && ::fstat(int(fd), &st) == 0 && S_ISCHR(st.st_mode)) {
        const unsigned int maj = major(st.st_rdev);
        return (maj >= 136 && maj <= 143) || maj == 3;
    }
#else
    Q_UNUSED(fd)
#endif
    return false;
}

} // namespace TerminalDevice
