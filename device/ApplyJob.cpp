/*
 * Works through a list of register writes one answer at a time: next() sends a request, its answer
 * reaches onFinished(), which moves the position on and calls next() again. When the list is used
 * up, m_read reads the module back and onReadBack() ends the job. m_write and m_one hold the
 * position, m_pending the id awaited.
 */
#include "device/ApplyJob.h"

#include "device/ModbusClient.h"

ApplyJob::ApplyJob(ModbusClient* client, quint8 station, const ModuleConfig& config,
    ModuleConfig::Part part, bool single, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_station(station)
    , m_config(config)
    , m_part(part)
    , m_single(single)
    , m_writes(config.restoreWrites(part))
    , m_read(client, station, ReadAllJob::moduleBlocks(), single)
{
    connect(client, &ModbusClient::finished, this, &ApplyJob::onFinished);
    connect(&m_read, &ReadAllJob::finished, this, &ApplyJob::onReadBack);
}

void ApplyJob::start()
{
    m_running = true;
    m_write = 0;
    m_one = 0;
    m_confirmed = 0;
    m_readBackDone = false;
    m_ok = false;
    m_failedWrite = -1;
    m_halted = false;
    next();
}

bool ApplyJob::halt()
{
    // Without a guard the job is never halted. On true, finished() has already been emitted, so
    // the caller must send nothing more.
    if (!m_mayGoOn || m_mayGoOn())
        return false;
    m_running = false;
    m_halted = true;
    m_ok = false;
    Q_EMIT finished();
    return true;
}

void ApplyJob::next()
{
    if (m_write >= m_writes.size()) {
        m_running = false;
        Q_EMIT written();
        if (!halt())
            m_read.start();
        return;
    }
    if (halt())
        return;
    const ModuleConfig::Write& w = m_writes[m_write];
    if (w.channel == ModuleConfig::Write::AllChannels && !m_single)
        m_pending = m_client->send(ModbusRequest::writeRegisters(m_station, w.reg(), w.values));
    else
        m_pending = m_client->send(
            ModbusRequest::writeRegister(m_station, quint16(w.reg() + m_one), w.values[m_one]));
}

void ApplyJob::onFinished(quint64 id, const ModbusResult& result)
{
    // m_read sends through the same client, so the id picks out the answer to this job's own
    // write.
    if (!m_running || id != m_pending)
        return;
    m_pending = 0;
    const ModuleConfig::Write& w = m_writes[m_write];
    if (!result.ok()) {
        m_running = false;
        m_failure = result;
        m_failedWrite = m_write;
        m_ok = false;
        Q_EMIT finished();
        return;
    }
    const bool oneByOne = w.channel == ModuleConfig::Write::AllChannels && m_single;
    // Keeps m_confirmed in step with values(): a frame of twelve adds 12 at once, while sent
    // singly each answer adds 1 and m_write moves on after the twelfth.
    m_confirmed += oneByOne ? 1 : int(w.values.size());
    if (oneByOne && m_one + 1 < w.values.size()) {
        ++m_one;
    } else {
        ++m_write;
        m_one = 0;
    }
    next();
}

void ApplyJob::onReadBack()
{
    // Success here means the read-back was answered, not that the values match; differences()
    // tells that.
    m_ok = m_read.isOk();
    m_readBackDone = m_ok;
    if (!m_ok) {
        m_failure = m_read.failure();
        m_failedWrite = -1;
    }
    Q_EMIT finished();
}

QList<ModuleConfig::Difference> ApplyJob::differences() const
{
    return m_config.differences(m_read.config(), m_part);
}

QList<ApplyJob::Value> ApplyJob::values() const
{
    QList<Value> list;
    for (const ModuleConfig::Write& w : m_writes) {
        if (w.channel != ModuleConfig::Write::AllChannels) {
            list << Value { w.param, w.channel, w.values.first() };
            continue;
        }
        for (int ch = 0; ch < w.values.size(); ++ch)
            list << Value { w.param, ch, w.values[ch] };
    }
    return list;
}
