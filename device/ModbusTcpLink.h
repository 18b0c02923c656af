#pragma once

#include "device/ModbusLink.h"
#include "serial/Endpoint.h"

#include <QByteArray>

class QTcpSocket;
class QTimer;

// Modbus TCP to a gateway: each request goes out with an MBAP header whose unit id is the station
// address and whose transaction id is new; a reply is taken by the length its header announces and
// only with the transaction id of the request in flight (a late reply to an earlier one is dropped,
// as discarded()). The gateway keeps its own serial line, so setLine() only sets what the timing
// assumes. Connecting and the name lookup run in the background within ConnectTimeoutMs.
class ModbusTcpLink : public ModbusLink {
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 3000;

    // `endpoint` must be modbus-tcp://.
    explicit ModbusTcpLink(const Endpoint& endpoint, QObject* parent = nullptr);
    ~ModbusTcpLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void exchange(const ModbusRequest& request, const ModbusTiming& timing) override;
    bool isBusy() const override { return m_busy; }
    bool setsLine() const override { return false; }

    // The request as it goes on the wire: MBAP header, unit id, function, data.
    static QByteArray requestAdu(quint16 transaction, const ModbusRequest& request);

private:
    void onConnected();
    void onSocketGone();
    void onReadable();
    void onDeadline();
    void finish(ModbusResult result, const QByteArray& adu);

    Endpoint m_endpoint;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectWait = nullptr;
    QTimer* m_deadline = nullptr;
    bool m_connecting = false;
    bool m_open = false;
    bool m_closing = false;
    bool m_busy = false;
    quint16 m_transaction = 0;
    ModbusRequest m_request;
    QByteArray m_rx;
};
