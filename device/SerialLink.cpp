#include "device/SerialLink.h"

#include "serial/LineFactory.h"

namespace {

LinkOpenError linkError(const LineError& e)
{
    switch (e.kind) {
    case LineError::NoDevice:
        return { LinkOpenError::NoDevice, e.englishText };
    case LineError::NotATerminal:
        return { LinkOpenError::NotSerial, e.englishText };
    case LineError::InUse:
        return { LinkOpenError::InUse, e.englishText };
    default:
        return { LinkOpenError::Refused, e.englishText };
    }
}

} // namespace

SerialLink::SerialLink(const QString& device, const LineFormat& line, QObject* parent)
    : RtuLink(parent)
    , m_serialName(device)
    , m_pty(!device.isEmpty() && LineFactory::namesPseudoTerminal(device))
{
    RtuLink::setLine(effective(line));
}

SerialLink::~SerialLink()
{
    close();
    attach(nullptr);
}

void SerialLink::close() { RtuLink::close(); }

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
    m_lineTaken = !isOpen() || m_serial->setLine(this->line().settings());
}

void SerialLink::open()
{
    if (isOpen()) {
        signalLater([this]() { Q_EMIT opened(); });
        return;
    }
    if (m_serial) {
        // A device closed or lost before; we may be inside one of its signals.
        attach(nullptr);
        m_serial.release()->deleteLater();
    }
    std::unique_ptr<LineDevice> device
        = LineFactory::openDevice(m_serialName, line().settings(), this);
    if (device->state() != LineDevice::Open) {
        const LinkOpenError error = linkError(device->error());
        signalLater([this, error]() { Q_EMIT openFailed(error); });
        return;
    }
    m_serial = std::move(device);
    // The open device may tell what its name did not.
    if (m_serial->isPseudoTerminal() && !m_pty) {
        m_pty = true;
        RtuLink::setLine(effective(line()));
    }
    // A device that goes away (adapter unplugged, far end closed) is closed at once.
    connect(m_serial.get(), &LineDevice::lost, this,
        [this]() { deviceLost(m_serial->error().englishText); });
    attach(m_serial.get());
    resetLoss();
    signalLater([this]() { Q_EMIT opened(); });
}

void SerialLink::discardInput()
{
    // Also what the system holds and has not been read yet.
    if (m_serial && m_serial->isOpen())
        m_serial->clearInput();
    RtuLink::discardInput();
}
