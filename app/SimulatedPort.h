#pragma once

#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QSerialPortSio;

// The simulated module of --simulate: served on a pseudo-terminal and given the lowest free port
// number of the serial backend, its entry described as the simulated module.
class SimulatedPort {
public:
    static QString description()
    {
        return QCoreApplication::translate("SimulatedPort", "模拟模块");
    }

    SimulatedPort();
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    // Starts the module and lists it in sio's port map; the port number, 0 with *error set when
    // the module cannot be served or every number is taken.
    int start(QSerialPortSio& sio, QString* error);

    int port() const { return m_port; }
    SimModule& module() { return m_module; }
    // Production-line commands (remove, insert, status) for the station on a local socket.
    bool listenControl(const QString& path, QString* error);
    SimLink& link() { return m_link; }

private:
    SimModule m_module;
    SimLink m_link;
    int m_port = 0;
    SimControl m_control { m_module, m_link };
    std::unique_ptr<SimControlServer> m_controlServer;
};
