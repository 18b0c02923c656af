#include "SimModbusTcpServer.h"

#include "SimLink.h"
#include "protocol/FrameCodec.h"

#include <QTimer>

namespace {

// Length of a reply frame starting at `at`, judged from its first bytes; -1 while more are
// needed, 0 for a function this module never answers with.
int replyLength(const QByteArray& b, int at)
{
    if (b.size() - at < 3)
        return -1;
    const quint8 fn = quint8(b[at + 1]);
    if (fn & 0x80)
        return 5;
    switch (fn) {
    case 0x03:
        return 5 + quint8(b[at + 2]);
    case 0x06:
    case 0x10:
        return 8;
    default:
        return 0;
    }
}

} // namespace

SimModbusTcpServer::SimModbusTcpServer(SimLink& link, SimLineParams line, QObject* parent)
    : SimNetServer(link, line, parent)
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &SimModbusTcpServer::onTimeout);
}

void SimModbusTcpServer::clientChanged()
{
    m_in.clear();
    m_queue.clear();
    m_busy = false;
    m_lineRx.clear();
    m_timeout->stop();
}

void SimModbusTcpServer::fromClient(const QByteArray& bytes)
{
    m_in += bytes;
    while (m_in.size() >= 7) {
        const int protocol = (quint8(m_in[2]) << 8) | quint8(m_in[3]);
        const int length = (quint8(m_in[4]) << 8) | quint8(m_in[5]);
        // The length counts the unit id and the PDU; an RTU frame holds at most 253 PDU bytes.
        if (protocol != 0 || length < 2 || length > 254) {
            clientChanged();
            dropClient();
            return;
        }
        if (m_in.size() < 6 + length)
            return;
        Request r;
        r.mbap = m_in.left(4);
        r.unit = quint8(m_in[6]);
        r.pdu = m_in.mid(7, length - 1);
        m_in.remove(0, 6 + length);
        m_queue.append(r);
    }
    nextRequest();
}

void SimModbusTcpServer::nextRequest()
{
    if (m_busy || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    m_busy = true;
    m_lineRx.clear();
    toLine(AppendCRC(char(m_current.unit) + m_current.pdu));
    const SimLineParams l = line();
    // The request's and the longest reply's time on the wire, then a margin.
    m_timeout->start(
        SimLink::wireTimeMs(int(m_current.pdu.size()) + 3 + 256, l.baud, l.parity, l.stopBits)
        + ReplyMarginMs);
}

void SimModbusTcpServer::fromLine(const QByteArray& bytes)
{
    if (!m_busy)
        return; // nobody asked
    m_lineRx += bytes;
    // The first good frame from the station asked, at any offset: noise before it is skipped.
    for (int at = 0; at + 5 <= m_lineRx.size(); ++at) {
        if (quint8(m_lineRx[at]) != m_current.unit)
            continue;
        const int len = replyLength(m_lineRx, at);
        if (len <= 0 || at + len > m_lineRx.size())
            continue;
        const QByteArray frame = m_lineRx.mid(at, len);
        if (!CheckCRC(frame, len))
            continue;
        answer(frame.mid(1, len - 3));
        return;
    }
    // A flood cannot fill memory: only the tail can still hold the start of a reply.
    if (m_lineRx.size() > 1024)
        m_lineRx.remove(0, m_lineRx.size() - 512);
}

void SimModbusTcpServer::onTimeout()
{
    if (!m_busy)
        return;
    QByteArray pdu;
    pdu += char(quint8(m_current.pdu.isEmpty() ? 0 : m_current.pdu[0]) | 0x80);
    pdu += char(TargetFailed);
    answer(pdu);
}

void SimModbusTcpServer::answer(const QByteArray& pdu)
{
    m_timeout->stop();
    QByteArray adu = m_current.mbap;
    const int length = int(pdu.size()) + 1;
    adu += char(length >> 8);
    adu += char(length & 0xFF);
    adu += char(m_current.unit);
    adu += pdu;
    toClient(adu);
    m_busy = false;
    m_lineRx.clear();
    // Bytes after the reply (a doubled frame, the rest of a flood) belong to no later request.
    QTimer::singleShot(0, this, &SimModbusTcpServer::nextRequest);
}
