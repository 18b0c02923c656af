/*
 * Checks what LineHealth counts while a ModbusClient reads one register over a SerialLink from a
 * simulated module. Each row queues faults in SimLink and gives the six counters they must leave
 * behind. The health object only watches link and client, so it is attached before the link opens
 * and the first request goes out. In each row sent equals requests plus retries.
 */
#include "device/ModbusClient.h"
#include "device/SerialLink.h"
#include "monitor/LineHealth.h"
#include "protocol/RegisterMap.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QSignalSpy>
#include <QtTest>

// The line's health counted beside a client, against the simulated module with faults: each
// sending, each silence and damage, the retries and the requests' ends.
class tst_LineHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void counts_data();
    void counts();
};

Q_DECLARE_METATYPE(QList<int>)

void tst_LineHealth::counts_data()
{
    QTest::addColumn<QList<int>>("faults"); // SimLink::Fault kinds, one per answered request
    QTest::addColumn<int>("requests");
    // sent, answered, timeouts, damaged, exceptions, retries
    QTest::addColumn<QList<int>>("want");
    using F = SimLink::Fault;
    QTest::newRow("clean") << QList<int> {} << 3 << QList<int> { 3, 3, 0, 0, 0, 0 };
    QTest::newRow("one silence, retried")
        << QList<int> { F::NoReply } << 2 << QList<int> { 3, 2, 1, 0, 0, 1 };
    // The first sending comes back damaged, the second gets silence and the third is answered:
    // three sent, two retries, one answer.
    QTest::newRow("damage then silence on one request")
        << QList<int> { F::BadCrc, F::NoReply } << 1 << QList<int> { 3, 1, 1, 1, 0, 2 };
    QTest::newRow("an exception is an answer")
        << QList<int> { F::Exception } << 2 << QList<int> { 2, 2, 0, 0, 1, 0 };
    // With noReplyRetries at 2 the third silence ends the request. It still counts as finished,
    // though nothing was answered.
    QTest::newRow("given up after the retries") << QList<int> { F::NoReply, F::NoReply, F::NoReply }
                                                << 1 << QList<int> { 3, 0, 3, 0, 0, 2 };
}

void tst_LineHealth::counts()
{
    QFETCH(QList<int>, faults);
    QFETCH(int, requests);
    QFETCH(QList<int>, want);
    SimModule module(1, {}, 3);
    SimLink sim(module);
    QVERIFY(sim.open());
    for (int k : faults) {
        SimLink::Fault f;
        f.kind = SimLink::Fault::Kind(k);
        sim.injectFault(f);
    }
    SerialLink link(sim.devicePath(), LineFormat {});
    ModbusClient client(&link);
    ModbusTiming t;
    t.allowanceMs = 100;
    t.noReplyRetries = 2;
    t.badReplyRetries = 2;
    client.setTiming(t);
    LineHealth health(&link, &client);
    QSignalSpy opened(&link, &ModbusLink::opened);
    // QSignalSpy::wait() sees only signals emitted after it starts, so opened has to arrive
    // through the event loop, not from inside open().
    link.open();
    QVERIFY(opened.wait(2000));
    QSignalSpy finished(&client, &ModbusClient::finished);
    for (int i = 0; i < requests; ++i)
        client.send(ModbusRequest::readRegisters(1, RegisterMap::RegRandomId, 1));
    QTRY_COMPARE_WITH_TIMEOUT(int(finished.size()), requests, 10000);
    const LineHealth::Counts& c = health.counts();
    QCOMPARE(
        (QList<int> { c.sent, c.answered, c.timeouts, c.damaged, c.exceptions, c.retries }), want);
    QCOMPARE(c.requests, requests);
    // Every answer has its response time, and none is shorter than the reply's time on the wire.
    QCOMPARE(c.timed, c.answered);
    if (c.timed) {
        // The shortest answer is a five-byte exception reply; a one-register read returns seven.
        // Five characters of ten bits at 9600 baud take about 5.2 ms, less one millisecond of
        // slack.
        QVERIFY(c.minNs >= qint64(SimLink::wireTimeMs(5, 9600, 0, 1) - 1) * 1'000'000);
        QVERIFY(c.minNs <= c.maxNs);
    }
    QVERIFY(health.text().startsWith(
        QStringLiteral("sent %1, answered %2 of %3").arg(c.sent).arg(c.answered).arg(requests)));
    QCOMPARE(health.json().value("retries").toInt(), c.retries);
}

QTEST_GUILESS_MAIN(tst_LineHealth)
#include "tst_LineHealth.moc"
