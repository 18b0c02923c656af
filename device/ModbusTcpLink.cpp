/*
 * Carries one Modbus request at a time over a TCP socket and turns what comes back into a
 * ModbusResult. open() leads through onConnected() to opened(), or through the connect timer or
 * onSocketGone() to openFailed(). exchange() writes a frame and starts the deadline; onReadable()
 * or onDeadline() then ends it through finish(), which emits answered(). The slots check
 * m_connecting, m_open and m_busy to ignore signals that come too late, and m_closing mutes those
 * the link's own abort() raises. A new exchange() must wait until the last one has ended.
 */
#include "device/ModbusTcpLink.h"

#include "device/MbapFraming.h"
#include "device/RtuFraming.h"
#include "protocol/FrameCodec.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int MbapBytes = MbapFraming::HeaderBytes;

void putBe16(QByteArray* b, quint16 v)
{
    b->append(char(v >> 8));
    b->append(char(v & 0xFF));
}

QString socketReason(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("connection closed by the gateway");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("network unreachable");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timed out");
    default:
        return QStringLiteral("cannot connect");
    }
}

} // namespace

ModbusTcpLink::ModbusTcpLink(const Endpoint& endpoint, QObject* parent)
    : ModbusLink(parent)
    , m_endpoint(endpoint)
    , m_socket(new QTcpSocket(this))
    , m_connectWait(new QTimer(this))
    , m_deadline(new QTimer(this))
{
    m_connectWait->setSingleShot(true);
    m_connectWait->setInterval(ConnectTimeoutMs);
    m_deadline->setSingleShot(true);
    // Qt's default coarse timer may be off by some 5 %, which would blur the reply allowance.
    m_deadline->setTimerType(Qt::PreciseTimer);
    connect(m_connectWait, &QTimer::timeout, this, [this]() {
        if (!m_connecting)
            return;
        // Cleared before anything else, so a connection or error that still arrives is ignored and
        // the open ends in one signal.
        m_connecting = false;
        m_closing = true;
        m_socket->abort();
        m_closing = false;
        Q_EMIT openFailed({ LinkOpenError::Refused,
            QStringLiteral("no connection within %1 s").arg(ConnectTimeoutMs / 1000) });
    });
    connect(m_deadline, &QTimer::timeout, this, &ModbusTcpLink::onDeadline);
    connect(m_socket, &QTcpSocket::connected, this, &ModbusTcpLink::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ModbusTcpLink::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this, &ModbusTcpLink::onSocketGone);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ModbusTcpLink::onSocketGone);
}

ModbusTcpLink::~ModbusTcpLink()
{
    // Disconnected first, so that the signals abort() raises cannot reach slots of an object being
    // destroyed.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
}

QByteArray ModbusTcpLink::requestAdu(quint16 transaction, const ModbusRequest& request)
{
    QByteArray adu;
    putBe16(&adu, transaction);
    putBe16(&adu, 0);
    // The length field counts what follows it: unit id, function and data. Reading 12 registers
    // from 0 at station 1 has 4 data bytes, so the length is 6 and transaction 1 goes out as 00 01
    // 00 00 00 06 01 03 00 00 00 0C.
    putBe16(&adu, quint16(2 + request.data.size()));
    adu.append(char(request.station));
    adu.append(char(request.function));
    adu.append(request.data);
    return adu;
}

void ModbusTcpLink::open()
{
    if (m_open) {
        QTimer::singleShot(0, this, [this]() { Q_EMIT opened(); });
        return;
    }
    if (m_connecting)
        return;
    if (m_endpoint.kind() != Endpoint::ModbusTcp) {
        QTimer::singleShot(0, this, [this]() {
            Q_EMIT openFailed({ LinkOpenError::NoDevice, QStringLiteral("not a gateway") });
        });
        return;
    }
    m_connecting = true;
    // Runs from here, not from the connect itself, so the limit covers the name lookup too.
    m_connectWait->start();
    // Started from the event loop: the name lookup runs in the background in Qt, and no
    // outcome may come from within open().
    QTimer::singleShot(0, this, [this]() {
        // close() may have run in between and cleared m_connecting; then no connection is begun.
        if (m_connecting)
            m_socket->connectToHost(m_endpoint.host(), m_endpoint.port());
    });
}

void ModbusTcpLink::onConnected()
{
    if (!m_connecting)
        return;
    m_connecting = false;
    m_connectWait->stop();
    // Turns off Nagle's algorithm, which could hold back small frames such as these.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_open = true;
    m_rx.clear();
    Q_EMIT opened();
}

// Serves both errorOccurred and disconnected, and one broken connection can raise both. The first
// call clears m_connecting or m_open before it signals, so the second finds neither set and does
// nothing.
void ModbusTcpLink::onSocketGone()
{
    if (m_closing)
        return;
    if (m_connecting) {
        m_connecting = false;
        m_connectWait->stop();
        const QString why = socketReason(m_socket->error());
        m_closing = true;
        m_socket->abort();
        m_closing = false;
        Q_EMIT openFailed({ LinkOpenError::Refused, why });
        return;
    }
    if (!m_open)
        return;
    // A reply that came with the close still counts.
    if (m_socket->bytesAvailable() > 0)
        onReadable();
    // Delivering that reply emits answered(), and a receiver may have called close() from there;
    // lost() must not follow then.
    if (!m_open)
        return;
    m_open = false;
    // A request still in flight gets no answered() from here, only lost().
    m_busy = false;
    m_deadline->stop();
    m_closing = true;
    m_socket->abort();
    m_closing = false;
    Q_EMIT lost(QStringLiteral("connection dropped"));
}

void ModbusTcpLink::close()
{
    // Closing is silent: an open under way gets no openFailed() and a request in flight no
    // answered().
    m_connecting = false;
    m_connectWait->stop();
    m_deadline->stop();
    m_busy = false;
    m_open = false;
    m_closing = true;
    m_socket->abort();
    m_closing = false;
}

bool ModbusTcpLink::isOpen() const { return m_open; }

void ModbusTcpLink::exchange(const ModbusRequest& request, const ModbusTiming& timing)
{
    Q_ASSERT(!m_busy);
    if (!m_open) {
        ModbusResult r;
        r.lost = true;
        r.detail = QStringLiteral("not open");
        QTimer::singleShot(0, this, [this, r]() { Q_EMIT answered(r); });
        return;
    }
    m_busy = true;
    m_request = request;
    m_rx.clear();
    // The first request carries 1, and the count wraps from 65535 to 0.
    ++m_transaction;
    const QByteArray adu = requestAdu(m_transaction, request);
    m_socket->write(adu);
    Q_EMIT frameSent(adu);
    // The gateway's line is not ours, but it carries the frames at some rate: the one assumed.
    const LineFormat l = line();
    // The 4 stands for station, function and two CRC bytes of the serial frame, so a register read
    // with its 4 data bytes counts as 8 bytes on the gateway's line.
    int wait = l.wireTimeMs(int(request.data.size()) + 4) + timing.allowanceMs;
    if (timing.countReplyWire)
        wait += l.wireTimeMs(RtuFraming::replyLength(request));
    m_deadline->start(wait);
}

void ModbusTcpLink::onReadable()
{
    // TCP keeps no frame boundaries: one call may see part of a reply or several replies, so bytes
    // gather in m_rx and whole frames are cut from its front.
    m_rx += m_socket->readAll();
    if (!m_busy) {
        noteDiscarded(m_rx); // a late reply, or noise between requests
        m_rx.clear();
        return;
    }
    while (m_busy) {
        const MbapFraming::Front front = MbapFraming::front(m_rx);
        // The deadline keeps running from the request; partial data does not extend it.
        if (front.state == MbapFraming::Front::Incomplete)
            return;
        // Without a usable header there is no length to find the next frame by, so the whole
        // buffer is given up.
        if (front.state == MbapFraming::Front::Unframable) {
            const QByteArray junk = m_rx;
            m_rx.clear();
            ModbusResult r;
            r.kind = ModbusResult::BadReply;
            r.detail = QStringLiteral("not a Modbus TCP reply (header %1)")
                           .arg(QString::fromLatin1(junk.left(MbapBytes).toHex(' ')));
            finish(r, junk);
            return;
        }
        const quint16 transaction = front.transaction;
        const QByteArray adu = m_rx.left(front.size);
        m_rx.remove(0, front.size);
        // If request 5 timed out and 6 is in flight, a frame with id 5 is dropped here and the
        // loop goes on, as the reply to 6 may already stand behind it.
        if (transaction != m_transaction) {
            noteDiscarded(adu); // the answer to an earlier request that was given up
            continue;
        }
        // The same checks as on the serial line, on the frame the gateway would put there.
        const RtuFraming::Verdict v
            = RtuFraming::judge(m_request, AppendCRC(adu.mid(MbapBytes - 1)));
        ModbusResult r;
        if (v.state == RtuFraming::Verdict::Whole) {
            r = v.result;
        } else {
            // On a serial line more bytes could follow, but here the header has fixed the frame's
            // end, so too short is final.
            r.kind = ModbusResult::BadReply;
            r.detail = v.state == RtuFraming::Verdict::Damaged
                ? v.why
                : QStringLiteral("a reply shorter than its function needs");
        }
        finish(r, adu);
        return;
    }
}

void ModbusTcpLink::onDeadline()
{
    if (!m_busy)
        return;
    ModbusResult r;
    if (!m_rx.isEmpty()) {
        r.kind = ModbusResult::BadReply;
        r.detail = QStringLiteral("a reply cut short after %1 bytes").arg(m_rx.size());
    }
    finish(r, m_rx);
}

void ModbusTcpLink::finish(ModbusResult result, const QByteArray& adu)
{
    // Cleared before the signals, because a receiver of answered() may start the next exchange()
    // at once, and that asserts that none is running.
    m_busy = false;
    m_deadline->stop();
    m_rx.clear();
    result.replyFrame = adu;
    if (!adu.isEmpty())
        Q_EMIT frameReceived(adu);
    Q_EMIT answered(result);
}
