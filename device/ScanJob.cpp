#include "device/ScanJob.h"

#include "device/LinkFactory.h"
#include "device/ModbusClient.h"
#include "protocol/RegisterMap.h"

#include <QTimer>

QList<int> ScanPlan::commonRates()
{
    return { 9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200, 600, 300 };
}

QList<LineFormat> ScanPlan::commonFramings()
{
    return { { 0, QSerialPort::NoParity, QSerialPort::OneStop },
        { 0, QSerialPort::NoParity, QSerialPort::TwoStop },
        { 0, QSerialPort::EvenParity, QSerialPort::OneStop },
        { 0, QSerialPort::OddParity, QSerialPort::OneStop } };
}

// One port's search, a state machine on its own link and client.
class ScanJob::PortScan : public QObject {
public:
    PortScan(ScanJob* job, int index, const ScanPort& port, const ScanPlan& plan)
        : m_job(job)
        , m_index(index)
        , m_plan(plan)
        , m_linkOwner(LinkFactory::create(port.device, LineFormat {}))
        , m_link(*m_linkOwner)
        , m_client(&m_link)
    {
        // Silence is not asked again (nothing is there); a damaged reply once.
        ModbusTiming t;
        t.allowanceMs = plan.allowanceMs;
        t.countReplyWire = false;
        t.noReplyRetries = 0;
        t.badReplyRetries = 1;
        m_client.setTiming(t);
        // A pseudo-terminal takes no parity: framings that differ only by it are tried once.
        // Where the line is another's (a raw serial server, a gateway) one probe tells all; its
        // rate is only what the timing assumes.
        if (!m_link.setsLine() && !plan.rates.isEmpty() && !plan.framings.isEmpty())
            m_lines << LineFormat { plan.rates.first(), plan.framings.first().parity,
                plan.framings.first().stopBits };
        else
            for (const LineFormat& f : plan.framings)
                for (int rate : plan.rates) {
                    const LineFormat line = m_link.effective({ rate, f.parity, f.stopBits });
                    if (!m_lines.contains(line))
                        m_lines << line;
                }
        connect(&m_link, &ModbusLink::opened, this, [this]() { tryLine(); });
        connect(&m_link, &ModbusLink::openFailed, this, [this](const LinkOpenError& e) {
            Q_EMIT m_job->portFailed(m_index, e);
            end(true);
        });
        connect(&m_client, &ModbusClient::finished, this, &PortScan::onFinished);
    }

    void start() { m_link.open(); }
    bool isDone() const { return m_done; }
    bool failed() const { return m_failed; }

private:
    enum class Step { Probe, AddressAtZero, AddressConfirm };

    void tryLine()
    {
        // A line the port cannot take is passed over; the others are still tried.
        for (; m_line < m_lines.size(); ++m_line) {
            m_link.setLine(m_lines[m_line]);
            if (m_link.lineTaken())
                break;
        }
        if (m_line >= m_lines.size()) {
            end(false);
            return;
        }
        m_foundHere = 0;
        m_address = 0;
        probe();
    }

    void probe()
    {
        m_step = Step::Probe;
        if (m_plan.addresses.isEmpty())
            m_pending = m_client.send(ModbusRequest::readRegisters(
                0, RegisterMap::RegIdentFirst, RegisterMap::IdentCount));
        else
            m_pending = m_client.send(ModbusRequest::readRegisters(
                quint8(m_plan.addresses[m_address]), RegisterMap::RegStationAddress, 1));
    }

    void report(int address)
    {
        ++m_foundHere;
        Q_EMIT m_job->found({ m_index, m_lines[m_line], address, m_link.setsLine() });
    }

    void onFinished(quint64 id, const ModbusResult& r)
    {
        if (id != m_pending || m_done)
            return;
        m_pending = 0;
        if (r.lost) {
            Q_EMIT m_job->portLost(m_index, r.detail);
            end(true);
            return;
        }
        const bool answered = r.kind == ModbusResult::Reply || r.kind == ModbusResult::Exception;
        switch (m_step) {
        case Step::Probe:
            if (m_plan.addresses.isEmpty()) {
                if (!answered)
                    break;
                // Which station answered: the address register at 0, confirmed at itself (a
                // written address holds there before the restart that makes it live).
                m_step = Step::AddressAtZero;
                m_pending = m_client.send(
                    ModbusRequest::readRegisters(0, RegisterMap::RegStationAddress, 1));
                return;
            }
            if (answered)
                report(m_plan.addresses[m_address]);
            if (++m_address < m_plan.addresses.size()) {
                probe();
                return;
            }
            break;
        case Step::AddressAtZero: {
            const QVector<quint16> regs = r.registers();
            m_candidate = regs.isEmpty() ? -1 : regs[0];
            if (m_candidate >= 1 && m_candidate <= 247) {
                m_step = Step::AddressConfirm;
                m_pending = m_client.send(ModbusRequest::readRegisters(
                    quint8(m_candidate), RegisterMap::RegStationAddress, 1));
                return;
            }
            if (!regs.isEmpty())
                Q_EMIT m_job->note(m_index,
                    QStringLiteral("the module answers at address 0 but its address register "
                                   "holds %1")
                        .arg(m_candidate));
            report(-1);
            break;
        }
        case Step::AddressConfirm:
            if (r.ok()) {
                report(m_candidate);
            } else {
                Q_EMIT m_job->note(m_index,
                    QStringLiteral("the module answers at address 0 but not at its address "
                                   "register's %1")
                        .arg(m_candidate));
                report(-1);
            }
            break;
        }
        if (m_foundHere) {
            end(false);
            return;
        }
        ++m_line;
        tryLine();
    }

    void end(bool failed)
    {
        if (m_done)
            return;
        m_done = true;
        m_failed = failed;
        m_link.close();
        m_job->onPortDone();
    }

    ScanJob* m_job;
    int m_index;
    ScanPlan m_plan;
    std::unique_ptr<ModbusLink> m_linkOwner;
    ModbusLink& m_link;
    ModbusClient m_client;
    QList<LineFormat> m_lines;
    int m_line = 0;
    int m_address = 0;
    int m_foundHere = 0;
    int m_candidate = -1;
    Step m_step = Step::Probe;
    quint64 m_pending = 0;
    bool m_done = false;
    bool m_failed = false;
};

ScanJob::ScanJob(const QList<ScanPort>& ports, const ScanPlan& plan, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
    , m_plan(plan)
{
    connect(this, &ScanJob::found, this, [this](const ScanFind& f) { m_finds << f; });
}

ScanJob::~ScanJob() = default;

void ScanJob::start()
{
    m_scans.clear();
    m_finds.clear();
    m_failed = 0;
    m_running = int(m_ports.size());
    for (int i = 0; i < m_ports.size(); ++i)
        m_scans.push_back(std::make_unique<PortScan>(this, i, m_ports[i], m_plan));
    if (m_ports.isEmpty()) {
        QTimer::singleShot(0, this, [this]() { Q_EMIT finished(); });
        return;
    }
    for (auto& s : m_scans)
        s->start();
}

void ScanJob::onPortDone()
{
    int failed = 0;
    for (auto& s : m_scans)
        failed += s->failed() ? 1 : 0;
    m_failed = failed;
    if (--m_running == 0)
        Q_EMIT finished();
}
