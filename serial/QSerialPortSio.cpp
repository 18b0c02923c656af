#include "QSerialPortSio.h"

#include "BaudTable.h"
#include "Endpoint.h"
#include "TerminalDevice.h"
#include "sio.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace {

bool isPtyDevice(const QSerialPort& serial, const QString& device)
{
    const QString resolved = QFileInfo(device).canonicalFilePath();
    if (resolved.startsWith(QLatin1String("/dev/pts/")))
        return true;
#ifdef Q_OS_LINUX
    // Unix98 pty slaves have majors 136..143 wherever devpts is mounted; 3 is the old BSD style.
    struct stat st { };
    if (serial.handle() >= 0 && ::fstat(int(serial.handle()), &st) == 0 && S_ISCHR(st.st_mode)) {
        const unsigned int maj = major(st.st_rdev);
        return (maj >= 136 && maj <= 143) || maj == 3;
    }
#else
    Q_UNUSED(serial)
#endif
    return false;
}

// Qt says PermissionError also for a device that another program holds (its lock file; on
// Windows a port in use), where the dialout advice would mislead.
bool permissionRefused(QSerialPort::SerialPortError error, const QString& device)
{
#ifdef Q_OS_UNIX
    return error == QSerialPort::PermissionError
        && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0;
#else
    Q_UNUSED(error)
    Q_UNUSED(device)
    return false;
#endif
}

} // namespace

QSerialPortSio::QSerialPortSio(PortMap map)
    : m_map(std::move(map))
{
}

QSerialPortSio::~QSerialPortSio()
{
    const QList<int> open = m_ports.keys();
    for (int port : open)
        close(port);
}

QString QSerialPortSio::notATerminalText()
{
    return QCoreApplication::translate("QSerialPortSio", "不是串口设备");
}

QString QSerialPortSio::openErrorText(bool permissionDenied)
{
    return permissionDenied ? QCoreApplication::translate(
               "QSerialPortSio", "无法打开, 权限不足, 请把当前用户加入 dialout 组")
                            : QCoreApplication::translate("QSerialPortSio", "无法打开");
}

QString QSerialPortSio::inUseText(const DeviceLock::Holder& holder)
{
    if (!holder.isKnown())
        return openErrorText(false);
    return QCoreApplication::translate(
        "QSerialPortSio", "无法打开, 设备已被 %1 (进程 %2) 以 %3 打开")
        .arg(holder.program, QString::number(holder.pid), holder.name);
}

bool QSerialPortSio::isPseudoTerminal(int port) const
{
    const Port* p = m_ports.value(port);
    return p && p->serial && p->pty;
}

QSerialPortSio::Port* QSerialPortSio::openPort(int port)
{
    m_refusedOpen.remove(port);
    Port* p = m_ports.value(port);
    return p && p->serial ? p : nullptr;
}

int QSerialPortSio::open(int port)
{
    if (m_net.owns(port) || (!m_ports.contains(port) && isNetworkPort(port))) {
        m_net.setEndpoint(port, m_map.device(port));
        return m_net.open(port);
    }
    m_refusedOpen.remove(port);
    if (Port* p = m_ports.value(port)) {
        if (p->serial) {
            // Open here already: answer as a busy device would.
            m_openErrors.insert(port, openErrorText(false));
            m_refusedOpen.insert(port);
            return SIO_OPENFAIL;
        }
        // A lost device that comes back may be opened again; its unread loss notice goes.
        delete m_ports.take(port);
    }
    const QString device = m_map.device(port);
    if (device.isEmpty()) {
        m_openErrors.insert(port, openErrorText(false));
        return SIO_BADPORT;
    }
    // The device first, under whatever name: a second opener must not reach its line settings.
    auto lock = std::make_unique<DeviceLock>();
    if (lock->take(device) == DeviceLock::InUse) {
        m_openErrors.insert(port, inUseText(lock->holder()));
        return SIO_OPENFAIL;
    }
    auto* serial = new QSerialPort;
    bool notATerminal = false;
    if (!TerminalDevice::open(*serial, device, &notATerminal)) {
        const QSerialPort::SerialPortError error = serial->error();
        delete serial;
        if (notATerminal) {
            m_openErrors.insert(port, notATerminalText());
            return SIO_OPENFAIL;
        }
        if (error == QSerialPort::DeviceNotFoundError) {
            // Only a pinned device is worth naming when absent: on Windows every COMn is in the
            // map, present or not.
            const PortMap::Entry* e = m_map.entry(port);
            if (e && e->pinned)
                m_openErrors.insert(port, openErrorText(false));
            else
                m_openErrors.remove(port);
            return SIO_BADPORT;
        }
        m_openErrors.insert(port, openErrorText(permissionRefused(error, device)));
        return SIO_OPENFAIL;
    }
    // Whatever the device held before the open belongs to no request of ours.
    serial->clear(QSerialPort::Input);

    lock->holdExclusive();
    auto* p = new Port;
    p->serial = serial;
    p->lock = std::move(lock);
    p->pty = isPtyDevice(*serial, device);
    QObject::connect(serial, &QSerialPort::errorOccurred, serial,
        [this, port, serial](QSerialPort::SerialPortError error) {
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
                deviceGone(port, serial);
        });
    m_ports.insert(port, p);
    m_openErrors.remove(port);
    return SIO_OK;
}

void QSerialPortSio::deviceGone(int port, QSerialPort* serial)
{
    Port* p = openPort(port);
    if (!p || p->serial != serial)
        return;
    p->pending += serial->readAll();
    p->lost = true;
    p->serial = nullptr;
    // Closed at once: a dead descriptor left open keeps its notifier firing, and the event loop
    // would spin. We are inside the port's own signal, so it is deleted later.
    QObject::disconnect(serial, nullptr, nullptr, nullptr);
    serial->close();
    serial->deleteLater();
    p->lock.reset();
}

int QSerialPortSio::close(int port)
{
    if (m_net.owns(port))
        return m_net.close(port);
    if (m_refusedOpen.remove(port))
        return SIO_OK;
    Port* p = m_ports.take(port);
    if (!p)
        return SIO_BADPORT;
    if (p->serial) {
        p->serial->close();
        delete p->serial;
    }
    delete p;
    return SIO_OK;
}

int QSerialPortSio::ioctl(int port, int baudIndex, int mode)
{
    if (m_net.owns(port))
        return m_net.ioctl(port, baudIndex, mode);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    const int rate = BaudTable::rateOf(baudIndex);
    QSerialPort::Parity parity;
    switch (mode & 0x38) {
    case 0x00:
        parity = QSerialPort::NoParity;
        break;
    case 0x08:
        parity = QSerialPort::OddParity;
        break;
    case 0x18:
        parity = QSerialPort::EvenParity;
        break;
    case 0x28:
        parity = QSerialPort::MarkParity;
        break;
    case 0x38:
        parity = QSerialPort::SpaceParity;
        break;
    default:
        return SIO_BADPARM;
    }
    if (rate <= 0 || (mode & ~0x3F) != 0)
        return SIO_BADPARM;
    static constexpr QSerialPort::DataBits dataBits[]
        = { QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7, QSerialPort::Data8 };
    const QSerialPort::StopBits stop = (mode & 0x04) ? QSerialPort::TwoStop : QSerialPort::OneStop;

    QSerialPort& s = *p->serial;
    if (!s.setBaudRate(rate) || !s.setStopBits(stop))
        return SIO_BADPARM;
    // A pseudo-terminal keeps eight data bits and no parity whatever it is told, and Qt calls
    // that a failure; the far end still sees rate and stop bits.
    if (!p->pty && (!s.setDataBits(dataBits[mode & 0x03]) || !s.setParity(parity)))
        return SIO_BADPARM;
    return SIO_OK;
}

int QSerialPortSio::flowctrl(int port, int mode)
{
    if (m_net.owns(port))
        return m_net.flowctrl(port, mode);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    const QSerialPort::FlowControl flow = (mode & 0x03) ? QSerialPort::HardwareControl
        : (mode & 0x0C)                                 ? QSerialPort::SoftwareControl
                                                        : QSerialPort::NoFlowControl;
    if (!p->serial->setFlowControl(flow) && !p->pty)
        return SIO_BADPARM;
    return SIO_OK;
}

int QSerialPortSio::dtr(int port, int state)
{
    if (m_net.owns(port))
        return m_net.dtr(port, state);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    if (p->pty) // no modem lines
        return SIO_OK;
    return p->serial->setDataTerminalReady(state != 0) ? SIO_OK : SIO_BADPARM;
}

int QSerialPortSio::rts(int port, int state)
{
    if (m_net.owns(port))
        return m_net.rts(port, state);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    if (p->pty)
        return SIO_OK;
    return p->serial->setRequestToSend(state != 0) ? SIO_OK : SIO_BADPARM;
}

long QSerialPortSio::getbaud(int port)
{
    if (m_net.owns(port))
        return m_net.getbaud(port);
    Port* p = openPort(port);
    return p ? long(p->serial->baudRate()) : long(SIO_BADPORT);
}

int QSerialPortSio::getWriteTimeouts(int port, unsigned long* ms)
{
    if (m_net.owns(port))
        return m_net.getWriteTimeouts(port, ms);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    if (!ms)
        return SIO_BADPARM;
    *ms = p->writeTimeout;
    return SIO_OK;
}

int QSerialPortSio::setWriteTimeouts(int port, unsigned long ms)
{
    if (m_net.owns(port))
        return m_net.setWriteTimeouts(port, ms);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    // Qt writes from the event loop and never blocks, so the timeout is only kept.
    p->writeTimeout = ms;
    return SIO_OK;
}

int QSerialPortSio::write(int port, const char* buf, int len)
{
    if (m_net.owns(port))
        return m_net.write(port, buf, len);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    if (len < 0 || (len > 0 && !buf))
        return SIO_BADPARM;
    const qint64 n = p->serial->write(buf, len);
    return n < 0 ? int(SIO_BADPORT) : int(n);
}

int QSerialPortSio::read(int port, char* buf, int len)
{
    if (m_net.owns(port))
        return m_net.read(port, buf, len);
    m_refusedOpen.remove(port);
    Port* p = m_ports.value(port);
    if (!p)
        return SIO_BADPORT;
    if (len <= 0 || !buf)
        return SIO_BADPARM;
    if (p->serial)
        p->pending += p->serial->readAll();
    if (!p->pending.isEmpty()) {
        const int n = int(qMin<qsizetype>(len, p->pending.size()));
        std::memcpy(buf, p->pending.constData(), size_t(n));
        p->pending.remove(0, n);
        return n;
    }
    if (p->lost) {
        // Said once; from now on the port is simply not open.
        delete m_ports.take(port);
        return SIO_LOST;
    }
    return 0;
}

QString QSerialPortSio::lastOpenError(int port) const
{
    return isNetworkPort(port) ? m_net.lastOpenError(port) : m_openErrors.value(port);
}

int QSerialPortSio::openState(int port)
{
    if (m_net.owns(port))
        return m_net.openState(port);
    return m_ports.contains(port) ? int(SIO_OK) : int(SIO_BADPORT);
}

bool QSerialPortSio::lineFixed(int port) const { return NetworkSio::fixedLine(m_map.device(port)); }
