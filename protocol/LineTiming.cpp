#include "LineTiming.h"

qint64 LineTiming::charNs() const
{
    return m_baud > 0 ? qint64(m_bits) * 1'000'000'000 / m_baud : 0;
}

double LineTiming::wireMs(double bytes) const { return bytes * m_bits * 1000.0 / m_baud; }

int LineTiming::wireTimeMs(int bytes) const
{
    if (m_baud <= 0)
        return 0;
    const qint64 bits = qint64(bytes) * m_bits;
    return int((bits * 1000 + m_baud - 1) / m_baud);
}

qint64 LineTiming::wireNs(int bytes) const
{
    if (m_baud <= 0)
        return 0;
    const qint64 bits = qint64(bytes) * m_bits;
    return (bits * 1'000'000'000 + m_baud - 1) / m_baud;
}

qint64 LineTiming::frameGapNs() const { return qMax(MinFrameGapNs, charNs() * 7 / 2); }

int LineTiming::frameGapMs() const { return int((frameGapNs() + 999'999) / 1'000'000); }
