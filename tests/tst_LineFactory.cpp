/*
 * Opens lines through LineFactory and checks their state, signals, bytes and errors while the test
 * holds or starts the far end itself. A device is already Open or Failed when the factory returns,
 * whereas a TCP or RFC 2217 line that can be tried is still Opening and reports its outcome by
 * signal. Spies can therefore be attached after the open, as long as the event loop has not run in
 * between. Both ends mostly live in one thread, so waiting is done with the QTRY macros, which
 * keep that loop turning.
 */
#include "serial/LineFactory.h"
#include "serial/NetLine.h"
#include "support/LoopbackServer.h"
#include "support/PtyPair.h"
#include "support/Ser2net.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

// The one factory of lines: a serial device (a pseudo-terminal made here), a raw serial server (a
// local TCP server the test plays) and an RFC 2217 one (ser2net in front of a pseudo-terminal).
class tst_LineFactory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ptyCarriesBytes();
    void ptyTakesTheLine_data();
    void ptyTakesTheLine();
    void ptyLossIsReported();
    void refusedDevices_data();
    void refusedDevices();
    void secondOpenOfADeviceIsInUse();
    void rawTcpCarriesBytesAndKeepsTheLine();
    void rawTcpLossIsReported();
    void unreachableServerFails();
    void serverClosingAtOnce_data();
    void serverClosingAtOnce();
    void rfc2217ChangesTheRemoteLine();
};

namespace {

Endpoint endpoint(const QString& text)
{
    const Endpoint e = Endpoint::parse(text);
    // Q_ASSERT is compiled out of release builds, so callers must pass text that parses. Names
    // that may be no valid endpoint go to openDevice() directly.
    Q_ASSERT(e.isValid());
    return e;
}

// The defaults are no parity and one stop bit; parity 2 is even, as in the 8E1 row. Fields not set
// here keep the defaults of LineSettings.
LineSettings settings(int baud, int parity = 0, int stopBits = 1)
{
    LineSettings l;
    l.baud = baud;
    l.parity = parity;
    l.stopBits = stopBits;
    return l;
}

} // namespace

void tst_LineFactory::ptyCarriesBytes()
{
    PtyPair pair;
    QVERIFY(pair.isOpen());
    auto line = LineFactory::open(endpoint(pair.slavePath()), settings(9600));
    QCOMPARE(line->state(), LineDevice::Open);
    QVERIFY(line->isOpen());
    QVERIFY(line->isPseudoTerminal());
    QVERIFY(!line->pacesLine()); // a pseudo-terminal passes bytes at once
    QVERIFY(line->setsLine());

    QCOMPARE(line->write("\x01\x03", 2), qint64(2));
    QByteArray far;
    // The condition is evaluated again and again, each time adding what has arrived since, so a
    // reply in pieces is gathered whole. It must stay true once met, hence >= on a growing buffer;
    // the exact bytes are compared afterwards.
    QTRY_VERIFY((far += pair.readAvailable()).size() >= 2);
    QCOMPARE(far, QByteArray("\x01\x03"));

    QSignalSpy ready(line.get(), &QIODevice::readyRead);
    QVERIFY(pair.write("reply"));
    QByteArray got;
    QTRY_VERIFY((got += line->readAll()).size() >= 5);
    QCOMPARE(got, QByteArray("reply"));
    QVERIFY(ready.count() > 0);
}

void tst_LineFactory::ptyTakesTheLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("19200 8N1") << 19200 << 0 << 1;
    QTest::newRow("1200 8N2") << 1200 << 0 << 2;
    // Even parity is taken, though a pseudo-terminal holds none.
    QTest::newRow("115200 8E1") << 115200 << 2 << 1;
}

void tst_LineFactory::ptyTakesTheLine()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    PtyPair pair;
    // Opened at one line, it is moved to another without reopening, as a scan does.
    auto line = LineFactory::open(endpoint(pair.slavePath()), settings(4800, parity, 2));
    QCOMPARE(line->state(), LineDevice::Open);
    QCOMPARE(pair.baudRate(), 4800);
    QVERIFY(pair.twoStopBits());
    // line() tells what the device holds, not what was asked: the 8E1 row asks for parity 2 and
    // still reads back 0.
    QCOMPARE(line->line().parity, 0);

    QVERIFY(line->setLine(settings(baud, parity, stopBits)));
    QCOMPARE(pair.baudRate(), baud);
    QCOMPARE(pair.twoStopBits(), stopBits == 2);
    QCOMPARE(line->baud(), qint32(baud));
    QCOMPARE(line->line().baud, qint32(baud));
    QCOMPARE(line->line().parity, 0);
    QVERIFY(line->setFlowControl(0));
    QVERIFY(line->setDtr(true)); // no modem lines: accepted
    QVERIFY(line->setRts(false));
}

void tst_LineFactory::ptyLossIsReported()
{
    PtyPair pair;
    auto line = LineFactory::open(endpoint(pair.slavePath()), settings(9600));
    QCOMPARE(line->state(), LineDevice::Open);
    QSignalSpy lost(line.get(), &LineDevice::lost);
    // Closing the master end hangs up the slave, much as pulling out an adapter would. The spy is
    // already in place, so the signal cannot be missed.
    pair.closeMaster();
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(line->state(), LineDevice::Lost);
    QCOMPARE(line->error().kind, LineError::Gone);
    QVERIFY(line->write("x", 1) < 0);
    // Said once, and the dead descriptor no longer keeps the event loop busy.
    QTest::qWait(50);
    QCOMPARE(lost.count(), 1);
    // The device is no longer held: it may be opened again (here it is gone for good).
    auto again = LineFactory::open(endpoint(pair.slavePath()), settings(9600));
    QVERIFY(again->error().kind != LineError::InUse);
}

void tst_LineFactory::refusedDevices_data()
{
    QTest::addColumn<QString>("device");
    // The error kind travels as an int, so the enum need not be registered as a metatype for the
    // data table.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("windowText");
    QTest::newRow("absent") << "/dev/zk73-no-such-device" << int(LineError::NoDevice) << "无法打开";
    // This device exists and can be opened, so the refusal has to come from finding that it is no
    // terminal, not from a failed open.
    QTest::newRow("/dev/null") << "/dev/null" << int(LineError::NotATerminal) << "不是串口设备";
    QTest::newRow("a directory") << "/tmp" << int(LineError::NotATerminal) << "不是串口设备";
    QTest::newRow("no name") << "" << int(LineError::NoDevice) << "无法打开";
}

void tst_LineFactory::refusedDevices()
{
    QFETCH(QString, device);
    QFETCH(int, kind);
    QFETCH(QString, windowText);
    auto line = LineFactory::openDevice(device, settings(9600));
    QCOMPARE(line->state(), LineDevice::Failed);
    QVERIFY(!line->isOpen());
    QCOMPARE(int(line->error().kind), kind);
    QCOMPARE(line->error().windowText, windowText);
    QVERIFY(!line->error().englishText.isEmpty());
}

void tst_LineFactory::secondOpenOfADeviceIsInUse()
{
    PtyPair pair;
    auto first = LineFactory::open(endpoint(pair.slavePath()), settings(9600));
    QCOMPARE(first->state(), LineDevice::Open);
    // Under another name too: the device itself is held.
    QTemporaryDir dir;
    const QString alias = dir.filePath(QStringLiteral("alias"));
    // The alias is a symbolic link to the same slave, so a check that compared names alone would
    // let the second opener through.
    QVERIFY(QFile::link(pair.slavePath(), alias));
    for (const QString& name : { pair.slavePath(), alias }) {
        auto second = LineFactory::openDevice(name, settings(19200));
        QCOMPARE(second->state(), LineDevice::Failed);
        QCOMPARE(second->error().kind, LineError::InUse);
        QVERIFY2(second->error().englishText.startsWith(QStringLiteral("in use as ")),
            qPrintable(second->error().englishText));
        // The message names the path under which the device is held, even when the second opener
        // came by the alias.
        QVERIFY2(second->error().windowText.contains(pair.slavePath()),
            qPrintable(second->error().windowText));
    }
    QCOMPARE(pair.baudRate(), 9600); // the refused opener never reached the line
    // Closing is enough to release the device; the first object still exists when the third open
    // succeeds.
    first->close();
    auto third = LineFactory::openDevice(alias, settings(9600));
    QCOMPARE(third->state(), LineDevice::Open);
}

void tst_LineFactory::rawTcpCarriesBytesAndKeepsTheLine()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto line = LineFactory::open(
        endpoint(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())), settings(9600));
    // The open never waits: it is under way when the factory returns.
    QCOMPARE(line->state(), LineDevice::Opening);
    QVERIFY(!line->isOpen());
    QSignalSpy opened(line.get(), &LineDevice::opened);
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(line->state(), LineDevice::Open);
    QVERIFY(server.hasPendingConnections());
    // The server is the parent of this socket. Being declared later, the pointer is destroyed
    // first and takes the socket out of its parent, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> far(server.nextPendingConnection());

    QVERIFY(!line->setsLine());
    // A raw connection cannot change the remote line, yet the call succeeds and is settled at
    // once, since there is no confirmation to wait for. Compare the RFC 2217 test, where
    // lineSettled() turns false first.
    QVERIFY(line->setLine(settings(19200, 2)));
    QCOMPARE(line->line().baud, qint32(19200)); // only kept: the line is the server's
    QCOMPARE(line->baud(), qint32(19200));
    QVERIFY(line->lineSettled());

    // Bytes pass unchanged, a Telnet IAC among them.
    const QByteArray out("\x01\xFF\x03", 3);
    QCOMPARE(line->write(out), qint64(3));
    QByteArray heard;
    QTRY_VERIFY((heard += far->readAll()).size() >= 3);
    QCOMPARE(heard, out);
    far->write("\xFF\x02", 2);
    QByteArray got;
    QTRY_VERIFY((got += line->readAll()).size() >= 2);
    QCOMPARE(got, QByteArray("\xFF\x02", 2));
}

void tst_LineFactory::rawTcpLossIsReported()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto line = LineFactory::open(
        endpoint(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())), settings(9600));
    QTRY_COMPARE(line->state(), LineDevice::Open);
    // Each end learns of the connection by its own event, so the line being Open does not by
    // itself mean that the server has already queued its socket.
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> far(server.nextPendingConnection());
    QSignalSpy lost(line.get(), &LineDevice::lost);
    // Watched to tell the two endings apart: a connection that was once open must end in lost(),
    // never in openFailed().
    QSignalSpy failed(line.get(), &LineDevice::openFailed);
    far->write("tail");
    // Flushing before the close sends the bytes just ahead of the end of the connection, so data
    // and loss reach the line almost together.
    far->flush();
    far->close();
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(line->state(), LineDevice::Lost);
    QCOMPARE(line->error().kind, LineError::Gone);
    QCOMPARE(line->error().englishText, QStringLiteral("connection dropped"));
    QVERIFY(!line->error().windowText.isEmpty());
    // What came with the close is still read.
    QCOMPARE(line->readAll(), QByteArray("tail"));
    QVERIFY(line->write("x", 1) < 0);
}

void tst_LineFactory::unreachableServerFails()
{
    auto line = LineFactory::open(
        endpoint(QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort())), settings(9600));
    QCOMPARE(line->state(), LineDevice::Opening);
    QSignalSpy failed(line.get(), &LineDevice::openFailed);
    // A refused connection fails at the first attempt, while one that is accepted and then closed
    // is tried again; this spy shows which path was taken.
    QSignalSpy retrying(line.get(), &LineDevice::retrying);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(line->state(), LineDevice::Failed);
    QCOMPARE(line->error().kind, LineError::Network);
    QCOMPARE(line->error().englishText, QStringLiteral("connection refused"));
    // Nothing listening is not a busy server: never tried again.
    QCOMPARE(retrying.count(), 0);

    // A gateway carries no line's bytes: refused at once.
    auto gateway = LineFactory::open(endpoint(QStringLiteral("modbus-tcp://127.0.0.1:502")), {});
    QCOMPARE(gateway->state(), LineDevice::Failed);
}

void tst_LineFactory::serverClosingAtOnce_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("closes"); // connections closed at once; -1 every one
    QTest::addColumn<QByteArray>("banner"); // what the server says before it closes
    QTest::addColumn<bool>("opens");
    // Text received before the close must not pass for a working connection: the rows with this
    // banner end just like the silent one.
    const QByteArray busy("Port's device already in use\r\n");
    QTest::newRow("raw, busy for three connections") << "tcp" << 3 << QByteArray() << true;
    QTest::newRow("raw, busy for good") << "tcp" << -1 << busy << false;
    QTest::newRow("raw, busy for good, silent") << "tcp" << -1 << QByteArray() << false;
    QTest::newRow("rfc2217, busy for good") << "rfc2217" << -1 << busy << false;
}

void tst_LineFactory::serverClosingAtOnce()
{
    QFETCH(QString, scheme);
    QFETCH(int, closes);
    QFETCH(QByteArray, banner);
    QFETCH(bool, opens);
    LoopbackServer server(banner);
    // Set before the line is opened, so the first connection already meets it.
    server.closeAtOnce = closes;
    QElapsedTimer t;
    t.start();
    auto line = LineFactory::open(endpoint(server.endpoint(qPrintable(scheme))), settings(9600));
    QSignalSpy retrying(line.get(), &LineDevice::retrying);
    QSignalSpy opened(line.get(), &LineDevice::opened);
    QSignalSpy failed(line.get(), &LineDevice::openFailed);
    // Either signal ends the wait, and the row then says which one it had to be. The limit is
    // longer than the usual five seconds because a busy server is tried repeatedly before the line
    // gives up.
    QTRY_VERIFY_WITH_TIMEOUT(opened.count() + failed.count() > 0, 15000);
    // Said once, however many times it was tried.
    QCOMPARE(retrying.count(), 1);
    if (opens) {
        QCOMPARE(failed.count(), 0);
        QCOMPARE(line->state(), LineDevice::Open);
        // Three connections closed at once and a fourth that stays make four accepted, so there is
        // no further attempt after the one that succeeded.
        QCOMPARE(server.accepted, closes + 1);
        QCOMPARE(line->write("\x01\x03", 2), qint64(2));
        return;
    }
    QCOMPARE(opened.count(), 0);
    QCOMPARE(line->state(), LineDevice::Failed);
    QCOMPARE(line->error().kind, LineError::Network);
    QCOMPARE(line->error().englishText,
        QStringLiteral("the serial server closed the connection at once: its port may be in use "
                       "by another client"));
    QVERIFY(line->error().windowText.contains(QStringLiteral("立即关闭")));
    // At least three connections, which means two retries or more, although retrying() was sent a
    // single time.
    QVERIFY2(server.accepted > 2, qPrintable(QString::number(server.accepted)));
    // Given up only once the bounded time is spent (less the pause it would not start).
    QVERIFY2(t.elapsed() >= NetLine::BusyRetryMs - 250, qPrintable(QString::number(t.elapsed())));
    // Leaves time for a stray further attempt to report, so that a second openFailed() would be
    // counted.
    QTest::qWait(100);
    QCOMPARE(failed.count(), 1);
}

void tst_LineFactory::rfc2217ChangesTheRemoteLine()
{
    PtyPair pair;
    // The server starts its line at 9600 and the client asks for 4800, so finding 4800 on the
    // pseudo-terminal proves that the request crossed the network and was applied.
    Ser2net server(Ser2net::Rfc2217, pair.slavePath(), 9600);
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    auto line = LineFactory::open(endpoint(server.endpoint()), settings(4800));
    QCOMPARE(line->state(), LineDevice::Opening);
    // Ready only once the server has confirmed the line asked for.
    QTRY_COMPARE_WITH_TIMEOUT(line->state(), LineDevice::Open, 5000);
    QVERIFY(line->setsLine());
    QVERIFY(line->lineSettled());
    QCOMPARE(line->baud(), qint32(4800));
    QTRY_COMPARE(pair.baudRate(), 4800);

    // Attached after the opening has settled, so it counts confirmations of the second change
    // alone.
    QSignalSpy confirmed(line.get(), &LineDevice::lineConfirmed);
    QVERIFY(line->setLine(settings(19200, 0, 2)));
    // The call only sends the request. Until the server answers, the line is not settled, and a
    // caller that wrote now could still be using the old speed.
    QVERIFY(!line->lineSettled());
    // Both are required: a confirmation must have arrived and nothing may be left outstanding, as
    // speed and stop bits change together here.
    QTRY_VERIFY_WITH_TIMEOUT(confirmed.count() > 0 && line->lineSettled(), 5000);
    QCOMPARE(line->baud(), qint32(19200));
    QTRY_COMPARE(pair.baudRate(), 19200);
    QVERIFY(pair.twoStopBits());

    QSignalSpy lost(line.get(), &LineDevice::lost);
    // Stopping the server ends an established connection, which is reported as a loss just as on a
    // raw line.
    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QCOMPARE(line->state(), LineDevice::Lost);
}

// Sockets, timers and signals need an event loop but no window, so the application object without
// a GUI is enough.
QTEST_GUILESS_MAIN(tst_LineFactory)
#include "tst_LineFactory.moc"
