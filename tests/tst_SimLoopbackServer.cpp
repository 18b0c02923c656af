#include "protocol/FrameCodec.h"
#include "protocol/LineTiming.h"
#include "sim/SimLoopbackServer.h"
#include "sim/SimModule.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

// The simulated module served straight on a loopback connection (the tool's --simulate where
// there are no pseudo-terminals): requests told apart in a byte stream, replies paced as on the
// module's line, one client at a time.
class tst_SimLoopbackServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void answersRequests_data();
    void answersRequests();
    void replyKeepsItsWireTime();
    void secondClientIsTurnedAway();

private:
    // Bytes that arrive within ms, or until `want` have come.
    QByteArray readFor(QTcpSocket& s, int want, int ms);
    SimModule* m_module = nullptr;
    SimLoopbackServer* m_server = nullptr;
};

namespace {

QByteArray frame(const char* hex) { return AppendCRC(QByteArray::fromHex(hex)); }

} // namespace

void tst_SimLoopbackServer::init()
{
    m_module = new SimModule(1, {}, 7);
    m_server = new SimLoopbackServer(*m_module);
    QString error;
    QVERIFY2(m_server->listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    QVERIFY(m_server->port() != 0);
}

void tst_SimLoopbackServer::cleanup()
{
    delete m_server;
    delete m_module;
}

QByteArray tst_SimLoopbackServer::readFor(QTcpSocket& s, int want, int ms)
{
    // The server runs on this thread's event loop: waited for with the loop running.
    QByteArray got = s.readAll();
    QSignalSpy ready(&s, &QIODevice::readyRead);
    QElapsedTimer t;
    t.start();
    while (got.size() < want && t.elapsed() < ms) {
        ready.wait(int(qMax<qint64>(1, ms - t.elapsed())));
        got += s.readAll();
    }
    return got;
}

void tst_SimLoopbackServer::answersRequests_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces"); // written one after another
    QTest::addColumn<QByteArray>("reply"); // empty: none comes

    const QByteArray readModel = frame("010300000001");
    const QByteArray model = frame("0103020073");
    QTest::newRow("whole request") << QList<QByteArray> { readModel } << model;
    QTest::newRow("request in two writes")
        << QList<QByteArray> { readModel.left(3), readModel.mid(3) } << model;
    QTest::newRow("noise before the request")
        << QList<QByteArray> { QByteArray::fromHex("ff00"), readModel } << model;
    QTest::newRow("broadcast address 0 answers")
        << QList<QByteArray> { frame("000300000001") } << frame("0003020073");
    QByteArray damaged = readModel;
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x01);
    QTest::newRow("bad CRC gets no reply") << QList<QByteArray> { damaged } << QByteArray();
    QTest::newRow("another station gets no reply")
        << QList<QByteArray> { frame("020300000001") } << QByteArray();
    // Its length is unknown: it is cut by the silence and gets exception 01.
    QTest::newRow("unknown function after a silence")
        << QList<QByteArray> { frame("0107") } << frame("018701");
}

void tst_SimLoopbackServer::answersRequests()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, reply);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(s.waitForConnected(5000));
    for (const QByteArray& p : pieces) {
        s.write(p);
        s.flush();
        QTest::qWait(2); // the pieces arrive apart, well within the silence that cuts a request
    }
    // A missing reply is waited for well past the silence, the wire time and the turnaround.
    const QByteArray got = readFor(s, reply.isEmpty() ? 1 : int(reply.size()), 500);
    QCOMPARE(got.toHex(' '), reply.toHex(' '));
}

void tst_SimLoopbackServer::replyKeepsItsWireTime()
{
    // As many registers as the module serves from 0 up, read in one: at 9600 bit/s the reply
    // takes its time on the wire; it may come later on a busy machine, never sooner.
    int count = 0;
    while (count < 125 && SimModule::isServed(quint16(count)))
        ++count;
    QVERIFY(count > 0);
    QByteArray request = QByteArray::fromHex("01030000");
    request.append(char(0)).append(char(count));
    const int length = 5 + 2 * count;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(s.waitForConnected(5000));
    QElapsedTimer t;
    t.start();
    s.write(AppendCRC(request));
    const QByteArray got = readFor(s, length, 10000);
    QCOMPARE(got.size(), length);
    QVERIFY(CheckCRC(got, int(got.size())));
    QVERIFY2(t.elapsed() >= LineTiming(9600, 8, 0, 1).wireTimeMs(length),
        qPrintable(QString::number(t.elapsed())));
}

void tst_SimLoopbackServer::secondClientIsTurnedAway()
{
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(first.waitForConnected(5000));
    // The server takes the first before the second knocks.
    QTRY_VERIFY(first.state() == QAbstractSocket::ConnectedState);
    first.write(frame("010300000001"));
    QCOMPARE(readFor(first, 7, 5000).size(), 7);

    QTcpSocket second;
    QSignalSpy gone(&second, &QTcpSocket::disconnected);
    second.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(second.waitForConnected(5000));
    QVERIFY(gone.wait(5000));

    first.write(frame("010300000001"));
    QCOMPARE(readFor(first, 7, 5000).toHex(' '), frame("0103020073").toHex(' '));
}

QTEST_GUILESS_MAIN(tst_SimLoopbackServer)
#include "tst_SimLoopbackServer.moc"
