/*
 * Carries one TCP connection to a serial server from Connecting to Ready, and ends it in Failed or
 * Lost. Socket and timer signals drive it: onConnected() starts the settle timer (raw) or sends
 * the Telnet offer (RFC 2217), and onSettled() or checkConfirmed() then makes the port Ready.
 * Received bytes gather in m_rx until take() removes them. The handlers share m_state as their
 * guard, so a late close or timer finds the port already ended and does nothing.
 */
#include "NetPort.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The index is the parity code of Line, 0 to 4, so the order of the table is fixed. The Chinese
// names are only marked for translation here; checkConfirmed() translates the one it shows. A code
// outside the table gives "?" instead of a read past its end.
const char* parityName(int p)
{
    static const char* names[]
        = { QT_TRANSLATE_NOOP("NetPort", "无校验"), QT_TRANSLATE_NOOP("NetPort", "奇校验"),
              QT_TRANSLATE_NOOP("NetPort", "偶校验"), "Mark", "Space" };
    return p >= 0 && p < 5 ? names[p] : "?";
}

NetPort::Reason socketReason(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetPort::ConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return NetPort::HostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
        return NetPort::Dropped;
    case QAbstractSocket::SocketTimeoutError:
        return NetPort::TimedOut;
    case QAbstractSocket::NetworkError:
        return NetPort::Unreachable;
    default:
        return NetPort::OtherError;
    }
}

// `text` appears only for errors that have no wording of their own here, so onClosed() can pass an
// empty one for a close by the server.
QString socketFailure(QAbstractSocket::SocketError error, const QString& text)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QCoreApplication::translate("NetPort", "无法连接 (连接被拒绝)");
    case QAbstractSocket::HostNotFoundError:
        return QCoreApplication::translate("NetPort", "无法连接 (找不到主机)");
    case QAbstractSocket::RemoteHostClosedError:
        return QCoreApplication::translate("NetPort", "连接被服务器关闭");
    case QAbstractSocket::SocketTimeoutError:
        return QCoreApplication::translate("NetPort", "无法连接 (超时)");
    case QAbstractSocket::NetworkError:
        return QCoreApplication::translate("NetPort", "无法连接 (网络不可达)");
    default:
        return QCoreApplication::translate("NetPort", "无法连接 (%1)").arg(text);
    }
}

} // namespace

NetPort::NetPort(const Endpoint& endpoint, QObject* parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_socket(new QTcpSocket(this))
    , m_timeout(new QTimer(this))
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(RawSettleMs);
    connect(m_settle, &QTimer::timeout, this, &NetPort::onSettled);
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(ConnectTimeoutMs);
    connect(m_timeout, &QTimer::timeout, this, &NetPort::onTimeout);
    connect(m_socket, &QTcpSocket::connected, this, &NetPort::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetPort::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetPort::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetPort::onClosed);
    // This failure is emitted before a caller can have connected to stateChanged(), so whoever
    // creates a port has to look at state() as well.
    if (!endpoint.isNetwork() || endpoint.kind() == Endpoint::ModbusTcp) {
        fail(QCoreApplication::translate("NetPort", "不是串口服务器地址"), OtherError);
        return;
    }
    // One time-out spans everything up to Ready: the wait for the event loop, the connection, and
    // the settling or confirmation after it.
    m_timeout->start();
    QTimer::singleShot(0, this, &NetPort::begin);
}

NetPort::~NetPort() { abort(); }

// Leaves m_state as it was, so an aborted port still answers its last state. The timers are
// stopped as well, since their slots could otherwise still report Failed or Ready.
void NetPort::abort()
{
    // No signal of a dying socket may reach the half-destroyed port.
    disconnect(m_socket, nullptr, this, nullptr);
    m_timeout->stop();
    m_settle->stop();
    m_socket->abort();
}

void NetPort::begin()
{
    if (m_state != Connecting)
        return;
    // A name is looked up in the background by Qt; the time-out covers that too.
    m_socket->connectToHost(m_endpoint.host(), m_endpoint.port());
}

void NetPort::onConnected()
{
    // Modbus frames are small and every millisecond counts in their timing.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Not cleared when the socket closes: onClosed() needs it afterwards to tell a server that
    // hung up from one that was never reached.
    m_connected = true;
    if (!setsLine()) {
        m_settle->start();
        return;
    }
    // The time-out keeps running here, as Ready now depends on the server's answers reaching
    // checkConfirmed().
    sendRaw(m_negotiation.offer());
}

void NetPort::onReadable()
{
    const QByteArray in = m_socket->readAll();
    if (!setsLine()) {
        // Kept while the connection settles too: a raw server's bytes are the line's.
        if (m_state == Connecting)
            m_rx += in;
        if (m_state == Ready && !in.isEmpty()) {
            m_rx += in;
            Q_EMIT dataArrived();
        }
        return;
    }
    QList<TelnetCodec::Event> events;
    // Telnet commands come out in `events`, the line's data is returned. One read may hold the
    // last confirmation and the first data together: handle() then sets Ready inside the loop, and
    // the check after it keeps that data.
    const QByteArray data = m_telnet.feed(in, &events);
    // Events first: the data after a confirmation belongs to the new line.
    for (const TelnetCodec::Event& e : std::as_const(events)) {
        handle(e);
        // fail() has closed the connection and emptied m_rx, so the rest of this read must not be
        // used.
        if (m_state == Failed)
            return;
    }
    if (m_state == Ready && !data.isEmpty()) {
        m_rx += data;
        Q_EMIT dataArrived();
    }
}

void NetPort::handle(const TelnetCodec::Event& e)
{
    sendRaw(m_negotiation.handle(e));
    if (m_negotiation.comPortRefused()) {
        fail(QCoreApplication::translate("NetPort", "服务器不支持串口控制 (RFC 2217)"),
            NoComControl);
        return;
    }
    // Without this filter, other Telnet option traffic on a Ready port would emit lineConfirmed()
    // again for as long as allConfirmed() holds.
    if (e.verb == TelnetCodec::SB && e.option == TelnetCodec::ComPortOption && !e.payload.isEmpty())
        checkConfirmed();
}

bool NetPort::lineSettled() const { return !setsLine() || m_negotiation.settled(); }

// Judges the server's answers once all are in. While Connecting, a difference from the wanted line
// is fatal; on a Ready port it is not, and the receiver of lineConfirmed() has to ask
// lineSettled().
void NetPort::checkConfirmed()
{
    if (!m_negotiation.allConfirmed())
        return;
    if (m_state == Ready) {
        Q_EMIT lineConfirmed();
        return;
    }
    if (m_state != Connecting)
        return;
    const Line& confirmed = m_negotiation.confirmed();
    const Line& wanted = m_negotiation.wanted();
    if (!(confirmed == wanted)) {
        // Lists only what differs, wanted value first: asked for 115200 and given 9600, the
        // message holds "115200 -> 9600".
        QStringList diffs;
        if (confirmed.baud != wanted.baud)
            diffs << QCoreApplication::translate("NetPort", "波特率 %1 -> %2")
                         .arg(wanted.baud)
                         .arg(confirmed.baud);
        if (confirmed.dataBits != wanted.dataBits)
            diffs << QCoreApplication::translate("NetPort", "数据位 %1 -> %2")
                         .arg(wanted.dataBits)
                         .arg(confirmed.dataBits);
        if (confirmed.parity != wanted.parity)
            diffs << QCoreApplication::translate("NetPort", "校验 %1 -> %2")
                         .arg(QCoreApplication::translate("NetPort", parityName(wanted.parity)),
                             QCoreApplication::translate("NetPort", parityName(confirmed.parity)));
        if (confirmed.stopBits != wanted.stopBits)
            diffs << QCoreApplication::translate("NetPort", "停止位 %1 -> %2")
                         .arg(wanted.stopBits)
                         .arg(confirmed.stopBits);
        fail(QCoreApplication::translate("NetPort", "服务器不接受该串口设置 (%1)")
                 .arg(diffs.join(QStringLiteral(", "))),
            LineRefused);
        return;
    }
    m_timeout->stop();
    setState(Ready);
}

void NetPort::setState(State state)
{
    // Stored before the signal, so that a receiver calling state(), write() or baud() already
    // meets the new state.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// The settings go into m_negotiation in every state; only the sending depends on the kind of port
// and on its being alive.
void NetPort::setLine(const Line& line)
{
    const QByteArray out = m_negotiation.setLine(line);
    if (setsLine() && m_state != Failed && m_state != Lost)
        sendRaw(out);
}

void NetPort::setControl(int flow, bool dtr, bool rts)
{
    const QByteArray out = m_negotiation.setControl(flow, dtr, rts);
    if (setsLine() && m_state != Failed && m_state != Lost)
        sendRaw(out);
}

// A confirmed rate counts only while Ready: an RFC 2217 port that is Lost answers the wanted rate
// again.
qint32 NetPort::baud() const
{
    return setsLine() && m_state == Ready ? m_negotiation.confirmed().baud
                                          : m_negotiation.wanted().baud;
}

qint64 NetPort::write(const char* data, qint64 len)
{
    if (m_state != Ready)
        return -1;
    const QByteArray bytes(data, len);
    // Telnet doubles a data byte of 0xFF, so 8 bytes with one 0xFF go out as 9. The answer is
    // still 8, because callers count their own bytes.
    sendRaw(setsLine() ? TelnetCodec::escape(bytes) : bytes);
    return len;
}

// Holding 5 bytes and asked for 8, this returns the 5 and leaves m_rx empty; with nothing held it
// returns an empty array.
QByteArray NetPort::take(int max)
{
    const QByteArray out = m_rx.left(max);
    m_rx.remove(0, out.size());
    return out;
}

void NetPort::sendRaw(const QByteArray& bytes)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

// Both disconnected() and errorOccurred() lead here, so one close can call this twice; the first
// check lets the second call pass without effect.
void NetPort::onClosed()
{
    if (m_state == Failed || m_state == Lost)
        return;
    if (m_state == Ready) {
        // What arrived with the close is still handed over before the loss is said.
        if (m_socket->bytesAvailable() > 0)
            onReadable();
        m_failure = QCoreApplication::translate("NetPort", "连接已断开");
        m_reason = Dropped;
        // Set before the abort, whose signals come straight back here: the loss is said once.
        m_state = Lost;
        m_socket->abort();
        Q_EMIT stateChanged(Lost);
        return;
    }
    // Accepted, then closed before the line was ready: however the socket words it (an end of
    // stream, or a reset for the offer the server never read), the server closed it.
    if (m_connected) {
        fail(socketFailure(QAbstractSocket::RemoteHostClosedError, QString()), Dropped);
        return;
    }
    fail(
        socketFailure(m_socket->error(), m_socket->errorString()), socketReason(m_socket->error()));
}

// The server has kept the raw connection for RawSettleMs. Bytes that came meanwhile were stored
// without a signal, so they are announced here, after Ready. The second look at state and buffer
// is needed because a receiver of stateChanged() may already have taken them.
void NetPort::onSettled()
{
    if (m_state != Connecting)
        return;
    m_timeout->stop();
    setState(Ready);
    if (m_state == Ready && !m_rx.isEmpty())
        Q_EMIT dataArrived();
}

void NetPort::onTimeout()
{
    if (m_state != Connecting)
        return;
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    fail(connected
            ? QCoreApplication::translate("NetPort", "无法连接 (服务器 %1 秒内未确认串口设置)")
                  .arg(ConnectTimeoutMs / 1000)
            : QCoreApplication::translate("NetPort", "无法连接 (%1 秒内未连上)")
                  .arg(ConnectTimeoutMs / 1000),
        connected ? NoConfirmation : TimedOut);
}

// The reason and text are in place before stateChanged(), so a receiver can read them at once.
// Clearing m_rx means that a failed port has no data left to take.
void NetPort::fail(const QString& why, Reason reason)
{
    // Set before the abort, whose signals come straight back to onClosed().
    m_state = Failed;
    m_failure = why;
    m_reason = reason;
    m_timeout->stop();
    m_settle->stop();
    m_rx.clear();
    // Aborting from inside the socket's own signal is allowed; it emits nothing back here
    // that changes the state again.
    m_socket->abort();
    Q_EMIT stateChanged(Failed);
}
