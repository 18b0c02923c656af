#pragma once

#include "station/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

// Where runs are kept: one interface, written step by step as a run happens (never only at its
// end), so a crash leaves a run that the next start can mark INTERRUPTED. Two backends through
// Qt SQL: a SQLite file (one station) and a PostgreSQL database (a line's stations share it).
// Every call answers at once; on failure it returns false / nullopt with the reason in *error.
class QIODevice;

class RecordStore {
public:
    virtual ~RecordStore() = default;

    // `where` is empty (the default SQLite file in the application's data folder), a file path
    // (SQLite), or postgresql://USER@HOST:PORT/DB (password from PGPASSFILE or ~/.pgpass, never
    // in the text). Creates or upgrades the schema.
    static std::unique_ptr<RecordStore> open(const QString& where, QString* error);
    // records.sqlite in the application's data folder (QStandardPaths::AppDataLocation).
    static QString defaultPath();

    // Human-readable place, without any secret.
    virtual QString where() const = 0;
    // The connection was lost and is not back yet: calls fail at once with the reason, and the
    // store tries to connect again (at most once a second, never blocking) as it is called.
    virtual bool isAway() const { return false; }

    // Runs of this station left RUNNING by an earlier life of it become INTERRUPTED; their ids.
    // Only runs whose writer is gone for certain (a process of this machine that no longer
    // runs, or ran before its restart): another process's or another machine's live run under
    // the same station name is left alone.
    virtual std::optional<QList<qint64>> markInterrupted(const QString& station, QString* error)
        = 0;

    // prefix + the next number of that prefix, never handed out twice, even to stations
    // allocating at the same moment.
    virtual std::optional<QString> allocateSerial(const QString& prefix, QString* error) = 0;
    // A serial allocated as above and given to the run (updateRun) at once: a store whose writes
    // are transactions does both in one, so no serial is ever spent without the run that holds
    // it. run->serial is set on success.
    virtual std::optional<QString> allocateSerialFor(
        Station::RunRecord* run, const QString& prefix, QString* error);

    // The n-th address (n = 0, 1, ... in the order asked) of the sequence start + n * step that
    // batch names: start + n * step. The count lives in the store, so the sequence goes on across
    // starts and between the stations that share the store, and never gives one n twice.
    virtual std::optional<int> allocateAddress(
        const QString& batch, int start, int step, QString* error)
        = 0;

    // Inserts the run (verdict RUNNING) and gives it its id, attempt and retestOf (from the
    // serial's earlier runs); records the unit's serial if new. Steps and measurements the record
    // already holds go in with it, in the same transaction.
    virtual bool beginRun(Station::RunRecord* run, QString* error) = 0;
    // Identification and configurations (serial, randomId, model, firmware, asFound, asLeft).
    // A serial given here for the first time links the run to that serial's earlier runs (its
    // attempt and retestOf are the store's; run(id) reads them back).
    virtual bool updateRun(const Station::RunRecord& run, QString* error) = 0;
    // A step by (run, order): inserted when new, else its verdict, end and message updated.
    virtual bool putStep(qint64 run, const Station::StepRecord& step, QString* error) = 0;
    virtual bool addMeasurement(qint64 run, const Station::Measurement& m, QString* error) = 0;
    // Verdict, failed step, end time and the record's SHA-256. The SHA-256 is computed over the
    // record as the store holds it; a later putStep/addMeasurement/updateRun (a restore after
    // ERROR) seals it again, so only a change made outside the store shows.
    virtual bool finishRun(const Station::RunRecord& run, QString* error) = 0;

    virtual std::optional<Station::RunRecord> run(qint64 id, QString* error) = 0;

    struct Filter {
        QDateTime since, until; // invalid: open
        QString serial, station;
        std::optional<Station::Verdict> verdict;
        int limit = 0; // 0: all
        // Not 0: only the runs that come after this one in the list's order, the next page.
        qint64 after = 0;
        // false: asFound and asLeft may be left empty, for a list that shows only the runs' heads
        // (reading a whole module's configuration twice per run is most of a long list's time).
        bool configurations = true;
    };
    // Newest first; with details, steps and measurements are filled too.
    virtual std::optional<QList<Station::RunRecord>> runs(
        const Filter& filter, bool details, QString* error)
        = 0;

    // What a list's count and charts show of the runs a filter picks (its limit and after are
    // not applied): counted by the store, without reading the runs one by one.
    struct Tally {
        int runs = 0; // every run picked, whatever its verdict
        QMap<QDateTime, QPair<int, int>> perHour; // local hour -> (PASS, FAIL or ERROR)
        QMap<QString, int> failuresByStep; // failed step ("-" for none) -> FAIL or ERROR runs
        // n runs that started at `started` (its hour is the local hour it falls in).
        void add(const QDateTime& started, Station::Verdict verdict, const QString& failedStep,
            int n = 1);
    };
    // The base counts the runs it reads; the SQL store has the database count them by hour.
    virtual std::optional<Tally> tally(const Filter& filter, QString* error);

    enum class ExportFormat { Csv, Json };
    // The runs the filter picks, with details, as RecordExport::toCsv / toJson write them. A
    // store may build it as it reads: the SQL store copies the configurations' stored JSON into
    // the export unparsed, and the CSV (which has none) does not read them.
    // *count (when not null): how many runs it holds.
    virtual std::optional<QByteArray> exportRuns(
        const Filter& filter, ExportFormat format, int* count, QString* error);
    // The same bytes written to out as they are read, pageSize runs at a time, so that the
    // memory an export takes stays the same whatever the records hold. *count as above. False
    // with the reason; empty when out would not take what was written.
    bool exportTo(QIODevice* out, const Filter& filter, ExportFormat format, int* count,
        QString* error, int pageSize = 500);

    // The latest run that bound this serial / this identifier (of this model) to a unit, for the
    // mislabel check; nullopt with an empty error when there is none.
    virtual std::optional<Station::RunRecord> lastRunOfSerial(const QString& serial, QString* error)
        = 0;
    virtual std::optional<Station::RunRecord> lastRunOfIdentifier(
        quint16 model, quint16 randomId, QString* error)
        = 0;

protected:
    // One page of exportTo: the runs with details; with configurations, either parsed into the
    // runs or (a store that keeps them as JSON text) their texts, as-found and as-left, one pair
    // per run in *texts, which the export copies unparsed. The base reads runs().
    virtual std::optional<QList<Station::RunRecord>> exportPage(const Filter& page,
        bool configurations, QList<std::pair<QByteArray, QByteArray>>* texts, QString* error);
};
