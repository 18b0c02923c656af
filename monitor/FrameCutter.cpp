#include "monitor/FrameCutter.h"

#include "protocol/FrameCodec.h"

#include <vector>

FrameCutter::FrameCutter(qint64 gapNs)
    : m_gapNs(gapNs)
{
}

QList<FrameCutter::Frame> FrameCutter::feed(const QByteArray& bytes, qint64 nowNs)
{
    QList<Frame> out;
    if (!m_burst.isEmpty() && nowNs - m_lastNs >= m_gapNs)
        out = closeBurst();
    for (char c : bytes) {
        m_burst += c;
        m_times += nowNs;
        if (m_burst.size() >= MaxBurst)
            out += closeBurst();
    }
    if (!bytes.isEmpty())
        m_lastNs = nowNs;
    return out;
}

QList<FrameCutter::Frame> FrameCutter::idle(qint64 nowNs)
{
    if (m_burst.isEmpty() || nowNs - m_lastNs < m_gapNs)
        return {};
    return closeBurst();
}

qint64 FrameCutter::burstDeadlineNs() const { return m_burst.isEmpty() ? -1 : m_lastNs + m_gapNs; }

QList<FrameCutter::Frame> FrameCutter::flush() { return closeBurst(); }

QList<FrameCutter::Frame> FrameCutter::closeBurst()
{
    QList<Frame> out;
    QList<bool> ok;
    int at = 0;
    const QList<QByteArray> pieces = split(m_burst, &ok);
    for (int i = 0; i < pieces.size(); ++i) {
        Frame f;
        f.bytes = pieces[i];
        f.crcOk = ok[i];
        f.startNs = m_times[at];
        f.endNs = m_times[at + int(f.bytes.size()) - 1];
        at += int(f.bytes.size());
        out += f;
    }
    m_burst.clear();
    m_times.clear();
    return out;
}

QList<int> FrameCutter::candidateLengths(const QByteArray& b, int at)
{
    const int left = int(b.size()) - at;
    if (left < 4)
        return {};
    const quint8 station = quint8(b[at]);
    const quint8 function = quint8(b[at + 1]);
    if (station > 247)
        return {};
    if (function & 0x80)
        return { 5 };
    switch (function) {
    case 0x03:
        // A request, or a reply with its byte count.
        return { 8, 5 + quint8(b[at + 2]) };
    case 0x06:
        return { 8 };
    case 0x10: {
        QList<int> l { 8 };
        if (left >= 7)
            l << 9 + quint8(b[at + 6]);
        return l;
    }
    default:
        return { 0 };
    }
}

namespace {

// The Modbus CRC, one byte at a time, so that every length from one start costs one pass.
quint16 crcStep(quint16 crc, quint8 byte)
{
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    return crc;
}

} // namespace

QList<QByteArray> FrameCutter::split(const QByteArray& burst, QList<bool>* crcOk)
{
    const int n = int(burst.size());
    // good[p]: the length of the first frame of a partition of burst[p..n) into good frames,
    // where reachable[p] says there is one. Filled from the end.
    std::vector<int> good(size_t(n) + 1, 0);
    std::vector<bool> reachable(size_t(n) + 1, false);
    reachable[size_t(n)] = true;
    auto frameAt = [&](int p, int len) {
        return len >= 4 && p + len <= n && CheckCRC(burst.mid(p, len), len);
    };
    // A function whose length is unknown: any length with a good CRC that the rest of the burst
    // follows as good frames (a frame is at most 256 bytes).
    auto unknownLength = [&](int p) {
        quint16 crc = 0xFFFF;
        const int last = qMin(n, p + 256);
        for (int end = p; end < last; ++end) {
            const int len = end - p + 1;
            if (len >= 4 && reachable[size_t(end + 1)]) {
                const quint16 want = quint16(quint8(burst[end - 1]) | (quint8(burst[end]) << 8));
                if (crc == want)
                    return len;
            }
            // The CRC of the bytes before the last two, built as the end moves on.
            if (len >= 2)
                crc = crcStep(crc, quint8(burst[end - 1]));
        }
        return 0;
    };
    for (int p = n - 4; p >= 0; --p) {
        for (int len : candidateLengths(burst, p)) {
            const int l = len == 0 ? unknownLength(p) : len;
            if (l > 0 && frameAt(p, l) && reachable[size_t(p + l)]) {
                good[size_t(p)] = l;
                reachable[size_t(p)] = true;
                break;
            }
        }
    }
    // Where the burst as a whole is no run of good frames, a frame of a known form still counts
    // where it starts; the bytes up to the next such frame are one damaged piece.
    auto knownAt = [&](int p) {
        for (int len : candidateLengths(burst, p))
            if (len > 0 && frameAt(p, len))
                return len;
        return 0;
    };
    QList<QByteArray> out;
    QList<bool> ok;
    int p = 0;
    while (p < n) {
        const int l = reachable[size_t(p)] ? good[size_t(p)] : knownAt(p);
        if (l > 0) {
            out << burst.mid(p, l);
            ok << true;
            p += l;
            continue;
        }
        int q = p + 1;
        while (q < n && !reachable[size_t(q)] && knownAt(q) == 0)
            ++q;
        out << burst.mid(p, q - p);
        ok << false;
        p = q;
    }
    if (crcOk)
        *crcOk = ok;
    return out;
}
