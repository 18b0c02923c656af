#include "NetPort.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// COM port option commands (client to server; the server confirms with the code + 100).
enum : quint8 {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    ServerOffset = 100,
};
enum : quint8 { UsAsked = 1, UsOn = 2, Refused = 4 };
enum { GotBaud = 1, GotData = 2, GotParity = 4, GotStop = 8, GotAll = 15 };

QByteArray comPort(quint8 command, const QByteArray& value)
{
    return TelnetCodec::subnegotiation(TelnetCodec::ComPortOption, char(command) + value);
}

QByteArray oneByte(int v) { return QByteArray(1, char(quint8(v))); }

const char* parityName(int p)
{
    static const char* names[] = { "无校验", "奇校验", "偶校验", "Mark", "Space" };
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

QString socketFailure(QAbstractSocket::SocketError error, const QString& text)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("无法连接 (连接被拒绝)");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("无法连接 (找不到主机)");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("连接被服务器关闭");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("无法连接 (超时)");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("无法连接 (网络不可达)");
    default:
        return QStringLiteral("无法连接 (%1)").arg(text);
    }
}

} // namespace

NetPort::NetPort(const Endpoint& endpoint, QObject* parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_socket(new QTcpSocket(this))
    , m_timeout(new QTimer(this))
    , m_us(256, '\0')
    , m_him(256, '\0')
{
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(ConnectTimeoutMs);
    connect(m_timeout, &QTimer::timeout, this, &NetPort::onTimeout);
    connect(m_socket, &QTcpSocket::connected, this, &NetPort::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetPort::onReadable);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetPort::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetPort::onClosed);
    if (!endpoint.isNetwork() || endpoint.kind() == Endpoint::ModbusTcp) {
        fail(QStringLiteral("不是串口服务器地址"), OtherError);
        return;
    }
    m_timeout->start();
    QTimer::singleShot(0, this, &NetPort::begin);
}

NetPort::~NetPort()
{
    // No signal of a dying socket may reach the half-destroyed port.
    disconnect(m_socket, nullptr, this, nullptr);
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
    if (!setsLine()) {
        m_timeout->stop();
        setState(Ready);
        return;
    }
    QByteArray offer;
    for (quint8 o : { TelnetCodec::Binary, TelnetCodec::SuppressGoAhead }) {
        offer += TelnetCodec::command(TelnetCodec::WILL, o);
        offer += TelnetCodec::command(TelnetCodec::DO, o);
        m_us[o] = char(UsAsked);
        m_him[o] = char(UsAsked);
    }
    offer += TelnetCodec::command(TelnetCodec::WILL, TelnetCodec::ComPortOption);
    m_us[TelnetCodec::ComPortOption] = char(UsAsked);
    sendRaw(offer);
}

void NetPort::onReadable()
{
    const QByteArray in = m_socket->readAll();
    if (!setsLine()) {
        if (m_state == Ready && !in.isEmpty()) {
            m_rx += in;
            Q_EMIT dataArrived();
        }
        return;
    }
    QList<TelnetCodec::Event> events;
    const QByteArray data = m_telnet.feed(in, &events);
    // Events first: the data after a confirmation belongs to the new line.
    for (const TelnetCodec::Event& e : std::as_const(events)) {
        handle(e);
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
    using T = TelnetCodec;
    const quint8 o = e.option;
    const bool ours = o == T::Binary || o == T::SuppressGoAhead || o == T::ComPortOption;
    const bool his = o == T::Binary || o == T::SuppressGoAhead;
    switch (e.verb) {
    case T::DO:
        if (!ours) {
            if (!(quint8(m_us[o]) & Refused))
                sendRaw(T::command(T::WONT, o));
            m_us[o] = char(quint8(m_us[o]) | Refused);
            break;
        }
        if (!(quint8(m_us[o]) & UsAsked) && !(quint8(m_us[o]) & UsOn))
            sendRaw(T::command(T::WILL, o));
        m_us[o] = char(UsOn);
        if (o == T::ComPortOption && !m_comPortAgreed) {
            m_comPortAgreed = true;
            sendLine();
            sendControl();
        }
        break;
    case T::DONT:
        if (o == T::ComPortOption) {
            fail(QStringLiteral("服务器不支持串口控制 (RFC 2217)"), NoComControl);
            return;
        }
        if (quint8(m_us[o]) & UsOn)
            sendRaw(T::command(T::WONT, o));
        m_us[o] = char(Refused);
        break;
    case T::WILL:
        if (!his) {
            if (!(quint8(m_him[o]) & Refused))
                sendRaw(T::command(T::DONT, o));
            m_him[o] = char(quint8(m_him[o]) | Refused);
            break;
        }
        if (!(quint8(m_him[o]) & UsAsked) && !(quint8(m_him[o]) & UsOn))
            sendRaw(T::command(T::DO, o));
        m_him[o] = char(UsOn);
        break;
    case T::WONT:
        if (quint8(m_him[o]) & UsOn)
            sendRaw(T::command(T::DONT, o));
        m_him[o] = char(Refused);
        break;
    case T::SB: {
        if (o != T::ComPortOption || e.payload.isEmpty())
            break;
        const quint8 cmd = quint8(e.payload[0]);
        const QByteArray v = e.payload.mid(1);
        if (cmd == ServerOffset + SetBaudRate && v.size() >= 4) {
            m_confirmed.baud = qint32((quint32(quint8(v[0])) << 24) | (quint32(quint8(v[1])) << 16)
                | (quint32(quint8(v[2])) << 8) | quint32(quint8(v[3])));
            m_confirmedMask |= GotBaud;
        } else if (cmd == ServerOffset + SetDataSize && v.size() >= 1) {
            m_confirmed.dataBits = quint8(v[0]);
            m_confirmedMask |= GotData;
        } else if (cmd == ServerOffset + SetParity && v.size() >= 1) {
            m_confirmed.parity = quint8(v[0]) - 1;
            m_confirmedMask |= GotParity;
        } else if (cmd == ServerOffset + SetStopSize && v.size() >= 1) {
            // 3 is 1.5 stop bits, which the tool never asks for.
            m_confirmed.stopBits = quint8(v[0]) == 3 ? 3 : quint8(v[0]);
            m_confirmedMask |= GotStop;
        }
        checkConfirmed();
        break;
    }
    default:
        break;
    }
}

bool NetPort::lineSettled() const
{
    return !setsLine() || (m_confirmedMask == GotAll && m_confirmed == m_wanted);
}

void NetPort::checkConfirmed()
{
    if (m_confirmedMask != GotAll)
        return;
    if (m_state == Ready) {
        Q_EMIT lineConfirmed();
        return;
    }
    if (m_state != Connecting)
        return;
    if (!(m_confirmed == m_wanted)) {
        QStringList diffs;
        if (m_confirmed.baud != m_wanted.baud)
            diffs << QStringLiteral("波特率 %1 -> %2").arg(m_wanted.baud).arg(m_confirmed.baud);
        if (m_confirmed.dataBits != m_wanted.dataBits)
            diffs << QStringLiteral("数据位 %1 -> %2")
                         .arg(m_wanted.dataBits)
                         .arg(m_confirmed.dataBits);
        if (m_confirmed.parity != m_wanted.parity)
            diffs << QStringLiteral("校验 %1 -> %2")
                         .arg(QString::fromUtf8(parityName(m_wanted.parity)),
                             QString::fromUtf8(parityName(m_confirmed.parity)));
        if (m_confirmed.stopBits != m_wanted.stopBits)
            diffs << QStringLiteral("停止位 %1 -> %2")
                         .arg(m_wanted.stopBits)
                         .arg(m_confirmed.stopBits);
        fail(QStringLiteral("服务器不接受该串口设置 (%1)").arg(diffs.join(QStringLiteral(", "))),
            LineRefused);
        return;
    }
    m_timeout->stop();
    setState(Ready);
}

void NetPort::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void NetPort::setLine(const Line& line)
{
    m_wanted = line;
    if (setsLine() && m_comPortAgreed && m_state != Failed && m_state != Lost) {
        m_confirmedMask = 0;
        sendLine();
    }
}

void NetPort::setControl(int flow, bool dtr, bool rts)
{
    m_flow = flow;
    m_dtr = dtr;
    m_rts = rts;
    if (setsLine() && m_comPortAgreed && m_state != Failed && m_state != Lost)
        sendControl();
}

void NetPort::sendLine()
{
    const quint32 b = quint32(m_wanted.baud);
    QByteArray rate;
    for (int shift : { 24, 16, 8, 0 })
        rate += char(quint8(b >> shift));
    sendRaw(comPort(SetBaudRate, rate) + comPort(SetDataSize, oneByte(m_wanted.dataBits))
        + comPort(SetParity, oneByte(m_wanted.parity + 1))
        + comPort(SetStopSize, oneByte(m_wanted.stopBits)));
}

void NetPort::sendControl()
{
    sendRaw(comPort(SetControl,
                oneByte(m_flow == 1   ? 3
                        : m_flow == 2 ? 2
                                      : 1))
        + comPort(SetControl, oneByte(m_dtr ? 8 : 9))
        + comPort(SetControl, oneByte(m_rts ? 11 : 12)));
}

qint32 NetPort::baud() const
{
    return setsLine() && m_state == Ready ? m_confirmed.baud : m_wanted.baud;
}

qint64 NetPort::write(const char* data, qint64 len)
{
    if (m_state != Ready)
        return -1;
    const QByteArray bytes(data, len);
    sendRaw(setsLine() ? TelnetCodec::escape(bytes) : bytes);
    return len;
}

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

void NetPort::onClosed()
{
    if (m_state == Failed || m_state == Lost)
        return;
    if (m_state == Ready) {
        // What arrived with the close is still handed over before the loss is said.
        if (m_socket->bytesAvailable() > 0)
            onReadable();
        m_failure = QStringLiteral("连接已断开");
        m_reason = Dropped;
        m_socket->abort();
        setState(Lost);
        return;
    }
    fail(
        socketFailure(m_socket->error(), m_socket->errorString()), socketReason(m_socket->error()));
}

void NetPort::onTimeout()
{
    if (m_state != Connecting)
        return;
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    fail(connected
            ? QStringLiteral("无法连接 (服务器 %1 秒内未确认串口设置)").arg(ConnectTimeoutMs / 1000)
            : QStringLiteral("无法连接 (%1 秒内未连上)").arg(ConnectTimeoutMs / 1000),
        connected ? NoConfirmation : TimedOut);
}

void NetPort::fail(const QString& why, Reason reason)
{
    // Set before the abort, whose signals come straight back to onClosed().
    m_state = Failed;
    m_failure = why;
    m_reason = reason;
    m_timeout->stop();
    m_rx.clear();
    // Aborting from inside the socket's own signal is allowed; it emits nothing back here
    // that changes the state again.
    m_socket->abort();
    Q_EMIT stateChanged(Failed);
}
