#pragma once

#include "TrendBuffer.h"

#include <QList>
#include <QPointF>
#include <QtCharts/QChartView>

#include <array>

QT_BEGIN_NAMESPACE
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

// The twelve temperatures against time, since the first reading. Each run of valid readings is a
// line of its own, so a missed reading leaves a gap. What is drawn is the buffer's columns, each
// its lowest and highest reading in time order, so peaks stay and the points drawn stay bounded.
// A line is kept in pieces: its newest columns in a live piece of a few points, which is all a
// reading redraws, the rest in pieces of at most PiecePoints, redrawn only when the live piece
// hands them its points. So a reading costs the same to draw after a shift as after a minute. Each
// channel is switched on and off from its legend entry. The left mouse button drags a rectangle to
// zoom into, the wheel zooms, the middle button (or Ctrl and the left button) pans; a right click
// goes back to following the newest readings.
class TrendChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int Columns = TrendBuffer::Buckets;
    static constexpr int PiecePoints = 128;
    static constexpr int LivePoints = 8;

    explicit TrendChart(QWidget* parent = nullptr);

    // t in ms since the epoch.
    void addReading(qint64 t, const TrendBuffer::Reading& reading);
    void clear();

    const TrendBuffer& buffer() const { return m_buffer; }
    bool channelShown(int channel) const { return m_shown[size_t(channel)]; }
    void setChannelShown(int channel, bool on);
    // The lines drawn for a channel and their points (x in seconds since the first reading), at
    // most two a column.
    QList<QVector<QPointF>> drawnSegments(int channel) const;
    // Whether the axes follow the newest readings (false once the user zooms or pans).
    bool following() const { return m_follow; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    // One run of valid readings: its pieces, each after the first beginning with the last point
    // of the one before, so the line has no seam.
    using Run = QList<QLineSeries*>;
    QLineSeries* newSeries(int channel);
    void rebuild();
    // Draws the channel's newest column, as rebuild() would.
    void extend(int channel);
    void appendToRun(int channel, const QList<QPointF>& points);
    // Makes the end of the last piece, the tail's points, these.
    void setTail(int channel, const QList<QPointF>& points);
    QList<QPointF> drawnPoints(const TrendBuffer::Bucket& b, bool newest) const;
    // Axes over the readings; `fit` also narrows the temperature axis to the shown channels.
    void follow(bool fit = false);
    double seconds(qint64 t) const { return (t - m_first) / 1000.0; }
    QPointF drawn(const QPointF& p) const { return QPointF(seconds(qint64(p.x())), p.y()); }

    TrendBuffer m_buffer;
    QValueAxis* m_x; // seconds since the first reading
    QValueAxis* m_y;
    // Per channel: an empty line that carries the legend entry, then one line per run.
    std::array<QLineSeries*, TrendBuffer::Channels> m_legend {};
    std::array<QList<Run>, TrendBuffer::Channels> m_runs;
    std::array<bool, TrendBuffer::Channels> m_shown {};
    // Per channel, the newest column drawn: its index, the points it has at the end of the last
    // piece, and whether the last run goes on to it.
    struct Tail {
        qint64 index = -1;
        int drawn = 0;
        bool open = false;
    };
    std::array<Tail, TrendBuffer::Channels> m_tail {};
    qint64 m_columnMs = 0;
    qint64 m_first = -1, m_last = -1;
    bool m_follow = true;
    bool m_panning = false;
    QPointF m_panFrom;
};
