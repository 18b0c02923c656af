/*
 * Bytes from the one served client gather in m_rx, from which scan() cuts whole requests for
 * serve() to pass to the module. A timer then writes the reply back after a delay. scan() runs
 * after each read and again when the silence timer fires, since only then can a request of unknown
 * length be recognised. The event loop drives all of it, so nothing here blocks.
 */
#include "SimLoopbackServer.h"

#include "SimFraming.h"
#include "protocol/LineTiming.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

SimLoopbackServer::SimLoopbackServer(SimModule& module, QObject* parent)
    : QObject(parent)
    , m_module(module)
    , m_server(new QTcpServer(this))
    , m_silence(new QTimer(this))
{
    m_clock.start();
    m_silence->setSingleShot(true);
    m_silence->setInterval(SilenceMs);
    connect(m_silence, &QTimer::timeout, this, [this] { scan(true); });
    connect(m_server, &QTcpServer::newConnection, this, &SimLoopbackServer::onConnection);
}

SimLoopbackServer::~SimLoopbackServer()
{
    // The socket outlives m_client, as it goes with m_server in the base destructor; its
    // disconnected handler would then touch a destroyed member.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
}

bool SimLoopbackServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server->listen(address, port))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(m_server->errorString());
    return false;
}

quint16 SimLoopbackServer::port() const { return m_server->serverPort(); }

void SimLoopbackServer::onConnection()
{
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        if (m_client) {
            // Turned away without a byte: the client served now keeps its line.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost();
            // A socket that is already down emits no further disconnected(), so it is deleted
            // here.
            if (s->state() == QAbstractSocket::UnconnectedState)
                s->deleteLater();
            continue;
        }
        m_client = s;
        // A partial request from the previous client must not run into this one's first bytes.
        m_rx.clear();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, &SimLoopbackServer::onReadable);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (s == m_client)
                m_client = nullptr;
            s->deleteLater();
        });
    }
}

void SimLoopbackServer::onReadable()
{
    if (!m_client)
        return;
    m_rx += m_client->readAll();
    if (m_rx.size() > MaxPending)
        m_rx.remove(0, m_rx.size() - MaxPending);
    scan(false);
    if (!m_rx.isEmpty())
        m_silence->start();
}

void SimLoopbackServer::scan(bool silent)
{
    for (;;) {
        const SimFraming::Found f = SimFraming::next(m_rx, silent);
        if (f.at < 0)
            break;
        const QByteArray frame = m_rx.mid(f.at, f.length);
        m_rx.remove(0, f.at + f.length);
        serve(frame);
    }
    // What is left after a silence can't be completed by later bytes.
    if (silent)
        m_rx.clear();
}

void SimLoopbackServer::serve(const QByteArray& request)
{
    Q_EMIT requestReceived(request);
    const SimLineParams line = m_module.line(); // the reply goes out at these
    const QByteArray reply = m_module.handle(request, m_clock.elapsed());
    if (reply.isEmpty() || !m_client)
        return;
    const LineTiming wire(line.baud, 8, line.parity, line.stopBits);
    // An 8-byte reply at 9600 baud with 10 bits a byte takes 8.33 ms, rounded up to 9, so it
    // leaves after 12 ms.
    const int delay = wire.wireTimeMs(int(reply.size())) + TurnaroundMs;
    // Replies come one per request, so each is due after the one before it.
    QTimer::singleShot(delay, m_client, [client = m_client, reply] {
        if (client)
            client->write(reply);
    });
}
