/*
 * Serves the simulated module on a local TCP port and lists that address in the serial backend's
 * port map.
 */
#include "SimulatedPort.h"

#include "serial/QSerialPortSio.h"
#include "sim/SimLoopbackServer.h"
#include "sim/SimModule.h"

// The server is built on the module, so the module is declared first and destroyed last.
struct SimulatedPort::Served {
    SimModule module;
    SimLoopbackServer server { module };
};

SimulatedPort::SimulatedPort()
    : m_served(std::make_unique<Served>())
{
}

SimulatedPort::~SimulatedPort() = default;

int SimulatedPort::start(QSerialPortSio& sio, QString* error)
{
    // Loopback only, on a port the system chooses: nothing outside this PC reaches it.
    if (!m_served->server.listen(QHostAddress::LocalHost, 0, error))
        return 0;
    // The port is read after listen(), since 0 was requested and the real number exists only then.
    // A result of 0 from add() means failure.
    m_port = sio.portMap().add(
        QStringLiteral("tcp://127.0.0.1:%1").arg(m_served->server.port()), description());
    if (m_port == 0 && error)
        *error = QStringLiteral("no free port number for the simulated module");
    return m_port;
}

bool SimulatedPort::listenControl(const QString& path, QString* error)
{
    Q_UNUSED(path)
    if (error)
        *error = QStringLiteral("the production-line commands need the module on a "
                                "pseudo-terminal, which this system does not have");
    return false;
}
