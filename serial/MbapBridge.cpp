/*
 * Wraps RTU frames as MBAP requests and turns a gateway's bytes back into RTU frames. request()
 * checks a frame, numbers it and notes that a reply is due; received() gathers bytes in m_in, cuts
 * whole ADUs from the front and queues the awaited one in m_out, which take() empties.
 */
#include "MbapBridge.h"

#include "protocol/FrameCodec.h"

namespace {

constexpr int HeaderBytes = 7; // transaction, protocol, length (2 each), unit id
constexpr int MaxLength = 254; // unit id and a PDU of at most 253 bytes

quint16 be16(const QByteArray& b, int at)
{
    // Through quint8 first: where char is signed, a byte from 0x80 up would otherwise spread its
    // sign over the high byte.
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

} // namespace

QByteArray MbapBridge::toMbap(quint16 transaction, const QByteArray& rtu)
{
    // Station and PDU; the CRC is the line's, TCP has its own checks.
    const QByteArray body = rtu.left(rtu.size() - 2);
    QByteArray adu;
    adu += char(transaction >> 8);
    adu += char(transaction & 0xFF);
    adu += char(0);
    adu += char(0);
    adu += char(body.size() >> 8);
    adu += char(body.size() & 0xFF);
    return adu + body;
}

std::optional<MbapBridge::Adu> MbapBridge::takeAdu(QByteArray& buffer, bool* broken)
{
    *broken = false;
    if (buffer.size() < HeaderBytes)
        return std::nullopt;
    const int length = be16(buffer, 4);
    if (be16(buffer, 2) != 0 || length < 2 || length > MaxLength) {
        buffer.clear();
        *broken = true;
        return std::nullopt;
    }
    // The length counts from the unit id on, so six bytes stand before it: length 6 means 12 bytes
    // in all and a PDU of 5.
    if (buffer.size() < 6 + length)
        return std::nullopt;
    Adu adu;
    adu.transaction = be16(buffer, 0);
    adu.unit = quint8(buffer[6]);
    adu.pdu = buffer.mid(HeaderBytes, length - 1);
    buffer.remove(0, 6 + length);
    return adu;
}

QByteArray MbapBridge::toRtu(const Adu& adu) { return AppendCRC(char(adu.unit) + adu.pdu); }

QByteArray MbapBridge::request(const QByteArray& rtu)
{
    // Station, function and CRC at least; an MBAP length holds at most 254.
    if (rtu.size() < 4 || rtu.size() - 2 > MaxLength || !CheckCRC(rtu, int(rtu.size())))
        return QByteArray();
    ++m_transaction;
    m_asked = true;
    return toMbap(m_transaction, rtu);
}

void MbapBridge::received(const QByteArray& bytes)
{
    m_in += bytes;
    for (;;) {
        bool broken = false;
        const std::optional<Adu> adu = takeAdu(m_in, &broken);
        if (broken)
            ++m_dropped;
        if (!adu)
            return;
        // m_asked is cleared by the first match, so a second reply with the same transaction id is
        // dropped too.
        if (!m_asked || adu->transaction != m_transaction) {
            ++m_dropped;
            continue;
        }
        m_asked = false;
        m_out += toRtu(*adu);
    }
}

QByteArray MbapBridge::take(int max)
{
    const QByteArray got = m_out.left(max);
    m_out.remove(0, got.size());
    return got;
}
