#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QTimer;
class cComm;

// Asks a module that a scan has found for its station address: opens the port at the rate it
// answered (one stop bit, no parity, as the scan's probe; a port on the network once it has
// connected), reads register 0x001E at station 0, which every module answers, and closes the
// port again. One query per object.
class StationAddressQuery : public QObject {
    Q_OBJECT
public:
    // How long after its time on the wire the reply may take before the query gives up.
    static constexpr int ReplyWaitMs = 1000;

    // Borrows comm (its port must be closed) and listens to its events until finished.
    explicit StationAddressQuery(cComm* comm, QObject* parent = nullptr);

    // The read request without CRC, as frame text.
    static QString requestText();
    // The station address a reply to requestText() carries, or -1 for anything else.
    static int addressFromReply(const QByteArray& reply);

    void start(int port, int baud);

Q_SIGNALS:
    // The address read, or -1 when the port would not open or no valid reply came. Raised
    // exactly once, after the port has been closed again.
    void finished(int address);

private:
    void send(int baud);
    void onComm();
    void finish(int address);

    QPointer<cComm> m_comm;
    QTimer* m_deadline = nullptr;
    QList<QMetaObject::Connection> m_connections;
    bool m_done = false;
};
