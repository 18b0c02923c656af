#include "protocol/FrameCodec.h"
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/cComm.h"
#include "sim/SimLink.h"
#include "sim/SimModbusTcpServer.h"
#include "sim/SimModule.h"
#include "sim/SimTcpServer.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int NetPortNo = 20;

// Asks for five registers from 0 on; the reply below carries them as 0x0A, that is 10, data bytes.
QByteArray readIdRequest() { return AppendCRC(QByteArray::fromHex("010300000005")); }
QByteArray readIdReply() { return AppendCRC(QByteArray::fromHex("01030A00730105000C00020001")); }

// The module, its pseudo-terminal and a server in front of it on a free loopback port.
template <class Server> struct Served {
    // The order of these members matters: the link refers to the module and the server to the
    // link, so they are built in this order and destroyed in reverse.
    SimModule module { 1, {}, 5 };
    SimLink link { module };
    Server server { link, module.line() };
    bool up = false;
    QString error;
    explicit Served(const QHostAddress& at = QHostAddress(QHostAddress::LocalHost))
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide; tests ask
        // the server for it afterwards. If the link fails to open, listen is not tried and error
        // keeps the first reason.
        up = link.open(&error) && server.listen(at, 0, &error);
    }
};

// A master on the tool's own stack: cComm over a QSerialPortSio whose COM20 is the server.
struct Master {
    QSerialPortSio sio;
    QTimer poll;
    cComm comm;
    explicit Master(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
        : sio(PortMap::build(
            { { NetPortNo, QStringLiteral("tcp://%1:%2").arg(host).arg(port) } }, {}))
    {
        // The backend is a global pointer, so it must be set before the port is opened, and two
        // Masters at once would take it from each other.
        setSioBackend(&sio);
        comm.InitObject(&poll);
    }
    // Runs before the members are destroyed, so the global pointer does not outlive sio.
    ~Master() { setSioBackend(nullptr); }
    bool open()
    {
        // The spy has to exist before OpenComm starts, or a quick result would be missed. Opening
        // over the network is asynchronous: the call reports OpenPending and the outcome arrives
        // with the signal.
        QSignalSpy done(&comm, &cComm::OpenDone);
        return comm.OpenComm(NetPortNo, 9600, 0, 0) == cComm::OpenPending && done.wait(5000)
            && done.first().first().toInt() == cComm::OpenOk;
    }
    // Returns an empty array when no reply is reported within 1.5 s, which fails a comparison with
    // an expected frame.
    QByteArray exchange(const QByteArray& request)
    {
        QSignalSpy frame(&comm, &cComm::OnComm);
        comm.SendData(request);
        return frame.wait(1500) ? comm.GetData() : QByteArray();
    }
};

// Builds a Modbus TCP frame: transaction id, protocol id 0, length, unit, PDU, with no CRC. The
// length counts the unit byte too, so a PDU of 5 bytes with id 0x1234 and unit 1 starts 12 34 00
// 00 00 06 01.
QByteArray mbap(quint16 tid, quint8 unit, const QByteArray& pdu)
{
    QByteArray a;
    a += char(tid >> 8);
    a += char(tid & 0xFF);
    a += '\0';
    a += '\0';
    a += char((pdu.size() + 1) >> 8);
    a += char((pdu.size() + 1) & 0xFF);
    a += char(unit);
    return a + pdu;
}

// Reads until `size` bytes came or the peer closed (bounded). The server runs on this thread,
// so the wait lets the event loop run.
QByteArray readSome(QTcpSocket& s, int size, int maxMs = 3000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (
        got.size() < size && t.elapsed() < maxMs && s.state() == QAbstractSocket::ConnectedState) {
        QTest::qWait(10);
        got += s.readAll();
    }
    // Picks up bytes that came together with the close, after which the loop no longer runs.
    return got + s.readAll();
}

bool connectTo(QTcpSocket& s, quint16 port)
{
    s.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer t;
    t.start();
    while (s.state() != QAbstractSocket::ConnectedState && t.elapsed() < 2000)
        QTest::qWait(10);
    return s.state() == QAbstractSocket::ConnectedState;
}

} // namespace

class tst_SimNetServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawServerCarriesFrames_data();
    void rawServerCarriesFrames();
    void oneClientAtATime();
    void gatewayTranslates_data();
    void gatewayTranslates();
    void gatewayDropsBadHeader();
};

void tst_SimNetServer::rawServerCarriesFrames_data()
{
    QTest::addColumn<QString>("listenAt");
    QTest::addColumn<QString>("host"); // as written in the endpoint
    QTest::newRow("IPv4 loopback") << "127.0.0.1"
                                   << "127.0.0.1";
    // The brackets keep the colons of the address apart from the one before the port number.
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "[::1]";
    QTest::newRow("a name, looked up in the background") << "127.0.0.1"
                                                         << "localhost";
}

void tst_SimNetServer::rawServerCarriesFrames()
{
    QFETCH(QString, listenAt);
    QFETCH(QString, host);
    Served<SimTcpServer> s { QHostAddress(listenAt) };
    QVERIFY2(s.up, qPrintable(s.error));
    Master m(s.server.port(), host);
    QVERIFY(m.open());
    QCOMPARE(m.exchange(readIdRequest()), readIdReply());
    // Faults work as on the pseudo-terminal.
    s.link.injectFault({ SimLink::Fault::Exception, 4 });
    // 0x83 is the read function 0x03 with the exception bit set, followed by the injected code 4.
    QCOMPARE(m.exchange(readIdRequest()), AppendCRC(QByteArray::fromHex("018304")));
    s.link.injectFault({ SimLink::Fault::Split, 3, 20 });
    // A reply sent in pieces must reach the client as one frame. That it is whole again also shows
    // that the exception fault was used up by one request.
    QCOMPARE(m.exchange(readIdRequest()), readIdReply());
    // A cut-off takes the line away: the client's connection ends, a lost port.
    QSignalSpy lost(&m.comm, &cComm::OnLost);
    s.link.injectFault({ SimLink::Fault::CutOff, 4 });
    // Sent without exchange, since the event awaited here is the loss of the port and not a frame.
    m.comm.SendData(readIdRequest());
    QVERIFY(lost.wait(3000));
    QVERIFY(!m.comm.PortOpen());
}

void tst_SimNetServer::oneClientAtATime()
{
    Served<SimTcpServer> s;
    QVERIFY2(s.up, qPrintable(s.error));
    Master m(s.server.port());
    QVERIFY(m.open());
    // Created before the second client connects, so its refusal cannot slip by.
    QSignalSpy refused(&s.server, &SimNetServer::clientRefused);

    QTcpSocket second;
    QSignalSpy secondUp(&second, &QTcpSocket::connected);
    second.connectToHost(QHostAddress::LocalHost, s.server.port());
    // The socket is not connected yet; Qt keeps the bytes and sends them once it is.
    second.write(readIdRequest());
    // Turned away: the connection is made, then closed with not a byte said.
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(secondUp.size(), 1);
    QCOMPARE(second.readAll(), QByteArray());
    // The first client keeps its line.
    QCOMPARE(m.exchange(readIdRequest()), readIdReply());

    // Once it leaves, the next one is served.
    m.comm.CloseComm();
    // The server must have noticed the departure first, or the third client would be refused like
    // the second.
    QTRY_VERIFY_WITH_TIMEOUT(!s.server.hasClient(), 3000);
    QTcpSocket third;
    QVERIFY(connectTo(third, s.server.port()));
    third.write(readIdRequest());
    QCOMPARE(readSome(third, int(readIdReply().size())), readIdReply());
}

void tst_SimNetServer::gatewayTranslates_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("fault"); // SimLink::Fault::Kind
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("replyPdu");
    const QByteArray readId = QByteArray::fromHex("0300000005");
    QTest::newRow("read") << 1 << int(SimLink::Fault::None) << readId
                          << QByteArray::fromHex("030A00730105000C00020001");
    QTest::newRow("unit 0 is answered like the module's own")
        << 0 << int(SimLink::Fault::None) << readId
        << QByteArray::fromHex("030A00730105000C00020001");
    QTest::newRow("write of 0xFFFF")
        << 1 << int(SimLink::Fault::None) << QByteArray::fromHex("060604FFFF")
        << QByteArray::fromHex("060604FFFF");
    // Register 0x0024 is not served, so the module's own exception 02 comes through unchanged.
    QTest::newRow("module's exception passed on")
        << 1 << int(SimLink::Fault::None) << QByteArray::fromHex("0300240001")
        << QByteArray::fromHex("8302");
    QTest::newRow("noise before the reply skipped")
        << 1 << int(SimLink::Fault::Noise) << readId
        << QByteArray::fromHex("030A00730105000C00020001");
    // The module is at address 1 and stays silent for 9. The gateway turns that silence into
    // exception 0x0B, so the client gets an answer instead of a timeout.
    QTest::newRow("another unit: target failed")
        << 9 << int(SimLink::Fault::None) << readId << QByteArray::fromHex("830B");
    QTest::newRow("no reply: target failed")
        << 1 << int(SimLink::Fault::NoReply) << readId << QByteArray::fromHex("830B");
    QTest::newRow("bad CRC: target failed")
        << 1 << int(SimLink::Fault::BadCrc) << readId << QByteArray::fromHex("830B");
}

void tst_SimNetServer::gatewayTranslates()
{
    QFETCH(int, unit);
    QFETCH(int, fault);
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, replyPdu);
    Served<SimModbusTcpServer> s;
    QVERIFY2(s.up, qPrintable(s.error));
    // The enum value travels through the table as an int, since the column is declared so, and is
    // cast back here.
    if (fault != SimLink::Fault::None)
        s.link.injectFault({ SimLink::Fault::Kind(fault), 0 });
    QTcpSocket c;
    QVERIFY(connectTo(c, s.server.port()));
    // Two requests in one write: answered in order, each with its own transaction id.
    c.write(mbap(0x1234, quint8(unit), pdu) + mbap(0xFF01, 1, QByteArray::fromHex("0300020001")));
    const QByteArray first = mbap(0x1234, quint8(unit), replyPdu);
    // The second request reads register 2, which holds 0x000C. It must succeed even when the first
    // one failed, so a fault may not spoil the request queued behind it.
    const QByteArray second = mbap(0xFF01, 1, QByteArray::fromHex("0302000C"));
    // The longer limit leaves time for a first request that is answered only after the module has
    // failed to reply.
    QCOMPARE(readSome(c, int(first.size() + second.size()), 5000), first + second);
}

void tst_SimNetServer::gatewayDropsBadHeader()
{
    Served<SimModbusTcpServer> s;
    QVERIFY2(s.up, qPrintable(s.error));
    QTcpSocket c;
    QVERIFY(connectTo(c, s.server.port()));
    QByteArray bad = mbap(1, 1, QByteArray::fromHex("0300000001"));
    // Byte 3 is the low byte of the protocol id; the rest of the header stays valid, so this alone
    // causes the close.
    bad[3] = 1; // protocol id 1 is not Modbus
    c.write(bad);
    QTRY_COMPARE_WITH_TIMEOUT(c.state(), QAbstractSocket::UnconnectedState, 3000);
    QCOMPARE(c.readAll(), QByteArray());
}

// Sockets and timers need an event loop, but no window is shown, so a core application is enough.
QTEST_GUILESS_MAIN(tst_SimNetServer)
#include "tst_SimNetServer.moc"
