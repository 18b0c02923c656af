#pragma once

#include "device/RtuLink.h"
#include "serial/Endpoint.h"

#include <QPointer>

class LineDevice;
class QTimer;

// Modbus RTU through a serial server, on a line from LineFactory: tcp:// (raw, the bytes pass
// unchanged and the line is the server's) or rfc2217:// (the line is set on the server's port and
// each change confirmed before the next request goes out). Connecting and the name lookup run in
// the background and must be done within NetPort::ConnectTimeoutMs; a refused, unreachable or
// silent server fails the open with the reason, a connection that drops later is a lost link.
class NetSerialLink : public RtuLink {
    Q_OBJECT
public:
    // `endpoint` must be tcp:// or rfc2217://.
    NetSerialLink(const Endpoint& endpoint, const LineFormat& line, QObject* parent = nullptr);
    ~NetSerialLink() override;

    Endpoint endpoint() const { return m_endpoint; }

    void open() override;
    void close() override;
    void exchange(const ModbusRequest& request, const ModbusTiming& timing) override;
    bool isBusy() const override { return m_held || RtuLink::isBusy(); }

    void setLine(const LineFormat& line) override;
    bool setsLine() const override { return m_endpoint.kind() == Endpoint::Rfc2217; }

private:
    void onOpened();
    void onOpenFailed();
    void onLost();
    void onLineConfirmed();
    void dropLine();
    void release(const ModbusResult& result);

    Endpoint m_endpoint;
    QPointer<LineDevice> m_line;
    QTimer* m_confirmWait = nullptr;
    // A request held until the server confirms the line it goes out on.
    bool m_held = false;
    ModbusRequest m_heldRequest;
    ModbusTiming m_heldTiming;
};
