#include "support/Ser2net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

Ser2net::Ser2net(Mode mode, const QString& device, int baud)
    : m_mode(mode)
    , m_device(device)
    , m_baud(baud)
    , m_dir(QDir::currentPath() + QStringLiteral("/ser2net-XXXXXX"))
{
}

Ser2net::~Ser2net() { stop(); }

quint16 Ser2net::freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool Ser2net::isListening(quint16 port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    // "  1: 0100007F:B86B 00000000:0000 0A ...": local address, remote address, state (0A LISTEN).
    const QByteArray want
        = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = tcp.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == want && f[3] == "0A")
            return true;
    }
    return false;
}

QString Ser2net::endpoint() const { return endpoint(m_mode == Both ? Raw : m_mode); }

QString Ser2net::endpoint(Mode accepter) const
{
    if (accepter == Raw)
        return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port);
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_mode == Both ? m_rfc2217Port : m_port);
}

bool Ser2net::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("cannot make a directory for the ser2net configuration");
        return false;
    }
    // A port taken by another test in the meantime makes ser2net fail to listen; try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        m_rfc2217Port = 0;
        while (m_mode == Both && (m_rfc2217Port == 0 || m_rfc2217Port == m_port))
            m_rfc2217Port = freePort();
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        // "local": no modem-line control, which a pseudo-terminal has none of.
        const auto connection = [this](const QString& name, bool telnet, quint16 port) {
            return QStringLiteral("connection: &%1\n"
                                  "    accepter: %2tcp,127.0.0.1,%3\n"
                                  "    enable: on\n"
                                  "    connector: serialdev,%4,%5n81,local\n"
                                  "%6")
                .arg(name)
                .arg(telnet ? QStringLiteral("telnet(rfc2217),") : QString())
                .arg(port)
                .arg(m_device)
                .arg(m_baud)
                .arg(m_charDelay ? QString()
                                 : QStringLiteral("    options:\n"
                                                  "        chardelay: false\n"));
        };
        QString yaml = QStringLiteral("%YAML 1.1\n---\n");
        if (m_mode == Both)
            yaml += connection(QStringLiteral("zk73raw"), false, m_port)
                + connection(QStringLiteral("zk73rfc2217"), true, m_rfc2217Port);
        else
            yaml += connection(QStringLiteral("zk73"), m_mode == Rfc2217, m_port);
        f.write(yaml.toUtf8());
        f.close();
        m_process.setProgram(QStringLiteral("ser2net"));
        m_process.setArguments({ QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
            config, QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid")) });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("ser2net does not start (%1); scripts/setup installs it")
                         .arg(m_process.errorString());
            return false;
        }
        QElapsedTimer t;
        t.start();
        const auto listening = [this]() {
            return isListening(m_port) && (m_mode != Both || isListening(m_rfc2217Port));
        };
        while (t.elapsed() < 5000 && isRunning() && !listening())
            QTest::qWait(10);
        if (listening())
            return true;
        const QByteArray said = m_process.readAll();
        stop();
        *error = QStringLiteral("ser2net did not listen on %1: %2")
                     .arg(m_port)
                     .arg(QString::fromLocal8Bit(said));
    }
    return false;
}

void Ser2net::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // SIGTERM to its PID
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
