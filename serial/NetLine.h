#pragma once

#include "Endpoint.h"
#include "LineDevice.h"

#include <QElapsedTimer>

class NetPort;
class QTimer;

// A serial server's connection as a line: the one wrapper of NetPort. tcp:// is raw (the line is
// the server's: settings are only kept), rfc2217:// sets the remote port and says
// lineConfirmed() once the server has confirmed each change. Opening runs in the background and
// ends in opened() or openFailed(); a drop after that is lost().
//
// A server that accepts and closes the connection before the line is ready (a raw one within
// NetPort::RawSettleMs, an RFC 2217 one before the line is confirmed) is still busy with its last
// client: the line connects again after a short, growing pause, for up to BusyRetryMs from the
// first try, and says retrying() once. A refused connection fails at once.
class NetLine : public LineDevice {
    Q_OBJECT
public:
    NetLine(const Endpoint& endpoint, const LineSettings& line, QObject* parent = nullptr);
    ~NetLine() override;

    static constexpr int BusyRetryMs = 2000;

    bool setLine(const LineSettings& line) override;
    bool setFlowControl(int flow) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    qint32 baud() const override;
    bool setsLine() const override;
    bool lineSettled() const override;

    qint64 bytesAvailable() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void connectPort();
    void onState();
    bool retry();
    void control();

    Endpoint m_endpoint;
    NetPort* m_port = nullptr;
    QTimer* m_again = nullptr;
    QElapsedTimer m_since;
    int m_pauseMs = 0;
    bool m_controlSet = false;
    int m_flow = 0;
    bool m_dtr = true;
    bool m_rts = true;
};
