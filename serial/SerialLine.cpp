#include "SerialLine.h"

#include "LineFactory.h"
#include "TerminalDevice.h"

#include <QFile>

#include <cstring>

#include <unistd.h>

namespace {

QSerialPort::Parity qtParity(int parity)
{
    static constexpr QSerialPort::Parity parities[]
        = { QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
              QSerialPort::MarkParity, QSerialPort::SpaceParity };
    return parities[qBound(0, parity, 4)];
}

QSerialPort::StopBits qtStopBits(int stopBits)
{
    return stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
}

QSerialPort::DataBits qtDataBits(int dataBits)
{
    return QSerialPort::DataBits(qBound(5, dataBits, 8));
}

} // namespace

std::unique_ptr<LineDevice> LineFactory::openDevice(
    const QString& device, const LineSettings& line, QObject* parent)
{
    return std::make_unique<SerialLine>(device, line, parent);
}

bool LineFactory::namesPseudoTerminal(const QString& device)
{
    return TerminalDevice::isPseudoTerminal(device);
}

LineSettings SerialLine::held(const LineSettings& line, bool pseudoTerminal)
{
    LineSettings l = line;
    if (pseudoTerminal) {
        l.dataBits = 8;
        l.parity = 0;
    }
    return l;
}

SerialLine::SerialLine(const QString& device, const LineSettings& line, QObject* parent)
    : LineDevice(parent)
{
    connect(&m_serial, &QSerialPort::readyRead, this, &QIODevice::readyRead);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &SerialLine::onError);
    openDevice(device, line);
}

SerialLine::~SerialLine()
{
    // Whoever listens has been told what it needs; a dying device says nothing more.
    blockSignals(true);
    disconnect(&m_serial, nullptr, this, nullptr);
    close();
}

void SerialLine::openDevice(const QString& device, const LineSettings& line)
{
    setState(Failed);
    if (device.isEmpty()) {
        setError(
            LineError::refused(LineError::NoDevice, QStringLiteral("no device has this number")));
        return;
    }
    // A pseudo-terminal known by its name is opened without the settings it cannot hold.
    m_pty = TerminalDevice::isPseudoTerminal(device);
    const LineSettings asked = held(line, m_pty);
    m_serial.setBaudRate(asked.baud);
    m_serial.setDataBits(qtDataBits(asked.dataBits));
    m_serial.setParity(qtParity(asked.parity));
    m_serial.setStopBits(qtStopBits(asked.stopBits));
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
    keepLine(asked);
    // The device first, under whatever name: a second opener must not reach its line settings.
    if (m_lock.take(device) == DeviceLock::InUse) {
        setError(LineError::inUse(m_lock.holder()));
        return;
    }
    bool notATerminal = false;
    if (!TerminalDevice::open(m_serial, device, &notATerminal)) {
        m_lock.release();
        if (notATerminal) {
            setError(LineError::notATerminal());
            return;
        }
        const QSerialPort::SerialPortError e = m_serial.error();
        if (e == QSerialPort::DeviceNotFoundError) {
            setError(LineError::refused(LineError::NoDevice, m_serial.errorString()));
            return;
        }
        // Qt says "permission" both for a device the user may not open and for one whose lock
        // file another program holds: only the first is a matter of permissions, where the
        // dialout advice helps.
        if (e == QSerialPort::PermissionError) {
            if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
                setError(LineError::inUse(DeviceLock::Holder()));
            else
                setError(LineError::refused(LineError::PermissionDenied, m_serial.errorString()));
            return;
        }
        setError(LineError::refused(LineError::Refused, m_serial.errorString()));
        return;
    }
    // Whatever the device held before the open belongs to no request of ours.
    m_serial.clear(QSerialPort::Input);
    m_lock.holdExclusive();
    m_pty = TerminalDevice::isPseudoTerminal(device, m_serial.handle());
    keepLine(held(line, m_pty));
    setState(Open);
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void SerialLine::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (state() != Open)
        return;
    m_pending += m_serial.readAll();
    LineError gone;
    gone.kind = LineError::Gone;
    gone.englishText = m_serial.errorString();
    setError(gone);
    setState(Lost);
    // Closed at once: a dead descriptor left open keeps its notifier firing.
    disconnect(&m_serial, nullptr, this, nullptr);
    m_serial.close();
    m_lock.release();
    Q_EMIT lost();
}

bool SerialLine::setLine(const LineSettings& line)
{
    if (!m_serial.isOpen())
        return false;
    if (!m_serial.setBaudRate(line.baud) || !m_serial.setStopBits(qtStopBits(line.stopBits)))
        return false;
    // A pseudo-terminal keeps eight data bits and no parity whatever it is told, and Qt calls
    // that a failure; the far end still sees rate and stop bits.
    if (!m_pty
        && (!m_serial.setDataBits(qtDataBits(line.dataBits))
            || !m_serial.setParity(qtParity(line.parity))))
        return false;
    keepLine(held(line, m_pty));
    return true;
}

bool SerialLine::setFlowControl(int flow)
{
    if (!m_serial.isOpen())
        return false;
    const QSerialPort::FlowControl f = flow == 1 ? QSerialPort::HardwareControl
        : flow == 2                              ? QSerialPort::SoftwareControl
                                                 : QSerialPort::NoFlowControl;
    return m_serial.setFlowControl(f) || m_pty;
}

bool SerialLine::setDtr(bool on)
{
    if (!m_serial.isOpen())
        return false;
    return m_pty || m_serial.setDataTerminalReady(on); // a pseudo-terminal has no modem lines
}

bool SerialLine::setRts(bool on)
{
    if (!m_serial.isOpen())
        return false;
    return m_pty || m_serial.setRequestToSend(on);
}

qint32 SerialLine::baud() const { return m_serial.baudRate(); }

void SerialLine::clearInput()
{
    if (m_serial.isOpen())
        m_serial.clear(QSerialPort::Input);
}

qint64 SerialLine::bytesAvailable() const
{
    return m_pending.size() + (m_serial.isOpen() ? m_serial.bytesAvailable() : 0)
        + QIODevice::bytesAvailable();
}

void SerialLine::close()
{
    if (isOpen())
        QIODevice::close();
    m_serial.close();
    m_lock.release();
    m_pending.clear();
}

qint64 SerialLine::readData(char* data, qint64 maxSize)
{
    if (!m_pending.isEmpty()) {
        const qint64 n = qMin<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, n);
        return n;
    }
    return m_serial.isOpen() ? m_serial.read(data, maxSize) : 0;
}

qint64 SerialLine::writeData(const char* data, qint64 size)
{
    return m_serial.isOpen() ? m_serial.write(data, size) : -1;
}
