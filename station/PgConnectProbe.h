#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Whether a PostgreSQL server can be reached, found out without blocking: libpq's non-blocking
// connect, moved on by a timer on the caller's thread. A window asks it before it opens a store
// there, so an unreachable server never holds the window (Qt's own open waits for the connect).
class PgConnectProbe : public QObject {
    Q_OBJECT
public:
    // where: postgresql://USER@HOST:PORT/DB. Starts at once; ends in finished() exactly once.
    explicit PgConnectProbe(const QString& where, QObject* parent = nullptr);
    ~PgConnectProbe() override;

    static bool isPostgres(const QString& where);

Q_SIGNALS:
    // why: the server's or the system's reason when not reachable.
    void finished(bool reachable, const QString& why);

private:
    void step();
    void end(bool ok, const QString& why);

    void* m_conn = nullptr; // PGconn*
    QTimer* m_timer;
    bool m_ended = false;
};
