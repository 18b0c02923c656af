/*
 * Serves the simulated module through a SimLink whose device path goes into the port map, with an
 * optional control server on a local socket.
 */
#include "SimulatedPort.h"

#include "serial/QSerialPortSio.h"
#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

// Declaration order matters: link uses module, and control uses both, so destruction runs from the
// control server back to the module.
struct SimulatedPort::Served {
    SimModule module;
    SimLink link { module };
    SimControl control { module, link };
    std::unique_ptr<SimControlServer> controlServer;
};

SimulatedPort::SimulatedPort()
    : m_served(std::make_unique<Served>())
{
    // Replies keep the pace of the line the tool has set, as a real module's would.
    m_served->link.setLineEmulation(true);
}

SimulatedPort::~SimulatedPort() = default;

int SimulatedPort::start(QSerialPortSio& sio, QString* error)
{
    if (!m_served->link.open(error))
        return 0;
    m_port = sio.portMap().add(m_served->link.devicePath(), description());
    if (m_port == 0 && error)
        *error = QStringLiteral("no free port number for the simulated module");
    return m_port;
}

bool SimulatedPort::listenControl(const QString& path, QString* error)
{
    // The server is kept in Served so that it outlives this call; calling again replaces the
    // earlier one.
    m_served->controlServer = std::make_unique<SimControlServer>(m_served->control);
    return m_served->controlServer->listen(path, error);
}
