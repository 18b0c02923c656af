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

constexpr qint64 MinSpanMs = 60 * 1000;
constexpr qint64 ColumnStepMs = 10;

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

QLineSeries* TrendChart::newRun(int channel)
{
    auto* s = new QLineSeries;
    s->setColor(Colours[channel]);
    s->setVisible(m_shown[size_t(channel)]);
    chart()->addSeries(s);
    s->attachAxis(m_x);
    s->attachAxis(m_y);
    for (QLegendMarker* m : chart()->legend()->markers(s))
        m->setVisible(false);
    m_runs[size_t(channel)] << s;
    return s;
}

QList<QPointF> TrendChart::Column::points() const
{
    if (lo == hi)
        return { lo };
    return lo.x() < hi.x() ? QList<QPointF> { lo, hi } : QList<QPointF> { hi, lo };
}

void TrendChart::Column::add(const QPointF& p)
{
    if (p.y() < lo.y())
        lo = p;
    if (p.y() > hi.y())
        hi = p;
}

qint64 TrendChart::columnMsFor(qint64 spanMs) const
{
    qint64 ms = ColumnStepMs;
    while (ms * Columns < spanMs)
        ms *= 2;
    return ms;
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
    // Thinning the buffer's old readings leaves the drawing as it is: its columns already hold
    // the lowest and highest of those readings. Only wider columns make it anew.
    m_buffer.add(t, reading);
    if (columnMsFor(m_last - m_first + MinSpanMs) != m_columnMs) {
        rebuild();
    } else {
        for (int ch = 0; ch < TrendBuffer::Channels; ++ch) {
            const auto& v = reading[size_t(ch)];
            if (!v) {
                m_open[size_t(ch)] = false;
                continue;
            }
            const QPointF p(seconds(t), *v);
            Column& c = m_column[size_t(ch)];
            if (m_open[size_t(ch)] && c.index == columnOf(t)) {
                // The column's lowest or highest moved: its end of the line is redrawn, at most
                // two points.
                const QPointF lo = c.lo, hi = c.hi;
                c.add(p);
                if (c.lo == lo && c.hi == hi)
                    continue;
                QLineSeries* s = m_runs[size_t(ch)].last();
                const QList<QPointF> now = c.points();
                const int from = int(s->count()) - c.drawn;
                for (int i = 0; i < now.size(); ++i) {
                    if (i < c.drawn)
                        s->replace(from + i, now[i]);
                    else
                        s->append(now[i]);
                }
                c.drawn = int(now.size());
                continue;
            }
            QLineSeries* s = m_open[size_t(ch)] ? m_runs[size_t(ch)].last() : newRun(ch);
            s->append(p);
            c = Column { columnOf(t), p, p, 1 };
            m_open[size_t(ch)] = true;
        }
    }
    if (m_follow)
        follow();
}

void TrendChart::rebuild()
{
    m_columnMs = columnMsFor(m_first < 0 ? MinSpanMs : m_last - m_first + MinSpanMs);
    for (int ch = 0; ch < TrendBuffer::Channels; ++ch) {
        for (QLineSeries* s : m_runs[size_t(ch)]) {
            chart()->removeSeries(s);
            delete s;
        }
        m_runs[size_t(ch)].clear();
        Column& c = m_column[size_t(ch)];
        c = Column {};
        const QList<QVector<QPointF>> runs = m_buffer.segments(ch);
        for (const QVector<QPointF>& run : runs) {
            QList<QPointF> points;
            c = Column {};
            for (const QPointF& r : run) {
                const QPointF p(seconds(qint64(r.x())), r.y());
                const qint64 index = columnOf(qint64(r.x()));
                if (index == c.index) {
                    c.add(p);
                    continue;
                }
                if (c.index >= 0)
                    points << c.points();
                c = Column { index, p, p, 0 };
            }
            const QList<QPointF> tail = c.points();
            points << tail;
            c.drawn = int(tail.size());
            newRun(ch)->replace(points);
        }
        const QVector<QPointF> all = m_buffer.points(ch);
        m_open[size_t(ch)] = !all.isEmpty() && !std::isnan(all.last().y());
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
    for (QLineSeries* s : m_runs[size_t(channel)])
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
    for (const QLineSeries* s : m_runs[size_t(channel)]) {
        const QList<QPointF> p = s->points();
        runs << QVector<QPointF>(p.begin(), p.end());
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
