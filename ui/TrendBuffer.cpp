#include "TrendBuffer.h"

#include <cmath>
#include <limits>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

} // namespace

bool TrendBuffer::add(qint64 t, const Reading& reading)
{
    bool thinned = false;
    for (int ch = 0; ch < Channels; ++ch) {
        Channel& c = m_channels[size_t(ch)];
        const std::optional<double>& v = reading[size_t(ch)];
        // Two gaps in a row draw as one.
        if (!v && !c.recent.empty() && std::isnan(c.recent.back().y()))
            c.recent.back().setX(double(t));
        else
            c.recent.push_back(QPointF(double(t), v ? *v : Gap));
        if (v) {
            Stats& s = m_stats[size_t(ch)];
            s.min = s.count ? qMin(s.min, *v) : *v;
            s.max = s.count ? qMax(s.max, *v) : *v;
            s.sum += *v;
            ++s.count;
        }
        // In batches, so the drawing is rebuilt once a minute rather than at every reading.
        if (c.recent.front().x() < double(t - FullMs - ThinStepMs)) {
            thin(c, t - FullMs);
            thinned = true;
        }
    }
    return thinned;
}

void TrendBuffer::thin(Channel& c, qint64 before)
{
    while (!c.recent.empty() && c.recent.front().x() < double(before)) {
        const QPointF p = c.recent.front();
        c.recent.pop_front();
        const qint64 bucket = qint64(p.x()) / ThinStepMs;
        if (bucket != c.lastBucket) {
            c.thinned << p;
            c.lastBucket = bucket;
        } else if (std::isnan(c.thinned.last().y()) && !std::isnan(p.y())) {
            // A minute with any valid reading shows it; only a minute without one is a gap.
            c.thinned.last() = p;
        }
    }
    if (c.thinned.size() > MaxThinned)
        c.thinned.remove(0, c.thinned.size() - MaxThinned);
}

void TrendBuffer::clear()
{
    m_channels = {};
    m_stats = {};
}

QVector<QPointF> TrendBuffer::points(int channel) const
{
    const Channel& c = m_channels[size_t(channel)];
    QVector<QPointF> all = c.thinned;
    all.reserve(all.size() + int(c.recent.size()));
    for (const QPointF& p : c.recent)
        all << p;
    return all;
}

QList<QVector<QPointF>> TrendBuffer::segments(int channel) const
{
    QList<QVector<QPointF>> runs;
    QVector<QPointF> run;
    for (const QPointF& p : points(channel)) {
        if (std::isnan(p.y())) {
            if (!run.isEmpty())
                runs << run;
            run.clear();
        } else {
            run << p;
        }
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

int TrendBuffer::size(int channel) const
{
    const Channel& c = m_channels[size_t(channel)];
    return int(c.thinned.size() + int(c.recent.size()));
}
