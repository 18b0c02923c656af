// One device, two names: the simulated module's pseudo-terminal is opened through a symbolic link
// and through /dev/pts/N, by zk73ctl processes and by the window's sio layer in this process. The
// second opener is refused as "in use", naming the first; the first goes on undisturbed.

#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "serial/BaudTable.h"
#include "serial/QSerialPortSio.h"
#include "serial/sio.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/CtlRun.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int SioPort = 5;
constexpr int OtherSioPort = 6;

// The first user: a zk73ctl taking readings, or the window's sio layer with the port open.
class FirstUser {
public:
    virtual ~FirstUser() = default;
    virtual bool start(const QString& device, int requestsBefore, int* requests) = 0;
    // Whether it went on working after the second opener was refused.
    virtual bool keptWorking(QString* why) = 0;
    virtual QString program() const = 0;
};

class CtlWatch : public FirstUser {
public:
    explicit CtlWatch(const QString& configHome)
        : m_configHome(configHome)
    {
    }
    ~CtlWatch() override
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    bool start(const QString& device, int requestsBefore, int* requests) override
    {
        m_p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
        m_p.setArguments({ "--port", device, "watch", "--interval", "0.1", "--no-header" });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
        m_p.setProcessEnvironment(env);
        m_p.start();
        // Its first reading has come: the port is its own by then.
        return QTest::qWaitFor(
            [&]() {
                m_out += m_p.readAllStandardOutput();
                return *requests > requestsBefore && m_out.contains('\n');
            },
            20000);
    }
    bool keptWorking(QString* why) override
    {
        // Three more readings after the refusal, each one whole, and not a word on stderr.
        const int before = int(m_out.count('\n'));
        const bool more = QTest::qWaitFor(
            [&]() {
                m_out += m_p.readAllStandardOutput();
                return m_out.count('\n') >= before + 3 || m_p.state() == QProcess::NotRunning;
            },
            30000);
        m_out += m_p.readAllStandardOutput();
        const QByteArray err = m_p.readAllStandardError();
        *why = QString::fromUtf8(m_out + err);
        if (!more || !err.isEmpty() || m_p.state() == QProcess::NotRunning)
            return false;
        QList<QByteArray> lines = m_out.split('\n');
        lines.removeLast(); // not ended yet
        for (const QByteArray& line : lines)
            if (line.contains(",,") || line.endsWith(','))
                return false;
        return true;
    }
    QString program() const override { return QStringLiteral("zk73ctl"); }

private:
    QString m_configHome;
    QByteArray m_out;
    QProcess m_p;
};

class SioHolder : public FirstUser {
public:
    bool start(const QString& device, int, int*) override
    {
        m_sio = std::make_unique<QSerialPortSio>(PortMap::build({ { SioPort, device } }, {}));
        return m_sio->open(SioPort) == SIO_OK
            && m_sio->ioctl(SioPort, BaudTable::indexOf(9600), 0x03) == SIO_OK;
    }
    bool keptWorking(QString* why) override
    {
        // The station address register, asked through the port as the window would.
        const QByteArray request = AppendCRC(QByteArray::fromHex("0103001E0001"));
        if (m_sio->write(SioPort, request.constData(), int(request.size())) != request.size()) {
            *why = QStringLiteral("write failed");
            return false;
        }
        QByteArray got;
        const bool answered = QTest::qWaitFor(
            [&]() {
                char buf[64];
                const int n = m_sio->read(SioPort, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
                return got.size() >= 7 || n < 0;
            },
            10000);
        *why = QString::fromLatin1(got.toHex(' '));
        return answered && got.left(5) == QByteArray::fromHex("0103020001");
    }
    QString program() const override { return QStringLiteral("tst_DeviceLock"); }
    QSerialPortSio& sio() { return *m_sio; }

private:
    std::unique_ptr<QSerialPortSio> m_sio;
};

} // namespace

class tst_DeviceLock : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void secondNameRefused_data()
    {
        QTest::addColumn<QString>("first"); // "ctl" or "sio"
        QTest::addColumn<QString>("firstName"); // "link" or "pts"
        QTest::addColumn<QString>("second"); // "ctl" or "sio"
        QTest::addColumn<QString>("secondName");
        QTest::newRow("zk73ctl by link, zk73ctl by pts") << "ctl"
                                                         << "link"
                                                         << "ctl"
                                                         << "pts";
        QTest::newRow("zk73ctl by pts, zk73ctl by link") << "ctl"
                                                         << "pts"
                                                         << "ctl"
                                                         << "link";
        QTest::newRow("window by link, zk73ctl by pts") << "sio"
                                                        << "link"
                                                        << "ctl"
                                                        << "pts";
        QTest::newRow("zk73ctl by link, window by pts") << "ctl"
                                                        << "link"
                                                        << "sio"
                                                        << "pts";
        QTest::newRow("window by pts, window by link") << "sio"
                                                       << "pts"
                                                       << "sio"
                                                       << "link";
    }
    void secondNameRefused()
    {
        QFETCH(QString, first);
        QFETCH(QString, firstName);
        QFETCH(QString, second);
        QFETCH(QString, secondName);
        SimModule module(1, SimLineParams {}, 77);
        SimLink link(module);
        QVERIFY(link.open());
        int requests = 0;
        QObject::connect(&link, &SimLink::requestReceived, [&requests]() { ++requests; });
        const QString symlink
            = m_dir.filePath(QStringLiteral("tty-%1").arg(QTest::currentDataTag()));
        QFile::remove(symlink);
        QVERIFY(QFile::link(link.devicePath(), symlink));
        auto name = [&](const QString& which) {
            return which == QLatin1String("link") ? symlink : link.devicePath();
        };

        std::unique_ptr<FirstUser> user;
        if (first == QLatin1String("ctl"))
            user = std::make_unique<CtlWatch>(m_dir.path());
        else
            user = std::make_unique<SioHolder>();
        QVERIFY(user->start(name(firstName), 0, &requests));
        const int before = requests;

        // The refusal names the first user's name for the device and its program.
        const QString holder = name(firstName);
        if (second == QLatin1String("ctl")) {
            const CtlRun r = runCtl({ "--port", name(secondName), "get", "id" }, m_dir.path());
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(QStringLiteral("%1: cannot open: in use as %2 by %3 (process ")
                                        .arg(name(secondName), holder, user->program())),
                qPrintable(r.err));
        } else {
            // Another sio layer: a second window, or the same device under two names.
            QSerialPortSio other(PortMap::build({ { OtherSioPort, name(secondName) } }, {}));
            QSerialPortSio* sio = &other;
            const int port = OtherSioPort;
            QCOMPARE(sio->open(port), int(SIO_OPENFAIL));
            const QString why = sio->lastOpenError(port);
            QVERIFY2(why.contains(holder) && why.contains(user->program()), qPrintable(why));
        }
        // Nothing reached the module from the second opener.
        if (first == QLatin1String("sio"))
            QCOMPARE(requests, before);
        QString why;
        QVERIFY2(user->keptWorking(&why), qPrintable(why));

        // Once the first has let go, the device opens by the other name.
        user.reset();
        const CtlRun r = runCtl({ "--port", name(secondName), "get", "address" }, m_dir.path());
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QString("1\n"));
    }
};

QTEST_GUILESS_MAIN(tst_DeviceLock)
#include "tst_DeviceLock.moc"
