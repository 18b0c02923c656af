#pragma once

#include "station/RecordStore.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class QSqlQuery;

// Where a PostgreSQL record store is, read from postgresql://USER@HOST:PORT/DB. HOST may be a
// unix socket directory, percent-encoded (postgresql://postgres@%2Ftmp%2Fpg:5433/records) or
// given as ?host=/tmp/pg. No password is ever taken from the text: libpq reads PGPASSFILE or
// ~/.pgpass itself.
struct PgTarget {
    QString user, host, database;
    int port = 5432;
    QString sslmode; // ?sslmode=..., empty: libpq's default
    // postgresql://USER@HOST:PORT/DB as a human reads it (no secret to hide).
    QString display() const;
    // libpq's key='value' connection string (no password: libpq finds it in its pass file).
    QString connInfo() const;
};
std::optional<PgTarget> parsePostgresUrl(const QString& text, QString* error);

// The few places where the two SQL dialects differ; everything else is one text for both.
struct SqlDialect {
    const char* driver; // QSQLITE, QPSQL
    const char* idColumn; // an ever-growing 64-bit key
    const char* beginWrite; // a transaction that holds the write lock from its first statement
    const char* schemaLock; // serialises schema creation between stations; null: beginWrite does
};

// The record store over Qt SQL, one implementation for both backends.
class SqlRecordStore : public RecordStore {
public:
    ~SqlRecordStore() override;

    // A SQLite file (created, WAL, synchronous=FULL), or a PostgreSQL database.
    static std::unique_ptr<SqlRecordStore> openSqlite(const QString& path, QString* error);
    static std::unique_ptr<SqlRecordStore> openPostgres(const PgTarget& target, QString* error);

    // The schema version this build creates and reads (2: runs know the process that wrote them;
    // 3: steps keep their message codes; 4: indexes in the list's order for a line's millions).
    static constexpr int SchemaVersion = 4;

    QString where() const override { return m_where; }
    bool isAway() const override { return m_away; }
    std::optional<QList<qint64>> markInterrupted(const QString& station, QString* error) override;
    std::optional<QString> allocateSerial(const QString& prefix, QString* error) override;
    std::optional<QString> allocateSerialFor(
        Station::RunRecord* run, const QString& prefix, QString* error) override;
    std::optional<int> allocateAddress(
        const QString& batch, int start, int step, QString* error) override;
    bool beginRun(Station::RunRecord* run, QString* error) override;
    bool updateRun(const Station::RunRecord& run, QString* error) override;
    bool putStep(qint64 run, const Station::StepRecord& step, QString* error) override;
    bool addMeasurement(qint64 run, const Station::Measurement& m, QString* error) override;
    bool finishRun(const Station::RunRecord& run, QString* error) override;
    std::optional<Station::RunRecord> run(qint64 id, QString* error) override;
    std::optional<QList<Station::RunRecord>> runs(
        const Filter& filter, bool details, QString* error) override;
    std::optional<QByteArray> exportRuns(
        const Filter& filter, ExportFormat format, int* count, QString* error) override;
    // Counted by the database per UTC hour (per minute where the local zone is not whole hours
    // from UTC), each at the local hour it falls in.
    std::optional<Tally> tally(const Filter& filter, QString* error) override;
    std::optional<Station::RunRecord> lastRunOfSerial(
        const QString& serial, QString* error) override;
    std::optional<Station::RunRecord> lastRunOfIdentifier(
        quint16 model, quint16 randomId, QString* error) override;

protected:
    // The configurations as the store keeps them, their JSON text unparsed.
    std::optional<QList<Station::RunRecord>> exportPage(const Filter& page, bool configurations,
        QList<std::pair<QByteArray, QByteArray>>* texts, QString* error) override;

private:
    SqlRecordStore(const SqlDialect& dialect, const QString& connection, const QString& where);
    bool prepareSchema(QString* error);
    bool setSqliteMode(QString* error);

    QSqlDatabase db() const;
    // PostgreSQL: whether the connection is there. A lost one is tried again, at most once a
    // second, through libpq's non-blocking connect that each call moves on by one step; once the
    // server answers, Qt's connection is opened again. False with the reason when not (yet).
    bool connected(QString* error);
    void markAwayIfLost(const QString& why);
    // Runs a statement without values (transaction control, fixed DDL).
    bool execFixed(const char* sql, QString* error);
    bool begin(QString* error);
    bool commit(QString* error);
    void rollback();
    // The run's sha256 sealed over what the store holds of it.
    bool seal(qint64 id, QString* error);
    bool writeStep(QSqlQuery& q, qint64 run, const Station::StepRecord& s, QString* error);
    bool writeMeasurement(QSqlQuery& q, qint64 run, const Station::Measurement& m, QString* error);
    // The run's serial's earlier runs give it its attempt and retest link.
    bool linkToEarlierRuns(qint64 id, const QString& serial, const QDateTime& seen, QString* error);
    // How a select reads the runs' configurations: parsed into asFound/asLeft, kept as their
    // stored text (for an export), or not at all.
    enum class Configs { Parse, Text, None };
    std::optional<QList<Station::RunRecord>> select(const QString& where,
        const QVariantList& values, const QString& tail, bool details, QString* error,
        Configs configs = Configs::Parse,
        QList<std::pair<QByteArray, QByteArray>>* texts = nullptr);
    // The filter as a WHERE clause, its values and its LIMIT.
    static void filterClause(const Filter& f, QString* where, QVariantList* values, QString* tail);
    std::optional<Station::RunRecord> one(
        const QString& where, const QVariantList& values, QString* error);

    std::optional<PgTarget> m_pg;
    bool m_away = false;
    QString m_awayReason;
    QElapsedTimer m_lastTry;
    void* m_probe = nullptr; // libpq's connection on its way (PGconn*)

    const SqlDialect& m_dialect;
    QString m_connection;
    QString m_where;
    int m_depth = 0; // open transactions, nested
};
