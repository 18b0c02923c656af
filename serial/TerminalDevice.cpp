#include "TerminalDevice.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TerminalDevice {

bool surelyNone(const QString& device)
{
#ifdef Q_OS_UNIX
    struct stat st { };
    return ::stat(QFile::encodeName(device).constData(), &st) == 0 && !S_ISCHR(st.st_mode);
#else
    Q_UNUSED(device)
    return false;
#endif
}

bool refusedIsNone(const QString& device, QSerialPort::SerialPortError error)
{
#ifdef Q_OS_UNIX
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
#else
    Q_UNUSED(device)
    Q_UNUSED(error)
    return false;
#endif
}

bool openedIsNone(const QSerialPort& serial)
{
#ifdef Q_OS_UNIX
    return serial.isOpen() && ::isatty(int(serial.handle())) != 1;
#else
    Q_UNUSED(serial)
    return false;
#endif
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

} // namespace TerminalDevice
