#include "device/ScanJob.h"

#include "device/LinkFactory.h"
#include "device/ModbusClient.h"
#include "device/RtuFraming.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "serial/AdapterLatency.h"
#include "serial/PortMap.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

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

namespace {

// A silence verdict that came this much later than its deadline says the event loop was held:
// the reply may be waiting unread, so the probe is asked again, a few times at most.
constexpr double LateSlackMs = 3;
constexpr int LateRetries = 3;

double wireMs(const LineFormat& line, int bytes) { return line.timing().wireMs(bytes); }

} // namespace

ScanPlan::Delivery ScanPlan::deliveryOf(const QString& device)
{
    return AdapterLatency::passesBytesAsTheyCome(device) ? Delivery::Bytes : Delivery::Whole;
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
        m_timing.allowanceMs = plan.allowanceMs;
        m_timing.countReplyWire = false;
        m_timing.noReplyRetries = 0;
        m_timing.badReplyRetries = 1;
        m_client.setTiming(m_timing);
        m_network = PortMap::isNetwork(port.device);
        m_latencyMs = m_network ? 0 : AdapterLatency::ms(port.device);
        ScanPlan::Delivery delivery = plan.delivery;
        if (m_network)
            delivery = ScanPlan::Delivery::Whole;
        else if (delivery == ScanPlan::Delivery::Auto)
            delivery = ScanPlan::deliveryOf(port.device);
        m_bytewise = delivery == ScanPlan::Delivery::Bytes;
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
        // The clock of an exchange starts when its frame goes out (a retry's too), not when it
        // was queued or waited for the frame gap.
        connect(&m_link, &ModbusLink::frameSent, this, [this]() { m_sent.start(); });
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
        Q_EMIT m_job->probing(
            m_index, m_lines[m_line], m_plan.addresses.isEmpty() ? 0 : m_plan.addresses[m_address]);
        if (m_plan.addresses.isEmpty())
            ask(ModbusRequest::readRegisters(
                0, RegisterMap::RegIdentFirst, RegisterMap::IdentCount));
        else
            ask(ModbusRequest::readRegisters(
                quint8(m_plan.addresses[m_address]), RegisterMap::RegStationAddress, 1));
    }

    void ask(const ModbusRequest& request)
    {
        m_request = request;
        m_lateRetries = 0;
        resend();
    }

    void resend()
    {
        ModbusTiming t = m_timing;
        if (m_step != Step::Probe) {
            // A module has answered on this line: reading its address is not a search for
            // silence, so it waits and asks again as a command does, and a busy machine or a
            // slow module does not turn a found module into one without an address.
            const ModbusTiming command;
            t.allowanceMs = qMax(t.allowanceMs, command.allowanceMs);
            t.noReplyRetries = command.noReplyRetries;
        } else if (m_plan.allowanceMs == ScanPlan::Measured) {
            t.allowanceMs = measuredAllowance(m_request);
        }
        m_deadlineMs = m_link.line().wireTimeMs(int(RtuFraming::requestFrame(m_request).size()))
            + t.allowanceMs;
        m_sent.invalidate();
        m_pending = m_client.send(m_request, t);
    }

    // The allowance beyond the request's (rounded) wire time the link waits for a reply's first
    // byte: the request's time on the wire and one and a half characters (the first byte whole).
    // Where a reply reaches us only once whole (a serial server, buffering adapters, a
    // pseudo-terminal's far end unless told), the silence lasts at least until the whole reply
    // has had its time on the wire; the characters are in that already.
    int measuredAllowance(const ModbusRequest& request) const
    {
        const LineFormat line = m_link.line();
        const int requestBytes = int(RtuFraming::requestFrame(request).size());
        double wire = wireMs(line, requestBytes) + 1.5 * wireMs(line, 1);
        if (!m_bytewise)
            wire = qMax(wire, wireMs(line, qMax(1, RtuFraming::replyLength(request))));
        const int floor = m_network ? NetworkFloorMs : FloorMs;
        double turnaround = m_turnaroundMs < 0 ? (m_network ? NetworkFirstMs : floor)
                                               : qMax<double>(floor, SafetyFactor * m_turnaroundMs);
        const double until = wire + turnaround + m_latencyMs;
        return qMax(1, int(std::ceil(until)) - line.wireTimeMs(requestBytes));
    }

    // The turnaround an answer shows: its time from the request going out to the reply taken,
    // less both frames' time on the wire. The largest seen stands.
    void learn(const ModbusResult& r)
    {
        if (!m_sent.isValid() || r.replyFrame.isEmpty())
            return;
        const LineFormat line = m_link.line();
        const double t = m_sent.nsecsElapsed() / 1e6
            - wireMs(line, int(RtuFraming::requestFrame(m_request).size()))
            - wireMs(line, int(r.replyFrame.size()));
        m_turnaroundMs = qMax(m_turnaroundMs, qMax(0.0, t));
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
        if (r.kind == ModbusResult::Reply || r.kind == ModbusResult::Exception)
            learn(r);
        // Silence reported well after its deadline: the event loop was held, and a reply may
        // have come meanwhile. Only what was waited for in time counts as silence.
        if (r.kind == ModbusResult::NoReply && m_sent.isValid() && m_lateRetries < LateRetries
            && m_sent.nsecsElapsed() / 1e6 > m_deadlineMs + qMax(LateSlackMs, m_deadlineMs / 2.0)) {
            ++m_lateRetries;
            resend();
            return;
        }
        // A damaged reply was already asked once more by the client; that it is damaged again
        // still says a station is there.
        const bool answered = r.kind == ModbusResult::Reply || r.kind == ModbusResult::Exception
            || r.kind == ModbusResult::BadReply;
        switch (m_step) {
        case Step::Probe:
            if (m_plan.addresses.isEmpty()) {
                if (!answered)
                    break;
                // Which station answered: the address register at 0, confirmed at itself (a
                // written address holds there before the restart that makes it live).
                m_step = Step::AddressAtZero;
                ask(ModbusRequest::readRegisters(0, RegisterMap::RegStationAddress, 1));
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
            if (m_candidate >= ModuleParams::FirstStation
                && m_candidate <= ModuleParams::LastStation) {
                m_step = Step::AddressConfirm;
                ask(ModbusRequest::readRegisters(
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
    ModbusTiming m_timing;
    ModbusRequest m_request; // the one being asked
    QElapsedTimer m_sent; // since its frame went out
    int m_deadlineMs = 0; // the link's wait for its reply from then
    int m_lateRetries = 0;
    double m_turnaroundMs = -1; // the largest seen; below 0 before any answer
    int m_latencyMs = 0;
    bool m_network = false;
    bool m_bytewise = false; // the line hands reply bytes over as they come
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
