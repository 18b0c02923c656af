#pragma once

#include <QCoreApplication>
#include <QString>

#include <memory>

class QSerialPortSio;

// The simulated module of --simulate, given the lowest free port number of the serial backend,
// its entry described as the simulated module. Where the system has pseudo-terminals it is
// served on one, so the tool reaches it as a serial device; elsewhere (Windows) on a loopback
// connection, reached as a serial server.
class SimulatedPort {
public:
    static QString description()
    {
        return QCoreApplication::translate("SimulatedPort", "模拟模块");
    }

    SimulatedPort();
    ~SimulatedPort();
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    // Starts the module and lists it in sio's port map; the port number, 0 with *error set when
    // the module cannot be served or every number is taken.
    int start(QSerialPortSio& sio, QString* error);

    int port() const { return m_port; }
    // Production-line commands (remove, insert, status) for the station on a local socket; false
    // with *error set where the module is not on a pseudo-terminal.
    bool listenControl(const QString& path, QString* error);

private:
    struct Served;
    std::unique_ptr<Served> m_served;
    int m_port = 0;
};
