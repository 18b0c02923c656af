// The network links of the device library against scripted loopback peers: what a Modbus TCP
// link takes as the reply to its request, and an RFC 2217 link's wait for the server to confirm a
// new line before its request goes out.

#include "device/ModbusClient.h"
#include "device/ModbusTcpLink.h"
#include "device/NetSerialLink.h"
#include "protocol/FrameCodec.h"
#include "serial/TelnetCodec.h"
#include "support/LoopbackServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(ModbusResult)
Q_DECLARE_METATYPE(LinkOpenError)

namespace {

// Answers the last request heard (a 12-byte ADU) with each of `frames` in turn. A frame is
// "TID_OFFSET UNIT PDU_HEX": the transaction id relative to the request's, the unit id and the
// PDU; "raw HEX" sends the bytes as they are.
LoopbackServer::Responder gateway(const QStringList& frames)
{
    return [frames](const QByteArray& heard) {
        if (heard.size() < 12 || heard.size() % 12 != 0)
            return QByteArray();
        const QByteArray last = heard.right(12);
        const quint16 tid = quint16((quint8(last[0]) << 8) | quint8(last[1]));
        QByteArray out;
        for (const QString& f : frames) {
            const QStringList parts = f.split(' ');
            if (parts[0] == QLatin1String("raw")) {
                out += QByteArray::fromHex(parts[1].toLatin1());
                continue;
            }
            const quint16 t = quint16(tid + parts[0].toInt());
            const QByteArray pdu = QByteArray::fromHex(parts[2].toLatin1());
            QByteArray adu;
            adu += char(t >> 8);
            adu += char(t & 0xFF);
            adu += QByteArray(2, '\0');
            adu += char(0);
            adu += char(1 + pdu.size());
            adu += char(parts[1].toInt());
            adu += pdu;
            out += adu;
        }
        return out;
    };
}

// A serial server of COM port control that confirms each new line `delayMs` after it was asked,
// with the rate `confirmRate` (0: the one asked), and answers a request that came after the
// confirmation of the module's rate with `reply`; a request sent before it is lost on the line.
class SlowComPortServer : public QTcpServer {
public:
    SlowComPortServer(int moduleRate, int delayMs, QByteArray reply, int confirmRate = 0)
        : m_moduleRate(moduleRate)
        , m_delayMs(delayMs)
        , m_confirmRate(confirmRate)
        , m_reply(std::move(reply))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            m_socket = nextPendingConnection();
            m_socket->write(TelnetCodec::command(TelnetCodec::DO, TelnetCodec::ComPortOption));
            connect(m_socket, &QTcpSocket::readyRead, this, &SlowComPortServer::onRead);
        });
    }
    QString endpoint() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(serverPort()); }
    int requestsBeforeConfirmation = 0;
    int requestsAnswered = 0;

private:
    void onRead()
    {
        QList<TelnetCodec::Event> events;
        const QByteArray data = m_telnet.feed(m_socket->readAll(), &events);
        for (const TelnetCodec::Event& e : std::as_const(events)) {
            if (e.verb != TelnetCodec::SB || e.payload.size() < 2)
                continue;
            QByteArray value = e.payload.mid(1);
            const quint8 cmd = quint8(e.payload[0]);
            if (cmd < 1 || cmd > 4)
                continue;
            if (cmd == 1) {
                const int asked = (quint8(value[0]) << 24) | (quint8(value[1]) << 16)
                    | (quint8(value[2]) << 8) | quint8(value[3]);
                const int rate = m_confirmRate ? m_confirmRate : asked;
                value = QByteArray();
                for (int shift : { 24, 16, 8, 0 })
                    value += char(quint8(rate >> shift));
                m_pendingRate = rate;
            }
            const QByteArray answer
                = TelnetCodec::subnegotiation(TelnetCodec::ComPortOption, char(cmd + 100) + value);
            QTimer::singleShot(m_delayMs, m_socket, [this, answer, cmd] {
                m_socket->write(answer);
                if (cmd == 1)
                    m_lineRate = m_pendingRate;
            });
        }
        if (data.isEmpty())
            return;
        if (m_lineRate != m_moduleRate) {
            ++requestsBeforeConfirmation;
            return;
        }
        ++requestsAnswered;
        m_socket->write(TelnetCodec::escape(m_reply));
    }

    int m_moduleRate;
    int m_delayMs;
    int m_confirmRate;
    QByteArray m_reply;
    QTcpSocket* m_socket = nullptr;
    TelnetCodec m_telnet;
    int m_lineRate = 0;
    int m_pendingRate = 0;
};

ModbusResult runOne(ModbusClient& client, const ModbusRequest& r)
{
    QSignalSpy finished(&client, &ModbusClient::finished);
    client.send(r);
    if (!finished.wait(8000))
        return {};
    return finished.first().at(1).value<ModbusResult>();
}

} // namespace

class tst_NetLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ModbusResult>();
        qRegisterMetaType<LinkOpenError>();
    }

    void modbusTcpReplies_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("data"); // Reply: the bytes after the function code
        QTest::addColumn<int>("exceptionCode");
        QTest::addColumn<int>("discarded"); // bytes dropped as another transaction's
        QTest::newRow("the reply")
            << QStringList { "0 7 0302ABCD" } << int(ModbusResult::Reply) << "02abcd" << 0 << 0;
        QTest::newRow("a late reply to an earlier request passed over")
            << QStringList { "-1 7 03021111", "0 7 0302ABCD" } << int(ModbusResult::Reply)
            << "02abcd" << 0 << 11;
        QTest::newRow("exception")
            << QStringList { "0 7 8302" } << int(ModbusResult::Exception) << "" << 2 << 0;
        QTest::newRow("another unit")
            << QStringList { "0 8 0302ABCD" } << int(ModbusResult::BadReply) << "" << 0 << 0;
        QTest::newRow("another function")
            << QStringList { "0 7 0402ABCD" } << int(ModbusResult::BadReply) << "" << 0 << 0;
        QTest::newRow("fewer registers than asked")
            << QStringList { "0 7 0302AB" } << int(ModbusResult::BadReply) << "" << 0 << 0;
        QTest::newRow("protocol id not 0") << QStringList { "raw 000100010005070302ABCD" }
                                           << int(ModbusResult::BadReply) << "" << 0 << 0;
        QTest::newRow("only a late reply")
            << QStringList { "-1 7 0302ABCD" } << int(ModbusResult::NoReply) << "" << 0 << 11;
    }
    void modbusTcpReplies()
    {
        QFETCH(QStringList, frames);
        QFETCH(int, kind);
        QFETCH(QString, data);
        QFETCH(int, exceptionCode);
        QFETCH(int, discarded);
        LoopbackServer server({}, gateway(frames));
        ModbusTcpLink link(Endpoint::parse(server.endpoint("modbus-tcp")));
        ModbusClient client(&link);
        ModbusTiming t;
        t.allowanceMs = 200;
        t.noReplyRetries = 0;
        t.badReplyRetries = 0;
        client.setTiming(t);
        QSignalSpy opened(&link, &ModbusLink::opened);
        QSignalSpy sent(&link, &ModbusLink::frameSent);
        link.open();
        QVERIFY(opened.wait(3000));

        const ModbusResult r = runOne(client, ModbusRequest::readRegisters(7, 0x0604, 1));
        QCOMPARE(int(r.kind), kind);
        if (kind == ModbusResult::Reply)
            QCOMPARE(r.data.toHex(), data.toLatin1());
        QCOMPARE(int(r.exceptionCode), exceptionCode);
        QCOMPARE(int(link.discardedBytes()), discarded);
        // The request on the wire: a new transaction, protocol 0, six bytes, unit 7, the PDU.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first().toByteArray().mid(2).toHex(),
            QByteArray("000000060703060400"
                       "01"));
    }

    void modbusTcpTransactionsMoveOn()
    {
        LoopbackServer server({}, gateway({ "0 7 03020001" }));
        ModbusTcpLink link(Endpoint::parse(server.endpoint("modbus-tcp")));
        ModbusClient client(&link);
        QSignalSpy opened(&link, &ModbusLink::opened);
        QSignalSpy sent(&link, &ModbusLink::frameSent);
        link.open();
        QVERIFY(opened.wait(3000));
        // Each request takes a new id, and each reply is taken by its own.
        for (int i = 0; i < 3; ++i)
            QVERIFY(runOne(client, ModbusRequest::readRegisters(7, 0x0604, 1)).ok());
        QCOMPARE(sent.size(), 3);
        QList<int> ids;
        for (const QList<QVariant>& s : std::as_const(sent)) {
            const QByteArray adu = s.first().toByteArray();
            ids << ((quint8(adu[0]) << 8) | quint8(adu[1]));
        }
        QCOMPARE(ids[1], ids[0] + 1);
        QCOMPARE(ids[2], ids[1] + 1);
    }

    void droppedGatewayIsLost()
    {
        // Replies with the first half of the answer, then closes.
        auto server = std::make_unique<LoopbackServer>(QByteArray(),
            [](const QByteArray& heard) { return heard.left(2) + QByteArray::fromHex("0000"); });
        ModbusTcpLink link(Endpoint::parse(server->endpoint("modbus-tcp")));
        ModbusClient client(&link);
        QSignalSpy opened(&link, &ModbusLink::opened);
        QSignalSpy lost(&link, &ModbusLink::lost);
        link.open();
        QVERIFY(opened.wait(3000));
        QSignalSpy finished(&client, &ModbusClient::finished);
        client.send(ModbusRequest::readRegisters(7, 0x0604, 1));
        QTimer::singleShot(100, this, [&server] { server.reset(); });
        QVERIFY(finished.wait(3000));
        const ModbusResult r = finished.first().at(1).value<ModbusResult>();
        QVERIFY(r.lost);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().first().toString(), QStringLiteral("connection dropped"));
        QVERIFY(!link.isOpen());
    }

    // The link every device user opens (the station's nests, watch --reconnect) through a
    // server still busy with its last client: tried again, said once, then open or named.
    void busyServerIsTriedAgain_data()
    {
        QTest::addColumn<int>("closes"); // connections closed at once; -1 every one
        QTest::newRow("busy for two connections") << 2;
        QTest::newRow("busy for good") << -1;
    }
    void busyServerIsTriedAgain()
    {
        QFETCH(int, closes);
        LoopbackServer server;
        server.closeAtOnce = closes;
        NetSerialLink link(Endpoint::parse(server.endpoint("tcp")), LineFormat {});
        QSignalSpy opened(&link, &ModbusLink::opened);
        QSignalSpy failed(&link, &ModbusLink::openFailed);
        QSignalSpy retrying(&link, &ModbusLink::openRetrying);
        link.open();
        QTRY_VERIFY_WITH_TIMEOUT(opened.size() + failed.size() > 0, 15000);
        QCOMPARE(retrying.size(), 1);
        QVERIFY(retrying.first().first().toString().contains(QStringLiteral("trying again")));
        if (closes >= 0) {
            QCOMPARE(opened.size(), 1);
            QVERIFY(link.isOpen());
            QCOMPARE(server.accepted, closes + 1);
            return;
        }
        QCOMPARE(opened.size(), 0);
        QVERIFY(failed.first().first().value<LinkOpenError>().why.startsWith(
            QStringLiteral("the serial server closed the connection at once")));
    }

    void rfc2217RequestWaitsForTheNewLine_data()
    {
        QTest::addColumn<int>("confirmRate"); // 0: as asked
        QTest::addColumn<int>("kind");
        QTest::newRow("confirmed as asked") << 0 << int(ModbusResult::Reply);
        // The server keeps 9600: nothing is sent at a rate the module does not hear.
        QTest::newRow("confirmed at another rate") << 9600 << int(ModbusResult::NoReply);
    }
    void rfc2217RequestWaitsForTheNewLine()
    {
        QFETCH(int, confirmRate);
        QFETCH(int, kind);
        const QByteArray reply = AppendCRC(QByteArray::fromHex("07030204D2"));
        SlowComPortServer server(19200, 300, reply, confirmRate);
        NetSerialLink link(Endpoint::parse(server.endpoint()), LineFormat { 9600 });
        ModbusClient client(&link);
        ModbusTiming t;
        t.allowanceMs = 200;
        t.noReplyRetries = 0;
        client.setTiming(t);
        QSignalSpy opened(&link, &ModbusLink::opened);
        link.open();
        QVERIFY(opened.wait(4000));

        link.setLine(LineFormat { 19200 });
        const ModbusResult r = runOne(client, ModbusRequest::readRegisters(7, 0x0604, 1));
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(server.requestsBeforeConfirmation, 0);
        QCOMPARE(server.requestsAnswered, kind == ModbusResult::Reply ? 1 : 0);
        if (kind == ModbusResult::Reply)
            QCOMPARE(r.registers(), QVector<quint16> { 1234 });
        else
            QVERIFY2(r.detail.contains("did not take the line settings"), qPrintable(r.detail));
    }
};

QTEST_MAIN(tst_NetLinks)
#include "tst_NetLinks.moc"
