/*
 * Presents a connection to a serial server as a LineDevice. The constructor starts connecting, and
 * onState() turns the NetPort's states into Open, Failed or Lost with their signals. When the
 * server closes the connection during opening, retry() discards the port and a timer has
 * connectPort() make a new one. Between the two m_port is null, so the setters and the reading
 * side test it, and the settings are kept here to be handed to each new port.
 */
#include "NetLine.h"

#include "Endpoint.h"
#include "LineFactory.h"
#include "NetPort.h"

#include <QCoreApplication>
#include <QTimer>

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
        // The same reason covers two cases: a line that was in use, and a server that closed
        // before the line was ready.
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
    , m_endpoint(endpoint)
    , m_again(new QTimer(this))
{
    keepLine(line);
    m_again->setSingleShot(true);
    connect(m_again, &QTimer::timeout, this, &NetLine::connectPort);
    m_since.start();
    // A port that fails at once makes onState() emit openFailed() from within this constructor,
    // before a caller can have connected to it; state() tells it then.
    connectPort();
}

void NetLine::connectPort()
{
    m_port = new NetPort(m_endpoint, this);
    m_port->setLine(line());
    // A new port is told of flow control, DTR and RTS just when one of them was set on this line
    // before.
    if (m_controlSet)
        control();
    connect(m_port, &NetPort::stateChanged, this, &NetLine::onState);
    connect(m_port, &NetPort::dataArrived, this, &QIODevice::readyRead);
    connect(m_port, &NetPort::lineConfirmed, this, &LineDevice::lineConfirmed);
    if (m_port->state() == NetPort::Failed) // refused before it began (not a serial server)
        onState();
}

bool NetLine::retry()
{
    if (m_port->reason() != NetPort::Dropped)
        return false;
    // A short pause first, for the server to let its last client go; longer each time.
    m_pauseMs = m_pauseMs == 0 ? 10 : qMin(m_pauseMs * 2, 200);
    // The coming pause counts as well, and m_since runs from the constructor, so the limit holds
    // for the whole opening and not for one attempt.
    if (m_since.elapsed() + m_pauseMs > BusyRetryMs)
        return false;
    if (m_pauseMs == 10)
        Q_EMIT retrying();
    // The port may be inside its own signal: it is stopped now and goes once that has returned.
    disconnect(m_port, nullptr, this, nullptr);
    m_port->abort();
    m_port->deleteLater();
    m_port = nullptr;
    m_again->start(m_pauseMs);
    return true;
}

NetLine::~NetLine()
{
    // close() may make QIODevice emit aboutToClose(); receivers should not hear from a
    // half-destroyed line.
    blockSignals(true);
    close();
}

void NetLine::onState()
{
    switch (m_port->state()) {
    case NetPort::Connecting:
        return;
    case NetPort::Ready:
        // The state is set before open() and the signal, so a slot that asks state() already sees
        // Open.
        setState(Open);
        QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        Q_EMIT opened();
        return;
    case NetPort::Failed:
    case NetPort::Lost: {
        const bool lostNow = m_port->state() == NetPort::Lost;
        if (state() == (lostNow ? Lost : Failed))
            return; // said once
        // After a successful retry() m_port is null, so nothing below may run.
        if (!lostNow && retry())
            return;

        LineError e;
        e.kind = lostNow ? LineError::Gone : LineError::Network;
        e.windowText = m_port->failure();
        e.englishText = englishText(*m_port);
        // Tried again and closed each time: another client holds the server's port.
        if (!lostNow && m_port->reason() == NetPort::Dropped && m_pauseMs > 0) {
            e.windowText = QCoreApplication::translate(
                "NetPort", "串口服务器立即关闭了连接: 其端口可能正被其他客户端占用");
            e.englishText = QStringLiteral("the serial server closed the connection at once: its "
                                           "port may be in use by another client");
        }
        // Error and state are stored before the signal, for receivers that read them in their
        // slots. The port is kept after a loss, so bytes it still holds can be read.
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
    if (m_port)
        m_port->setLine(line);
    return true;
}

void NetLine::control()
{
    m_controlSet = true;
    if (m_port)
        m_port->setControl(m_flow, m_dtr, m_rts);
}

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

qint32 NetLine::baud() const { return m_port ? m_port->baud() : line().baud; }

bool NetLine::setsLine() const { return m_endpoint.kind() == Endpoint::Rfc2217; }

// During a pause between attempts an RFC 2217 line counts as not settled, while a raw one is
// settled throughout.
bool NetLine::lineSettled() const { return !setsLine() || (m_port && m_port->lineSettled()); }

qint64 NetLine::bytesAvailable() const
{
    return (m_port ? m_port->available() : 0) + QIODevice::bytesAvailable();
}

void NetLine::close()
{
    if (isOpen())
        QIODevice::close();
    // Without this a pending retry would open a new connection after the line was closed.
    m_again->stop();
    if (!m_port)
        return;
    // The port may be inside one of its own signals: it is stopped now and goes with this line.
    disconnect(m_port, nullptr, this, nullptr);
    m_port->abort();
}

qint64 NetLine::readData(char* data, qint64 maxSize)
{
    if (!m_port)
        return 0;
    // The cap of 1 MiB keeps the size within int. The copy trusts take() to return no more than it
    // was asked for, since `data` has room for maxSize bytes.
    const QByteArray bytes = m_port->take(int(qMin<qint64>(maxSize, 1 << 20)));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

qint64 NetLine::writeData(const char* data, qint64 size)
{
    // With no port there is nothing to hold the bytes, so a write during a retry pause fails,
    // whereas a read just finds nothing.
    return m_port ? m_port->write(data, size) : -1;
}
