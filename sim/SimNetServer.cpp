/*
 * Joins one TCP client to the module's serial line. listen() opens the pseudo-terminal's device
 * and then the TCP port; from there the event loop hands incoming bytes to fromClient() and
 * fromLine(), where a subclass decides what to pass on with toClient() and toLine(). m_client
 * marks the client being served, and the handlers test it to ignore bytes or sockets that no
 * longer count.
 */
#include "SimNetServer.h"

#include "SimLink.h"

#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

QString peerOf(const QTcpSocket* s)
{
    const QHostAddress a = s->peerAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
        : a.toString();
    return QStringLiteral("%1:%2").arg(host).arg(s->peerPort());
}

} // namespace

SimNetServer::SimNetServer(SimLink& link, SimLineParams line, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_line(line)
    , m_server(new QTcpServer(this))
    , m_serial(new QSerialPort(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SimNetServer::onConnection);
    connect(m_serial, &QSerialPort::readyRead, this, &SimNetServer::onLineReadable);
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            onLineError();
    });
}

// The socket and port are children, deleted only after this destructor has run. Cutting their
// signals first keeps a late one from reaching an object that is already half destroyed.
SimNetServer::~SimNetServer()
{
    disconnect(m_serial, nullptr, this, nullptr);
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
}

// The error pointer must not be null. If the TCP port cannot be had, the serial device is closed
// again, so a failed call leaves neither open.
bool SimNetServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!m_link.isOpen()) {
        *error = QStringLiteral("the module's pseudo-terminal is not open");
        return false;
    }
    m_serial->setPortName(m_link.devicePath());
    if (!m_serial->open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2")
                     .arg(m_link.devicePath(), m_serial->errorString());
        return false;
    }
    // Rate and stop bits reach the module's side; a pseudo-terminal keeps no parity.
    m_serial->setBaudRate(m_line.baud);
    m_serial->setStopBits(m_line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_serial->clear(QSerialPort::AllDirections);
    if (!m_server->listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(m_server->errorString());
        m_serial->close();
        return false;
    }
    return true;
}

quint16 SimNetServer::port() const { return m_server->serverPort(); }

void SimNetServer::onConnection()
{
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        if (m_client) {
            // Turned away cleanly, without a byte: the client served now keeps its line.
            Q_EMIT clientRefused(peerOf(s));
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // A socket already unconnected by now will not send disconnected again, so it is
            // scheduled for deletion here.
            if (s->state() == QAbstractSocket::UnconnectedState)
                s->deleteLater();
            continue;
        }
        m_client = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Whatever the module said to nobody is not this client's.
        m_serial->readAll();
        // Called after the stale line bytes are gone and before the socket is connected to
        // fromClient(), so a subclass starts from an empty state.
        clientChanged();
        // Taken while the socket is connected, because the address is no longer available when
        // clientLeft needs it.
        const QString peer = peerOf(s);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (s == m_client)
                fromClient(s->readAll());
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s, peer] {
            if (s != m_client)
                return;
            m_client = nullptr;
            s->deleteLater();
            Q_EMIT clientLeft(peer);
        });
        Q_EMIT clientConnected(peer);
    }
}

void SimNetServer::onLineReadable()
{
    const QByteArray bytes = m_serial->readAll();
    if (m_client && !bytes.isEmpty())
        fromLine(bytes);
}

// The port's signals are cut first, so that closing it cannot lead back here. Listeners of
// lineClosed find client and server already closed.
void SimNetServer::onLineError()
{
    disconnect(m_serial, nullptr, this, nullptr);
    m_serial->close();
    dropClient();
    m_server->close();
    Q_EMIT lineClosed();
}

void SimNetServer::toClient(const QByteArray& bytes)
{
    if (m_client)
        m_client->write(bytes);
}

void SimNetServer::toLine(const QByteArray& bytes)
{
    if (m_serial->isOpen())
        m_serial->write(bytes);
}

void SimNetServer::dropClient()
{
    if (!m_client)
        return;
    // Cleared and disconnected before closing, so clientLeft is not sent for a client dropped from
    // this side.
    QTcpSocket* s = m_client;
    m_client = nullptr;
    disconnect(s, nullptr, this, nullptr);
    s->disconnectFromHost();
    s->deleteLater();
}
