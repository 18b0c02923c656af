/*
 * Passes QIODevice reads and writes on to the attached NetPort and its dataArrived on as
 * readyRead; with no port, or once the port is destroyed, both fail with -1.
 */
#include "device/NetPortDevice.h"

#include "serial/NetPort.h"

#include <cstring>

NetPortDevice::NetPortDevice(QObject* parent)
    : QIODevice(parent)
{
}

void NetPortDevice::setPort(NetPort* port)
{
    if (m_port)
        disconnect(m_port, nullptr, this, nullptr);
    m_port = port;
    if (port)
        connect(port, &NetPort::dataArrived, this, &QIODevice::readyRead);
}

qint64 NetPortDevice::readData(char* data, qint64 maxSize)
{
    if (!m_port)
        return -1;
    // The cap of 1 MiB keeps the 64-bit size within int.
    const QByteArray bytes = m_port->take(int(qMin<qint64>(maxSize, 1 << 20)));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

qint64 NetPortDevice::writeData(const char* data, qint64 size)
{
    return m_port ? m_port->write(data, size) : -1;
}
