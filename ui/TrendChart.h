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

// The twelve temperatures against time. Each run of valid readings is a line of its own, so a
// missed reading leaves a gap. What is drawn is the buffer reduced to Columns columns over the
// time axis, each column its lowest and highest reading in time order, so a reading costs the same
// to draw after a shift as after a minute and peaks stay. Each channel is switched on and off from
// its legend entry. The left mouse button drags a rectangle to zoom into, the wheel zooms, the
// middle button (or Ctrl and the left button) pans; a right click goes back to following the newest
// readings.
class TrendChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int Columns = 512;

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
    // The readings of one column of the drawing: its lowest and its highest (x in seconds).
    struct Column {
        qint64 index = -1;
        QPointF lo, hi;
        int drawn = 0; // points of it at the end of the last run
        QList<QPointF> points() const;
        void add(const QPointF& p);
    };
    QLineSeries* newRun(int channel);
    void rebuild();
    // Milliseconds a column spans: a doubling of a small step that puts the whole time axis into
    // Columns columns, so it changes (and the drawing is made anew) seldom.
    qint64 columnMsFor(qint64 spanMs) const;
    qint64 columnOf(qint64 t) const { return (t - m_first) / m_columnMs; }
    // Axes over the readings; `fit` also narrows the temperature axis to the shown channels.
    void follow(bool fit = false);
    double seconds(qint64 t) const { return (t - m_first) / 1000.0; }

    TrendBuffer m_buffer;
    QValueAxis* m_x; // seconds since the first reading
    QValueAxis* m_y;
    // Per channel: an empty line that carries the legend entry, then one line per run.
    std::array<QLineSeries*, TrendBuffer::Channels> m_legend {};
    std::array<QList<QLineSeries*>, TrendBuffer::Channels> m_runs;
    std::array<bool, TrendBuffer::Channels> m_open {}; // the last reading extends the last run
    std::array<bool, TrendBuffer::Channels> m_shown {};
    std::array<Column, TrendBuffer::Channels> m_column {}; // the last run's last column
    qint64 m_columnMs = 1;
    qint64 m_first = -1, m_last = -1;
    bool m_follow = true;
    bool m_panning = false;
    QPointF m_panFrom;
};
