#pragma once

#include "DeviceLock.h"
#include "LineDevice.h"
#include "NetworkSio.h"
#include "PortMap.h"
#include "SioBackend.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

// The sio_* library over serial devices: port numbers reach devices through a PortMap, one line
// from LineFactory per open port. Nothing here waits: reads hand over what Qt has already buffered,
// writes are queued by Qt and go out from the event loop. A port whose map entry is a serial
// server's endpoint (tcp://, rfc2217://) is served by a NetworkSio instead: its open answers
// SIO_PENDING and completes in the background (openState()). An open device is locked
// (SerialLine): another name for it, here or in another program, is refused as in use.
class QSerialPortSio : public SioBackend {
public:
    explicit QSerialPortSio(PortMap map = PortMap());
    ~QSerialPortSio() override;
    QSerialPortSio(const QSerialPortSio&) = delete;
    QSerialPortSio& operator=(const QSerialPortSio&) = delete;

    PortMap& portMap() { return m_map; }
    const PortMap& portMap() const { return m_map; }
    // Ports already open keep their devices until they are closed.
    void setPortMap(PortMap map) { m_map = std::move(map); }

    // Whether an open port's device is a pseudo-terminal (line settings it cannot take are
    // accepted without being applied).
    bool isPseudoTerminal(int port) const;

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

    static QString openErrorText(bool permissionDenied)
    {
        return LineError::cannotOpenText(permissionDenied);
    }
    // Why a device held under another name is not opened, naming the holder where known.
    static QString inUseText(const DeviceLock::Holder& holder)
    {
        return LineError::inUse(holder).windowText;
    }
    // Why a device that is no terminal (a directory, a file, a FIFO, /dev/null) is not opened.
    static QString notATerminalText() { return LineError::notATerminal().windowText; }

private:
    struct Port {
        std::unique_ptr<LineDevice> line; // Open, or Lost with bytes still to hand over
        QByteArray pending; // taken from the line, not yet handed to a read
        unsigned long writeTimeout = 0;
    };

    Port* openPort(int port);

    bool isNetworkPort(int port) const { return PortMap::isNetwork(m_map.device(port)); }

    PortMap m_map;
    NetworkSio m_net;
    QMap<int, Port*> m_ports;
    QMap<int, QString> m_openErrors;
    // Ports whose last call was an open refused because they are open here already. The close
    // that cleans up after such an open must not take the port from the one who has it.
    QSet<int> m_refusedOpen;
};
