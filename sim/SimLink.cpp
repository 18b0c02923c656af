#include "SimLink.h"

#include "SimFraming.h"
#include "SimModule.h"
#include "protocol/FineTimer.h"
#include "protocol/FrameCodec.h"
#include "protocol/LineTiming.h"
#include "protocol/ModuleParams.h"
#include "sim/TermiosRate.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

SimLink::SimLink(SimModule& module, QObject* parent)
    : QObject(parent)
    , m_module(module)
    , m_silence(new QTimer(this))
{
    m_clock.start();
    m_silence->setSingleShot(true);
    m_silence->setInterval(SilenceMs);
    connect(m_silence, &QTimer::timeout, this, &SimLink::onSilence);
    m_replyTimer = new FineTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &FineTimer::timeout, this, &SimLink::sendDue);
    m_cutPoll = new QTimer(this);
    m_cutPoll->setInterval(5);
    connect(m_cutPoll, &QTimer::timeout, this, &SimLink::closeWhenRead);
}

void SimLink::closeWhenRead()
{
    // Closing the master drops what the tool has not read yet, so the bytes sent before the cut
    // are left for the tool to take first (for a while: the tool may not be reading at all).
    int unread = 0;
    if (m_keepSlave >= 0 && ::ioctl(m_keepSlave, FIONREAD, &unread) == 0 && unread > 0
        && m_cutSince.elapsed() < 1000)
        return;
    m_cutPoll->stop();
    closeFarEnd();
}

SimLink::~SimLink()
{
    closeFds();
    removeLink();
}

bool SimLink::open(QString* error)
{
    if (m_master >= 0)
        return true;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("cannot create a pseudo-terminal: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Raw line, so no byte is translated or echoed; the tool sets its own line on open.
    termios tio {};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Holding the slave keeps the master readable without end-of-file between the tool's opens.
    m_master = master;
    m_keepSlave = slave;
    m_devicePath = QString::fromLocal8Bit(name);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimLink::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimLink::onWritable);
    return true;
}

bool SimLink::makeLink(const QString& path, QString* error)
{
    if (m_master < 0) {
        if (error)
            *error = QStringLiteral("the pseudo-terminal is not open");
        return false;
    }
    if (path == m_linkPath)
        return true;
    // symlink() never replaces an existing path, so whatever is there stays untouched.
    if (::symlink(QFile::encodeName(m_devicePath).constData(), QFile::encodeName(path).constData())
        != 0) {
        if (error)
            *error = QStringLiteral("cannot create link %1: %2")
                         .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    removeLink();
    m_linkPath = path;
    return true;
}

void SimLink::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    // Only while it is still the link this object made; someone may have replaced it since.
    const QByteArray p = QFile::encodeName(m_linkPath);
    char target[512] = {};
    const ssize_t n = ::readlink(p.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == m_devicePath)
        ::unlink(p.constData());
    m_linkPath.clear();
}

void SimLink::setLineEmulation(bool on) { m_lineEmulation = on; }

void SimLink::closeFarEnd()
{
    const bool wasOpen = m_master >= 0;
    closeFds();
    if (wasOpen)
        Q_EMIT farEndClosed();
}

void SimLink::closeFds()
{
    // Later: this may run inside one of their own signals.
    for (QSocketNotifier* n : { m_readNotifier, m_writeNotifier }) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_keepSlave >= 0)
        ::close(m_keepSlave);
    m_master = -1;
    m_keepSlave = -1;
    m_silence->stop();
    m_cutPoll->stop();
    m_cutWhenFlushed = false;
    m_rx.clear();
    m_tx.clear();
    // A reply still on its way when the far end closes dies with it, also when it is reopened.
    m_outgoing.clear();
    m_replyTimer->stop();
}

void SimLink::injectFault(const Fault& f) { m_faults.append(f); }

int SimLink::wireTimeMs(int bytes, int baud, int parity, int stopBits)
{
    return LineTiming(baud, 8, parity, stopBits).wireTimeMs(bytes);
}

void SimLink::onReadable()
{
    char buf[4096];
    bool got = false;
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // EIO while no one has the slave open is not expected (we hold it), but never spin.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                closeFarEnd();
            break;
        }
        m_rx.append(buf, int(n));
        got = true;
    }
    if (!got)
        return;
    if (m_rx.size() > MaxPending)
        m_rx.remove(0, m_rx.size() - MaxPending);
    scan(false);
    if (!m_rx.isEmpty())
        m_silence->start();
}

void SimLink::onSilence() { scan(true); }

void SimLink::scan(bool silent)
{
    // The earliest offset at which a complete request with a good CRC starts wins; bytes before
    // it are garbage. After a silence, whatever is left may still end in a request of a function
    // whose length is unknown (it gets its exception reply); the rest is dropped.
    for (;;) {
        const SimFraming::Found f = SimFraming::next(m_rx, silent);
        if (f.at < 0)
            break;
        const QByteArray frame = m_rx.mid(f.at, f.length);
        m_rx.remove(0, f.at + f.length);
        serve(frame);
        if (m_master < 0)
            return;
    }
    if (silent)
        m_rx.clear();
}

bool SimLink::slaveLineMatches() const
{
    termios tio {};
    if (tcgetattr(m_master, &tio) != 0)
        return false;
    const SimModule::LineParams line = m_module.line();
    const bool two = (tio.c_cflag & CSTOPB) != 0;
    return terminalRate(m_master) == line.baud && two == (line.stopBits == 2);
}

void SimLink::serve(const QByteArray& request)
{
    if (m_unplugged)
        return;
    // A module at another rate hears only garbage.
    if (m_lineEmulation && !slaveLineMatches())
        return;
    Q_EMIT requestReceived(request);

    const SimModule::LineParams line = m_module.line(); // the reply goes out at these
    Fault fault;
    const bool addressed
        = request.size() >= 4 && (quint8(request[0]) == m_module.address() || request[0] == 0);
    if (addressed && CheckCRC(request, int(request.size())) && !m_faults.isEmpty())
        fault = m_faults.takeFirst();

    QByteArray reply;
    if (fault.kind == Fault::Exception)
        reply = SimModule::exceptionReply(
            quint8(request[0]), quint8(request[1]), quint8(fault.param ? fault.param : 4));
    else
        reply = m_module.handle(request, m_clock.elapsed());
    if (reply.isEmpty())
        return;

    constexpr qint64 Ms = 1'000'000;
    const LineTiming wire(line.baud, 8, line.parity, line.stopBits);
    qint64 delay = 0;
    if (m_lineEmulation)
        delay = wire.wireNs(int(reply.size())) + TurnaroundNs;

    auto garbage = [this](int n) {
        QByteArray g(n, Qt::Uninitialized);
        for (char& c : g)
            c = char(m_noise() & 0xFF);
        return g;
    };

    switch (fault.kind) {
    case Fault::NoReply:
        return;
    case Fault::BadCrc:
        reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x5A);
        break;
    case Fault::Delay:
        delay += qMax(0, fault.param) * Ms;
        break;
    case Fault::Split: {
        const int pieces = qBound(1, fault.param > 0 ? fault.param : 2, int(reply.size()));
        const int gap = fault.param2 > 0 ? fault.param2 : 30;
        const int step = (int(reply.size()) + pieces - 1) / pieces;
        for (int i = 0, at = 0; at < reply.size(); ++i, at += step)
            schedule(delay + i * gap * Ms, reply.mid(at, step));
        Q_EMIT replySent(reply);
        return;
    }
    case Fault::Noise:
        reply.prepend(garbage(fault.param > 0 ? fault.param : 3));
        break;
    case Fault::Flood:
        schedule(delay, garbage(fault.param > 0 ? fault.param : 30000));
        return;
    case Fault::Double:
        // Both copies param ms late; the second param2 ms after the first, or right behind it.
        delay += qMax(0, fault.param) * Ms;
        if (fault.param2 > 0) {
            schedule(delay, reply);
            schedule(
                delay + fault.param2 * Ms + (m_lineEmulation ? wire.wireNs(int(reply.size())) : 0),
                reply);
            Q_EMIT replySent(reply + reply);
            return;
        }
        reply += reply;
        break;
    case Fault::Foreign: {
        // Another station answers in the module's stead, as a whole frame with a good CRC.
        const int station
            = fault.param > 0 ? fault.param : (m_module.address() % ModuleParams::LastStation) + 1;
        reply[0] = char(station);
        reply = AppendCRC(reply.left(reply.size() - 2));
        delay += qMax(0, fault.param2) * Ms;
        break;
    }
    case Fault::CutOff:
        schedule(delay, reply.left(qMax(0, fault.param)), true);
        return;
    default:
        break;
    }
    if (m_trickle && m_lineEmulation) {
        // Due at the end of each byte's characters, the last where the whole reply would be.
        const qint64 first = delay - wire.wireNs(int(reply.size()));
        for (int i = 0; i < reply.size(); ++i)
            schedule(first + wire.wireNs(i + 1), reply.mid(i, 1));
    } else {
        schedule(delay, reply);
    }
    Q_EMIT replySent(reply);
}

void SimLink::schedule(qint64 delayNs, const QByteArray& bytes, bool cutAfter)
{
    if (delayNs <= 0 && m_outgoing.isEmpty()) {
        send(bytes, cutAfter);
        return;
    }
    const qint64 due = m_clock.nsecsElapsed() + qMax<qint64>(0, delayNs);
    auto at = m_outgoing.end();
    while (at != m_outgoing.begin() && (at - 1)->dueNs > due)
        --at;
    m_outgoing.insert(at, Outgoing { due, bytes, cutAfter });
    if (m_outgoing.constFirst().dueNs == due)
        m_replyTimer->startNs(qMax<qint64>(0, due - m_clock.nsecsElapsed()));
}

void SimLink::sendDue()
{
    const qint64 now = m_clock.nsecsElapsed();
    while (!m_outgoing.isEmpty() && m_outgoing.constFirst().dueNs <= now) {
        const Outgoing o = m_outgoing.takeFirst();
        send(o.bytes, o.cutAfter);
        if (m_master < 0)
            return;
    }
    if (!m_outgoing.isEmpty())
        m_replyTimer->startNs(m_outgoing.constFirst().dueNs - now);
}

void SimLink::send(const QByteArray& bytes, bool cutAfter)
{
    if (m_master < 0)
        return;
    enqueue(bytes);
    if (cutAfter) {
        m_cutWhenFlushed = true;
        onWritable();
    }
}

void SimLink::enqueue(const QByteArray& bytes)
{
    m_tx += bytes;
    onWritable();
}

void SimLink::onWritable()
{
    while (m_master >= 0 && !m_tx.isEmpty()) {
        const ssize_t n = ::write(m_master, m_tx.constData(), size_t(m_tx.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_tx.remove(0, int(n));
    }
    if (m_master < 0)
        return;
    // The pty takes only a few kilobytes at a time; the rest waits until the tool reads.
    m_writeNotifier->setEnabled(!m_tx.isEmpty());
    if (m_tx.isEmpty() && m_cutWhenFlushed) {
        m_cutWhenFlushed = false;
        m_cutSince.start();
        m_cutPoll->start();
    }
}
