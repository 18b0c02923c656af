#pragma once

#include "LineDevice.h"

class NetPort;
class Endpoint;

// A serial server's connection as a line: the one wrapper of NetPort. tcp:// is raw (the line is
// the server's: settings are only kept), rfc2217:// sets the remote port and says
// lineConfirmed() once the server has confirmed each change. Opening runs in the background and
// ends in opened() or openFailed(); a drop after that is lost().
class NetLine : public LineDevice {
    Q_OBJECT
public:
    NetLine(const Endpoint& endpoint, const LineSettings& line, QObject* parent = nullptr);
    ~NetLine() override;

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
    void onState();
    void control();

    NetPort* m_port = nullptr;
    int m_flow = 0;
    bool m_dtr = true;
    bool m_rts = true;
};
