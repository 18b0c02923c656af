#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "serial/NetworkSio.h"
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/cComm.h"
#include "serial/sio.h"
#include "sim/SimLink.h"
#include "sim/SimModbusTcpServer.h"
#include "sim/SimModule.h"
#include "support/LoopbackServer.h"
#include "support/Ser2net.h"
#include "support/ServedModule.h"
#include "support/SimPort.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int NetPortNo = 20;

// The identification block as the simulated module answers it at station 1.
QByteArray readIdRequest() { return AppendCRC(QByteArray::fromHex("010300000005")); }
QByteArray readIdReply() { return AppendCRC(QByteArray::fromHex("01030A00730105000C00020001")); }

// Opens through cComm and waits for the outcome of a pending open: 0 or 1 as OpenComm would
// answer, -1 when no outcome came in time.
int openAndWait(cComm& c, int port, int baud, int stopBit = 0, int parity = 0)
{
    QSignalSpy done(&c, &cComm::OpenDone);
    const int r = c.OpenComm(port, baud, stopBit, parity);
    if (r != cComm::OpenPending)
        return r;
    if (c.PortOpen() || !c.Opening())
        return -2;
    if (done.isEmpty() && !done.wait(6000))
        return -1;
    return done.size() == 1 ? done.first().first().toInt() : -3;
}

// One request through cComm; the frame that OnComm cut (empty when none within the wait).
QByteArray exchange(cComm& c, const QByteArray& request, int waitMs = 1500)
{
    QSignalSpy frame(&c, &cComm::OnComm);
    c.SendData(request);
    if (!frame.wait(waitMs))
        return QByteArray();
    return c.GetData();
}

// A COM port server of our own script: greets the option offer with `greeting` once, and
// answers the line settings with `confirmation` once.
LoopbackServer::Responder scripted(QByteArray greeting, QByteArray confirmation)
{
    auto said = std::make_shared<int>(0);
    return [=](const QByteArray& heard) {
        QByteArray out;
        if (*said == 0 && heard.contains(QByteArray::fromHex("FFFB2C"))) {
            out += greeting;
            *said = 1;
        }
        if (*said == 1 && heard.contains(QByteArray::fromHex("FFFA2C01"))) {
            out += confirmation;
            *said = 2;
        }
        return out;
    };
}

} // namespace

class tst_NetworkSio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readThroughSerialServer_data();
    void readThroughSerialServer();
    void remoteRateIsSetAndConfirmed_data();
    void remoteRateIsSetAndConfirmed();
    void droppedConnectionIsLostPort_data();
    void droppedConnectionIsLostPort();
    void failedOpens_data();
    void failedOpens();
    void listingNeverTouchesTheNetwork();
    void pendingOpenGivenUp();
    void floodIsBounded();
    void rtuThroughGateway_data();
    void rtuThroughGateway();
    void lateGatewayReplyIsDropped();
};

void tst_NetworkSio::readThroughSerialServer_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("raw") << int(Ser2net::Raw);
    QTest::newRow("rfc2217") << int(Ser2net::Rfc2217);
}

void tst_NetworkSio::readThroughSerialServer()
{
    QFETCH(int, mode);
    ServedModule m { NetPortNo, 7, Ser2net::Mode(mode) };
    QVERIFY2(m.up, qPrintable(m.error));
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QCOMPARE(openAndWait(c, NetPortNo, 9600), int(cComm::OpenOk));
    QVERIFY(c.PortOpen());
    QCOMPARE(exchange(c, readIdRequest()), readIdReply());

    // 0xFF in both directions: Telnet doubles it on the wire, the module and the tool see one.
    const QByteArray write = AppendCRC(QByteArray::fromHex("010606040FFF"));
    QCOMPARE(exchange(c, write), write);
    QCOMPARE(m.sim.module().reg(RegisterMap::RegK), quint16(0x0FFF));
    m.sim.module().setReg(RegisterMap::RegK + 1, 0xFFFF);
    QCOMPARE(exchange(c, AppendCRC(QByteArray::fromHex("010306050001"))),
        AppendCRC(QByteArray::fromHex("010302FFFF")));
    c.CloseComm();
    QVERIFY(!c.PortOpen());
}

void tst_NetworkSio::remoteRateIsSetAndConfirmed_data()
{
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<int>("moduleStop");
    QTest::addColumn<int>("openBaud");
    QTest::addColumn<int>("openStopBit"); // OpenComm's code: 0 one, 1 two
    QTest::addColumn<bool>("answers");
    QTest::newRow("19200 matches") << 19200 << 1 << 19200 << 0 << true;
    QTest::newRow("115200 two stop bits") << 115200 << 2 << 115200 << 1 << true;
    QTest::newRow("9600 set, module at 19200") << 19200 << 1 << 9600 << 0 << false;
    QTest::newRow("stop bits differ") << 9600 << 2 << 9600 << 0 << false;
}

void tst_NetworkSio::remoteRateIsSetAndConfirmed()
{
    QFETCH(int, moduleBaud);
    QFETCH(int, moduleStop);
    QFETCH(int, openBaud);
    QFETCH(int, openStopBit);
    QFETCH(bool, answers);
    // ser2net starts its line at 4800, so only a rate set through the option reaches the module.
    SimLineParams line;
    line.baud = moduleBaud;
    line.stopBits = moduleStop;
    SimPort sim(0, 3, line);
    Ser2net server(Ser2net::Rfc2217, sim.link().devicePath(), 4800);
    QString error;
    QVERIFY2(sim.isOpen() && server.start(&error), qPrintable(error));
    sim.sio().setPortMap(PortMap::build({ { NetPortNo, server.endpoint() } }, {}));

    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QCOMPARE(openAndWait(c, NetPortNo, openBaud, openStopBit), int(cComm::OpenOk));
    // What the server confirmed, not merely what was asked.
    QCOMPARE(sio_getbaud(NetPortNo), long(openBaud));
    const QByteArray reply = exchange(c, readIdRequest());
    QCOMPARE(reply, answers ? readIdReply() : QByteArray());
}

void tst_NetworkSio::droppedConnectionIsLostPort_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("midReply"); // stopped while a reply is on its way
    QTest::newRow("raw, idle") << int(Ser2net::Raw) << false;
    QTest::newRow("rfc2217, idle") << int(Ser2net::Rfc2217) << false;
    QTest::newRow("raw, mid-reply") << int(Ser2net::Raw) << true;
    QTest::newRow("rfc2217, mid-reply") << int(Ser2net::Rfc2217) << true;
}

void tst_NetworkSio::droppedConnectionIsLostPort()
{
    QFETCH(int, mode);
    QFETCH(bool, midReply);
    ServedModule m { NetPortNo, 7, Ser2net::Mode(mode) };
    QVERIFY2(m.up, qPrintable(m.error));
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QCOMPARE(openAndWait(c, NetPortNo, 9600), int(cComm::OpenOk));
    QCOMPARE(exchange(c, readIdRequest()), readIdReply());

    QSignalSpy lost(&c, &cComm::OnLost);
    QSignalSpy frame(&c, &cComm::OnComm);
    if (midReply) {
        // The reply's first pieces have come when the server goes.
        m.sim.link().injectFault({ SimLink::Fault::Split, 5, 300 });
        QSignalSpy sent(&m.sim.link(), &SimLink::replySent);
        c.SendData(readIdRequest());
        QVERIFY(sent.wait(2000));
        QTest::qWait(200);
    }
    m.server.stop();
    QVERIFY(lost.wait(3000));
    if (midReply) {
        // What came before the drop is still cut and handed on, short of the whole reply.
        QVERIFY(frame.size() == 1 || frame.wait(1000));
        const QByteArray part = c.GetData();
        QVERIFY2(part.size() >= 3 && part.size() < readIdReply().size(), part.toHex().constData());
        QVERIFY(readIdReply().startsWith(part));
    }
    QVERIFY(!c.PortOpen());
    QTest::qWait(200);
    QCOMPARE(lost.size(), 1);
    // Gone for good: a send now reaches nothing and nothing comes back.
    QCOMPARE(sio_write(NetPortNo, "x", 1), int(SIO_BADPORT));
    // The port can be opened again once a server is back; until then the open fails.
    QCOMPARE(openAndWait(c, NetPortNo, 9600), int(cComm::OpenFailed));
    QVERIFY(m.sim.sio().lastOpenError(NetPortNo).contains(QStringLiteral("连接被拒绝")));
}

void tst_NetworkSio::failedOpens_data()
{
    QTest::addColumn<QString>("endpoint"); // "refused", "silent", or the text itself
    QTest::addColumn<int>("result"); // OpenComm's answer before any wait
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused (closed loopback port)")
        << "refused" << int(cComm::OpenPending) << "连接被拒绝";
    QTest::newRow("accepts, never confirms") << "silent" << int(cComm::OpenPending) << "未确认";
    QTest::newRow("refuses the COM port option")
        << "no-option" << int(cComm::OpenPending) << "不支持串口控制";
    QTest::newRow("confirms another rate")
        << "other-rate" << int(cComm::OpenPending) << "波特率 9600 -> 4800";
    QTest::newRow("closes every connection at once")
        << "busy" << int(cComm::OpenPending) << "串口服务器立即关闭了连接";
    QTest::newRow("malformed") << "rfc2217://127.0.0.1" << int(cComm::OpenFailed) << "地址无效";
    QTest::newRow("gateway refused")
        << "gateway-refused" << int(cComm::OpenPending) << "连接被拒绝";
}

void tst_NetworkSio::failedOpens()
{
    QFETCH(QString, endpoint);
    QFETCH(int, result);
    QFETCH(QString, reason);
    const QByteArray doOption = QByteArray::fromHex("FFFD2C");
    // 4800 bit/s, 8 data bits, no parity, one stop bit.
    const QByteArray at4800
        = QByteArray::fromHex("FFFA2C65000012C0FFF0FFFA2C6608FFF0FFFA2C6701FFF0FFFA2C6801FFF0");
    LoopbackServer silent;
    LoopbackServer noOption({}, scripted(QByteArray::fromHex("FFFE2C"), {}));
    LoopbackServer otherRate({}, scripted(doOption, at4800));
    LoopbackServer busy;
    busy.closeAtOnce = -1;
    QString text = endpoint;
    if (endpoint == QLatin1String("refused"))
        text = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort());
    else if (endpoint == QLatin1String("gateway-refused"))
        text = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(Ser2net::freePort());
    else if (endpoint == QLatin1String("silent"))
        text = silent.endpoint("rfc2217");
    else if (endpoint == QLatin1String("no-option"))
        text = noOption.endpoint("rfc2217");
    else if (endpoint == QLatin1String("other-rate"))
        text = otherRate.endpoint("rfc2217");
    else if (endpoint == QLatin1String("busy"))
        text = busy.endpoint("tcp");
    QSerialPortSio sio(PortMap::build({ { NetPortNo, text } }, {}));
    setSioBackend(&sio);
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QSignalSpy done(&c, &cComm::OpenDone);
    QElapsedTimer t;
    t.start();
    QCOMPARE(c.OpenComm(NetPortNo, 9600, 0, 0), result);
    // Never a wait in the open itself.
    QVERIFY(t.elapsed() < 500);
    if (result == cComm::OpenPending) {
        QVERIFY(done.wait(6000));
        QCOMPARE(done.first().first().toInt(), int(cComm::OpenFailed));
        QVERIFY(!poll.isActive());
    }
    QVERIFY(!c.PortOpen());
    QVERIFY(!c.Opening());
    QVERIFY2(
        sio.lastOpenError(NetPortNo).contains(reason), qPrintable(sio.lastOpenError(NetPortNo)));
    setSioBackend(nullptr);
}

void tst_NetworkSio::listingNeverTouchesTheNetwork()
{
    LoopbackServer server;
    QSerialPortSio sio(
        PortMap::build({ { 3, server.endpoint("rfc2217") }, { 5, server.endpoint("tcp") } }, {}));
    setSioBackend(&sio);
    cComm c;
    QVector<int> ports;
    QCOMPARE(c.GetComPortList(ports), 2);
    QCOMPARE(ports, QVector<int>({ 3, 5 }));
    QVERIFY(!c.LineFixed(3));
    QVERIFY(c.LineFixed(5));
    QTest::qWait(300);
    QCOMPARE(server.accepted, 0);
    QVERIFY(sio.lastOpenError(3).isEmpty());
    setSioBackend(nullptr);
}

void tst_NetworkSio::pendingOpenGivenUp()
{
    LoopbackServer server;
    QSerialPortSio sio(PortMap::build({ { NetPortNo, server.endpoint("rfc2217") } }, {}));
    setSioBackend(&sio);
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QSignalSpy done(&c, &cComm::OpenDone);
    QCOMPARE(c.OpenComm(NetPortNo, 9600, 0, 0), int(cComm::OpenPending));
    QCOMPARE(c.OpenComm(NetPortNo, 9600, 0, 0), int(cComm::AlreadyOpen));
    // A listing meanwhile names the port and leaves its open alone.
    QVector<int> ports;
    QCOMPARE(c.GetComPortList(ports), 1);
    QVERIFY(c.Opening());
    QCOMPARE(sio.openState(NetPortNo), int(SIO_PENDING));
    c.CloseComm();
    QVERIFY(!c.Opening());
    QTest::qWait(3500); // past the connect time-out
    QCOMPARE(done.size(), 0);
    QVERIFY(!c.PortOpen());
    setSioBackend(nullptr);
}

void tst_NetworkSio::floodIsBounded()
{
    // A raw server that pours out far more than a frame: the gathered bytes stop at RxBuf's size
    // and the frame is still cut and handed on.
    LoopbackServer server(QByteArray(30000, char(0x55)));
    QSerialPortSio sio(PortMap::build({ { NetPortNo, server.endpoint("tcp") } }, {}));
    setSioBackend(&sio);
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QCOMPARE(openAndWait(c, NetPortNo, 9600), int(cComm::OpenOk));
    QSignalSpy frame(&c, &cComm::OnComm);
    QVERIFY(frame.wait(6000));
    const QByteArray got = c.GetData();
    QCOMPARE(got.size(), int(cComm::RxBufSize));
    QVERIFY(got.count(char(0x55)) == got.size());
    c.CloseComm();
    setSioBackend(nullptr);
}

namespace {

// The simulated module behind its own Modbus TCP gateway, pinned as COM20 as modbus-tcp://.
struct Gateway {
    SimModule module { 1, {}, 7 };
    SimLink link { module };
    SimModbusTcpServer server { link, module.line() };
    std::unique_ptr<QSerialPortSio> sio;
    bool up = false;
    QString error;
    Gateway()
    {
        up = link.open(&error) && server.listen(QHostAddress(QHostAddress::LocalHost), 0, &error);
        sio = std::make_unique<QSerialPortSio>(PortMap::build(
            { { NetPortNo, QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port()) } }, {}));
        setSioBackend(sio.get());
    }
    ~Gateway() { setSioBackend(nullptr); }
};

} // namespace

void tst_NetworkSio::rtuThroughGateway_data()
{
    QTest::addColumn<QByteArray>("request"); // without CRC
    QTest::addColumn<QByteArray>("reply"); // without CRC
    QTest::newRow("identification")
        << QByteArray::fromHex("010300000005") << QByteArray::fromHex("01030A00730105000C00020001");
    QTest::newRow("write with 0xFF")
        << QByteArray::fromHex("010606040FFF") << QByteArray::fromHex("010606040FFF");
    QTest::newRow("the probe at station 0") << QByteArray::fromHex("0003001E0001")
                                            << QByteArray::fromHex("000302"
                                                                   "0001");
    QTest::newRow("exception") << QByteArray::fromHex("01037F000001")
                               << QByteArray::fromHex("018302");
    // The gateway speaks for a station that does not answer.
    QTest::newRow("silent station")
        << QByteArray::fromHex("090300000001") << QByteArray::fromHex("09830B");
}

// cComm speaks RTU to a gateway as to a line: each frame out becomes an MBAP request, each
// reply comes back as the frame the gateway's line carried, CRC and all.
void tst_NetworkSio::rtuThroughGateway()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Gateway g;
    QVERIFY2(g.up, qPrintable(g.error));
    QVERIFY(g.sio->lineFixed(NetPortNo));
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QCOMPARE(openAndWait(c, NetPortNo, 9600), int(cComm::OpenOk));
    QSignalSpy onLine(&g.link, &SimLink::requestReceived);
    QCOMPARE(exchange(c, AppendCRC(request), 3000), AppendCRC(reply));
    QCOMPARE(onLine.size(), 1);
    QCOMPARE(onLine.first().first().toByteArray(), AppendCRC(request));
    // A frame no module would take (bad CRC) goes nowhere.
    QByteArray damaged = AppendCRC(request);
    damaged[damaged.size() - 1] = char(damaged.back() ^ 0x01);
    QCOMPARE(exchange(c, damaged, 300), QByteArray());
    QCOMPARE(onLine.size(), 1);
    c.CloseComm();
}

// The reply to a request given up on arrives after the next request went out: only the next
// request's own reply is handed on.
void tst_NetworkSio::lateGatewayReplyIsDropped()
{
    Gateway g;
    QVERIFY2(g.up, qPrintable(g.error));
    QTimer poll;
    cComm c;
    c.InitObject(&poll);
    QCOMPARE(openAndWait(c, NetPortNo, 9600), int(cComm::OpenOk));
    g.link.injectFault({ SimLink::Fault::Delay, 400 });
    QSignalSpy replies(&g.link, &SimLink::replySent);
    QCOMPARE(exchange(c, readIdRequest(), 50), QByteArray());
    const QByteArray k = AppendCRC(QByteArray::fromHex("010306040001"));
    g.module.setReg(RegisterMap::RegK, 0x1234);
    QCOMPARE(exchange(c, k, 3000), AppendCRC(QByteArray::fromHex("0103021234")));
    QCOMPARE(replies.size(), 2);
    // Nothing else comes: the late reply was not kept for later either.
    QSignalSpy more(&c, &cComm::OnComm);
    QTest::qWait(300);
    QCOMPARE(more.size(), 0);
    c.CloseComm();
}

QTEST_GUILESS_MAIN(tst_NetworkSio)
#include "tst_NetworkSio.moc"
