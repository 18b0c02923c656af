#include "device/ApplyJob.h"

#include "device/ModbusClient.h"

ApplyJob::ApplyJob(ModbusClient* client, quint8 station, const QList<RegisterWrite>& writes,
    const QList<RegisterBlock>& readBack, bool single, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_station(station)
    , m_writes(writes)
    , m_read(client, station, readBack, single)
{
    connect(client, &ModbusClient::finished, this, &ApplyJob::onFinished);
    connect(&m_read, &ReadAllJob::finished, this, &ApplyJob::onReadBack);
}

void ApplyJob::start()
{
    m_running = true;
    m_write = 0;
    m_one = 0;
    next();
}

void ApplyJob::next()
{
    if (m_write >= m_writes.size()) {
        m_running = false;
        m_read.start();
        return;
    }
    const RegisterWrite& w = m_writes[m_write];
    if (w.oneFrame)
        m_pending = m_client->send(ModbusRequest::writeRegisters(m_station, w.first, w.values));
    else
        m_pending = m_client->send(
            ModbusRequest::writeRegister(m_station, quint16(w.first + m_one), w.values[m_one]));
}

void ApplyJob::onFinished(quint64 id, const ModbusResult& result)
{
    if (!m_running || id != m_pending)
        return;
    m_pending = 0;
    const RegisterWrite& w = m_writes[m_write];
    if (!result.ok()) {
        m_running = false;
        m_failure = result;
        m_failedWrite = m_write;
        m_failedRegister = quint16(w.first + (w.oneFrame ? 0 : m_one));
        m_ok = false;
        Q_EMIT finished();
        return;
    }
    if (!w.oneFrame && m_one + 1 < w.values.size()) {
        ++m_one;
    } else {
        ++m_write;
        m_one = 0;
    }
    next();
}

void ApplyJob::onReadBack()
{
    m_ok = m_read.isOk();
    if (!m_ok) {
        m_failure = m_read.failure();
        m_failedWrite = -1;
        m_failedRegister = m_read.failedRegister();
    }
    Q_EMIT finished();
}

QList<ApplyJob::Difference> ApplyJob::differences() const
{
    QList<Difference> d;
    const QMap<quint16, quint16>& back = m_read.values();
    for (const RegisterWrite& w : m_writes)
        for (int i = 0; i < w.values.size(); ++i) {
            const quint16 reg = quint16(w.first + i);
            if (back.contains(reg) && back.value(reg) != w.values[i])
                d << Difference { reg, w.values[i], back.value(reg) };
        }
    return d;
}
