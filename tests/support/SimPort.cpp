#include "support/SimPort.h"

#include "serial/SioBackend.h"

namespace {

QMap<int, QString> withModule(QMap<int, QString> pins, int port, const SimLink& link)
{
    if (port > 0)
        pins.insert(port, link.devicePath());
    return pins;
}

} // namespace

SimPort::SimPort(int port, quint32 seed, SimLineParams line, const QMap<int, QString>& others)
    : m_module(1, line, seed)
    , m_link(m_module)
    , m_open(m_link.open(&m_error))
    , m_sio(PortMap::build(withModule(others, port, m_link), {}))
    , m_previous(installedSioBackend())
{
    setSioBackend(&m_sio);
}

SimPort::~SimPort() { setSioBackend(m_previous); }
