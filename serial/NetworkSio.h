#pragma once

#include "SioBackend.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

class LineDevice;
class MbapBridge;

// The sio_* library over serial servers and Modbus TCP gateways: each port number is given an
// endpoint text (tcp://, rfc2217:// or modbus-tcp://HOST:PORT), and an open port is one line
// from LineFactory. At a gateway an MbapBridge turns each frame written into an MBAP request and
// each reply back into the RTU frame the line carried, so the caller speaks RTU as on a line;
// its line is the gateway's, as for tcp.
//
// open() never waits: it answers SIO_PENDING and the connection is made in the background;
// openState() tells when it is ready or why it failed (lastOpenError() then names the reason).
// The line calls made while it is pending are kept and applied once connected:
//   rfc2217: ioctl sets rate, data bits, parity and stop bits on the server's port, and getbaud
//            answers the rate the server confirmed (the asked rate while still pending).
//   tcp:     the line is the server's: ioctl, flowctrl, DTR and RTS are accepted and only kept,
//            getbaud answers the rate given to ioctl (what the tool assumes, nothing confirmed),
//            and lineFixed() says so.
// A connection that drops while open is a lost device: reads hand over what came, then
// SIO_LOST once.
class NetworkSio : public SioBackend {
public:
    NetworkSio() = default;
    ~NetworkSio() override;
    NetworkSio(const NetworkSio&) = delete;
    NetworkSio& operator=(const NetworkSio&) = delete;

    // The endpoint a port number opens from now on; an empty text removes it. Ports already
    // open keep their connections until they are closed.
    void setEndpoint(int port, const QString& endpoint);
    QString endpoint(int port) const { return m_endpoints.value(port); }
    // Whether this backend has the port open or opening.
    bool owns(int port) const { return m_ports.contains(port); }

    int open(int port) override;
    int close(int port) override;
    int ioctl(int port, int baudIndex, int mode) override;
    int flowctrl(int port, int mode) override;
    int dtr(int port, int state) override;
    int rts(int port, int state) override;
    long getbaud(int port) override;
    int getWriteTimeouts(int port, unsigned long* ms) override;
    int setWriteTimeouts(int port, unsigned long ms) override;
    int write(int port, const char* buf, int len) override;
    int read(int port, char* buf, int len) override;
    QString lastOpenError(int port) const override;
    int openState(int port) override;
    bool lineFixed(int port) const override;
    // Whether an endpoint's line is the far end's own (tcp, modbus-tcp).
    static bool fixedLine(const QString& endpoint);

private:
    struct Port {
        Port();
        ~Port();
        std::unique_ptr<LineDevice> net;
        std::unique_ptr<MbapBridge> mbap; // at a gateway
        unsigned long writeTimeout = 0;
    };
    Port* livePort(int port) const;

    QMap<int, QString> m_endpoints;
    QMap<int, Port*> m_ports;
    QMap<int, QString> m_openErrors;
    QSet<int> m_refusedOpen; // as in QSerialPortSio: a refused second open's close is a no-op
};
