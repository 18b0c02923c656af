#pragma once

#include <QIODevice>
#include <QPointer>

class NetPort;

// A ready serial-server connection as a sequential QIODevice, so that the RTU link reads and
// writes it as it does a serial device. The connection's life (ready, failed, lost) stays with
// whoever owns the NetPort; this only carries the bytes.
class NetPortDevice : public QIODevice {
    Q_OBJECT
public:
    explicit NetPortDevice(QObject* parent = nullptr);

    // The connection the device reads and writes from now on; not owned. Null detaches.
    void setPort(NetPort* port);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QPointer<NetPort> m_port;
};
