/*
 * Stands in for serial ports with plain maps and sets keyed by port number. A sio call is checked
 * against that state and the scripted failures, gets its answer, and is logged with it. Bytes pass
 * through one queue per port: pushRead and the responder add at its end, read takes from its
 * front. A port has to be opened before ioctl, write or read can succeed, and losing the device
 * closes it again.
 */
#include "FakeSio.h"

#include "serial/BaudTable.h"
#include "serial/sio.h"

#include <cstring>

// The installed backend is saved before this one replaces it; the other way round, m_previous
// would point at this object itself.
FakeSio::FakeSio()
    : m_previous(installedSioBackend())
{
    setSioBackend(this);
}

FakeSio::~FakeSio()
{
    // A backend installed later is left in place. Nested fakes have to be dropped in reverse
    // order, since m_previous is a bare pointer that nothing updates.
    if (installedSioBackend() == this)
        setSioBackend(m_previous);
}

int FakeSio::record(const QByteArray& name, int port, long a, long b, const QByteArray& data)
{
    // The answer travels in b and is returned, so callers log and answer in one step. ioctl keeps
    // its mode in b and therefore appends its entry itself.
    calls.append(Call { name, port, a, b, data });
    return int(b);
}

void FakeSio::pushRead(int port, const QByteArray& bytes) { m_rx[port] += bytes; }

void FakeSio::loseDevice(int port)
{
    // A port that is not open stays as it is, so no loss is left pending for it.
    if (!m_open.remove(port))
        return;
    m_lost.insert(port);
    m_rx.remove(port);
}

bool FakeSio::isOpen(int port) const { return m_open.contains(port); }

long FakeSio::baudOf(int port) const { return m_baud.value(port, 0); }

unsigned long FakeSio::writeTimeoutOf(int port) const { return m_writeTimeout.value(port, 0); }

QList<FakeSio::Call> FakeSio::callsNamed(const QByteArray& name) const
{
    QList<Call> out;
    for (const Call& c : calls)
        if (c.name == name)
            out.append(c);
    return out;
}

QByteArray FakeSio::written(int port) const
{
    QByteArray out;
    // Refused writes are logged with their bytes too; the test on b, the answer, keeps those with
    // a negative code out.
    for (const Call& c : calls)
        if (c.name == "write" && c.port == port && c.b >= 0)
            out += c.data;
    return out;
}

int FakeSio::open(int port)
{
    int answer = SIO_OK;
    // A scripted failure wins over the port checks. Opening an open port fails as well, but leaves
    // it open with its queue, rate and timeout untouched.
    if (int f = failure("open"))
        answer = f;
    else if (!openable.contains(port) || m_open.contains(port))
        answer = SIO_OPENFAIL;
    if (answer == SIO_OK) {
        m_open.insert(port);
        m_lost.remove(port);
        m_writeTimeout[port] = defaultWriteTimeout;
        m_openErrors.remove(port);
    } else {
        m_openErrors[port] = QStringLiteral("无法打开");
    }
    return record("open", port, 0, answer);
}

int FakeSio::close(int port)
{
    // After loseDevice the port is no longer in m_open, so close answers SIO_BADPORT, yet still
    // clears the pending loss. The rate in m_baud outlives a close.
    const bool wasOpen = m_open.remove(port);
    m_lost.remove(port);
    m_rx.remove(port);
    return record("close", port, 0, wasOpen ? SIO_OK : SIO_BADPORT);
}

int FakeSio::ioctl(int port, int baudIndex, int mode)
{
    int answer = failure("ioctl");
    // A closed port outranks a scripted failure, which outranks an unknown baud index. The stored
    // rate changes only on success.
    if (!m_open.contains(port))
        answer = SIO_BADPORT;
    else if (answer == SIO_OK && BaudTable::rateOf(baudIndex) == 0)
        answer = SIO_BADPARM;
    if (answer == SIO_OK)
        m_baud[port] = BaudTable::rateOf(baudIndex);
    calls.append(Call { "ioctl", port, baudIndex, mode, {} });
    return answer;
}

int FakeSio::flowctrl(int port, int mode)
{
    const int answer = m_open.contains(port) ? failure("flowctrl") : SIO_BADPORT;
    return record("flowctrl", port, mode, answer);
}

int FakeSio::dtr(int port, int state)
{
    const int answer = m_open.contains(port) ? failure("DTR") : SIO_BADPORT;
    return record("DTR", port, state, answer);
}

int FakeSio::rts(int port, int state)
{
    const int answer = m_open.contains(port) ? failure("RTS") : SIO_BADPORT;
    return record("RTS", port, state, answer);
}

long FakeSio::getbaud(int port)
{
    long answer = SIO_BADPORT;
    // Here the scripted failure comes first, even on a closed port. Otherwise reportedBaud
    // overrides the rate of the last ioctl, and 0 means none was set.
    if (int f = failure("getbaud"))
        answer = f;
    else if (m_open.contains(port))
        answer = reportedBaud.value(port, m_baud.value(port, 0));
    calls.append(Call { "getbaud", port, answer, answer, {} });
    return answer;
}

int FakeSio::getWriteTimeouts(int port, unsigned long* ms)
{
    const int answer = m_open.contains(port) ? SIO_OK : SIO_BADPORT;
    if (answer == SIO_OK && ms)
        *ms = m_writeTimeout.value(port);
    return record("GetWriteTimeouts", port, long(m_writeTimeout.value(port)), answer);
}

int FakeSio::setWriteTimeouts(int port, unsigned long ms)
{
    const int answer = m_open.contains(port) ? SIO_OK : SIO_BADPORT;
    if (answer == SIO_OK)
        m_writeTimeout[port] = ms;
    return record("SetWriteTimeouts", port, long(ms), answer);
}

int FakeSio::write(int port, const char* buf, int len)
{
    // A null buffer or a negative length becomes an empty write that answers 0, while the log
    // keeps len as it was passed.
    const QByteArray bytes(buf, len > 0 && buf ? len : 0);
    int answer = SIO_BADPORT;
    if (m_open.contains(port)) {
        answer = failure("write") ? failure("write") : int(bytes.size());
    }
    calls.append(Call { "write", port, len, answer, bytes });
    // The responder runs after the write is logged, so it can already find it in calls.
    if (answer >= 0 && responder)
        m_rx[port] += responder(port, baudOf(port), bytes);
    return answer;
}

int FakeSio::read(int port, char* buf, int len)
{
    int answer = 0;
    QByteArray delivered;
    // Taking the port out of m_lost makes SIO_LOST a one-time answer; reads after it get
    // SIO_BADPORT until the port is opened again.
    if (m_lost.remove(port)) {
        answer = SIO_LOST;
    } else if (!m_open.contains(port)) {
        answer = SIO_BADPORT;
    } else if (len <= 0 || !buf) {
        answer = SIO_BADPARM;
    } else {
        QByteArray& rx = m_rx[port];
        // The smallest of len, the queued bytes and a positive readChunk wins: with 10 bytes
        // queued, len 8 and readChunk 3, successive reads give 3, 3, 3 and 1, then 0.
        int n = int(qMin<qsizetype>(len, rx.size()));
        if (readChunk > 0)
            n = qMin(n, readChunk);
        delivered = rx.left(n);
        rx.remove(0, n);
        if (n > 0)
            std::memcpy(buf, delivered.constData(), size_t(n));
        answer = n;
    }
    calls.append(Call { "read", port, len, answer, delivered });
    return answer;
}

QString FakeSio::lastOpenError(int port) const { return m_openErrors.value(port); }
