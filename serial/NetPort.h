#pragma once

#include "ComPortNegotiation.h"
#include "Endpoint.h"
#include "TelnetCodec.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// One connection to a serial server, standing in for an open serial device. It connects in the
// background: the connection starts on the next pass of the event loop (so a port that is opened
// and closed at once, as a port listing does, never reaches the network) and must be ready within
// ConnectTimeoutMs, name resolution included.
//
// tcp:// (raw): bytes pass unchanged; the line is the server's, so line settings are only kept.
// A raw connection is ready once the server has kept it for RawSettleMs: a server whose port is
// busy accepts and closes at once, and that close must come before a request goes out.
// rfc2217://: Telnet with the COM port option; the line settings are sent to the server once it
// agrees to the option, and the port is ready when the server has confirmed rate, data bits,
// parity and stop bits as asked. Flow control and DTR/RTS are sent but never waited for (a
// server in front of a pseudo-terminal does not acknowledge them).
// Its signals serve callers driven by events; the sio layer polls state() and take() instead.
// A receiver must not delete the port from within one of them (deleteLater() is fine).
class NetPort : public QObject {
    Q_OBJECT
public:
    enum State { Connecting, Ready, Failed, Lost };
    // Why the connection failed or was lost, for callers that word it themselves.
    enum Reason {
        NoReason,
        ConnectionRefused,
        HostNotFound,
        TimedOut, // no connection within ConnectTimeoutMs
        NoConfirmation, // connected, but the line was not confirmed within ConnectTimeoutMs
        Unreachable,
        NoComControl, // the server refused the COM port option
        LineRefused, // the server confirmed other line settings than asked
        Dropped, // the connection went away (before or after it was ready)
        OtherError,
    };
    static constexpr int ConnectTimeoutMs = 3000;
    static constexpr int RawSettleMs = 50;

    // `endpoint` must be tcp:// or rfc2217://.
    explicit NetPort(const Endpoint& endpoint, QObject* parent = nullptr);
    ~NetPort() override;

    State state() const { return m_state; }
    // Why the connection failed or was lost, in words for the monitor pane.
    QString failure() const { return m_failure; }
    Reason reason() const { return m_reason; }
    // Whether the tool sets this line (rfc2217) or the server keeps its own (raw).
    bool setsLine() const { return m_endpoint.kind() == Endpoint::Rfc2217; }

    // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits 1 or 2.
    using Line = ComPortNegotiation::Line;
    void setLine(const Line& line);
    // flow: 0 none, 1 hardware, 2 XON/XOFF.
    void setControl(int flow, bool dtr, bool rts);
    // The rate the server confirmed (rfc2217, once ready), else the one set.
    qint32 baud() const;
    // Whether the server has confirmed, as asked, the line last given to setLine() (rfc2217;
    // always true for raw, where nothing is confirmed).
    bool lineSettled() const;

    // Queues bytes for the server; answers how many were taken (-1 when not ready).
    qint64 write(const char* data, qint64 len);
    // Up to `max` received bytes, taken from the front; what an RFC 2217 server sent before the
    // port was ready is dropped, as a device's buffer is at open (a raw one's is kept).
    QByteArray take(int max);
    bool hasData() const { return !m_rx.isEmpty(); }
    qint64 available() const { return m_rx.size(); }
    // Drops the connection at once and says nothing more; allowed from within the port's own
    // signals.
    void abort();

Q_SIGNALS:
    // Ready, Failed or Lost was reached.
    void stateChanged(NetPort::State state);
    // Bytes came that take() hands over.
    void dataArrived();
    // The server confirmed all four line settings after a setLine() while ready (rfc2217),
    // as asked or not: lineSettled() tells which.
    void lineConfirmed();

private:
    void setState(State state);
    void begin();
    void onConnected();
    void onReadable();
    void onClosed();
    void onTimeout();
    void onSettled();
    void handle(const TelnetCodec::Event& e);
    void checkConfirmed();
    void fail(const QString& why, Reason reason);
    void sendRaw(const QByteArray& bytes);

    Endpoint m_endpoint;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_timeout = nullptr;
    QTimer* m_settle = nullptr;
    bool m_connected = false;
    State m_state = Connecting;
    QString m_failure;
    Reason m_reason = NoReason;
    TelnetCodec m_telnet;
    QByteArray m_rx;
    ComPortNegotiation m_negotiation;
};
