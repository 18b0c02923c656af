#pragma once

#include "SimModule.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QSerialPort;
class QTcpServer;
class QTcpSocket;
class SimLink;

// The simulated module behind a network server, as a device on the plant floor sits behind one:
// the server opens the tool's side of the module's pseudo-terminal at the module's line, as a
// serial server's port is set up for the line it serves, and carries bytes between that line and
// one TCP client. Everything the pseudo-terminal does (wire times, line matching, faults) holds.
//
// One client at a time: a second connection is accepted and closed at once, and the first keeps
// working. Listens only where it is told.
class SimNetServer : public QObject {
    Q_OBJECT
public:
    SimNetServer(SimLink& link, SimLineParams line, QObject* parent = nullptr);
    ~SimNetServer() override;

    // Opens the line and listens; port 0 lets the system choose (see port()).
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    bool hasClient() const { return m_client != nullptr; }

Q_SIGNALS:
    void clientConnected(const QString& peer);
    void clientRefused(const QString& peer); // a second client while one is served
    void clientLeft(const QString& peer);
    void lineClosed(); // the module's far end went away (a cut-off fault)

protected:
    // Bytes from the client, and bytes from the module's line.
    virtual void fromClient(const QByteArray& bytes) = 0;
    virtual void fromLine(const QByteArray& bytes) = 0;
    // A new client: state of the last one is dropped.
    virtual void clientChanged() { }

    void toClient(const QByteArray& bytes);
    void toLine(const QByteArray& bytes);
    void dropClient();
    const SimLineParams& line() const { return m_line; }

private:
    void onConnection();
    void onLineReadable();
    void onLineError();

    SimLink& m_link;
    SimLineParams m_line;
    QTcpServer* m_server = nullptr;
    QTcpSocket* m_client = nullptr;
    QSerialPort* m_serial = nullptr;
};
