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
// missed reading leaves a gap. Each channel is switched on and off from its legend entry. The left
// mouse button drags a rectangle to zoom into, the wheel zooms, the middle button (or Ctrl and
// the left button) pans; a right click goes back to following the newest readings.
class TrendChart : public QChartView {
    Q_OBJECT
public:
    explicit TrendChart(QWidget* parent = nullptr);

    // t in ms since the epoch.
    void addReading(qint64 t, const TrendBuffer::Reading& reading);
    void clear();

    const TrendBuffer& buffer() const { return m_buffer; }
    bool channelShown(int channel) const { return m_shown[size_t(channel)]; }
    void setChannelShown(int channel, bool on);
    // The lines drawn for a channel and their points (x in seconds since the first reading).
    QList<QVector<QPointF>> drawnSegments(int channel) const;
    // Whether the axes follow the newest readings (false once the user zooms or pans).
    bool following() const { return m_follow; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QLineSeries* newRun(int channel);
    void rebuild();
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
    qint64 m_first = -1, m_last = -1;
    bool m_follow = true;
    bool m_panning = false;
    QPointF m_panFrom;
};
