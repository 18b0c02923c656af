// The relist's probe of the ports: the same numbers as cComm's own listing, every port closed
// again, and the event loop let run between its slices.
#include "PortListProbe.h"

#include "serial/cComm.h"
#include "serial/sio.h"
#include "support/FakeSio.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Ports whose open takes a millisecond, as a real device's does: a hundred of them outlast a
// slice many times over.
class SlowSio : public FakeSio {
public:
    int open(int port) override
    {
        QElapsedTimer t;
        t.start();
        while (t.nsecsElapsed() < 1000000) { }
        return FakeSio::open(port);
    }
};

QVector<int> ports(const QSignalSpy& spy) { return spy.at(0).at(0).value<QVector<int>>(); }

} // namespace

class tst_PortListProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameAsTheListing();
    void slicesLetTheLoopRun();
    void cancelAndFinishNow();
};

void tst_PortListProbe::sameAsTheListing()
{
    FakeSio sio;
    sio.openable = { 1, 7, 42, 100 };
    QVector<int> listed;
    cComm().GetComPortList(listed);
    sio.calls.clear();

    PortListProbe probe;
    QSignalSpy done(&probe, &PortListProbe::finished);
    probe.start();
    // Nothing is tried inside the caller's own handler.
    QVERIFY(sio.calls.isEmpty());
    QVERIFY(probe.running());
    QVERIFY(done.wait(5000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(ports(done), listed);
    QCOMPARE(ports(done), QVector<int>({ 1, 7, 42, 100 }));
    QVERIFY(!probe.running());
    // Each number tried once and closed before the next is tried; none is left open.
    QCOMPARE(sio.callsNamed("open").size(), cComm::MaxPorts);
    for (int i = 0; i < sio.calls.size(); i += 2) {
        QCOMPARE(sio.calls[i].name, QByteArray("open"));
        QCOMPARE(sio.calls[i + 1].name, QByteArray("close"));
        QCOMPARE(sio.calls[i + 1].port, sio.calls[i].port);
        QCOMPARE(sio.calls[i].port, i / 2 + 1);
    }
    for (int n : { 1, 7, 42, 100 })
        QVERIFY(!sio.isOpen(n));
}

void tst_PortListProbe::slicesLetTheLoopRun()
{
    SlowSio sio;
    sio.openable = { 3, 99 };
    PortListProbe probe;
    QSignalSpy done(&probe, &PortListProbe::finished);
    int ticks = 0;
    int ticksBeforeDone = -1;
    connect(&probe, &PortListProbe::finished, [&] { ticksBeforeDone = ticks; });
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    probe.start();
    QVERIFY(done.wait(10000));
    QCOMPARE(ports(done), QVector<int>({ 3, 99 }));
    // A hundred opens of a millisecond are several slices, with the loop's events between them.
    QVERIFY2(ticksBeforeDone >= 3, qPrintable(QString::number(ticksBeforeDone)));
}

void tst_PortListProbe::cancelAndFinishNow()
{
    SlowSio sio;
    sio.openable = { 2, 50 };
    PortListProbe probe;
    QSignalSpy done(&probe, &PortListProbe::finished);

    // Cut short after its first slice: nothing more is opened and nothing is reported.
    probe.start();
    QTRY_VERIFY_WITH_TIMEOUT(!sio.callsNamed("open").isEmpty(), 5000);
    probe.cancel();
    QVERIFY(!probe.running());
    const int opened = int(sio.callsNamed("open").size());
    QVERIFY(opened < cComm::MaxPorts);
    QTest::qWait(200);
    QCOMPARE(int(sio.callsNamed("open").size()), opened);
    QVERIFY(done.isEmpty());
    QVERIFY(!sio.isOpen(2));

    // Started anew and finished at once: from port 1, the whole list before the call returns.
    sio.calls.clear();
    probe.start();
    probe.finishNow();
    QCOMPARE(done.size(), 1);
    QCOMPARE(ports(done), QVector<int>({ 2, 50 }));
    QCOMPARE(sio.callsNamed("open").first().port, 1);
    QCOMPARE(int(sio.callsNamed("open").size()), cComm::MaxPorts);
    // A probe that is done raises nothing more.
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
    probe.finishNow();
    QCOMPARE(done.size(), 1);
}

QTEST_MAIN(tst_PortListProbe)
#include "tst_PortListProbe.moc"
