#include "device/SerialLink.h"

#include "serial/TerminalDevice.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool SerialLink::isPseudoTerminal(const QString& device)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    return real.startsWith(QLatin1String("/dev/pts/")) || real == QLatin1String("/dev/ptmx");
}

SerialLink::SerialLink(const QString& device, const LineFormat& line, QObject* parent)
    : RtuLink(parent)
    , m_deviceName(device)
    , m_pty(!device.isEmpty() && isPseudoTerminal(device))
{
    RtuLink::setLine(effective(line));
    attach(&m_port);
    // A device that goes away (adapter unplugged, far end closed) reports one of these, and a
    // port left open then spins the event loop.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError) {
            deviceLost(m_port.errorString());
            if (!m_port.isOpen())
                m_lock.release();
        }
    });
}

SerialLink::~SerialLink() { close(); }

void SerialLink::close()
{
    RtuLink::close();
    m_lock.release();
}

LineFormat SerialLink::effective(const LineFormat& line) const
{
    LineFormat l = line;
    if (m_pty)
        l.parity = QSerialPort::NoParity;
    return l;
}

void SerialLink::setLine(const LineFormat& line)
{
    RtuLink::setLine(effective(line));
    m_lineTaken = !m_port.isOpen() || applyLine();
}

bool SerialLink::applyLine()
{
    const LineFormat l = line();
    bool ok = m_port.setBaudRate(l.baud);
    ok = m_port.setDataBits(QSerialPort::Data8) && ok;
    ok = m_port.setParity(l.parity) && ok;
    ok = m_port.setStopBits(l.stopBits) && ok;
    ok = m_port.setFlowControl(QSerialPort::NoFlowControl) && ok;
    return ok;
}

void SerialLink::open()
{
    if (m_port.isOpen()) {
        signalLater([this]() { Q_EMIT opened(); });
        return;
    }
    const LinkOpenError error = openPort();
    if (m_port.isOpen()) {
        resetLoss();
        signalLater([this]() { Q_EMIT opened(); });
    } else {
        signalLater([this, error]() { Q_EMIT openFailed(error); });
    }
}

LinkOpenError SerialLink::openPort()
{
    if (m_deviceName.isEmpty())
        return { LinkOpenError::NoDevice, QStringLiteral("no device has this number") };
    applyLine();
    // The device first, under whatever name: a second opener must not reach its line settings.
    if (m_lock.take(m_deviceName) == DeviceLock::InUse)
        return { LinkOpenError::InUse, DeviceLock::inUseText(m_lock.holder()) };
    bool notATerminal = false;
    if (TerminalDevice::open(m_port, m_deviceName, &notATerminal)) {
        m_lock.holdExclusive();
        m_port.clear();
        return {};
    }
    m_lock.release();
    if (notATerminal)
        return { LinkOpenError::NotSerial, QStringLiteral("not a serial device") };
    const QSerialPort::SerialPortError e = m_port.error();
    if (e == QSerialPort::DeviceNotFoundError)
        return { LinkOpenError::NoDevice, m_port.errorString() };
#ifdef Q_OS_UNIX
    // Qt says "permission" both for a port we may not open and for one whose lock another
    // program holds; only the first is a matter of permissions.
    if (e == QSerialPort::PermissionError
        && ::access(QFile::encodeName(m_deviceName).constData(), R_OK | W_OK) == 0)
        return { LinkOpenError::InUse, QStringLiteral("in use by another program") };
#endif
    return { LinkOpenError::Refused, m_port.errorString() };
}

void SerialLink::discardInput()
{
    // Also what the system holds and Qt has not read yet.
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
    RtuLink::discardInput();
}
