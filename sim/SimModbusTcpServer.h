#pragma once

#include "SimNetServer.h"

#include <QList>

class QTimer;

// The simulated module as a Modbus TCP gateway would offer it: each MBAP request becomes an RTU
// frame on the line (unit id = station address, CRC added), one at a time in the order they came;
// a valid reply from that station goes back with the request's transaction id. No valid reply
// within the line's time-out gives exception 0x0B (gateway target failed to respond), as
// gateways answer for a silent or garbled module. A request with a bad MBAP header (protocol id
// not 0, length out of range) ends the connection.
class SimModbusTcpServer : public SimNetServer {
    Q_OBJECT
public:
    SimModbusTcpServer(SimLink& link, SimLineParams line, QObject* parent = nullptr);

    static constexpr quint8 TargetFailed = 0x0B;
    // Waiting for the module beyond the longest reply's time on the wire.
    static constexpr int ReplyMarginMs = 500;

protected:
    void fromClient(const QByteArray& bytes) override;
    void fromLine(const QByteArray& bytes) override;
    void clientChanged() override;

private:
    struct Request {
        QByteArray mbap; // transaction id, protocol id (the reply keeps them)
        quint8 unit = 0;
        QByteArray pdu;
    };
    void nextRequest();
    void answer(const QByteArray& pdu);
    void onTimeout();

    QByteArray m_in; // client bytes not yet a whole request
    QList<Request> m_queue;
    bool m_busy = false;
    Request m_current;
    QByteArray m_lineRx;
    QTimer* m_timeout = nullptr;
};
