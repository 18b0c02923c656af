/*
 * Thins each channel's readings into time columns and turns these back into points to draw. A new
 * reading first widens the columns until the span fits and is then filed, so its index matches the
 * width in force. Widening halves the stored indices and merges neighbours; the statistics are
 * kept apart and do not change with it.
 */
#include "TrendBuffer.h"

#include <cmath>
#include <limits>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

// Lowest and highest of two neighbouring columns, a the earlier: a tie keeps the earlier reading.
void absorb(TrendBuffer::Bucket& a, const TrendBuffer::Bucket& b)
{
    // An empty bucket's lo and hi are placeholders, never compared; a.count may grow only after
    // these tests.
    if (b.count) {
        if (!a.count || b.lo.y() < a.lo.y())
            a.lo = b.lo;
        if (!a.count || b.hi.y() > a.hi.y())
            a.hi = b.hi;
    }
    if (b.count)
        a.close = b.close;
    a.count += b.count;
    // The gap was inside the merged column: the line breaks at its start.
    a.breakBefore = a.breakBefore || b.breakBefore;
}

} // namespace

QList<QPointF> TrendBuffer::Bucket::points(bool newest) const
{
    if (!count)
        return {};
    QList<QPointF> p { lo };
    // Readings 20, 25, 22 in time order give 20, 25 and, in the newest column, 22 as a third
    // point.
    if (hi != lo)
        p.insert(lo.x() < hi.x() ? 1 : 0, hi);
    if (newest && close != p.last())
        p << close;
    return p;
}

qint64 TrendBuffer::bucketMsFor(qint64 spanMs)
{
    qint64 ms = FirstBucketMs;
    // For span 0, 80 * 512 = 40960 is short of 60000 and 160 * 512 = 81920 is enough: the width
    // starts at 160 ms and doubles once the span passes 21920 ms.
    while (ms * Buckets < spanMs + MinSpanMs)
        ms *= 2;
    return ms;
}

bool TrendBuffer::add(qint64 t, const Reading& reading)
{
    if (m_first < 0)
        m_first = t;
    m_last = t;
    bool widened = false;
    while (m_bucketMs < bucketMsFor(m_last - m_first)) {
        widen();
        widened = true;
    }
    const qint64 index = (t - m_first) / m_bucketMs;
    for (int ch = 0; ch < Channels; ++ch) {
        std::vector<Bucket>& buckets = m_buckets[size_t(ch)];
        // A missing reading opens a column too, with count 0, so its gap has a place.
        if (buckets.empty() || buckets.back().index != index) {
            Bucket b;
            b.index = index;
            buckets.push_back(b);
        }
        Bucket& b = buckets.back();
        const std::optional<double>& v = reading[size_t(ch)];
        if (!v) {
            b.breakBefore = true;
            continue;
        }
        const QPointF p(double(t), *v);
        if (!b.count || p.y() < b.lo.y())
            b.lo = p;
        if (!b.count || p.y() > b.hi.y())
            b.hi = p;
        b.close = p;
        ++b.count;
        Stats& s = m_stats[size_t(ch)];
        // The first valid reading seeds both extremes, as their initial 0 is no reading.
        s.min = s.count ? qMin(s.min, *v) : *v;
        s.max = s.count ? qMax(s.max, *v) : *v;
        s.sum += *v;
        ++s.count;
    }
    return widened;
}

void TrendBuffer::widen()
{
    m_bucketMs *= 2;
    for (std::vector<Bucket>& buckets : m_buckets) {
        size_t out = 0;
        for (size_t i = 0; i < buckets.size(); ++i) {
            Bucket b = buckets[i];
            b.index /= 2;
            // Columns 6 and 7 both become 3. out never passes i, so packing in place overwrites no
            // unread column.
            if (out > 0 && buckets[out - 1].index == b.index) {
                absorb(buckets[out - 1], b);
            } else {
                buckets[out++] = b;
            }
        }
        buckets.resize(out);
    }
}

void TrendBuffer::clear()
{
    m_buckets = {};
    m_stats = {};
    m_first = m_last = -1;
    m_bucketMs = bucketMsFor(0);
}

QVector<QPointF> TrendBuffer::points(int channel) const
{
    QVector<QPointF> all;
    const std::vector<Bucket>& buckets = m_buckets[size_t(channel)];
    all.reserve(int(2 * buckets.size()));
    for (const Bucket& b : buckets) {
        const bool newest = &b == &buckets.back();
        // Two gaps in a row draw as one.
        if ((b.breakBefore || !b.count) && (all.isEmpty() || !std::isnan(all.last().y())))
            all << QPointF(double(m_first + b.index * m_bucketMs), Gap);
        for (const QPointF& p : b.points(newest))
            all << p;
    }
    return all;
}

QList<QVector<QPointF>> TrendBuffer::segments(int channel) const
{
    QList<QVector<QPointF>> runs;
    QVector<QPointF> run;
    for (const QPointF& p : points(channel)) {
        if (std::isnan(p.y())) {
            // A gap at the very start closes no run.
            if (!run.isEmpty())
                runs << run;
            run.clear();
        } else {
            run << p;
        }
    }
    // The last run may have no gap after it to close it.
    if (!run.isEmpty())
        runs << run;
    return runs;
}
