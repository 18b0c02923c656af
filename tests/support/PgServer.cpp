#include "PgServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <unistd.h>

namespace {
const char BinDir[] = "/usr/lib/postgresql/15/bin/";
const char User[] = "postgres";
const char Password[] = "zk73-test-secret";
} // namespace

PgServer::PgServer()
    : m_root(::geteuid() == 0)
{
}

PgServer::~PgServer()
{
    if (m_running)
        runTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop") });
}

bool PgServer::stop()
{
    if (!m_running)
        return true;
    if (!runTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop") }))
        return false;
    m_running = false;
    return true;
}

bool PgServer::resume()
{
    if (m_running)
        return true;
    if (!runTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-o"),
                m_options, QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")),
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"),
                QStringLiteral("start") }))
        return false;
    m_running = true;
    return true;
}

QString PgServer::socketDir() const { return m_dir->filePath(QStringLiteral("sock")); }

QString PgServer::url(const QString& database) const
{
    // Concatenated: the encoded socket path holds "%2F", which arg() would take for a marker.
    return QStringLiteral("postgresql://") + QLatin1String(User) + QLatin1Char('@')
        + QString::fromLatin1(QUrl::toPercentEncoding(socketDir())) + QLatin1Char(':')
        + QString::number(m_port) + QLatin1Char('/') + database;
}

bool PgServer::runTool(const QString& tool, const QStringList& args, QString* output)
{
    QProcess p;
    QString program = QLatin1String(BinDir) + tool;
    QStringList arguments = args;
    if (m_root) {
        // The server refuses to run as root; Debian's package made this user for it.
        arguments = QStringList {
            QStringLiteral("-u"), QLatin1String(User), QStringLiteral("--"), program
        } + args;
        program = QStringLiteral("runuser");
    }
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return true;
}

bool PgServer::start()
{
    if (!QFile::exists(QLatin1String(BinDir) + QStringLiteral("initdb"))) {
        m_error = QStringLiteral("%1initdb missing: install postgresql-15 (scripts/setup)")
                      .arg(QLatin1String(BinDir));
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir(m_dir->path()).mkpath(QStringLiteral("sock"));
    const QString pwfile = m_dir->filePath(QStringLiteral("pw"));
    {
        QFile f(pwfile);
        f.open(QIODevice::WriteOnly);
        f.write(Password);
    }
    if (m_root) {
        QProcess::execute(QStringLiteral("chown"),
            { QStringLiteral("-R"), QStringLiteral("postgres:postgres"), m_dir->path() });
    }
    const QString data = m_dir->filePath(QStringLiteral("data"));
    if (!runTool(QStringLiteral("initdb"),
            { QStringLiteral("-D"), data, QStringLiteral("-U"), QLatin1String(User),
                QStringLiteral("-A"), QStringLiteral("scram-sha-256"),
                QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C"), QStringLiteral("--no-sync") }))
        return false;
    QFile::remove(pwfile);
    // Only the private socket: nothing listens on the network, and no port can clash.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off")
                                .arg(socketDir())
                                .arg(m_port);
    m_options = options;
    if (!runTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                m_dir->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("start") }))
        return false;
    m_running = true;
    // The clients' password, where libpq looks for it; unreadable to others or libpq ignores it.
    const QString passfile = m_dir->filePath(QStringLiteral("pgpass"));
    QFile f(passfile);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(passfile);
        return false;
    }
    f.write(
        QStringLiteral("*:*:*:%1:%2\n").arg(QLatin1String(User), QLatin1String(Password)).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("PGPASSFILE", passfile.toLocal8Bit());
    return true;
}

QString PgServer::createDatabase(const QString& name)
{
    QProcess p;
    p.setProgram(QLatin1String(BinDir) + QStringLiteral("createdb"));
    p.setArguments({ QStringLiteral("-h"), socketDir(), QStringLiteral("-p"),
        QString::number(m_port), QStringLiteral("-U"), QLatin1String(User), name });
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        m_error = QStringLiteral("createdb %1: %2").arg(name, QString::fromLocal8Bit(p.readAll()));
        return QString();
    }
    return url(name);
}
