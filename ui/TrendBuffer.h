#pragma once

#include "protocol/RegisterMap.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <array>
#include <optional>
#include <vector>

// The temperatures of the twelve channels since the first reading, as the trend chart draws them:
// the whole span cut into at most Buckets columns of equal width, each keeping its lowest and its
// highest reading (with their times), so a spike of one reading stays after hours. When the span
// outgrows the columns, their width doubles and neighbours merge: memory and the points drawn stay
// bounded however long the line is polled, and a reading costs the same after a shift as after a
// minute. A reading that is missing (no reply, or a broken sensor) is a gap, never a point: it
// breaks the line at the start of its column. The minimum, maximum and mean of each channel count
// every valid reading since the start.
class TrendBuffer {
public:
    static constexpr int Channels = RegisterMap::ChannelCount;
    static constexpr int Buckets = 512; // columns over the whole span
    static constexpr qint64 FirstBucketMs = 10; // the width doubles from this
    static constexpr qint64 MinSpanMs = 60 * 1000; // the span is at least this, plus a minute

    using Reading = std::array<std::optional<double>, Channels>;

    struct Stats {
        int count = 0;
        double min = 0, max = 0, sum = 0;
        double mean() const { return count ? sum / count : 0; }
    };

    // One column of one channel: its lowest and highest valid reading (x in ms since the epoch).
    struct Bucket {
        qint64 index = 0; // (t - first()) / bucketMs()
        QPointF lo, hi;
        QPointF close; // the newest valid reading
        int count = 0; // valid readings
        bool breakBefore = false; // a reading of this column was missing
        // lo and hi in time order, one point when they are the same reading, none without any;
        // the newest column also ends at its newest reading, so the line ends where it is now.
        QList<QPointF> points(bool newest = false) const;
    };

    // t in ms since the epoch, rising. Answers true when the columns were widened just now, so
    // a drawing of points() must be made anew (seldom: each doubling of the span).
    bool add(qint64 t, const Reading& reading);
    void clear();

    qint64 first() const { return m_first; }
    qint64 last() const { return m_last; }
    qint64 bucketMs() const { return m_bucketMs; }
    // The width for a span: the first doubling of FirstBucketMs that puts span + MinSpanMs into
    // Buckets columns.
    static qint64 bucketMsFor(qint64 spanMs);

    const std::vector<Bucket>& buckets(int channel) const { return m_buckets[size_t(channel)]; }
    // The channel's points, each column's Bucket::points(); a gap is a point whose y is NaN.
    QVector<QPointF> points(int channel) const;
    // The same, cut at the gaps into runs of valid points.
    QList<QVector<QPointF>> segments(int channel) const;
    const Stats& stats(int channel) const { return m_stats[size_t(channel)]; }
    // Columns held for the channel.
    int size(int channel) const { return int(m_buckets[size_t(channel)].size()); }

private:
    void widen();

    std::array<std::vector<Bucket>, Channels> m_buckets;
    std::array<Stats, Channels> m_stats;
    qint64 m_first = -1, m_last = -1;
    qint64 m_bucketMs = bucketMsFor(0);
};
