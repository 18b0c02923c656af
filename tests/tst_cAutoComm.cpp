#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "serial/BaudTable.h"
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/FakeSio.h"

#include <QtTest>

namespace {

using Ticks = QList<QPair<int, int>>;

const QList<int> kRates { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200 };

QByteArray probeFrame()
{
    return AppendCRC(GetByteArrForHexString(QStringLiteral("00 03 00 00 00 05")));
}

// A module's answer to the probe: address 0, function 3, ten data bytes.
QByteArray probeReply() { return AppendCRC(QByteArray::fromHex("00030A0073010500020001000C")); }

QString start(int port, int rate) { return QStringLiteral("S %1 %2").arg(port).arg(rate); }
QString end(int port, int rate, bool ok)
{
    return QStringLiteral("E %1 %2 %3").arg(port).arg(rate).arg(ok ? "ok" : "timeout");
}
QString recv(const QByteArray& reply) { return QStringLiteral("R ") + GetHEXString(reply); }

// Events of a port that opens at no rate.
QStringList closedPort(int port) { return { start(port, 300), end(port, 300, false) }; }

// Events of a port that opens but stays silent, from rate position `from` on.
QStringList silentPort(int port, int from = 0)
{
    QStringList events;
    for (int i = from; i < kRates.size(); ++i)
        events << start(port, kRates.at(i)) << end(port, kRates.at(i), false);
    return events;
}

QStringList closedPorts(int first, int last)
{
    QStringList events;
    for (int p = first; p <= last; ++p)
        events << closedPort(p);
    return events;
}

// The window's side of the shared timer, built as the window builds it: a polling timer lent to
// the serial object, and a step timer whose owner's tick handler (connected first) stops it on
// every tick. The engine is lent both and its events are written down in order.
struct Rig {
    QTimer pollTimer;
    QTimer stepTimer;
    cComm comm;
    cAutoComm engine;
    QStringList events;
    // Per tick: the engine's state and the interval that just ran out, as the owner sees them.
    Ticks ticks;
    // Per tick, after the engine has handled it: whether the step timer is running.
    QList<bool> runningAfterTick;
    Ticks foundAt; // engine's ComPort/Baudrate inside RecvData
    bool continueAfterReply = false;
    bool continueArrived = true;

    Rig()
    {
        stepTimer.setInterval(300);
        QObject::connect(&stepTimer, &QTimer::timeout, [this] {
            ticks.append({ engine.DetectState(), stepTimer.interval() });
            stepTimer.stop();
        });
        comm.InitObject(&pollTimer);
    }

    void start(const QByteArray& probe = probeFrame())
    {
        engine.InitComm(&comm, &stepTimer, probe);
        QObject::connect(&stepTimer, &QTimer::timeout,
            [this] { runningAfterTick.append(stepTimer.isActive()); });
        QObject::connect(
            &engine, &cAutoComm::StartDetect, [this](int p, int b) { events << ::start(p, b); });
        QObject::connect(&engine, &cAutoComm::EndDetect, [this](int p, int b, bool ok) {
            events << ::end(p, b, ok);
            // A handler reading the engine's properties sees the probe that just ended.
            if (engine.ComPort() != p || engine.Baudrate() != b)
                events << QStringLiteral("properties moved on: COM%1 %2")
                              .arg(engine.ComPort())
                              .arg(engine.Baudrate());
        });
        QObject::connect(
            &engine, &cAutoComm::RecvData, [this](const QByteArray& data, bool& isContinue) {
                events << recv(data);
                continueArrived = isContinue;
                foundAt.append({ engine.ComPort(), engine.Baudrate() });
                isContinue = continueAfterReply;
            });
        QObject::connect(&engine, &cAutoComm::AllOK, [this] { events << QStringLiteral("A"); });
        engine.StartAutoDetect();
    }

    bool waitDone(int ms)
    {
        return QTest::qWaitFor([this] { return events.contains("A"); }, ms);
    }
};

// The simulated module on a pseudo-terminal, reachable as COM3 through the real serial layer.
struct SimOnCom3 {
    SimModule module;
    SimLink link;
    std::unique_ptr<QSerialPortSio> sio;

    explicit SimOnCom3(int baud)
        : module(1, SimModule::LineParams { baud, 0, 1 }, 7)
        , link(module)
    {
        if (!link.open())
            return;
        sio = std::make_unique<QSerialPortSio>(PortMap::build({ { 3, link.devicePath() } }, {}));
        setSioBackend(sio.get());
    }
    ~SimOnCom3() { setSioBackend(nullptr); }
};

} // namespace

class tst_cAutoComm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void probeWait_data();
    void probeWait();
    void noPortOpens();
    void silentPortWalksEveryRateTheSerialObjectHas();
    void replyAtFirstProbe_data();
    void replyAtFirstProbe();
    void staleFrameBeforeTheScanIsNoReply();
    void lostPortEndsOnlyThatPort();
    void portLostAfterItsReplyIsNotProbedAgain();
    void endlessBytesAreWaitedOnOnlyUpToTheCap();
    void findsModuleAtItsOwnRate_data();
    void findsModuleAtItsOwnRate();
};

void tst_cAutoComm::probeWait_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("ms");
    QTest::newRow("probe at 300") << 8 << 300 << 1200;
    QTest::newRow("probe at 600") << 8 << 600 << 600;
    QTest::newRow("probe at 1200") << 8 << 1200 << 300;
    QTest::newRow("probe at 2400") << 8 << 2400 << 150;
    QTest::newRow("probe at 4800 raised to floor") << 8 << 4800 << 100;
    QTest::newRow("probe at 115200 raised to floor") << 8 << 115200 << 100;
    QTest::newRow("half rounds down to even") << 8 << 3200 << 112; // 112.5
    QTest::newRow("half rounds up to even") << 40 << 9600 << 188; // 187.5
    QTest::newRow("fraction rounds, not truncates") << 8 << 2401 << 150; // 149.94
    QTest::newRow("empty probe") << 0 << 300 << 100;
}

void tst_cAutoComm::probeWait()
{
    QFETCH(int, bytes);
    QFETCH(int, baud);
    QFETCH(int, ms);
    QCOMPARE(cAutoComm::ProbeWaitMs(bytes, baud), ms);
}

void tst_cAutoComm::noPortOpens()
{
    FakeSio sio;
    Rig rig;
    // Lent again (as a later run does): the engine must not handle each tick twice.
    rig.engine.InitComm(&rig.comm, &rig.stepTimer, probeFrame());
    rig.start();
    QVERIFY(rig.waitDone(5000));
    QCOMPARE(rig.events, closedPorts(1, 16) << QStringLiteral("A"));
    // First step one interval after the start, then 10 ms from port to port.
    QCOMPARE(rig.ticks.first(), qMakePair(1, 300));
    QCOMPARE(rig.ticks.mid(1), Ticks(16, qMakePair(1, 10)));
    QList<int> opened;
    for (const FakeSio::Call& c : sio.callsNamed("open"))
        opened << c.port;
    QCOMPARE(opened, QList<int>({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }));
    QVERIFY(sio.callsNamed("write").isEmpty());
    // The scan ends with the timer stopped and the engine idle.
    QCOMPARE(rig.runningAfterTick.last(), false);
    QCOMPARE(rig.engine.DetectState(), int(cAutoComm::Idle));
}

void tst_cAutoComm::silentPortWalksEveryRateTheSerialObjectHas()
{
    FakeSio sio;
    sio.openable = { 2 };
    Rig rig;
    rig.start();
    QVERIFY(rig.waitDone(15000));
    QCOMPARE(rig.events,
        QStringList() << closedPort(1) << silentPort(2) << closedPorts(3, 16)
                      << QStringLiteral("A"));

    // 56000 is skipped without an open; every other rate is set and probed once.
    QList<long> rates;
    for (const FakeSio::Call& c : sio.callsNamed("ioctl"))
        if (c.port == 2)
            rates << BaudTable::rateOf(int(c.a));
    QCOMPARE(rates, QList<long>({ 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 }));
    const QList<FakeSio::Call> writes = sio.callsNamed("write");
    QCOMPARE(writes.size(), 10);
    for (const FakeSio::Call& w : writes)
        QCOMPARE(w.data, probeFrame());

    QList<int> waits;
    for (const auto& t : rig.ticks)
        if (t.first == cAutoComm::AwaitingReply)
            waits << t.second;
    QCOMPARE(waits, QList<int>({ 1200, 600, 300, 150, 100, 100, 100, 100, 100, 100 }));

    // The owner stops the shared timer on every tick; the engine's restart still holds.
    QCOMPARE(rig.runningAfterTick.count(false), 1);
    QCOMPARE(rig.runningAfterTick.last(), false);
}

void tst_cAutoComm::replyAtFirstProbe_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<QStringList>("expected");
    const QStringList found { start(1, 300), recv(probeReply()), end(1, 300, true) };
    QTest::newRow("handler leaves isContinue false") << false << (found + QStringList { "A" });
    QTest::newRow("handler goes on scanning")
        << true << (found + silentPort(1, 1) + closedPorts(2, 16) + QStringList { "A" });
}

void tst_cAutoComm::replyAtFirstProbe()
{
    QFETCH(bool, goOn);
    QFETCH(QStringList, expected);
    FakeSio sio;
    sio.openable = { 1 };
    sio.responder = [](int port, long baud, const QByteArray& written) {
        return port == 1 && baud == 300 && written == probeFrame() ? probeReply() : QByteArray();
    };
    Rig rig;
    rig.continueAfterReply = goOn;
    rig.start();
    QVERIFY(rig.waitDone(15000));
    QCOMPARE(rig.events, expected);
    QCOMPARE(rig.continueArrived, false);
    QCOMPARE(rig.foundAt, Ticks({ { 1, 300 } }));
    QCOMPARE(rig.engine.LastReply(), probeReply());
    QVERIFY(!rig.comm.PortOpen());
}

// Bytes gathered on the owner's port before the run are cut while the first probe is still due;
// they are not a reply from any port of the scan.
void tst_cAutoComm::staleFrameBeforeTheScanIsNoReply()
{
    FakeSio sio;
    sio.openable = { 5 };
    Rig rig;
    QCOMPARE(rig.comm.OpenComm(5, 9600, 0, 0), int(cComm::OpenOk));
    sio.pushRead(5, QByteArray::fromHex("010300"));
    QVERIFY(QTest::qWaitFor([&] { return !rig.comm.RxIdle(); }, 2000));
    sio.openable.clear();
    rig.start();
    QVERIFY(rig.waitDone(5000));
    QCOMPARE(rig.events, closedPorts(1, 16) << QStringLiteral("A"));
}

void tst_cAutoComm::lostPortEndsOnlyThatPort()
{
    FakeSio sio;
    sio.openable = { 1, 2 };
    sio.responder = [&sio](int port, long baud, const QByteArray&) {
        if (port == 1 && baud == 600) // vanishes while the probe at 600 waits for its reply
            QTimer::singleShot(0, [&sio] { sio.loseDevice(1); });
        return port == 2 ? probeReply() : QByteArray();
    };
    Rig rig;
    rig.start();
    QVERIFY(rig.waitDone(10000));
    QCOMPARE(rig.events,
        QStringList() << start(1, 300) << end(1, 300, false) << start(1, 600) << end(1, 600, false)
                      << start(2, 300) << recv(probeReply()) << end(2, 300, true) << "A");
}

// The handler goes on scanning after a reply, but the port vanished while its reply was being
// taken up: the scan moves to the next port instead of probing the lost one at 600.
void tst_cAutoComm::portLostAfterItsReplyIsNotProbedAgain()
{
    FakeSio sio;
    sio.openable = { 1 };
    sio.responder = [](int port, long baud, const QByteArray&) {
        return port == 1 && baud == 300 ? probeReply() : QByteArray();
    };
    Rig rig;
    rig.continueAfterReply = true;
    // Lost once the frame is cut, well before it is taken up 300 ms later.
    QObject::connect(&rig.comm, &cComm::OnComm,
        [&sio] { QTimer::singleShot(0, [&sio] { sio.loseDevice(1); }); });
    rig.start();
    QVERIFY(rig.waitDone(10000));
    QCOMPARE(rig.events,
        QStringList() << start(1, 300) << recv(probeReply()) << end(1, 300, true)
                      << closedPorts(2, 16) << "A");
}

// A line that never falls silent at 300 bit/s: the wait is stretched in polling steps up to its
// cap, then the probe ends without a reply and the bytes are not taken for the next rate's.
void tst_cAutoComm::endlessBytesAreWaitedOnOnlyUpToTheCap()
{
    FakeSio sio;
    sio.openable = { 1 };
    QTimer noise;
    connect(&noise, &QTimer::timeout, [&sio] {
        if (sio.isOpen(1) && sio.baudOf(1) == 300)
            sio.pushRead(1, QByteArray(1, char(0x55)));
    });
    noise.start(20);
    Rig rig;
    rig.start();
    QVERIFY(rig.waitDone(15000));
    QCOMPARE(rig.events, silentPort(1) + closedPorts(2, 16) + QStringList { "A" });
    int steps = 0;
    for (const auto& t : rig.ticks)
        if (t.first == cAutoComm::AwaitingReply && t.second == cAutoComm::GatherStepMs)
            ++steps;
    QCOMPARE(steps, cAutoComm::MaxGatherMs / cAutoComm::GatherStepMs);
}

void tst_cAutoComm::findsModuleAtItsOwnRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("300: reply inside the wait") << 300;
    // At 19200 the wait (100 ms) runs out before the serial object cuts the reply.
    QTest::newRow("19200: reply cut after the wait") << 19200;
    QTest::newRow("115200: after the rate it cannot open") << 115200;
}

// The real serial layer and the simulated module with its line emulation: it answers only at its
// own rate, after the time the reply takes on the wire.
void tst_cAutoComm::findsModuleAtItsOwnRate()
{
    QFETCH(int, baud);
    SimOnCom3 sim(baud);
    QVERIFY(sim.sio);
    QVERIFY(sim.link.lineEmulation());
    Rig rig;
    rig.start();
    QVERIFY(rig.waitDone(20000));

    const int at = kRates.indexOf(baud);
    QStringList expected = closedPorts(1, 2) + silentPort(3);
    expected = expected.mid(0, 4 + 2 * at);
    expected << start(3, baud);
    QCOMPARE(rig.events.mid(0, expected.size()), expected);
    QCOMPARE(rig.events.size(), expected.size() + 3);
    const QString reply = rig.events.at(expected.size());
    QVERIFY2(reply.startsWith("R 00 03 0A"), qPrintable(reply));
    QVERIFY(CheckCRC(rig.engine.LastReply(), int(rig.engine.LastReply().size())));
    QCOMPARE(rig.events.mid(expected.size() + 1), QStringList({ end(3, baud, true), "A" }));
    QCOMPARE(rig.foundAt, Ticks({ { 3, baud } }));
}

QTEST_GUILESS_MAIN(tst_cAutoComm)
#include "tst_cAutoComm.moc"
