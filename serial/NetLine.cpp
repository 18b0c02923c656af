#include "NetLine.h"

#include "Endpoint.h"
#include "LineFactory.h"
#include "NetPort.h"

#include <cstring>

namespace {

// The reason for a NetPort's failure or loss, in zk73ctl's words.
QString englishText(const NetPort& port)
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

} // namespace

std::unique_ptr<LineDevice> LineFactory::openNetwork(
    const Endpoint& endpoint, const LineSettings& line, QObject* parent)
{
    return std::make_unique<NetLine>(endpoint, line, parent);
}

NetLine::NetLine(const Endpoint& endpoint, const LineSettings& line, QObject* parent)
    : LineDevice(parent)
    , m_port(new NetPort(endpoint, this))
{
    keepLine(line);
    m_port->setLine(line);
    connect(m_port, &NetPort::stateChanged, this, &NetLine::onState);
    connect(m_port, &NetPort::dataArrived, this, &QIODevice::readyRead);
    connect(m_port, &NetPort::lineConfirmed, this, &LineDevice::lineConfirmed);
    if (m_port->state() == NetPort::Failed) // refused before it began (not a serial server)
        onState();
}

NetLine::~NetLine()
{
    blockSignals(true);
    close();
}

void NetLine::onState()
{
    switch (m_port->state()) {
    case NetPort::Connecting:
        return;
    case NetPort::Ready:
        setState(Open);
        QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        Q_EMIT opened();
        return;
    case NetPort::Failed:
    case NetPort::Lost: {
        const bool lostNow = m_port->state() == NetPort::Lost;
        if (state() == (lostNow ? Lost : Failed))
            return; // said once

        LineError e;
        e.kind = lostNow ? LineError::Gone : LineError::Network;
        e.windowText = m_port->failure();
        e.englishText = englishText(*m_port);
        setError(e);
        setState(lostNow ? Lost : Failed);
        if (lostNow)
            Q_EMIT lost();
        else
            Q_EMIT openFailed();
        return;
    }
    }
}

bool NetLine::setLine(const LineSettings& line)
{
    keepLine(line);
    m_port->setLine(line);
    return true;
}

void NetLine::control() { m_port->setControl(m_flow, m_dtr, m_rts); }

bool NetLine::setFlowControl(int flow)
{
    m_flow = flow;
    control();
    return true;
}

bool NetLine::setDtr(bool on)
{
    m_dtr = on;
    control();
    return true;
}

bool NetLine::setRts(bool on)
{
    m_rts = on;
    control();
    return true;
}

qint32 NetLine::baud() const { return m_port->baud(); }

bool NetLine::setsLine() const { return m_port->setsLine(); }

bool NetLine::lineSettled() const { return m_port->lineSettled(); }

qint64 NetLine::bytesAvailable() const { return m_port->available() + QIODevice::bytesAvailable(); }

void NetLine::close()
{
    if (isOpen())
        QIODevice::close();
    // The port may be inside one of its own signals: it is stopped now and goes with this line.
    disconnect(m_port, nullptr, this, nullptr);
    m_port->abort();
}

qint64 NetLine::readData(char* data, qint64 maxSize)
{
    const QByteArray bytes = m_port->take(int(qMin<qint64>(maxSize, 1 << 20)));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

qint64 NetLine::writeData(const char* data, qint64 size) { return m_port->write(data, size); }
