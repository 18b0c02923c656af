/*
 * Polls a libpq connect from a 20 ms timer until it succeeds or fails, then reports the outcome
 * once and drops the connection. The constructor parses the address and starts the connect, step()
 * moves it on at each tick, and every outcome goes through end().
 */
#include "station/PgConnectProbe.h"

#include "station/SqlRecordStore.h"

#include <QTimer>

#include <libpq-fe.h>

PgConnectProbe::PgConnectProbe(const QString& where, QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(20);
    connect(m_timer, &QTimer::timeout, this, &PgConnectProbe::step);
    QString error;
    const auto target = parsePostgresUrl(where, &error);
    if (!target) {
        // Said from the event loop, as every other end is.
        QTimer::singleShot(0, this, [this, error]() { end(false, error); });
        return;
    }
    m_conn = PQconnectStart(target->connInfo().toUtf8().constData());
    m_timer->start();
}

PgConnectProbe::~PgConnectProbe()
{
    if (m_conn)
        PQfinish(static_cast<PGconn*>(m_conn));
}

bool PgConnectProbe::isPostgres(const QString& where)
{
    return where.startsWith(QLatin1String("postgresql://"));
}

void PgConnectProbe::step()
{
    auto* conn = static_cast<PGconn*>(m_conn);
    // PQconnectStart() gives null only when it cannot allocate the connection object.
    if (!conn)
        return end(false, QStringLiteral("out of memory"));
    // One step of the connect each time, never a wait.
    const PostgresPollingStatusType state
        = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PQconnectPoll(conn);
    if (state == PGRES_POLLING_OK)
        return end(true, QString());
    if (state == PGRES_POLLING_FAILED)
        return end(false, QString::fromUtf8(PQerrorMessage(conn)).simplified());
}

void PgConnectProbe::end(bool ok, const QString& why)
{
    // Set before the signal goes out, so a second call reports nothing.
    if (m_ended)
        return;
    m_ended = true;
    m_timer->stop();
    if (m_conn) {
        PQfinish(static_cast<PGconn*>(m_conn));
        // Cleared so the destructor does not finish the same connection again.
        m_conn = nullptr;
    }
    Q_EMIT finished(ok, why);
}
