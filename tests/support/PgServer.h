#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL 15 server of the test's own: a cluster in a temporary folder, listening only on a
// unix socket in that folder, with a password (scram-sha-256) that clients find in the
// PGPASSFILE this fixture writes and exports. As root, the server runs as the `postgres` system
// user. Stopped and removed with the object.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // initdb + pg_ctl start; false with the reason in error().
    bool start();
    QString error() const { return m_error; }
    // pg_ctl stop -m immediate (as a crash or a power cut would), and start again on the same
    // cluster.
    bool stop();
    bool resume();

    QString socketDir() const;
    int port() const { return m_port; }
    // Creates a database; its postgresql:// address for the record store.
    QString createDatabase(const QString& name);
    QString url(const QString& database) const;

private:
    bool runTool(const QString& tool, const QStringList& args, QString* output = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = 5433;
    bool m_running = false;
    bool m_root = false;
    QString m_error;
    QString m_options;
};
