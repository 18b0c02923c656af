/*
 * Keeps at most one request open, in m_open, and closes it with the first thing that settles it.
 * take() expires an overdue request, then tries the frame as its reply; failing that it ends the
 * request and judges the frame afresh, so one call can return two exchanges. On a quiet line the
 * caller has to use idle() for a time-out to show, with nowNs on the same clock as the frames'
 * times.
 */
#include "monitor/ExchangePairer.h"

#include "protocol/FrameCodec.h"

namespace {

int word(const QByteArray& f, int at) { return wordValue(quint8(f[at]), quint8(f[at + 1])); }

} // namespace

int ExchangePairer::Exchange::station() const
{
    // The request is preferred because a damaged reply's first byte may be wrong. One of the two
    // must be set, which take() and flush() see to.
    const Frame& f = request ? *request : *reply;
    return f.bytes.isEmpty() ? -1 : quint8(f.bytes[0]);
}

int ExchangePairer::Exchange::function() const
{
    // The mask drops the exception bit, so a lone 0x83 reply reports function 3.
    const Frame& f = request ? *request : *reply;
    return f.bytes.size() < 2 ? -1 : quint8(f.bytes[1]) & 0x7F;
}

std::optional<qint64> ExchangePairer::Exchange::responseNs() const
{
    if (!request || !reply)
        return std::nullopt;
    return reply->startNs - request->endNs;
}

ExchangePairer::ExchangePairer(qint64 timeoutNs)
    : m_timeoutNs(timeoutNs)
{
}

bool ExchangePairer::isRequestForm(const QByteArray& f)
{
    if (f.size() < 4 || (quint8(f[1]) & 0x80))
        return false;
    switch (quint8(f[1])) {
    case 0x03:
    case 0x06:
        return f.size() == 8;
    case 0x10:
        // Nine bytes of frame around the data: two registers carry 4 data bytes, 13 in all. The
        // size test comes first because f[6] must exist. The 8-byte reply to such a write fails
        // here.
        return f.size() >= 9 && f.size() == 9 + quint8(f[6]);
    default:
        return true;
    }
}

bool ExchangePairer::answers(const QByteArray& request, const QByteArray& reply)
{
    if (reply.size() < 4 || request.size() < 4 || reply[0] != request[0])
        return false;
    const quint8 function = quint8(request[1]);
    if (quint8(reply[1]) == (function | 0x80))
        return reply.size() == 5;
    if (quint8(reply[1]) != function)
        return false;
    switch (function) {
    case 0x03:
        // A read of 2 registers must bring 9 bytes with a byte count of 4.
        return request.size() == 8 && reply.size() == 5 + 2 * word(request, 4)
            && quint8(reply[2]) == 2 * word(request, 4);
    case 0x06:
        // The register alone is compared, so an echo with another value still counts as the
        // answer.
        return reply.size() == 8 && reply.mid(2, 2) == request.mid(2, 2);
    case 0x10:
        return reply.size() == 8 && reply.mid(2, 4) == request.mid(2, 4);
    default:
        return true;
    }
}

QList<ExchangePairer::Exchange> ExchangePairer::take(const Frame& frame)
{
    // A reply heard after the time-out belongs to no request.
    QList<Exchange> out = m_open && frame.startNs > deadlineNs() ? flush() : QList<Exchange>();
    if (m_open) {
        // Asked before isRequestForm(), since the echo of a 0x06 write has a request's form as
        // well and would otherwise open a new request. A frame with a bad CRC is charged to the
        // open request without looking at its bytes.
        if (!frame.crcOk || answers(m_open->bytes, frame.bytes)) {
            Exchange e;
            e.request = m_open;
            e.reply = frame;
            // The CRC is tested first because a damaged piece may be too short to have a second
            // byte.
            e.status = !frame.crcOk                    ? Exchange::Damaged
                : (quint8(frame.bytes[1]) & 0x80) != 0 ? Exchange::Exception
                                                       : Exchange::Answered;
            m_open.reset();
            out << e;
            return out;
        }
        // Anything else ends the open request's wait.
        Exchange e;
        e.request = m_open;
        e.status = quint8(m_open->bytes[0]) == 0 ? Exchange::Broadcast : Exchange::TimedOut;
        m_open.reset();
        out << e;
    }
    if (frame.crcOk && isRequestForm(frame.bytes)) {
        m_open = frame;
        return out;
    }
    Exchange e;
    e.reply = frame;
    e.status = frame.crcOk ? Exchange::Unpaired : Exchange::Damaged;
    out << e;
    return out;
}

qint64 ExchangePairer::deadlineNs() const { return m_open ? m_open->endNs + m_timeoutNs : -1; }

QList<ExchangePairer::Exchange> ExchangePairer::idle(qint64 nowNs)
{
    // A call exactly at the deadline ends the request, while take() still accepts a frame that
    // starts at that instant.
    if (!m_open || nowNs < deadlineNs())
        return {};
    return flush();
}

QList<ExchangePairer::Exchange> ExchangePairer::flush()
{
    if (!m_open)
        return {};
    Exchange e;
    e.request = m_open;
    e.status = quint8(m_open->bytes[0]) == 0 ? Exchange::Broadcast : Exchange::TimedOut;
    m_open.reset();
    return { e };
}
