#include "SimulatedPort.h"

#include "serial/QSerialPortSio.h"

SimulatedPort::SimulatedPort()
    : m_link(m_module)
{
    // Replies keep the pace of the line the tool has set, as a real module's would.
    m_link.setLineEmulation(true);
}

int SimulatedPort::start(QSerialPortSio& sio, QString* error)
{
    if (!m_link.open(error))
        return 0;
    m_port = sio.portMap().add(m_link.devicePath(), description());
    if (m_port == 0 && error)
        *error = QStringLiteral("no free port number for the simulated module");
    return m_port;
}

bool SimulatedPort::listenControl(const QString& path, QString* error)
{
    m_controlServer = std::make_unique<SimControlServer>(m_control);
    return m_controlServer->listen(path, error);
}
