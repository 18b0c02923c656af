#include "device/NetSerialLink.h"

#include "serial/NetPort.h"

#include <QTimer>

namespace {

NetPort::Line netLine(const LineFormat& l)
{
    NetPort::Line n;
    n.baud = l.baud;
    n.dataBits = 8;
    n.parity = l.parity == QSerialPort::OddParity ? 1 : l.parity == QSerialPort::EvenParity ? 2 : 0;
    n.stopBits = l.stopBits == QSerialPort::TwoStop ? 2 : 1;
    return n;
}

} // namespace

NetSerialLink::NetSerialLink(const Endpoint& endpoint, const LineFormat& line, QObject* parent)
    : RtuLink(parent)
    , m_endpoint(endpoint)
    , m_confirmWait(new QTimer(this))
{
    RtuLink::setLine(line);
    attach(&m_device);
    m_confirmWait->setSingleShot(true);
    m_confirmWait->setInterval(NetPort::ConnectTimeoutMs);
    connect(m_confirmWait, &QTimer::timeout, this, [this]() {
        ModbusResult r;
        r.detail = QStringLiteral("the server did not confirm the line settings within %1 s")
                       .arg(NetPort::ConnectTimeoutMs / 1000);
        release(r);
    });
}

NetSerialLink::~NetSerialLink() { close(); }

QString NetSerialLink::reasonText(const NetPort& port)
{
    switch (port.reason()) {
    case NetPort::ConnectionRefused:
        return QStringLiteral("connection refused");
    case NetPort::HostNotFound:
        return QStringLiteral("host not found");
    case NetPort::TimedOut:
        return QStringLiteral("no connection within %1 s").arg(NetPort::ConnectTimeoutMs / 1000);
    case NetPort::NoConfirmation:
        return QStringLiteral("the server did not confirm the line settings within %1 s")
            .arg(NetPort::ConnectTimeoutMs / 1000);
    case NetPort::Unreachable:
        return QStringLiteral("network unreachable");
    case NetPort::NoComControl:
        return QStringLiteral("the server offers no COM port control (RFC 2217)");
    case NetPort::LineRefused:
        return QStringLiteral("the server did not take the line settings");
    case NetPort::Dropped:
        return port.state() == NetPort::Lost ? QStringLiteral("connection dropped")
                                             : QStringLiteral("connection closed by the server");
    case NetPort::NoReason:
    case NetPort::OtherError:
        break;
    }
    return QStringLiteral("cannot connect");
}

void NetSerialLink::open()
{
    if (m_port && m_port->state() == NetPort::Ready && isOpen()) {
        signalLater([this]() { Q_EMIT opened(); });
        return;
    }
    if (m_port && m_port->state() == NetPort::Connecting)
        return; // the open under way ends in one signal
    dropPort();
    m_port = new NetPort(m_endpoint, this);
    m_port->setLine(netLine(line()));
    connect(m_port, &NetPort::stateChanged, this, &NetSerialLink::onState);
    connect(m_port, &NetPort::lineConfirmed, this, &NetSerialLink::onLineConfirmed);
    if (m_port->state() == NetPort::Failed) // refused before it began (not a serial server)
        onState();
}

void NetSerialLink::onState()
{
    NetPort* port = m_port;
    if (!port)
        return;
    switch (port->state()) {
    case NetPort::Connecting:
        return;
    case NetPort::Ready:
        m_device.setPort(port);
        m_device.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        resetLoss();
        signalLater([this]() { Q_EMIT opened(); });
        return;
    case NetPort::Failed: {
        const LinkOpenError e { LinkOpenError::Refused, reasonText(*port) };
        dropPort();
        signalLater([this, e]() { Q_EMIT openFailed(e); });
        return;
    }
    case NetPort::Lost: {
        const QString why = reasonText(*port);
        m_held = false;
        m_confirmWait->stop();
        deviceLost(why);
        dropPort();
        return;
    }
    }
}

void NetSerialLink::dropPort()
{
    m_device.setPort(nullptr);
    if (!m_port)
        return;
    disconnect(m_port, nullptr, this, nullptr);
    // Possibly called from within the port's own signal: it goes once that has returned.
    m_port->deleteLater();
    m_port = nullptr;
}

void NetSerialLink::close()
{
    m_held = false;
    m_confirmWait->stop();
    RtuLink::close();
    dropPort();
}

void NetSerialLink::setLine(const LineFormat& line)
{
    RtuLink::setLine(line);
    if (setsLine() && m_port && m_port->state() != NetPort::Failed
        && m_port->state() != NetPort::Lost)
        m_port->setLine(netLine(line));
}

void NetSerialLink::exchange(const ModbusRequest& request, const ModbusTiming& timing)
{
    if (setsLine() && isOpen() && m_port && !m_port->lineSettled()) {
        // Bytes sent before the server has switched its port would go out at the old line.
        m_held = true;
        m_heldRequest = request;
        m_heldTiming = timing;
        m_confirmWait->start();
        return;
    }
    RtuLink::exchange(request, timing);
}

void NetSerialLink::onLineConfirmed()
{
    if (!m_held || !m_port)
        return;
    if (m_port->lineSettled()) {
        m_held = false;
        m_confirmWait->stop();
        RtuLink::exchange(m_heldRequest, m_heldTiming);
        return;
    }
    ModbusResult r;
    r.detail = QStringLiteral("the server did not take the line settings");
    release(r);
}

void NetSerialLink::release(const ModbusResult& result)
{
    // The request never went out: no module can have heard it, so it ends as silence.
    m_held = false;
    m_confirmWait->stop();
    finishLater(result);
}
