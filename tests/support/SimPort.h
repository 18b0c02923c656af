#pragma once

#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QMap>
#include <QString>

class SioBackend;

// The simulated module on a pseudo-terminal, pinned as COM`port` in a QSerialPortSio that is the
// sio backend while the fixture lives; the backend installed before is put back at the end.
// Port 0 pins the module nowhere (a test can still name its device, e.g. in a settings file).
class SimPort {
public:
    SimPort(int port, quint32 seed, SimLineParams line = {}, const QMap<int, QString>& others = {});
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    // Whether the module's pseudo-terminal came up; error() says why not.
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }

    SimModule& module() { return m_module; }
    SimLink& link() { return m_link; }
    QSerialPortSio& sio() { return m_sio; }

private:
    SimModule m_module;
    SimLink m_link;
    QString m_error;
    bool m_open = false;
    QSerialPortSio m_sio;
    SioBackend* m_previous = nullptr;
};
