#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/cComm.h"
#include "support/Ser2net.h"
#include "support/SimPort.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int ServerPort = 3; // inside the scan's ports 1..16

QByteArray probeFrame() { return AppendCRC(QByteArray::fromHex("000300000005")); }

// A detection run as the window drives it, written down event by event.
struct Run {
    QTimer pollTimer;
    QTimer stepTimer;
    cComm comm;
    cAutoComm engine;
    QStringList events;
    bool stopAtReply = true;

    Run()
    {
        comm.InitObject(&pollTimer);
        engine.InitComm(&comm, &stepTimer, probeFrame());
        QObject::connect(&engine, &cAutoComm::StartDetect,
            [this](int p, int b) { events << QStringLiteral("S %1 %2").arg(p).arg(b); });
        QObject::connect(&engine, &cAutoComm::EndDetect, [this](int p, int b, bool ok) {
            events << QStringLiteral("E %1 %2 %3").arg(p).arg(b).arg(ok ? "ok" : "timeout");
        });
        QObject::connect(&engine, &cAutoComm::RecvData, [this](const QByteArray& d, bool& more) {
            events << QStringLiteral("R %1 %2").arg(engine.ComPort()).arg(d.size());
            more = !stopAtReply;
        });
    }
    // Runs the scan to its AllOK; false when it did not end in time.
    bool run(int maxMs)
    {
        QSignalSpy done(&engine, &cAutoComm::AllOK);
        engine.StartAutoDetect();
        return done.wait(maxMs);
    }
    // The events of one port.
    QStringList of(int port) const
    {
        QStringList mine;
        for (const QString& e : events)
            if (e.section(' ', 1, 1).toInt() == port)
                mine << e;
        return mine;
    }
};

} // namespace

class tst_cAutoCommNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsTheRateThroughRfc2217_data();
    void findsTheRateThroughRfc2217();
    void rawServerIsProbedOnceAtItsOwnRate_data();
    void rawServerIsProbedOnceAtItsOwnRate();
    void refusedServerEndsOnlyItsPort();
};

void tst_cAutoCommNetwork::findsTheRateThroughRfc2217_data()
{
    QTest::addColumn<int>("moduleBaud");
    QTest::newRow("2400") << 2400;
    QTest::newRow("19200") << 19200;
}

void tst_cAutoCommNetwork::findsTheRateThroughRfc2217()
{
    QFETCH(int, moduleBaud);
    SimLineParams line;
    line.baud = moduleBaud;
    SimPort sim(0, 11, line);
    // The server's own line starts elsewhere: only the rates the probes set can reach the module.
    Ser2net server(Ser2net::Rfc2217, sim.link().devicePath(), 1200);
    QString error;
    QVERIFY2(sim.isOpen() && server.start(&error), qPrintable(error));
    sim.sio().setPortMap(PortMap::build({ { ServerPort, server.endpoint() } }, {}));

    Run r;
    QVERIFY(r.run(60000));
    const QStringList mine = r.of(ServerPort);
    QVERIFY2(mine.size() >= 3, qPrintable(r.events.join(" | ")));
    // The rates before the module's were each set and heard nothing.
    QCOMPARE(mine.first(), QStringLiteral("S %1 300").arg(ServerPort));
    const QStringList tail = mine.mid(mine.size() - 3);
    QCOMPARE(tail,
        QStringList({ QStringLiteral("S %1 %2").arg(ServerPort).arg(moduleBaud),
            QStringLiteral("R %1 15").arg(ServerPort),
            QStringLiteral("E %1 %2 ok").arg(ServerPort).arg(moduleBaud) }));
    QCOMPARE(r.engine.Baudrate(), moduleBaud);
    QCOMPARE(r.engine.ComPort(), ServerPort);
    QVERIFY(!r.comm.PortOpen());
}

void tst_cAutoCommNetwork::rawServerIsProbedOnceAtItsOwnRate_data()
{
    QTest::addColumn<int>("serverBaud");
    QTest::addColumn<bool>("found");
    QTest::newRow("server at the module's rate") << 19200 << true;
    QTest::newRow("server at another rate") << 9600 << false;
}

void tst_cAutoCommNetwork::rawServerIsProbedOnceAtItsOwnRate()
{
    QFETCH(int, serverBaud);
    QFETCH(bool, found);
    SimLineParams line;
    line.baud = 19200;
    SimPort sim(0, 12, line);
    Ser2net server(Ser2net::Raw, sim.link().devicePath(), serverBaud);
    QString error;
    QVERIFY2(sim.isOpen() && server.start(&error), qPrintable(error));
    sim.sio().setPortMap(PortMap::build({ { ServerPort, server.endpoint() } }, {}));

    Run r;
    QVERIFY(r.run(30000));
    // Rate 0: the server's own, never one the engine chose.
    const QString p = QString::number(ServerPort);
    if (found) {
        QCOMPARE(r.of(ServerPort),
            QStringList({ "S " + p + " 0", "R " + p + " 15", "E " + p + " 0 ok" }));
        QCOMPARE(r.engine.Baudrate(), 0);
        QCOMPARE(r.engine.ComPort(), ServerPort);
    } else {
        QCOMPARE(r.of(ServerPort), QStringList({ "S " + p + " 0", "E " + p + " 0 timeout" }));
        // The scan went on past the server's port to the end.
        QCOMPARE(r.of(16), QStringList({ "S 16 300", "E 16 300 timeout" }));
    }
}

void tst_cAutoCommNetwork::refusedServerEndsOnlyItsPort()
{
    // Nothing listens on the server's port, and a second server port answers nothing either: both
    // end their own port's scan at the first rate, as a device that will not open does.
    QSerialPortSio sio(PortMap::build(
        { { ServerPort, QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2net::freePort()) },
            { ServerPort + 1, QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort()) } },
        {}));
    setSioBackend(&sio);
    Run r;
    QVERIFY(r.run(30000));
    setSioBackend(nullptr);
    QCOMPARE(r.of(ServerPort),
        QStringList({ QStringLiteral("S 3 300"), QStringLiteral("E 3 300 timeout") }));
    QCOMPARE(r.of(ServerPort + 1),
        QStringList({ QStringLiteral("S 4 0"), QStringLiteral("E 4 0 timeout") }));
    QCOMPARE(r.events.size(), 2 * 16);
}

QTEST_GUILESS_MAIN(tst_cAutoCommNetwork)
#include "tst_cAutoCommNetwork.moc"
