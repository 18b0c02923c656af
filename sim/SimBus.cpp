/*
 * Cuts the bytes a master writes to a pseudo-terminal into requests, lets the modules they address
 * handle them, and writes the answer back after the delay a real line would cause. Received bytes
 * gather in m_rx, scan() takes complete frames out of it, and serve() merges the replies and
 * queues them in m_outgoing, which sendDue() empties as the times come. Both directions are copied
 * to the tap if one is open. SimBusControl changes the same modules through text commands, so a
 * command takes effect from the next request served.
 */
#include "sim/SimBus.h"

#include "protocol/FineTimer.h"
#include "protocol/FrameCodec.h"
#include "protocol/LineTiming.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "sim/SimFraming.h"
#include "sim/SimPty.h"
#include "sim/TermiosRate.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <termios.h>

namespace {

// Nanoseconds in a millisecond: due times are kept in nanoseconds, a Delay fault is given in
// milliseconds.
constexpr qint64 Ms = 1'000'000;

} // namespace

// "1,2,5,5@seed7" splits at the @ into seed 7 and four addresses. An empty entry is not a number,
// so "1,,2" and an empty text are refused. After false, *layout may be partly filled and only *why
// is of use.
bool SimBus::parseLayout(const QString& text, Layout* layout, QString* why)
{
    QString list = text;
    layout->seed = 0;
    const int at = text.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString s = text.mid(at + 1);
        bool ok = s.startsWith(QLatin1String("seed"));
        const uint seed = ok ? s.mid(4).toUInt(&ok) : 0;
        if (!ok) {
            *why = QStringLiteral("after @ comes seedN, a whole number");
            return false;
        }
        layout->seed = seed;
        list = text.left(at);
    }
    layout->addresses.clear();
    for (const QString& a : list.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = a.trimmed().toInt(&ok);
        if (!ok || v < ModuleParams::FirstStation || v > ModuleParams::LastStation) {
            *why = QStringLiteral("each address is %1-%2, not \"%3\"")
                       .arg(ModuleParams::FirstStation)
                       .arg(ModuleParams::LastStation)
                       .arg(a);
            return false;
        }
        layout->addresses << quint8(v);
    }
    return true;
}

SimBus::SimBus(const Layout& layout, SimLineParams line, QObject* parent)
    : QObject(parent)
    , m_line(new SimPty(this))
    , m_silence(new QTimer(this))
    , m_replyTimer(new FineTimer(this))
{
    m_clock.start();
    for (int i = 0; i < layout.addresses.size(); ++i) {
        // Seeds count up from the layout's: seed 7 gives 7, 8, 9, 10, so two modules at one
        // address still get different seeds. Seed 0 is handed on as 0 to each module.
        auto m = std::make_shared<Member>();
        m->module
            = SimModule(layout.addresses[i], line, layout.seed ? layout.seed + quint32(i) : 0);
        m_members << m;
    }
    m_silence->setSingleShot(true);
    m_silence->setInterval(SimLink::SilenceMs);
    connect(m_silence, &QTimer::timeout, this, [this] { scan(true); });
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &FineTimer::timeout, this, &SimBus::sendDue);
    connect(m_line, &SimPty::received, this, &SimBus::onReceived);
}

SimBus::~SimBus() = default;

bool SimBus::open(QString* error) { return m_line->open(error); }
QString SimBus::devicePath() const { return m_line->devicePath(); }
bool SimBus::makeLink(const QString& path, QString* error) { return m_line->makeLink(path, error); }
QString SimBus::linkPath() const { return m_line->linkPath(); }
QString SimBus::tapPath() const { return m_tap ? m_tap->linkPath() : QString(); }

// A second call reuses the tap object, so its listener's bytes are not counted twice. The link is
// made only after the terminal has opened.
bool SimBus::openTap(const QString& linkPath, QString* error)
{
    if (!m_tap) {
        m_tap = new SimPty(this);
        // A listening adapter hears the line; what its listener writes goes nowhere, but counts.
        connect(m_tap, &SimPty::received, this,
            [this](const QByteArray& bytes) { m_fromTap += bytes.size(); });
    }
    return m_tap->open(error) && m_tap->makeLink(linkPath, error);
}

// Only the step from out to in restarts the module; setting a present module present again leaves
// its state alone. Queued faults survive removal. The index must be within 0 to size() - 1, as in
// the other calls that take one.
void SimBus::setPresent(int i, bool present)
{
    Member& m = *m_members[i];
    if (present && !m.present)
        m.module.restart(nowMs());
    m.present = present;
}

// The new unit starts without the old one's queued faults and is present even if the position had
// been removed. It is restarted on the bus clock, the same one serve() passes to handle().
void SimBus::replace(int i, const SimModule& module)
{
    Member& m = *m_members[i];
    m.module = module;
    m.module.restart(nowMs());
    m.faults.clear();
    m.present = true;
}

void SimBus::injectFault(int i, const SimLink::Fault& f) { m_members[i]->faults.append(f); }

void SimBus::toTap(const QByteArray& bytes)
{
    // A listening adapter that nobody reads loses what it hears.
    if (m_tap)
        m_tap->write(bytes, true);
}

void SimBus::onReceived(const QByteArray& bytes)
{
    // What the master sends is on the line whoever answers.
    toTap(bytes);
    m_rx += bytes;
    // Over the limit the oldest bytes go, so the newest request stays whole if it fits.
    if (m_rx.size() > SimLink::MaxPending)
        m_rx.remove(0, m_rx.size() - SimLink::MaxPending);
    scan(false);
    // Starting the running timer again begins its interval anew, so it fires only once the line
    // has been quiet for SilenceMs after the last byte.
    if (!m_rx.isEmpty())
        m_silence->start();
}

void SimBus::scan(bool silent)
{
    // As SimLink: the earliest complete request with a good CRC wins, bytes before it are garbage.
    for (;;) {
        const SimFraming::Found f = SimFraming::next(m_rx, silent);
        if (f.at < 0)
            break;
        const int found = f.at, length = f.length;
        const QByteArray frame = m_rx.mid(found, length);
        // This also drops any garbage in front of the frame. It is done before serve(), whose
        // signals may run other code, so m_rx no longer holds the request by then.
        m_rx.remove(0, found + length);
        serve(frame);
    }
    // After a silence the leftover cannot grow into a request; kept, it would stand in front of
    // the next one.
    if (silent)
        m_rx.clear();
}

// Compares the rate and stop bits the master has set on the terminal with the module's own. A
// module on other settings stays silent, as does every module when the settings cannot be read.
// Without line emulation all of them hear.
bool SimBus::hears(const SimModule& m) const
{
    if (!m_lineEmulation)
        return true;
    termios tio {};
    if (tcgetattr(m_line->masterFd(), &tio) != 0)
        return false;
    const bool two = (tio.c_cflag & CSTOPB) != 0;
    return terminalRate(m_line->masterFd()) == m.line().baud && two == (m.line().stopBits == 2);
}

void SimBus::serve(const QByteArray& request)
{
    Q_EMIT requestReceived(request);
    const quint8 station = quint8(request[0]);
    QList<QByteArray> replies;
    qint64 latestNs = 0;
    for (const auto& member : m_members) {
        Member& m = *member;
        // Station 0 addresses every present module that hears the line; whether it is answered is
        // up to handle().
        if (!m.present || (station != m.module.address() && station != 0) || !hears(m.module))
            continue;
        SimLink::Fault fault;
        // Taken before the request is handled, so each request a module hears uses up at most one
        // fault.
        if (!m.faults.isEmpty())
            fault = m.faults.takeFirst();
        // Read before handle(), so that a request which changes the line settings is still
        // answered at the old ones.
        const SimLineParams line = m.module.line(); // the reply goes out at these
        // An Exception fault bypasses handle(), so the request has no effect on the module;
        // parameter 0 stands for code 4. With NoReply handle() does run and only its answer is
        // dropped.
        QByteArray reply = fault.kind == SimLink::Fault::Exception
            ? SimModule::exceptionReply(
                station, quint8(request[1]), quint8(fault.param ? fault.param : 4))
            : m.module.handle(request, nowMs());
        if (reply.isEmpty() || fault.kind == SimLink::Fault::NoReply)
            continue;
        qint64 delay = 0;
        if (m_lineEmulation)
            delay = LineTiming(line.baud, 8, line.parity, line.stopBits).wireNs(int(reply.size()))
                + SimLink::TurnaroundNs;
        // The XOR changes the last byte whatever its value, for instance 0x12 to 0x48. The reply
        // is known not to be empty here.
        if (fault.kind == SimLink::Fault::BadCrc)
            reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x5A);
        else if (fault.kind == SimLink::Fault::Delay)
            delay += qMax(0, fault.param) * Ms;
        // The merged answer leaves as one block, so it waits for the slowest of the replies.
        latestNs = qMax(latestNs, delay);
        replies << reply;
    }
    if (replies.isEmpty())
        return;
    const QByteArray wire = overlap(replies);
    schedule(m_clock.nsecsElapsed() + latestNs, wire);
    // Raised when the answer is queued, which can be well before its bytes are written.
    Q_EMIT replySent(wire, int(replies.size()));
}

// Two replies of one byte 0xFF: the second starts 3 bits late, so the line is 13 bits long and low
// at bits 0 and 3, the two start bits. The first character reads bits 1 to 8 and loses its third
// data bit, giving 0xFB; the second begins at bit 10 and reads 0xFF. The master thus gets two
// bytes, FB FF.
QByteArray SimBus::overlap(const QList<QByteArray>& replies)
{
    if (replies.size() == 1)
        return replies.first();
    // Each character on the wire: a start bit (0), eight data bits low first, a stop bit (1).
    int bits = 0;
    for (int k = 0; k < replies.size(); ++k)
        bits = qMax(bits, int(replies[k].size()) * 10 + k * SkewBits);
    // An idle line is high; each reply can only pull bits low, never raise them.
    QList<bool> line(bits, true);
    for (int k = 0; k < replies.size(); ++k) {
        const QByteArray& r = replies[k];
        for (int c = 0; c < r.size(); ++c)
            for (int b = 0; b < 10; ++b) {
                const bool level = b == 0 ? false : b == 9 ? true : ((quint8(r[c]) >> (b - 1)) & 1);
                const int at = k * SkewBits + c * 10 + b;
                line[at] = line[at] && level;
            }
    }
    // The receiver takes its characters in the first transceiver's time.
    QByteArray out;
    for (int c = 0; c * 10 < bits; ++c) {
        quint8 v = 0;
        for (int b = 1; b <= 8; ++b) {
            const int at = c * 10 + b;
            // Past the last transmitted bit the line is idle again and reads as ones.
            if (at >= bits || line[at])
                v |= quint8(1 << (b - 1));
        }
        out += char(v);
    }
    return out;
}

// Searches from the end and stops behind an equal time, so answers due together keep their order.
// With 10 and 20 queued, 15 goes between them.
void SimBus::schedule(qint64 dueNs, const QByteArray& bytes)
{
    auto at = m_outgoing.end();
    while (at != m_outgoing.begin() && (at - 1)->dueNs > dueNs)
        --at;
    m_outgoing.insert(at, Outgoing { dueNs, bytes });
    // Sends at once what is already due, and sets the timer anew in case this entry is now the
    // first.
    sendDue();
}

void SimBus::sendDue()
{
    const qint64 now = m_clock.nsecsElapsed();
    while (!m_outgoing.isEmpty() && m_outgoing.constFirst().dueNs <= now) {
        const Outgoing o = m_outgoing.takeFirst();
        m_line->write(o.bytes);
        toTap(o.bytes);
    }
    // One timer serves the whole queue, set for its first entry. If it fires early, nothing is
    // sent and it is set again for the rest.
    if (!m_outgoing.isEmpty())
        m_replyTimer->startNs(m_outgoing.constFirst().dueNs - now);
}

// The bus is held by reference and must outlive this object. With an empty parser, fault commands
// answer an error.
SimBusControl::SimBusControl(SimBus& bus, FaultParser parseFault)
    : m_bus(bus)
    , m_parseFault(std::move(parseFault))
{
}

QString SimBusControl::command(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error empty command");
    const QString verb = words[0];
    auto idText = [this](int i) {
        return QStringLiteral("0x%1").arg(
            m_bus.module(i).reg(RegisterMap::RegRandomId), 4, 16, QLatin1Char('0'));
    };
    if (verb == QLatin1String("status") && words.size() == 1) {
        QStringList each;
        for (int i = 0; i < m_bus.size(); ++i)
            each << QStringLiteral("%1: address %2 %3 id %4")
                        .arg(i + 1)
                        .arg(m_bus.module(i).address())
                        .arg(m_bus.isPresent(i) ? QStringLiteral("in") : QStringLiteral("out"))
                        .arg(idText(i));
        return QStringLiteral("ok ") + each.join(QStringLiteral("; "))
            + QStringLiteral("; tap heard %1 bytes from its listener").arg(m_bus.bytesFromTap());
    }
    if (words.size() < 2)
        return QStringLiteral("error unknown command: %1").arg(line.simplified());
    bool ok = false;
    // Commands count from 1, the bus from 0. "0" and text that is no number both end up as -1 and
    // are refused.
    const int n = words[1].toInt(&ok) - 1;
    if (!ok || n < 0 || n >= m_bus.size())
        return QStringLiteral("error no module %1 (1-%2)").arg(words[1]).arg(m_bus.size());
    if (verb == QLatin1String("remove") && words.size() == 2) {
        m_bus.setPresent(n, false);
        return QStringLiteral("ok removed %1").arg(n + 1);
    }
    if (verb == QLatin1String("fault") && words.size() == 3) {
        SimLink::Fault f;
        if (!m_parseFault || !m_parseFault(words[2], &f))
            return QStringLiteral("error unknown fault %1").arg(words[2]);
        m_bus.injectFault(n, f);
        return QStringLiteral("ok fault queued for %1 (%2 pending)")
            .arg(n + 1)
            .arg(m_bus.pendingFaults(n));
    }
    if (verb == QLatin1String("insert")) {
        // Options left out keep the address and line settings of the unit being replaced, but not
        // its seed, which falls back to 0.
        SimLineParams lp = m_bus.module(n).line();
        quint32 seed = 0;
        int address = m_bus.module(n).address();
        // Options come in pairs of name and number. The module is replaced only after all pairs
        // have passed, so an error changes nothing.
        for (int i = 2; i < words.size(); i += 2) {
            bool isNumber = i + 1 < words.size();
            const qulonglong v = isNumber ? words[i + 1].toULongLong(&isNumber) : 0;
            if (!isNumber)
                return QStringLiteral("error %1 needs a number").arg(words[i]);
            // The baud check casts v to int for the table search: 4294976896 would turn into 9600
            // there, and the limit on v itself is what refuses it.
            if (words[i] == QLatin1String("--seed") && v <= 0xFFFFFFFFull)
                seed = quint32(v);
            else if (words[i] == QLatin1String("--address") && v >= ModuleParams::FirstStation
                && v <= ModuleParams::LastStation)
                address = int(v);
            else if (words[i] == QLatin1String("--baud")
                && std::find(std::begin(RegisterMap::ModuleBauds),
                       std::end(RegisterMap::ModuleBauds), int(v))
                    != std::end(RegisterMap::ModuleBauds)
                && v != 0 && v <= 115200)
                lp.baud = int(v);
            else
                return QStringLiteral("error bad %1 %2").arg(words[i], words[i + 1]);
        }
        m_bus.replace(n, SimModule(quint8(address), lp, seed));
        return QStringLiteral("ok inserted %1 at address %2, %3 baud, id %4")
            .arg(n + 1)
            .arg(address)
            .arg(lp.baud)
            .arg(idText(n));
    }
    return QStringLiteral("error unknown command: %1").arg(line.simplified());
}
