#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <functional>

// A TCP server on 127.0.0.1 at a free port that accepts and then says nothing, floods every
// connection with fixed bytes, or answers what it has heard (all bytes so far on that connection)
// with the responder's bytes. It can also close connections as soon as they come, after the flood
// (as a serial server does whose port is busy). It never dials out and goes with the test.
class LoopbackServer : public QTcpServer {
public:
    using Responder = std::function<QByteArray(const QByteArray& heard)>;
    explicit LoopbackServer(QByteArray flood = {}, Responder responder = {});

    // "SCHEME://127.0.0.1:PORT".
    QString endpoint(const char* scheme) const;
    int accepted = 0;
    // How many of the next connections are closed at once; -1: every one.
    int closeAtOnce = 0;

private:
    QByteArray m_flood;
    Responder m_responder;
};
