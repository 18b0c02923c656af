// zk73ctl through the network: a real serial server (ser2net, raw and RFC 2217) in front of the
// simulated module on a pseudo-terminal, the simulated module as a Modbus TCP gateway, and
// loopback servers that refuse, keep silent or flood. The program runs as a child process; the
// module and the servers are served from this process.

#include "protocol/RegisterMap.h"
#include "serial/NetLine.h"
#include "sim/SimLink.h"
#include "sim/SimModbusTcpServer.h"
#include "sim/SimModule.h"
#include "support/CtlRun.h"
#include "support/LoopbackServer.h"
#include "support/Ser2net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace RegisterMap;

namespace {

constexpr quint8 Station = 7;

enum Kind { Raw, Rfc2217, ModbusTcp, RawAndRfc2217 };

// The simulated module at station 7, served one way.
struct Served {
    SimModule module;
    SimLink link;
    std::unique_ptr<Ser2net> ser2net;
    std::unique_ptr<SimModbusTcpServer> gateway;
    QString endpoint;
    QString error;
    QList<QByteArray> requests;

    Served(Kind kind, SimLineParams line = {}, int serverBaud = 9600)
        : module(Station, line, 4321)
        , link(module)
    {
        QObject::connect(&link, &SimLink::requestReceived,
            [this](const QByteArray& frame) { requests << frame; });
        if (!link.open()) {
            error = QStringLiteral("no pseudo-terminal");
            return;
        }
        if (kind == ModbusTcp) {
            gateway = std::make_unique<SimModbusTcpServer>(link, line);
            if (gateway->listen(QHostAddress::LocalHost, 0, &error))
                endpoint = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(gateway->port());
            return;
        }
        const Ser2net::Mode mode = kind == Raw ? Ser2net::Raw
            : kind == Rfc2217                  ? Ser2net::Rfc2217
                                               : Ser2net::Both;
        ser2net = std::make_unique<Ser2net>(mode, link.devicePath(), serverBaud);
        if (ser2net->start(&error))
            endpoint = ser2net->endpoint();
    }
    bool up() const { return !endpoint.isEmpty(); }
};

using Run = CtlRun;

} // namespace

class tst_zk73ctlNetwork : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // zk73ctl with args; the event loop runs meanwhile so that the module and servers answer.
    Run ctl(const QStringList& args) { return runCtl(args, m_dir.path()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl")));
    }

    void dumpAndApplyThroughEachEndpoint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("ser2net raw") << int(Raw);
        QTest::newRow("ser2net rfc2217") << int(Rfc2217);
        QTest::newRow("modbus-tcp gateway") << int(ModbusTcp);
    }
    void dumpAndApplyThroughEachEndpoint()
    {
        QFETCH(int, kind);
        Served s { Kind(kind), { 115200, 0, 1 }, 115200 };
        QVERIFY2(s.up(), qPrintable(s.error));
        s.module.setReg(quint16(RegK + 4), 4242);
        s.module.setReg(quint16(RegOffset + 1), quint16(-35));
        const QStringList at { "--port", s.endpoint, "--baud", "115200", "--address", "7" };

        Run r = ctl(at + QStringList { "--json", "dump" });
        QCOMPARE(r.exitCode, 0);
        QJsonObject dump = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QJsonArray channels = dump.value("channels").toArray();
        QCOMPARE(channels.size(), int(ChannelCount));
        QCOMPARE(channels[4].toObject().value("k").toInt(), 4242);
        QCOMPARE(channels[1].toObject().value("offset").toDouble(), -3.5);
        QCOMPARE(dump.value("module").toObject().value("address").toInt(), int(Station));
        // Every request reached the module at its own station address.
        QVERIFY(!s.requests.isEmpty());
        for (const QByteArray& f : std::as_const(s.requests))
            QCOMPARE(quint8(f[0]), Station);

        // The dump changed and applied: written, read back the same, nothing left over.
        QJsonObject ch4 = channels[3].toObject();
        ch4["k"] = 1357;
        channels[3] = ch4;
        QJsonObject ch9 = channels[8].toObject();
        ch9["offset"] = 12.5;
        channels[8] = ch9;
        dump["channels"] = channels;
        dump.remove("module");
        const QString file = m_dir.filePath(QStringLiteral("apply-%1.json").arg(kind));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(dump).toJson());
        f.close();
        r = ctl(at + QStringList { "apply", file });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Every value confirmed, and no difference in the read-back.
        QVERIFY2(r.out.endsWith("read back: as written\n") && !r.out.contains(", read "),
            qPrintable(r.out));
        QVERIFY2(r.out.contains("confirmed k CH1-CH12: 10000 10000 10000 1357 4242 "),
            qPrintable(r.out));
        QCOMPARE(s.module.reg(quint16(RegK + 3)), quint16(1357));
        QCOMPARE(s.module.reg(quint16(RegOffset + 8)), quint16(125));
        QCOMPARE(s.module.reg(quint16(RegK + 4)), quint16(4242));
    }

    // The commands that dump and apply do not use, through each kind of endpoint.
    void otherCommandsThroughEachEndpoint_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("ser2net raw") << int(Raw);
        QTest::newRow("ser2net rfc2217") << int(Rfc2217);
        QTest::newRow("modbus-tcp gateway") << int(ModbusTcp);
    }
    // A serial run never loads the network stack; an endpoint loads it (the network links'
    // module) and works through it. The dynamic loader says which libraries it loaded.
    void networkStackOnlyForAnEndpoint()
    {
        Served s { Raw };
        QVERIFY2(s.up(), qPrintable(s.error));
        qputenv("LD_DEBUG", "files");
        const Run serial = ctl({ "--port", s.link.devicePath(), "--address", "7", "get", "k" });
        const Run net = ctl({ "--port", s.endpoint, "--address", "7", "get", "k" });
        qunsetenv("LD_DEBUG");
        QCOMPARE(serial.exitCode, 0);
        QVERIFY(serial.err.contains(QLatin1String("libQt6SerialPort")));
        QVERIFY2(!serial.err.contains(QLatin1String("libQt6Network")), "network stack loaded");
        QVERIFY(!serial.err.contains(QLatin1String("zk73netlinks")));
        QCOMPARE(net.exitCode, 0);
        QVERIFY(net.err.contains(QLatin1String("zk73netlinks")));
        QVERIFY(net.err.contains(QLatin1String("libQt6Network")));
        QCOMPARE(net.out, serial.out);
    }

    void otherCommandsThroughEachEndpoint()
    {
        QFETCH(int, kind);
        Served s { Kind(kind) };
        QVERIFY2(s.up(), qPrintable(s.error));
        const QStringList at { "--port", s.endpoint, "--address", "7" };

        Run r = ctl(at + QStringList { "set", "k", "777", "--channel", "2" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(s.module.reg(quint16(RegK + 1)), quint16(777));
        r = ctl(at + QStringList { "get", "k", "--channel", "2" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("777\n"));
        r = ctl(at + QStringList { "set", "type", "K", "--channel", "all" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(quint8(s.requests.last()[1]), quint8(0x10));

        r = ctl(at + QStringList { "watch", "--count", "2", "--interval", "0.1" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // the header, two readings
        QCOMPARE(int(lines[2].count(',')), int(ChannelCount));
        QVERIFY2(!lines[2].contains(",,"), qPrintable(lines[2]));

        r = ctl({ "scan", "--ports", s.endpoint, "--bauds", "9600", "--framings", "8N1" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out,
            s.endpoint
                + (kind == Rfc2217 ? QStringLiteral(" 9600 7 8N1\n") : QStringLiteral(" ? 7 ?\n")));

        r = ctl(at + QStringList { "restart" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(quint8(s.requests.last()[1]), quint8(0x06));
        QCOMPARE(s.requests.last().mid(2, 4), QByteArray::fromHex("00255AA5"));
    }

    // The rate given reaches the module's line through RFC 2217, and only there: a raw server
    // keeps its own.
    void lineThroughTheServer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("serverBaud"); // ser2net's line at its start
        QTest::addColumn<int>("moduleBaud");
        QTest::addColumn<QString>("ctlBaud");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("rfc2217, the module's rate")
            << int(Rfc2217) << 9600 << 19200 << "19200" << 0;
        QTest::newRow("rfc2217, another rate") << int(Rfc2217) << 19200 << 19200 << "9600" << 3;
        QTest::newRow("raw, the server's line holds") << int(Raw) << 9600 << 9600 << "19200" << 0;
    }
    void lineThroughTheServer()
    {
        QFETCH(int, kind);
        QFETCH(int, serverBaud);
        QFETCH(int, moduleBaud);
        QFETCH(QString, ctlBaud);
        QFETCH(int, exitCode);
        Served s { Kind(kind), { moduleBaud, 0, 1 }, serverBaud };
        QVERIFY2(s.up(), qPrintable(s.error));
        const Run r = ctl({ "--port", s.endpoint, "--baud", ctlBaud, "--address", "7", "--retries",
            "0", "--timeout", "200", "get", "k", "--channel", "1" });
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        if (exitCode == 3)
            QVERIFY2(r.err.contains(QStringLiteral("no reply from station 7 on %1 at %2 bit/s")
                                        .arg(s.endpoint, ctlBaud)),
                qPrintable(r.err));
    }

    void droppedMidReplyIsALostPort_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("ser2net raw") << int(Raw);
        QTest::newRow("ser2net rfc2217") << int(Rfc2217);
        QTest::newRow("modbus-tcp gateway") << int(ModbusTcp);
    }
    void droppedMidReplyIsALostPort()
    {
        QFETCH(int, kind);
        Served s { Kind(kind) };
        QVERIFY2(s.up(), qPrintable(s.error));
        // The reply goes out in slow pieces; the server goes once the first are on their way.
        s.link.injectFault({ SimLink::Fault::Split, 6, 300 });
        QObject::connect(&s.link, &SimLink::requestReceived, &s.link, [&s]() {
            QTimer::singleShot(150, &s.link, [&s]() {
                if (s.ser2net)
                    s.ser2net->stop(); // by its PID
                else
                    s.gateway.reset();
            });
        });
        const Run r = ctl({ "--port", s.endpoint, "--address", "7", "dump" });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(
            r.err.contains(QStringLiteral("%1: port lost: connection dropped").arg(s.endpoint)),
            qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }

    // Scripts call zk73ctl again and again; the server is still letting the last client go when
    // the next one connects, and closes that connection at once. No pause between the commands.
    void backToBackCommandsThroughOneServer_data()
    {
        QTest::addColumn<QList<int>>("turns"); // the accepter of each command, in turn
        QTest::newRow("raw after raw") << QList<int> { Raw };
        QTest::newRow("rfc2217 after rfc2217") << QList<int> { Rfc2217 };
        QTest::newRow("raw and rfc2217 in turn") << QList<int> { Raw, Rfc2217 };
    }
    void backToBackCommandsThroughOneServer()
    {
        QFETCH(QList<int>, turns);
        Served s { RawAndRfc2217 }; // a fresh server for each row, one module behind both
        QVERIFY2(s.up(), qPrintable(s.error));
        const QString raw = s.ser2net->endpoint(Ser2net::Raw);
        const QString rfc2217 = s.ser2net->endpoint(Ser2net::Rfc2217);
        QStringList failures;
        for (int run = 0; run < 20; ++run) {
            const bool isRaw = turns[run % turns.size()] == Raw;
            // A short command on the raw accepter, a long one on the other.
            const QStringList args = isRaw
                ? QStringList { "--port", raw, "--address", "7", "get", "address" }
                : QStringList { "--port", rfc2217, "--address", "7", "--json", "dump" };
            const Run r = ctl(args);
            const bool answered = isRaw ? r.out == QStringLiteral("7\n")
                                        : QJsonDocument::fromJson(r.out.toUtf8())
                                              .object()
                                              .value("module")
                                              .toObject()
                                              .value("address")
                                              .toInt()
                    == int(Station);
            if (r.exitCode != 0 || !answered)
                failures << QStringLiteral("run %1 (%2): exit %3: %4")
                                .arg(run)
                                .arg(isRaw ? "raw" : "rfc2217")
                                .arg(r.exitCode)
                                .arg(r.err.trimmed());
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // A server that closes every connection at once is tried for a bounded time, then named;
    // nothing listening is no busy server and fails at once.
    void busyOrAbsentServer_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("listens");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("cannot open: the serial server closed the connection "
                                            "at once: its port may be in use by another client");
        const QString refused = QStringLiteral("cannot open: connection refused");
        for (const char* scheme : { "tcp", "rfc2217" }) {
            QTest::addRow("%s, closes every connection", scheme) << scheme << true << busy;
            QTest::addRow("%s, nothing listening", scheme) << scheme << false << refused;
        }
    }
    void busyOrAbsentServer()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, listens);
        QFETCH(QString, message);
        LoopbackServer server(QByteArray("Port's device already in use\r\n"));
        server.closeAtOnce = -1;
        QString endpoint = server.endpoint(qPrintable(scheme));
        if (!listens) {
            endpoint = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(Ser2net::freePort());
            server.close();
        }
        QElapsedTimer t;
        t.start();
        const Run r = ctl({ "--port", endpoint, "--verbose", "get", "address" });
        const qint64 took = t.elapsed();
        QVERIFY2(r.exitCode == 2, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("zk73ctl: %1: %2").arg(endpoint, message)),
            qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // --verbose says once that it tries again, and only where the server closed at once.
        QCOMPARE(r.err.count(QStringLiteral("closed the connection at once; trying again")),
            listens ? 1 : 0);
        if (listens) {
            QVERIFY2(server.accepted > 2, qPrintable(QString::number(server.accepted)));
            // Given up once the bounded time was spent, less the last pause it would not take.
            QVERIFY2(took >= NetLine::BusyRetryMs - 250, qPrintable(QString::number(took)));
        }
    }

    void misbehavingEndpoints_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("peer"); // refuses, silent, floods
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("host"); // where a refusing endpoint is named
        for (const char* scheme : { "tcp", "rfc2217", "modbus-tcp" })
            QTest::addRow("%s refuses", scheme)
                << scheme << "refuses" << 2 << "cannot open: connection refused"
                << "127.0.0.1";
        QTest::newRow("tcp refuses on [::1]") << "tcp"
                                              << "refuses" << 2 << "cannot open: connection refused"
                                              << "[::1]";
        QTest::newRow("modbus-tcp refuses at a name")
            << "modbus-tcp"
            << "refuses" << 2 << "cannot open: connection refused"
            << "localhost";
        QTest::newRow("tcp silent") << "tcp"
                                    << "silent" << 3 << "no reply from station 1 on"
                                    << "127.0.0.1";
        QTest::newRow("rfc2217 silent")
            << "rfc2217"
            << "silent" << 2
            << "cannot open: the server did not confirm the line settings within 3 s"
            << "127.0.0.1";
        QTest::newRow("modbus-tcp silent") << "modbus-tcp"
                                           << "silent" << 3 << "no reply from station 1 on"
                                           << "127.0.0.1";
        QTest::newRow("tcp floods") << "tcp"
                                    << "floods" << 3 << "no valid reply from station 1 on"
                                    << "127.0.0.1";
        QTest::newRow("rfc2217 floods")
            << "rfc2217"
            << "floods" << 2
            << "cannot open: the server did not confirm the line settings within 3 s"
            << "127.0.0.1";
        QTest::newRow("modbus-tcp floods") << "modbus-tcp"
                                           << "floods" << 3 << "not a Modbus TCP reply"
                                           << "127.0.0.1";
    }
    void misbehavingEndpoints()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, peer);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, host);
        // A flood answers every piece the client sends with 4 KiB of noise.
        LoopbackServer server({},
            peer == "floods" ? LoopbackServer::Responder(
                [](const QByteArray&) { return QByteArray(4096, char(0x55)); })
                             : LoopbackServer::Responder());
        QString endpoint = server.endpoint(qPrintable(scheme));
        if (peer == "refuses") {
            endpoint = QStringLiteral("%1://%2:%3").arg(scheme, host).arg(Ser2net::freePort());
            server.close();
        }
        QElapsedTimer t;
        t.start();
        const Run r = ctl({ "--port", endpoint, "--timeout", "100", "dump" });
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(r.err.startsWith(QStringLiteral("zk73ctl: %1").arg(endpoint)) || exitCode == 3,
            qPrintable(r.err));
        // Where the line is not ours, no rate is claimed.
        if (scheme != "rfc2217")
            QVERIFY2(!r.err.contains("bit/s"), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // Silence and noise are given up by the command's own time-outs, not left hanging.
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
    }

    void malformedEndpointsOpenNothing_data()
    {
        QTest::addColumn<QStringList>("args"); // %1: the listening server's port
        QTest::addColumn<QString>("message");
        const QStringList dump { "dump" };
        QTest::newRow("no port") << QStringList { "--port", "tcp://127.0.0.1", "dump" }
                                 << "no port (HOST:PORT)";
        QTest::newRow("port 0") << QStringList { "--port", "tcp://127.0.0.1:0", "dump" }
                                << "outside 1-65535";
        QTest::newRow("port 65536")
            << QStringList { "--port", "rfc2217://127.0.0.1:65536", "dump" } << "outside 1-65535";
        QTest::newRow("unknown scheme")
            << QStringList { "--port", "udp://127.0.0.1:%1", "dump" } << "udp";
        QTest::newRow("user name") << QStringList { "--port", "tcp://me@127.0.0.1:%1", "dump" }
                                   << "a user name has no place in an endpoint";
        QTest::newRow("path part") << QStringList { "--port", "modbus-tcp://127.0.0.1:%1/x",
            "dump" } << "a path has no place in an endpoint";
        QTest::newRow("blank") << QStringList { "--port", "tcp://127.0.0.1: %1", "dump" }
                               << "blank in the endpoint";
        QTest::newRow("control character") << QStringList { "--port", "tcp://127.0.0.1:%1\n",
            "dump" } << "control character in the endpoint";
        QTest::newRow("scan, one bad among good") << QStringList { "scan", "--ports",
            "tcp://127.0.0.1:%1,tcp://127.0.0.1" } << "no port (HOST:PORT)";
    }
    void malformedEndpointsOpenNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        LoopbackServer server;
        for (QString& a : args)
            a.replace(QLatin1String("%1"), QString::number(server.serverPort()));
        const Run r = ctl(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // One line, control characters shown escaped.
        QCOMPARE(int(r.err.count('\n')), 1);
        QTest::qWait(100);
        QCOMPARE(server.accepted, 0);
    }

    void comNumberPinnedToAnEndpoint()
    {
        Served s(Rfc2217);
        QVERIFY2(s.up(), qPrintable(s.error));
        {
            QSettings settings(
                m_dir.filePath(QStringLiteral("zk73tool/zk73tool.conf")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Ports/COM20"), s.endpoint);
            settings.setValue(QStringLiteral("Ports/COM21"), QStringLiteral("tcp://127.0.0.1"));
        }
        s.module.setReg(quint16(RegK + 1), 2468);
        Run r = ctl({ "--port", "COM20", "--address", "7", "get", "k", "--channel", "2" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("2468\n"));
        // A malformed pin is a port that cannot open, with the parser's reason; a scan goes on
        // with the other ports.
        const QString badPin
            = QStringLiteral("COM21 (tcp://127.0.0.1): cannot open: no port (HOST:PORT)");
        r = ctl({ "--port", "COM21", "get", "k", "--channel", "2" });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(badPin), qPrintable(r.err));
        r = ctl({ "scan", "--ports", "COM21,COM20", "--bauds", "9600", "--framings", "8N1" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("COM20 9600 7 8N1\n"));
        QVERIFY2(r.err.contains(badPin), qPrintable(r.err));
        s.ser2net->stop();
        r = ctl({ "--port", "COM20", "get", "k", "--channel", "2" });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(
                     QStringLiteral("COM20 (%1): cannot open: connection refused").arg(s.endpoint)),
            qPrintable(r.err));
        QFile::remove(m_dir.filePath(QStringLiteral("zk73tool/zk73tool.conf")));
    }

    // One scan over endpoints of every kind at once: each reports what it can tell.
    void scanAcrossEndpoints()
    {
        Served remote(Rfc2217, { 19200, 0, 1 }, 9600);
        Served raw(Raw);
        Served gateway(ModbusTcp);
        QVERIFY2(remote.up() && raw.up() && gateway.up(),
            qPrintable(remote.error + raw.error + gateway.error));
        LoopbackServer silent;
        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort());
        const QStringList ports { refused, silent.endpoint("tcp"), remote.endpoint, raw.endpoint,
            gateway.endpoint };
        const Run r = ctl(
            { "scan", "--ports", ports.join(','), "--bauds", "9600,19200", "--framings", "8N1" });
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // In the order given; the rate only where the scan set it.
        QCOMPARE(r.out,
            remote.endpoint + " 19200 7 8N1\n" + raw.endpoint + " ? 7 ?\n" + gateway.endpoint
                + " ? 7 ?\n");
        QVERIFY2(r.err.contains(refused + ": cannot open: connection refused"), qPrintable(r.err));
        // The raw server's line is probed once, not at every rate: the probe at 0, the address
        // read at 0 and its confirmation at 7.
        QCOMPARE(raw.requests.size(), 3);
    }
};

QTEST_MAIN(tst_zk73ctlNetwork)
#include "tst_zk73ctlNetwork.moc"
