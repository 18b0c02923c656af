#pragma once

#include "protocol/RegisterMap.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <array>
#include <deque>
#include <optional>

// The temperatures of the twelve channels over time, as the trend chart draws them: the last hour
// at every reading, older readings thinned to one a minute, for a week at most (memory stays
// bounded on a line polled for months). A reading that is missing (no reply,
// or a broken sensor) is a gap, never a point. The minimum, maximum and mean of each channel
// count every valid reading since the start, thinned or not.
class TrendBuffer {
public:
    static constexpr int Channels = RegisterMap::ChannelCount;
    static constexpr qint64 FullMs = 3600 * 1000; // kept at every reading
    static constexpr qint64 ThinStepMs = 60 * 1000; // one point a minute beyond that
    static constexpr int MaxThinned = 7 * 24 * 60; // thinned points kept, the newest

    using Reading = std::array<std::optional<double>, Channels>;

    struct Stats {
        int count = 0;
        double min = 0, max = 0, sum = 0;
        double mean() const { return count ? sum / count : 0; }
    };

    // t in ms since the epoch, rising. Answers true when older readings were thinned just now, so
    // a drawing of points() must be made anew (thinning runs once a minute, not every reading).
    bool add(qint64 t, const Reading& reading);
    void clear();

    // The channel's points, thinned ones first; a gap is a point whose y is NaN.
    QVector<QPointF> points(int channel) const;
    // The same, cut at the gaps into runs of valid points.
    QList<QVector<QPointF>> segments(int channel) const;
    const Stats& stats(int channel) const { return m_stats[size_t(channel)]; }
    int size(int channel) const;

private:
    struct Channel {
        QVector<QPointF> thinned;
        qint64 lastBucket = -1;
        std::deque<QPointF> recent;
    };
    void thin(Channel& c, qint64 before);

    std::array<Channel, Channels> m_channels;
    std::array<Stats, Channels> m_stats;
};
