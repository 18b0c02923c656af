#include "TrendBuffer.h"
#include "TrendChart.h"

#include <QSet>
#include <QtTest>

#include <cmath>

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

    // Two hours at one reading a second: the last hour whole, the hour before one point a
    // minute, a minute without any valid reading a gap; the statistics count every reading.
    void olderThanAnHourIsThinned()
    {
        TrendBuffer b;
        int rebuilt = 0;
        const int seconds = 2 * 3600;
        double sum = 0;
        for (int s = 0; s < seconds; ++s) {
            // Minute 10 of the first hour has no valid reading; minute 20 has one.
            const int minute = s / 60;
            std::optional<double> v = double(s % 100);
            if (minute == 10 || (minute == 20 && s % 60 != 30))
                v = std::nullopt;
            if (v)
                sum += *v;
            rebuilt += b.add(T0 + s * 1000LL, all(v));
        }
        const qint64 last = T0 + (seconds - 1) * 1000LL;
        const QVector<QPointF> points = b.points(0);
        // Thinned in batches once a minute, not at every reading.
        QVERIFY2(rebuilt > 0 && rebuilt <= 61, qPrintable(QString::number(rebuilt)));
        int recent = 0;
        QSet<qint64> minutes;
        for (const QPointF& p : points) {
            const qint64 t = qint64(p.x());
            recent += t >= last - TrendBuffer::FullMs;
            // Beyond the hour and the minute that waits for the next batch: one a minute.
            if (t < last - TrendBuffer::FullMs - TrendBuffer::ThinStepMs) {
                const qint64 minute = t / TrendBuffer::ThinStepMs;
                QVERIFY2(!minutes.contains(minute), qPrintable(QString::number(minute)));
                minutes.insert(minute);
            }
        }
        QCOMPARE(recent, 3601);
        QVERIFY2(minutes.size() >= 58, qPrintable(QString::number(minutes.size())));
        QVERIFY(points.size() <= 3601 + 2 * 60);
        for (int i = 1; i < points.size(); ++i)
            QVERIFY(points[i].x() > points[i - 1].x());
        // Minute 10 is a gap, minute 20 shows its one valid reading.
        const auto at = [&](int second) {
            for (const QPointF& p : points)
                if (qint64(p.x()) >= T0 + second * 1000LL)
                    return p;
            return QPointF();
        };
        QVERIFY(std::isnan(at(600).y()));
        QCOMPARE(at(20 * 60).x(), double(T0 + (20 * 60 + 30) * 1000LL));
        QCOMPARE(gaps(points), 1);
        const TrendBuffer::Stats& st = b.stats(0);
        QCOMPARE(st.count, seconds - 60 - 59);
        QCOMPARE(st.sum, sum);
        QCOMPARE(st.min, 0.0);
        QCOMPARE(st.max, 99.0);
    }

    // Polled for longer than a week: the thinned points stop at a week, the newest kept.
    void memoryIsBounded()
    {
        TrendBuffer b;
        const int minutes = 8 * 24 * 60;
        for (int m = 0; m < minutes; ++m)
            b.add(T0 + m * TrendBuffer::ThinStepMs, all(double(m)));
        QVERIFY2(b.size(0) <= TrendBuffer::MaxThinned + 62, qPrintable(QString::number(b.size(0))));
        const QVector<QPointF> points = b.points(0);
        QCOMPARE(points.last().y(), double(minutes - 1));
        QVERIFY(points.first().x() >= double(T0 + (minutes - 7 * 24 * 60 - 62) * 60'000LL));
        QCOMPARE(b.stats(0).count, minutes);
        QCOMPARE(b.stats(0).min, 0.0);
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
