// The fine timer never fires before its time, fires once when single-shot, not at all once
// stopped, and from the last start when started again. Lower bounds only: a slow machine fires
// later, never sooner.

#include "protocol/FineTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class tst_FineTimer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void singleShotFiresOnceNotBeforeItsTime_data()
    {
        QTest::addColumn<qint64>("ns");
        QTest::newRow("a quarter millisecond") << qint64(250'000);
        QTest::newRow("a frame gap at 115200") << qint64(1'750'000);
        QTest::newRow("20 ms") << qint64(20'000'000);
    }
    void singleShotFiresOnceNotBeforeItsTime()
    {
        QFETCH(qint64, ns);
        FineTimer timer;
        timer.setSingleShot(true);
        QElapsedTimer clock;
        qint64 firedNs = -1;
        connect(&timer, &FineTimer::timeout, this, [&]() { firedNs = clock.nsecsElapsed(); });
        QSignalSpy spy(&timer, &FineTimer::timeout);
        clock.start();
        timer.startNs(ns);
        QVERIFY(timer.isActive());
        QVERIFY(spy.wait(5000));
        QVERIFY2(firedNs >= ns, qPrintable(QString::number(firedNs)));
        QVERIFY(!timer.isActive());
        QTest::qWait(int(ns / 1'000'000) * 2 + 20);
        QCOMPARE(spy.size(), 1);
    }

    void stoppedOrStartedAgain()
    {
        FineTimer timer;
        timer.setSingleShot(true);
        QSignalSpy spy(&timer, &FineTimer::timeout);
        timer.start(5);
        timer.stop();
        QTest::qWait(30);
        QCOMPARE(spy.size(), 0);
        // Started again before it fired: from the second start, once.
        QElapsedTimer clock;
        clock.start();
        timer.start(5);
        QTest::qWait(2);
        const qint64 restartNs = clock.nsecsElapsed();
        timer.start(30);
        QVERIFY(spy.wait(5000));
        QVERIFY(clock.nsecsElapsed() >= restartNs + 30'000'000);
        QTest::qWait(40);
        QCOMPARE(spy.size(), 1);
    }

    void repeatingFiresEachInterval()
    {
        FineTimer timer;
        QElapsedTimer clock;
        QList<qint64> fired;
        connect(&timer, &FineTimer::timeout, this, [&]() {
            fired << clock.nsecsElapsed();
            if (fired.size() == 5)
                timer.stop();
        });
        clock.start();
        timer.startNs(2'000'000);
        QTRY_COMPARE_WITH_TIMEOUT(int(fired.size()), 5, 5000);
        // Each expiry is 2 ms after the start's schedule, however late the one before was seen.
        for (int i = 0; i < fired.size(); ++i)
            QVERIFY(fired[i] >= (i + 1) * 2'000'000);
        QTest::qWait(10);
        QCOMPARE(int(fired.size()), 5);
        QVERIFY(!timer.isActive());
    }
};

QTEST_GUILESS_MAIN(tst_FineTimer)
#include "tst_FineTimer.moc"
