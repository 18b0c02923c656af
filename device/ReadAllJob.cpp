/*
 * Reads a list of register blocks one request after another and gathers the values by register
 * number. next() sends the request that m_block and m_one point at, and onFinished() stores the
 * reply, moves them on and calls next() again until the list ends or a read fails. m_one is -1
 * while a block is read whole, otherwise the offset of the single register being read. config()
 * and block() then serve the gathered values.
 */
#include "device/ReadAllJob.h"

#include "device/ModbusClient.h"
#include "protocol/ModuleParams.h"

ReadAllJob::ReadAllJob(ModbusClient* client, quint8 station, const QList<RegisterBlock>& blocks,
    bool single, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_station(station)
    , m_blocks(blocks)
    , m_single(single)
{
    connect(client, &ModbusClient::finished, this, &ReadAllJob::onFinished);
}

QList<RegisterBlock> ReadAllJob::moduleBlocks()
{
    using namespace ModuleParams;
    // Both start outside the register range, so the first module parameter replaces them.
    // Parameters at 2, 3 and 7 give one block from 2 with count 6, gaps included.
    int lo = 0x10000, hi = -1;
    QList<RegisterBlock> channels;
    for (const Param& p : Params) {
        if (!p.readable())
            continue;
        if (p.scope == Scope::Channel) {
            channels << RegisterBlock { p.reg, p.registers() };
        } else {
            lo = qMin(lo, int(p.reg));
            hi = qMax(hi, int(p.reg));
        }
    }
    return QList<RegisterBlock> { { quint16(lo), hi - lo + 1 } } + channels;
}

ModuleConfig ReadAllJob::config() const
{
    ModuleConfig c;
    for (const ModuleParams::Param& p : ModuleParams::Params) {
        if (!p.readable())
            continue;
        for (int i = 0; i < p.registers(); ++i) {
            const quint16 reg = quint16(p.reg + i);
            // A register that was not read stays unset here, whereas block() gives 0 for it.
            if (m_values.contains(reg))
                c.setValue(p.id, p.scope == ModuleParams::Scope::Channel ? i : ModuleConfig::Module,
                    m_values.value(reg));
        }
    }
    return c;
}

QVector<quint16> ReadAllJob::block(const RegisterBlock& b) const
{
    QVector<quint16> v;
    for (int i = 0; i < b.count; ++i)
        v << m_values.value(quint16(b.first + i));
    return v;
}

void ReadAllJob::start()
{
    m_running = true;
    m_block = 0;
    m_one = -1;
    m_again = false;
    m_values.clear();
    next();
}

void ReadAllJob::next()
{
    if (m_block >= m_blocks.size()) {
        end(true);
        return;
    }
    const RegisterBlock& b = m_blocks[m_block];
    // A one-register block starts in single mode, so an exception ends the job instead of causing
    // the same request again.
    if (m_one < 0 && (m_single || b.count == 1))
        m_one = 0;
    if (m_one < 0)
        m_pending = m_client->send(ModbusRequest::readRegisters(m_station, b.first, b.count));
    else
        m_pending
            = m_client->send(ModbusRequest::readRegisters(m_station, quint16(b.first + m_one), 1));
}

void ReadAllJob::onFinished(quint64 id, const ModbusResult& result)
{
    if (!m_running || id != m_pending)
        return;
    m_pending = 0;
    const RegisterBlock& b = m_blocks[m_block];
    // For a whole block m_one is -1 and counts as 0; for a block from 10 with m_one at 2 this is
    // register 12.
    const quint16 first = quint16(b.first + qMax(0, m_one));
    if (!result.ok()) {
        // A module that takes no block read of these registers still answers them one by one.
        if (m_one < 0 && result.kind == ModbusResult::Exception) {
            m_one = 0;
            m_again = false;
            next();
            return;
        }
        // Values gathered before the failure stay in m_values.
        m_failure = result;
        m_failedRegister = first;
        end(false);
        return;
    }
    const QVector<quint16> regs = result.registers();
    // m_again limits this to one repeat per request; without it a value that stays out of range
    // would be asked for without end.
    if (!m_again && !holdsAll(first, regs)) {
        // Such a value is more likely another exchange's than the module's: asked again, the
        // module tells. What it says then is shown, whatever it is.
        m_again = true;
        next();
        return;
    }
    m_again = false;
    for (int i = 0; i < regs.size(); ++i)
        m_values.insert(quint16(first + i), regs[i]);
    // A block of 3 read singly takes offsets 0, 1 and 2, then the next block starts whole again.
    if (m_one >= 0 && m_one + 1 < b.count) {
        ++m_one;
    } else {
        ++m_block;
        m_one = -1;
    }
    next();
}

bool ReadAllJob::holdsAll(quint16 first, const QVector<quint16>& regs) const
{
    for (int i = 0; i < regs.size(); ++i) {
        const ModuleParams::Param* p = ModuleParams::atRegister(quint16(first + i));
        // Registers without a readable parameter pass unchecked, since a block read may span gaps.
        if (p && p->readable() && !ModuleParams::canHold(*p, regs[i]))
            return false;
    }
    return true;
}

void ReadAllJob::end(bool ok)
{
    // The state is settled before finished(), so a receiver can read the outcome or start the job
    // again.
    m_running = false;
    m_ok = ok;
    Q_EMIT finished();
}
