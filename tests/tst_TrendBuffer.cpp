#include "TrendBuffer.h"
#include "TrendChart.h"

#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

constexpr qint64 T0 = 1'800'000'000'000; // ms since the epoch, a whole minute

TrendBuffer::Reading all(std::optional<double> v)
{
    TrendBuffer::Reading r;
    r.fill(v);
    return r;
}

int gaps(const QVector<QPointF>& points)
{
    int n = 0;
    for (const QPointF& p : points)
        n += std::isnan(p.y());
    return n;
}

} // namespace

class tst_TrendBuffer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A missed reading and a broken sensor cut the curve; neither is a point or counts.
    void gapsCutTheCurve()
    {
        TrendBuffer b;
        TrendBuffer::Reading r = all(20.0);
        r[3] = std::nullopt; // a broken sensor on CH4 throughout
        b.add(T0, r);
        b.add(T0 + 1000, r);
        b.add(T0 + 2000, all(std::nullopt)); // missed
        b.add(T0 + 3000, all(std::nullopt)); // missed again: still one gap
        r[0] = 30.0;
        b.add(T0 + 4000, r);
        const QList<QVector<QPointF>> runs = b.segments(0);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0], (QVector<QPointF> { { double(T0), 20 }, { double(T0 + 1000), 20 } }));
        QCOMPARE(runs[1], (QVector<QPointF> { { double(T0 + 4000), 30 } }));
        QCOMPARE(gaps(b.points(0)), 1);
        QVERIFY(b.segments(3).isEmpty());
        QCOMPARE(b.stats(3).count, 0);
        QCOMPARE(b.stats(0).count, 3);
        QCOMPARE(b.stats(0).min, 20.0);
        QCOMPARE(b.stats(0).max, 30.0);
        QCOMPARE(b.stats(0).mean(), 70.0 / 3);
    }

    // Long runs at one reading every `step` s of a noisy value with one spike and one dip: the
    // columns stay within Buckets, each holds exactly the lowest and highest reading that fell
    // into it (so the spike and the dip stay), and the width is the narrowest that holds the span.
    void decimationKeepsTheEnvelope_data()
    {
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("step"); // s
        QTest::addColumn<int>("spikeAt");
        QTest::newRow("a minute") << 60 << 1 << 30;
        QTest::newRow("an hour, spike first") << 3600 << 1 << 0;
        QTest::newRow("eight hours, spike in the middle") << 8 * 3600 << 1 << 4 * 3600 + 17;
        QTest::newRow("eight hours, spike last") << 8 * 3600 << 1 << 8 * 3600 - 1;
        QTest::newRow("a month at 10 s") << 30 * 8640 << 10 << 12345;
    }
    void decimationKeepsTheEnvelope()
    {
        QFETCH(int, readings);
        QFETCH(int, step);
        QFETCH(int, spikeAt);
        TrendBuffer b;
        std::vector<double> raw(static_cast<size_t>(readings));
        quint32 seed = 7;
        int widened = 0;
        for (int i = 0; i < readings; ++i) {
            seed = seed * 1103515245u + 12345u;
            raw[size_t(i)] = 20.0 + std::sin(i / 700.0) + double(seed >> 16 & 0xff) / 1000.0;
            if (i == spikeAt)
                raw[size_t(i)] = 95.5;
            if (i == (spikeAt + readings / 2) % readings && readings > 1)
                raw[size_t(i)] = -30.25;
            TrendBuffer::Reading r = all(raw[size_t(i)]);
            r[5] = -raw[size_t(i)];
            widened += b.add(T0 + qint64(i) * step * 1000, r);
        }
        const qint64 span = qint64(readings - 1) * step * 1000;
        QCOMPARE(b.first(), T0);
        QCOMPARE(b.last(), T0 + span);
        const qint64 w = b.bucketMs();
        QVERIFY(w * TrendBuffer::Buckets >= span + TrendBuffer::MinSpanMs);
        QVERIFY(w == TrendBuffer::FirstBucketMs
            || (w / 2) * TrendBuffer::Buckets < span + TrendBuffer::MinSpanMs);
        // Widened once a doubling, not at every reading.
        QVERIFY2(widened <= 20, qPrintable(QString::number(widened)));
        for (int ch : { 0, 5 }) {
            const double sign = ch == 5 ? -1 : 1;
            const std::vector<TrendBuffer::Bucket>& buckets = b.buckets(ch);
            QVERIFY2(b.size(ch) <= TrendBuffer::Buckets, qPrintable(QString::number(b.size(ch))));
            QVERIFY(int(buckets.size()) <= int(span / w) + 1);
            size_t i = 0;
            for (const TrendBuffer::Bucket& k : buckets) {
                double lo = 1e9, hi = -1e9;
                qint64 loT = 0, hiT = 0;
                int count = 0;
                for (; i < raw.size() && (qint64(i) * step * 1000) / w == k.index; ++i) {
                    const double v = sign * raw[i];
                    const qint64 t = T0 + qint64(i) * step * 1000;
                    if (v < lo)
                        lo = v, loT = t;
                    if (v > hi)
                        hi = v, hiT = t;
                    ++count;
                }
                QCOMPARE(k.count, count);
                QCOMPARE(k.lo, QPointF(double(loT), lo));
                QCOMPARE(k.hi, QPointF(double(hiT), hi));
                QVERIFY(!k.breakBefore);
            }
            QCOMPARE(i, raw.size());
            const QVector<QPointF> points = b.points(ch);
            QVERIFY(points.size() <= 2 * TrendBuffer::Buckets);
            for (int j = 1; j < points.size(); ++j)
                QVERIFY(points[j].x() > points[j - 1].x());
            double lo = 1e9, hi = -1e9;
            for (const QPointF& p : points)
                lo = qMin(lo, p.y()), hi = qMax(hi, p.y());
            QCOMPARE(ch == 5 ? -lo : hi, 95.5);
            QCOMPARE(ch == 5 ? -hi : lo, -30.25);
            QCOMPARE(b.stats(ch).count, readings);
            QCOMPARE(b.stats(ch).max, hi);
            QCOMPARE(b.stats(ch).min, lo);
        }
    }

    // A missed reading stays a break through every widening, at the start of the column that
    // held it; a channel that never answered has no line at all.
    void gapsSurviveWidening_data()
    {
        QTest::addColumn<int>("gapAt"); // s, of eight hours at one reading a second
        QTest::newRow("in the second minute") << 100;
        QTest::newRow("after half an hour") << 1800;
        QTest::newRow("in the last minute") << 8 * 3600 - 30;
    }
    void gapsSurviveWidening()
    {
        QFETCH(int, gapAt);
        TrendBuffer b;
        const int readings = 8 * 3600;
        for (int i = 0; i < readings; ++i) {
            TrendBuffer::Reading r = all(20.0 + (i % 7));
            r[2] = std::nullopt;
            if (i == gapAt)
                r[0] = std::nullopt;
            b.add(T0 + i * 1000LL, r);
        }
        const QList<QVector<QPointF>> runs = b.segments(0);
        QCOMPARE(runs.size(), 2);
        const double gap = double(T0 + gapAt * 1000LL);
        QVERIFY(runs[0].last().x() < gap);
        QVERIFY(runs[1].first().x() <= gap + b.bucketMs());
        QVERIFY(runs[1].first().x() >= gap - b.bucketMs());
        QCOMPARE(gaps(b.points(0)), 1);
        QCOMPARE(b.stats(0).count, readings - 1);
        QVERIFY(b.segments(2).isEmpty());
        QCOMPARE(b.stats(2).count, 0);
        QVERIFY(b.size(2) <= TrendBuffer::Buckets);
        QCOMPARE(b.segments(1).size(), 1);
    }

    // The chart draws what the buffer holds, reading by reading as after a drawing made anew,
    // and its time axis spans every reading from the first, in whole minutes.
    void chartFollowsTheBuffer_data()
    {
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("gapEvery"); // 0: none
        QTest::newRow("a minute") << 60 << 0;
        QTest::newRow("an hour") << 3600 << 0;
        QTest::newRow("eight hours, a gap now and then") << 8 * 3600 << 997;
        QTest::newRow("an hour, a flapping sensor") << 3600 << 2;
    }
    void chartFollowsTheBuffer()
    {
        QFETCH(int, readings);
        QFETCH(int, gapEvery);
        TrendChart chart;
        for (int i = 0; i < readings; ++i) {
            TrendBuffer::Reading r = all(20.0 + std::sin(i / 300.0) + (i % 3) * 0.1);
            if (gapEvery && i % gapEvery == 1)
                r[0] = std::nullopt;
            chart.addReading(T0 + i * 1000LL, r);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        for (int ch : { 0, 1 }) {
            QList<QVector<QPointF>> expected;
            for (const QVector<QPointF>& run : chart.buffer().segments(ch)) {
                QVector<QPointF> seconds;
                for (const QPointF& p : run)
                    seconds << QPointF((p.x() - double(T0)) / 1000.0, p.y());
                expected << seconds;
            }
            QCOMPARE(chart.drawnSegments(ch), expected);
        }
        const auto* x = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        QCOMPARE(x->min(), 0.0);
        QCOMPARE(x->max(), double(((readings - 1) / 60 + 1) * 60));
        QCOMPARE(chart.drawnSegments(1).first().first().x(), 0.0);
        QCOMPARE(chart.drawnSegments(1).last().last().x(), double(readings - 1));
    }

    // Eight hours at a reading every 2 s: the chart draws at most two points a column, and a
    // one-reading spike and dip still show.
    void chartDrawsColumns()
    {
        TrendChart chart;
        const int readings = 8 * 3600 / 2;
        const int spikeAt = readings / 3, dipAt = readings - 50;
        for (int i = 0; i < readings; ++i) {
            TrendBuffer::Reading r = all(20.0 + std::sin(i / 500.0));
            if (i == spikeAt)
                r[0] = 80.0;
            if (i == dipAt)
                r[0] = -40.0;
            if (i == readings - 500)
                r = all(std::nullopt); // a missed reading in the last hour cuts the curve
            chart.addReading(T0 + i * 2000LL, r);
        }
        for (int ch = 0; ch < TrendBuffer::Channels; ++ch) {
            const QList<QVector<QPointF>> runs = chart.drawnSegments(ch);
            QCOMPARE(runs.size(), 2);
            int points = 0;
            double lo = 1e9, hi = -1e9;
            for (const QVector<QPointF>& run : runs) {
                points += int(run.size());
                for (int i = 1; i < run.size(); ++i)
                    QVERIFY(run[i].x() > run[i - 1].x());
                for (const QPointF& p : run) {
                    lo = qMin(lo, p.y());
                    hi = qMax(hi, p.y());
                }
            }
            QVERIFY2(points <= 2 * TrendChart::Columns + 2, qPrintable(QString::number(points)));
            QVERIFY(points > TrendChart::Columns / 2);
            if (ch == 0) {
                QCOMPARE(hi, 80.0);
                QCOMPARE(lo, -40.0);
            } else {
                QVERIFY(hi < 21.01 && lo > 18.99);
            }
        }
        // The newest reading is drawn where it is.
        const QVector<QPointF> last = chart.drawnSegments(1).last();
        QCOMPARE(last.last().x(), (readings - 1) * 2.0);
    }
};

QTEST_MAIN(tst_TrendBuffer)
#include "tst_TrendBuffer.moc"
