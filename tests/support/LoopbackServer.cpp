#include "support/LoopbackServer.h"

#include <QTcpSocket>

#include <memory>

LoopbackServer::LoopbackServer(QByteArray flood, Responder responder)
    : m_flood(std::move(flood))
    , m_responder(std::move(responder))
{
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = nextPendingConnection()) {
            ++accepted;
            if (!m_flood.isEmpty())
                s->write(m_flood);
            if (closeAtOnce != 0) {
                if (closeAtOnce > 0)
                    --closeAtOnce;
                s->disconnectFromHost();
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                continue;
            }
            auto heard = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, heard] {
                *heard += s->readAll();
                if (m_responder)
                    s->write(m_responder(*heard));
            });
        }
    });
}

QString LoopbackServer::endpoint(const char* scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(serverPort());
}
