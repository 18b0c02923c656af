#pragma once

#include "SimModule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The simulated module served straight on a TCP connection, as a serial server in raw mode
// would carry a module's line: where there are no pseudo-terminals (Windows), the tool reaches it
// as tcp://127.0.0.1:PORT. Requests are told by their length and a short silence, as on the
// module's own line; each reply goes out after its time on the wire at the module's line. The
// line itself is the server's: the module answers whatever rate the tool sets.
//
// One client at a time: a second connection is closed at once. Listens only where told.
class SimLoopbackServer : public QObject {
    Q_OBJECT
public:
    explicit SimLoopbackServer(SimModule& module, QObject* parent = nullptr);
    ~SimLoopbackServer() override;

    // Port 0 lets the system choose (see port()).
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

    static constexpr int SilenceMs = 20;
    static constexpr int TurnaroundMs = 3;
    static constexpr int MaxPending = 512;

Q_SIGNALS:
    void requestReceived(const QByteArray& frame);

private:
    void onConnection();
    void onReadable();
    void scan(bool silent);
    void serve(const QByteArray& request);

    SimModule& m_module;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    QTimer* m_silence = nullptr;
    QElapsedTimer m_clock;
    QByteArray m_rx;
};
