#include "TrendChart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace {

// Twelve colours that stay apart on white.
const QColor Colours[TrendBuffer::Channels] = {
    QColor(0x1f, 0x77, 0xb4),
    QColor(0xff, 0x7f, 0x0e),
    QColor(0x2c, 0xa0, 0x2c),
    QColor(0xd6, 0x27, 0x28),
    QColor(0x94, 0x67, 0xbd),
    QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2),
    QColor(0x7f, 0x7f, 0x7f),
    QColor(0xbc, 0xbd, 0x22),
    QColor(0x17, 0xbe, 0xcf),
    QColor(0x00, 0x00, 0x80),
    QColor(0x80, 0x00, 0x00),
};

constexpr qint64 MinSpanMs = TrendBuffer::MinSpanMs;

} // namespace

TrendChart::TrendChart(QWidget* parent)
    // Given its chart at construction: one set later would leave the view's own default chart
    // to nobody.
    : QChartView(new QChart, parent)
    , m_x(new QValueAxis)
    , m_y(new QValueAxis)
{
    QChart* c = chart();
    c->setMargins(QMargins(4, 4, 4, 4));
    c->legend()->setAlignment(Qt::AlignRight);
    m_x->setLabelFormat(QStringLiteral("%.0f"));
    m_x->setTitleText(tr("时间 (秒)"));
    m_y->setTitleText(tr("℃"));
    c->addAxis(m_x, Qt::AlignBottom);
    c->addAxis(m_y, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::RectangleRubberBand);
    for (int ch = 0; ch < TrendBuffer::Channels; ++ch) {
        m_shown[size_t(ch)] = true;
        auto* s = new QLineSeries;
        s->setName(QStringLiteral("CH%1").arg(ch + 1));
        s->setColor(Colours[ch]);
        c->addSeries(s);
        s->attachAxis(m_x);
        s->attachAxis(m_y);
        m_legend[size_t(ch)] = s;
        QLegendMarker* marker = c->legend()->markers(s).value(0);
        connect(marker, &QLegendMarker::clicked, this,
            [this, ch]() { setChannelShown(ch, !m_shown[size_t(ch)]); });
    }
    clear();
}

QLineSeries* TrendChart::newSeries(int channel)
{
    auto* s = new QLineSeries;
    s->setColor(Colours[channel]);
    s->setVisible(m_shown[size_t(channel)]);
    chart()->addSeries(s);
    s->attachAxis(m_x);
    s->attachAxis(m_y);
    for (QLegendMarker* m : chart()->legend()->markers(s))
        m->setVisible(false);
    return s;
}

void TrendChart::addReading(qint64 t, const TrendBuffer::Reading& reading)
{
    if (m_first < 0) {
        m_first = t;
        m_x->setTitleText(
            tr("时间 (秒, 自 %1 起)")
                .arg(QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss"))));
    }
    m_last = t;
    // Only wider columns make the drawing anew; otherwise each channel's newest column changes.
    if (m_buffer.add(t, reading) || m_buffer.bucketMs() != m_columnMs) {
        rebuild();
    } else {
        for (int ch = 0; ch < TrendBuffer::Channels; ++ch)
            extend(ch);
    }
    if (m_follow)
        follow();
}

QList<QPointF> TrendChart::drawnPoints(const TrendBuffer::Bucket& b, bool newest) const
{
    QList<QPointF> now;
    for (const QPointF& p : b.points(newest))
        now << drawn(p);
    return now;
}

void TrendChart::extend(int channel)
{
    const std::vector<TrendBuffer::Bucket>& buckets = m_buffer.buckets(channel);
    if (buckets.empty())
        return;
    const TrendBuffer::Bucket& b = buckets.back();
    Tail& tail = m_tail[size_t(channel)];
    const QList<QPointF> now = drawnPoints(b, true);
    if (b.index != tail.index) {
        // The column before is settled: it keeps its lowest and highest only.
        if (tail.drawn > 0 && buckets.size() > 1)
            setTail(channel, drawnPoints(buckets[buckets.size() - 2], false));
        // A new column: it goes on with the line unless a reading of it was missing.
        tail = Tail { b.index, 0, tail.open && !b.breakBefore };
        if (now.isEmpty()) {
            tail.open = false;
            return;
        }
        if (!tail.open)
            m_runs[size_t(channel)] << Run {};
        appendToRun(channel, now);
        tail.drawn = int(now.size());
        tail.open = true;
        return;
    }
    // The same column. A missing reading in a column the line already reaches cuts the line
    // before it: the column leaves the run for one of its own.
    if (b.breakBefore && tail.drawn > 0 && tail.open) {
        Run& run = m_runs[size_t(channel)].last();
        int points = 0;
        for (const QLineSeries* s : run)
            points += int(s->count());
        if (points > tail.drawn) {
            setTail(channel, {});
            // A piece left with only the point it repeats from the one before goes.
            if (run.size() > 1 && run.last()->count() <= 1) {
                chart()->removeSeries(run.last());
                delete run.takeLast();
            }
            tail.open = false;
        }
    }
    if (now.isEmpty())
        return;
    if (tail.drawn == 0 || !tail.open) {
        // The first valid reading of a column that began with a gap.
        m_runs[size_t(channel)] << Run {};
        appendToRun(channel, now);
        tail.drawn = int(now.size());
        tail.open = true;
        return;
    }
    setTail(channel, now);
}

void TrendChart::setTail(int channel, const QList<QPointF>& points)
{
    // Only the end of the last piece is redrawn, at most three points.
    Tail& tail = m_tail[size_t(channel)];
    QLineSeries* s = m_runs[size_t(channel)].last().last();
    const int from = int(s->count()) - tail.drawn;
    if (tail.drawn > points.size())
        s->removePoints(from + int(points.size()), tail.drawn - int(points.size()));
    for (int i = 0; i < points.size(); ++i) {
        if (i >= tail.drawn)
            s->append(points[i]);
        else if (s->at(from + i) != points[i])
            s->replace(from + i, points[i]);
    }
    tail.drawn = int(points.size());
}

void TrendChart::appendToRun(int channel, const QList<QPointF>& points)
{
    Run& run = m_runs[size_t(channel)].last();
    if (run.isEmpty()) {
        run << newSeries(channel);
    } else if (run.last()->count() >= LivePoints) {
        // Only where a column begins, so a column's points stay in the live piece. Its settled
        // points go to the piece before while that has room, else it is settled as it is.
        QLineSeries* live = run.last();
        QLineSeries* settled = run.size() > 1 ? run[run.size() - 2] : nullptr;
        const QPointF end = live->at(live->count() - 1);
        if (settled && settled->count() + live->count() - 1 <= PiecePoints) {
            QList<QPointF> moved = live->points();
            moved.removeFirst(); // the point it repeats
            settled->append(moved);
            live->replace(QList<QPointF> { end });
        } else {
            run << newSeries(channel);
            run.last()->append(end);
        }
    }
    run.last()->append(points);
}

void TrendChart::rebuild()
{
    m_columnMs = m_buffer.bucketMs();
    for (int ch = 0; ch < TrendBuffer::Channels; ++ch) {
        for (const Run& run : m_runs[size_t(ch)]) {
            for (QLineSeries* s : run) {
                chart()->removeSeries(s);
                delete s;
            }
        }
        m_runs[size_t(ch)].clear();
        Tail& tail = m_tail[size_t(ch)];
        tail = Tail {};
        const std::vector<TrendBuffer::Bucket>& buckets = m_buffer.buckets(ch);
        for (const TrendBuffer::Bucket& b : buckets) {
            const QList<QPointF> now = drawnPoints(b, &b == &buckets.back());
            const bool open = tail.open && !b.breakBefore && b.count;
            tail = Tail { b.index, int(now.size()), open };
            if (now.isEmpty())
                continue;
            if (!open)
                m_runs[size_t(ch)] << Run {};
            appendToRun(ch, now);
            tail.open = true;
        }
    }
}

void TrendChart::clear()
{
    m_buffer.clear();
    m_first = m_last = -1;
    rebuild();
    m_x->setRange(0, MinSpanMs / 1000.0);
    m_x->setTitleText(tr("时间 (秒)"));
    m_y->setRange(0, 100);
    m_follow = true;
}

void TrendChart::follow(bool fit)
{
    if (m_first < 0)
        return;
    // Grown a minute at a time, so the axes are not laid out anew at every reading.
    const qint64 span = ((m_last - m_first) / MinSpanMs + 1) * MinSpanMs;
    if (m_x->max() != span / 1000.0 || m_x->min() != 0)
        m_x->setRange(0, span / 1000.0);
    bool any = false;
    double lo = 0, hi = 0;
    for (int ch = 0; ch < TrendBuffer::Channels; ++ch) {
        const TrendBuffer::Stats& s = m_buffer.stats(ch);
        if (!m_shown[size_t(ch)] || !s.count)
            continue;
        lo = any ? qMin(lo, s.min) : s.min;
        hi = any ? qMax(hi, s.max) : s.max;
        any = true;
    }
    if (!any)
        return;
    // The axes are laid out anew on every change: only a reading beyond the drawn range
    // moves them.
    if (!fit && lo >= m_y->min() && hi <= m_y->max())
        return;
    const double pad = qMax(1.0, (hi - lo) * 0.05);
    m_y->setRange(lo - pad, hi + pad);
    m_y->applyNiceNumbers();
}

void TrendChart::setChannelShown(int channel, bool on)
{
    m_shown[size_t(channel)] = on;
    for (const Run& run : m_runs[size_t(channel)])
        for (QLineSeries* s : run)
            s->setVisible(on);
    // The legend entry stays, dimmed, so the channel can be switched on again.
    if (QLegendMarker* m = chart()->legend()->markers(m_legend[size_t(channel)]).value(0)) {
        QColor label = m->labelBrush().color();
        label.setAlphaF(on ? 1.0 : 0.35);
        m->setLabelBrush(label);
        QColor box = Colours[channel];
        box.setAlphaF(on ? 1.0 : 0.2);
        m->setBrush(box);
    }
    if (m_follow)
        follow(true);
}

QList<QVector<QPointF>> TrendChart::drawnSegments(int channel) const
{
    QList<QVector<QPointF>> runs;
    for (const Run& run : m_runs[size_t(channel)]) {
        QVector<QPointF> line;
        for (const QLineSeries* s : run) {
            const QList<QPointF> p = s->points();
            // Each piece after the first repeats the last point of the one before.
            line += QVector<QPointF>(p.begin() + (line.isEmpty() ? 0 : 1), p.end());
        }
        runs << line;
    }
    return runs;
}

void TrendChart::mousePressEvent(QMouseEvent* e)
{
    const bool pan = e->button() == Qt::MiddleButton
        || (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier));
    if (pan) {
        m_panning = true;
        m_follow = false;
        m_panFrom = e->position();
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton)
        m_follow = false;
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QChartView::mousePressEvent(e);
}

void TrendChart::mouseMoveEvent(QMouseEvent* e)
{
    if (m_panning) {
        const QPointF d = e->position() - m_panFrom;
        m_panFrom = e->position();
        chart()->scroll(-d.x(), d.y());
        e->accept();
        return;
    }
    QChartView::mouseMoveEvent(e);
}

void TrendChart::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_panning && e->button() != Qt::RightButton) {
        m_panning = false;
        e->accept();
        return;
    }
    if (e->button() == Qt::RightButton) {
        // Back to the live picture rather than Qt's one step out.
        m_follow = true;
        chart()->zoomReset();
        follow(true);
        e->accept();
        return;
    }
    QChartView::mouseReleaseEvent(e);
}

void TrendChart::wheelEvent(QWheelEvent* e)
{
    const int steps = e->angleDelta().y();
    if (steps == 0)
        return;
    m_follow = false;
    chart()->zoom(steps > 0 ? 1.25 : 0.8);
    e->accept();
}
