// The record store with 10,000 runs (12 measurements, 10 steps and the module's whole
// configuration as found and as left each) on a SQLite file and on
// a PostgreSQL 15 server of its own: how long writing, listing, filtering and exporting take.
// The goal is under 1 s for each of list, filter and export. Prints only.
// Then the records tab's and records list's own calls (its first page and the counts its charts
// draw, a filter by serial, verdict or day, a day's charts, a later page, a day's and a week's
// export streamed) on those stores and on two of a line's scale: SCALE runs (a million: three
// years of a line commissioning 1500 units a day), filled by the database itself in one
// statement per table.
//   bench_records [RUNS [SCALE]]

#include "protocol/ModuleConfig.h"
#include "protocol/RegisterMap.h"
#include "station/RecordExport.h"
#include "station/RecordStore.h"
#include "station/SqlRecordStore.h"
#include "support/PgServer.h"
#include "ui/RecordsTab.h"

#include "ProcStatus.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace Station;

namespace {

// A whole module's configuration, as a real run's as-found and as-left are.
QJsonObject fullConfig()
{
    // Each readable parameter gets a value, so the JSON is as long as a whole backup. Channel
    // parameters count up from 235 (channel 0 gets 235, channel 1 gets 236) and module parameters
    // are 1.
    ModuleConfig c;
    for (const ModuleParams::Param& p : ModuleParams::Params) {
        if (!p.readable())
            continue;
        if (p.scope == ModuleParams::Scope::Channel)
            for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
                c.setValue(p.id, ch, quint16(235 + ch));
        else
            c.setValue(p.id, ModuleConfig::Module, 1);
    }
    return c.toJson();
}

// The record depends on i alone, so bench can call makeRun again later to learn a serial it has
// stored. Serials repeat after 9000 runs: i = 41 and i = 9041 both give SN00042.
RunRecord makeRun(int i)
{
    // Built on the first call only; later records share it, so building JSON adds next to nothing
    // to the timed write.
    static const QJsonObject config = fullConfig();
    static const char* const steps[] = { "wait", "identify", "serial", "backup", "apply", "verify",
        "readings", "trim", "line", "verdict" };
    RunRecord r;
    r.serial = QStringLiteral("SN%1").arg(i % 9000 + 1, 5, 10, QLatin1Char('0'));
    // The cast wraps at 65536, so ids repeat in stores larger than that.
    r.randomId = quint16(i);
    r.model = 0x0C12;
    r.firmware = 0x0103;
    r.station = QStringLiteral("bench-%1").arg(i % 4 + 1);
    r.nest = i % 16 + 1;
    r.operatorName = QStringLiteral("operator");
    r.recipeName = QStringLiteral("PT100 line A");
    r.recipeSha256 = QString(64, QLatin1Char('c'));
    r.toolVersion = QStringLiteral("1.0.0");
    // One run a minute from midnight UTC: 1440 a day. With 10,000 runs the newest is number 9999,
    // which starts on 7 January at 22:39.
    r.started = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 60);
    // Runs 0, 10, 20 and so on fail. The step at index 6 (readings), channel 3 (41.0 against a
    // high limit of 30.0), the verdict and failedStep must all agree on this flag.
    const bool fail = i % 10 == 0;
    for (int s = 0; s < 10; ++s)
        r.steps << StepRecord { s + 1, QString::fromLatin1(steps[s]),
            fail && s == 6 ? Verdict::Fail : Verdict::Pass, r.started.addSecs(s),
            r.started.addSecs(s + 1), QString() };
    for (int ch = 1; ch <= 12; ++ch)
        r.measurements << Measurement { QStringLiteral("readings"), ch,
            QStringLiteral("temperature"), fail && ch == 3 ? 41.0 : 23.0 + ch / 10.0,
            QStringLiteral("°C"), 20.0, 30.0, fail && ch == 3 ? Verdict::Fail : Verdict::Pass };
    r.verdict = fail ? Verdict::Fail : Verdict::Pass;
    r.failedStep = fail ? QStringLiteral("readings") : QString();
    r.ended = r.started.addSecs(12);
    r.asFound = config;
    r.asLeft = config;
    return r;
}

// Declared ahead because bench calls it before its definition.
void tabFigures(const char* name, RecordStore* store, const QDate& firstDay, const QDate& lastDay,
    const QString& dir, const QString& someSerial);

// Wall-clock time of one call of f in milliseconds: 2,500,000 ns gives 2.5. Whatever the lambda
// does is counted, so preparation that should stay out of a figure has to be done before the call.
double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Fills an empty store through the normal API and then reads it back in several ways. A read that
// fails counts as an empty list, so the number of runs in each note tells whether the time belongs
// to a full result.
void bench(const char* name, const QString& where, const QString& dir, int runs)
{
    QString error;
    auto store = RecordStore::open(where, &error);
    if (!store) {
        std::printf("%s: %s\n", name, qPrintable(error));
        return;
    }
    // Each run begins with its steps and measurements (one transaction) and is sealed (another).
    const double write = timed([&] {
        for (int i = 0; i < runs; ++i) {
            RunRecord r = makeRun(i);
            // beginRun takes the record by pointer and can write to it, so the verdict is set
            // aside here and put back before finishRun. That way the sealed record carries the
            // verdict makeRun chose.
            const Verdict verdict = r.verdict;
            if (!store->beginRun(&r, &error)) {
                std::printf("%s: %s\n", name, qPrintable(error));
                return;
            }
            r.verdict = verdict;
            if (!store->finishRun(r, &error)) {
                std::printf("%s: %s\n", name, qPrintable(error));
                return;
            }
        }
    });
    // The time includes makeRun for each record as well as the two commits.
    std::printf(
        "%-10s write   %8.1f ms  (%.2f ms per run, 2 commits)\n", name, write, write / runs);
    int n = 0;
    const auto report = [&](const char* what, double ms, const QString& note) {
        std::printf("%-10s %-7s %8.1f ms  %s (goal < 1000 ms)\n", name, what, ms, qPrintable(note));
    };
    // Streamed first, before anything holds many runs at once, so that the high-water mark
    // shows what the streamed export itself takes.
    for (const auto format : { RecordStore::ExportFormat::Json, RecordStore::ExportFormat::Csv }) {
        // Named by the format's number, so JSON and CSV get a file each. The second store
        // benchmarked in the same directory overwrites the first one's.
        QFile file(QStringLiteral("%1/streamed-%2").arg(dir).arg(int(format)));
        if (!file.open(QIODevice::WriteOnly))
            break;
        // VmHWM is the process's peak resident memory in kB. It doesn't fall when memory is freed,
        // so the difference shows only growth beyond the earlier peak: 80,000 kB before and 90,240
        // kB after prints +10.0 MB, and an export that stays under the old peak prints +0.0.
        const long before = statusKb("VmHWM");
        const double ms = timed([&] { store->exportTo(&file, {}, format, &n, &error); });
        report("export", ms,
            QStringLiteral("%1 streamed to a file, %2 runs, %3 MB; peak memory +%4 MB")
                .arg(format == RecordStore::ExportFormat::Json ? "JSON" : "CSV")
                .arg(n)
                .arg(file.size() / 1e6, 0, 'f', 1)
                .arg(qMax(0.0, (statusKb("VmHWM") - before) / 1024.0), 0, 'f', 1));
    }

    // This row and the next differ only in the configurations flag, so the gap between their times
    // is the cost of loading as-found and as-left.
    RecordStore::Filter heads;
    heads.configurations = false;
    double ms = timed(
        [&] { n = int(store->runs(heads, false, &error).value_or(QList<RunRecord>()).size()); });
    report("list", ms, QStringLiteral("%1 runs, their heads (as the records tab)").arg(n));
    ms = timed(
        [&] { n = int(store->runs({}, false, &error).value_or(QList<RunRecord>()).size()); });
    report("list", ms, QStringLiteral("%1 runs with configurations, no steps").arg(n));

    // With 10,000 runs this serial belongs to two, numbers 41 and 9041, so the row measures a
    // lookup with a tiny result.
    RecordStore::Filter bySerial;
    bySerial.serial = QStringLiteral("SN00042");
    ms = timed(
        [&] { n = int(store->runs(bySerial, true, &error).value_or(QList<RunRecord>()).size()); });
    report("filter", ms, QStringLiteral("serial: %1 runs with details").arg(n));

    // Run 2880 starts exactly at this date, and every tenth run fails. With 10,000 runs that
    // leaves the failures from 2880 to 9990, which is 712 when the first is included.
    RecordStore::Filter fails;
    fails.configurations = false;
    fails.verdict = Verdict::Fail;
    fails.since = QDateTime(QDate(2026, 1, 3), QTime(0, 0), Qt::UTC);
    ms = timed(
        [&] { n = int(store->runs(fails, false, &error).value_or(QList<RunRecord>()).size()); });
    report("filter", ms, QStringLiteral("FAIL since a date: %1 runs").arg(n));

    // Reading and formatting are timed apart here: the records stay in memory between the two
    // steps, so the second figure has no database work in it.
    QList<RunRecord> all;
    ms = timed([&] { all = store->runs({}, true, &error).value_or(QList<RunRecord>()); });
    report("read", ms, QStringLiteral("%1 runs with steps and measurements").arg(all.size()));
    qsizetype bytes = 0;
    ms = timed([&] { bytes = RecordExport::toJson(all).size(); });
    report("format", ms, QStringLiteral("JSON of those, %1 MB").arg(bytes / 1e6, 0, 'f', 1));
    // Frees the records before the store builds its own export, so the two don't occupy memory
    // together.
    all.clear();
    // As the records tab and zk73ctl records export do it: the store builds the file.
    ms = timed([&] {
        // Unlike exportTo above, this returns the whole file as one byte array. A failed export is
        // counted as an empty one and shows as 0.0 MB.
        bytes = store->exportRuns({}, RecordStore::ExportFormat::Json, nullptr, &error)
                    .value_or(QByteArray())
                    .size();
    });
    report("export", ms, QStringLiteral("JSON, %1 MB").arg(bytes / 1e6, 0, 'f', 1));
    ms = timed([&] {
        bytes = store->exportRuns({}, RecordStore::ExportFormat::Csv, nullptr, &error)
                    .value_or(QByteArray())
                    .size();
    });
    report("export", ms, QStringLiteral("CSV, %1 MB").arg(bytes / 1e6, 0, 'f', 1));
    // The high-water mark is the whole process's, so it also covers the list of all runs read
    // above, not just the two exports.
    std::printf(
        "%-10s peak memory %ld MB after the whole exports\n", name, statusKb("VmHWM") / 1024);
    // The UTC day on which the newest run started, computed with makeRun's own one-minute spacing.
    // If the spacing there changes, this has to change with it, or the day windows in tabFigures
    // miss the data.
    const QDate last
        = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(runs - 1) * 60).date();
    // The serial is taken from a run 42 from the end, so it's found within the last seven days
    // too. With 10,000 runs that is number 9958, SN00959.
    tabFigures(name, store.get(), QDate(2026, 1, 1), last, dir, makeRun(runs - 42).serial);
}

// The records tab's and records list's calls on a store whose newest run started on lastDay (UTC).
void tabFigures(const char* name, RecordStore* store, const QDate& firstDay, const QDate& lastDay,
    const QString& dir, const QString& someSerial)
{
    QString error;
    // A goal of 0 leaves the goal out of the line; the export rows use that.
    const auto report = [&](const char* what, double ms, const QString& note, int goal) {
        if (goal > 0)
            std::printf(
                "%-10s %-7s %8.1f ms  %s (goal < %d ms)\n", name, what, ms, qPrintable(note), goal);
        else
            std::printf("%-10s %-7s %8.1f ms  %s\n", name, what, ms, qPrintable(note));
    };
    const auto day = [](const QDate& d) { return QDateTime(d, QTime(0, 0), Qt::UTC); };
    // Seven whole UTC days, with the upper bound at the midnight after lastDay: for 7 January the
    // window runs from 1 January 00:00 to 8 January 00:00. The filters below start as copies of
    // this one and inherit its page limit of 200.
    RecordStore::Filter week; // as the tab opens: the last seven days
    week.since = day(lastDay.addDays(-6));
    week.until = day(lastDay.addDays(1));
    week.configurations = false;
    week.limit = 200;
    // As RecordsTab::refresh: the tally (count and charts), then the first page.
    const auto open = [&](const RecordStore::Filter& f, int* listed, int* counted) {
        // Both calls are made even if the first fails. A failure is reported as -1, which keeps it
        // apart from a filter that matches nothing and gives 0.
        const auto t = store->tally(f, &error);
        const auto page = store->runs(f, false, &error);
        *counted = t ? t->runs : -1;
        *listed = page ? int(page->size()) : -1;
    };
    int listed = 0, counted = 0;
    double ms = timed([&] { open(week, &listed, &counted); });
    report("tab", ms,
        QStringLiteral("opens: last 7 days, %1 runs counted, first %2 listed")
            .arg(counted)
            .arg(listed),
        1000);
    // The page the tab reads as the list's end scrolls into view, 50 pages in.
    RecordStore::Filter next = week;
    // A page is asked for by the id of the last run on the page before it, so the first 49 have to
    // be read in turn, outside the timing. At 200 a page they pass 9,800 runs. If the list ends
    // early, after keeps the last id seen and the timed read finds nothing more.
    for (int i = 0; i < 49; ++i) {
        const auto page = store->runs(next, false, &error);
        if (!page || page->isEmpty())
            break;
        next.after = page->last().id;
    }
    ms = timed([&] {
        listed = int(store->runs(next, false, &error).value_or(QList<RunRecord>()).size());
    });
    report("tab", ms, QStringLiteral("its 50th page: %1 runs").arg(listed), 1000);

    RecordStore::Filter f = week;
    f.serial = someSerial;
    ms = timed([&] { open(f, &listed, &counted); });
    report("filter", ms, QStringLiteral("serial, last 7 days: %1 runs").arg(counted), 500);
    // Null times remove both day bounds; the serial and the page limit stay.
    f.since = f.until = QDateTime();
    ms = timed([&] { open(f, &listed, &counted); });
    report("filter", ms, QStringLiteral("serial, all days: %1 runs").arg(counted), 500);
    // Starting again from week drops the serial and brings the days back, so only the verdict is
    // added to the window.
    f = week;
    f.verdict = Verdict::Fail;
    ms = timed([&] { open(f, &listed, &counted); });
    report("filter", ms,
        QStringLiteral("FAIL, last 7 days: %1 counted, %2 listed").arg(counted).arg(listed), 500);
    // One full day inside the window, three days before the last: for 7 January it is 4 January,
    // with 1,440 runs in the small store. The last day itself may be only partly filled.
    RecordStore::Filter oneDay = week;
    oneDay.since = day(lastDay.addDays(-3));
    oneDay.until = day(lastDay.addDays(-2));
    ms = timed([&] { open(oneDay, &listed, &counted); });
    report(
        "filter", ms, QStringLiteral("a day: %1 counted, %2 listed").arg(counted).arg(listed), 500);
    // open has just made this same tally, so the figure is for data the database has only now
    // read. makeRun's failures are all at readings, while fillAtScale's are at readings or trim.
    int hours = 0, steps = 0;
    ms = timed([&] {
        const auto t = store->tally(oneDay, &error);
        hours = t ? int(t->perHour.size()) : -1;
        steps = t ? int(t->failuresByStep.size()) : -1;
    });
    report("charts", ms, QStringLiteral("a day: %1 hours, %2 failed steps").arg(hours).arg(steps),
        1000);

    // zk73ctl records list: its first page, and one that goes on after a run half-way back.
    RecordStore::Filter list;
    list.configurations = false;
    list.limit = 100;
    QList<RunRecord> first;
    ms = timed([&] { first = store->runs(list, false, &error).value_or(QList<RunRecord>()); });
    report("list", ms, QStringLiteral("records list, first %1").arg(first.size()), 1000);
    // Finds a run to continue from, outside the timing. From 1 to 7 January is 6 days, halved to
    // 3, so the bound is 4 January 00:00, and the limit of 1 fetches a single run before it. The
    // row is left out if there is none.
    RecordStore::Filter half = list;
    half.limit = 1;
    half.until = day(firstDay).addDays(firstDay.daysTo(lastDay) / 2);
    const auto middle = store->runs(half, false, &error);
    if (middle && !middle->isEmpty()) {
        list.after = middle->first().id;
        ms = timed([&] {
            listed = int(store->runs(list, false, &error).value_or(QList<RunRecord>()).size());
        });
        report("list", ms,
            QStringLiteral("records list --after a run half-way back: %1").arg(listed), 1000);
    }

    // The window's and zk73ctl's export, streamed; memory as the high-water mark grows.
    for (const auto& [what, f] : { std::pair { "a day", oneDay }, std::pair { "7 days", week } }) {
        for (const auto format :
            { RecordStore::ExportFormat::Json, RecordStore::ExportFormat::Csv }) {
            // The copied filter still has the tab's page limit of 200; it's cleared so that the
            // export covers the whole period.
            RecordStore::Filter all = f;
            all.limit = 0;
            QFile file(QStringLiteral("%1/tab-export-%2").arg(dir).arg(int(format)));
            if (!file.open(QIODevice::WriteOnly))
                break;
            // Without the reset, the peak left by earlier reads would hide what this export takes.
            // The baseline must be read after it.
            resetPeak();
            const long before = statusKb("VmHWM");
            int n = 0;
            ms = timed([&] { store->exportTo(&file, all, format, &n, &error); });
            report("export", ms,
                QStringLiteral("%1, %2 streamed: %3 runs, %4 MB; peak memory +%5 MB")
                    .arg(QLatin1String(what))
                    .arg(format == RecordStore::ExportFormat::Json ? "JSON" : "CSV")
                    .arg(n)
                    .arg(file.size() / 1e6, 0, 'f', 1)
                    .arg(qMax(0.0, (statusKb("VmHWM") - before) / 1024.0), 0, 'f', 1),
                0);
            file.close();
            // Removed at once, so the exports of a large store don't pile up in the temporary
            // directory.
            file.remove();
        }
    }
    // The store calls above all share this one string, so a failure that showed only as 0 or -1 in
    // a row is explained here.
    if (!error.isEmpty())
        std::printf("%-10s last error: %s\n", name, qPrintable(error));
}

// A store of `runs` runs that a line would have written (1500 a day, each 10th FAIL, 10 steps
// and 12 measurements each), filled by the database in one statement per table.
bool fillAtScale(const QString& where, int runs, const QDateTime& first, QString* error)
{
    {
        // The store is closed again at the end of this block. SQLite can't leave WAL mode while
        // another connection has the database open, and the fill below begins by doing that.
        auto store = RecordStore::open(where, error); // the schema as the tool creates it
        if (!store)
            return false;
    }
    // Only the form of the address picks the driver and the SQL dialect; anything without this
    // prefix is taken as a SQLite file's path.
    const bool pg = where.startsWith(QLatin1String("postgresql://"));
    const QString connection = QStringLiteral("bench-fill");
    bool ok = false;
    {
        // db and the query live in this inner block because Qt requires that no object still uses
        // a connection when removeDatabase is called on it.
        QSqlDatabase db = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", connection);
        if (pg) {
            const auto t = parsePostgresUrl(where, error);
            if (!t)
                return false;
            db.setHostName(t->host);
            db.setPort(t->port);
            db.setUserName(t->user);
            db.setDatabaseName(t->database);
        } else {
            db.setDatabaseName(where);
        }
        QSqlQuery q(db);
        // Runs one statement with its values bound by position. On failure it leaves the
        // statement's first 60 characters and the database's message in error, and its false stops
        // the chain below.
        const auto run = [&](const QString& sql, const QVariantList& values = {}) {
            q.prepare(sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            if (!q.exec()) {
                *error = sql.left(60) + QStringLiteral("…: ") + q.lastError().text();
                return false;
            }
            return true;
        };
        // One run every 57.6 s from the first.
        const QString from = first.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Both forms yield the numbers 0 to runs - 1: for 3 runs, 0, 1 and 2. The recursive form
        // stops when i + 1 reaches the count.
        const QString series = pg
            ? QStringLiteral("SELECT i FROM generate_series(0, %1) AS n(i)").arg(runs - 1)
            : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n"
                             " WHERE i + 1 < %1) SELECT i FROM n")
                  .arg(runs);
        // Both dialects must produce the same text, a UTC time with milliseconds and a Z. The
        // division is in integers, so run 1 starts 57 s after the first and run 5 exactly 288 s
        // after.
        const QString started = pg
            ? QStringLiteral("to_char(timestamp '%1' + make_interval(secs =>"
                             " i * 576 / 10), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                  .arg(from)
            : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', '%1', '+' || (i * 576 / 10)"
                             " || ' seconds')")
                  .arg(from);
        // Encoded once and bound for both as-found and as-left of each run, so the database stores
        // the same amount of configuration per run as bench does.
        const QString config
            = QString::fromUtf8(QJsonDocument(makeRun(0).asFound).toJson(QJsonDocument::Compact));
        // The && chain stops at the first failure. The journal mode is switched outside the
        // transaction, as SQLite requires; in DELETE mode the one huge transaction needn't pass
        // through a WAL file. In the INSERT, the space after each modulo sign matters: %10 would
        // be read as a placeholder by arg(). Multiples of 30 fail at trim and the other multiples
        // of 10 at readings, so the CASE must test 30 first. Steps take FAIL by matching
        // failed_step, which is empty for a passed run. The joins give 10 steps and 12
        // measurements a run.
        ok = db.open() && (pg || run(QStringLiteral("PRAGMA journal_mode = DELETE")))
            && run(QStringLiteral("BEGIN"))
            && run(QStringLiteral(
                       "INSERT INTO runs (serial, random_id, model, firmware, station, nest,"
                       " operator, recipe_name, recipe_sha256, tool_version, started, ended,"
                       " verdict, failed_step, attempt, as_found, as_left, record_sha256)"
                       " SELECT 'ZK' || CAST(1000000 + i AS TEXT), i % 65536, 3090, 259,"
                       " 'line-' || CAST(i % 4 + 1 AS TEXT), i % 16 + 1, 'operator',"
                       " 'PT100 line A', '%1', '1.0.0', %2, %2,"
                       " CASE WHEN i % 10 = 0 THEN 'FAIL' ELSE 'PASS' END,"
                       " CASE WHEN i % 30 = 0 THEN 'trim' WHEN i % 10 = 0 THEN 'readings'"
                       " ELSE '' END, 1, ?, ?, '%3' FROM (%4) AS s")
                       .arg(QString(64, QLatin1Char('c')), started, QString(64, QLatin1Char('0')),
                           series),
                { config, config })
            && run(QStringLiteral("CREATE TEMPORARY TABLE bench_steps (ord INTEGER, name TEXT)"))
            && run(QStringLiteral("INSERT INTO bench_steps VALUES (1, 'wait'), (2, 'identify'),"
                                  " (3, 'serial'), (4, 'backup'), (5, 'apply'), (6, 'verify'),"
                                  " (7, 'readings'), (8, 'trim'), (9, 'line'), (10, 'verdict')"))
            && run(QStringLiteral(
                "INSERT INTO steps (run, ord, name, verdict, started, ended, message)"
                " SELECT r.id, s.ord, s.name, CASE WHEN s.name = r.failed_step THEN 'FAIL'"
                " ELSE 'PASS' END, r.started, r.ended, '' FROM runs r CROSS JOIN bench_steps s"
                " ORDER BY r.id, s.ord"))
            && run(QStringLiteral("CREATE TEMPORARY TABLE bench_channels (channel INTEGER)"))
            && run(QStringLiteral("INSERT INTO bench_channels VALUES (1), (2), (3), (4), (5),"
                                  " (6), (7), (8), (9), (10), (11), (12)"))
            && run(QStringLiteral(
                "INSERT INTO measurements (run, step, channel, name, value, unit, low, high,"
                " verdict) SELECT r.id, 'readings', c.channel, 'temperature',"
                " 23.0 + c.channel / 10.0, '°C', 20.0, 30.0, 'PASS' FROM runs r"
                " CROSS JOIN bench_channels c ORDER BY r.id, c.channel"))
            && run(QStringLiteral("COMMIT"))
            // PostgreSQL's autovacuum gathers statistics by itself soon after; SQLite is left
            // as a station leaves it, without.
            && (!pg || run(QStringLiteral("ANALYZE")))
            && (pg || run(QStringLiteral("PRAGMA journal_mode = WAL")));
        // A failed statement has already set the text; it's still empty when the connection
        // couldn't be opened, and then the driver's own message is used.
        if (!ok && error->isEmpty())
            *error = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The records tab itself on the store (its default days are the last seven up to today).
void tabWidgetFigures(
    const char* name, RecordStore* store, const QString& dir, const QString& someSerial)
{
    const auto report = [&](const char* what, double ms, const QString& note, int goal) {
        if (goal > 0)
            std::printf(
                "%-10s %-7s %8.1f ms  %s (goal < %d ms)\n", name, what, ms, qPrintable(note), goal);
        else
            std::printf("%-10s %-7s %8.1f ms  %s\n", name, what, ms, qPrintable(note));
    };
    // The tab gets the store through a function that hands back the caller's pointer, so the store
    // must outlive the tab. The caller keeps ownership.
    RecordsTab tab([store](QString*) { return store; });
    tab.resize(1366, 700);
    tab.show();
    bool ok = true;
    double ms = timed([&] { ok = tab.refresh(); });
    report("window", ms,
        QStringLiteral("records tab opens: %1 listed; %2")
            .arg(tab.runs().size())
            .arg(tab.statusText()),
        1000);
    // It goes on from the list that refresh has just loaded, so it must come before the filters
    // change. Since ok is tested first, here and below, one failure skips the remaining calls and
    // their rows show almost no time.
    ms = timed([&] { ok = ok && tab.loadMore(); });
    report("window", ms,
        QStringLiteral("records tab's next page: %1 listed").arg(tab.runs().size()), 1000);
    tab.setSerialFilter(someSerial);
    ms = timed([&] { ok = ok && tab.refresh(); });
    report("window", ms, QStringLiteral("filter by serial: %1 listed").arg(tab.runs().size()), 500);
    // The serial is cleared first, so the next figure is for the verdict alone.
    tab.setSerialFilter(QString());
    tab.setVerdictFilter(QStringLiteral("FAIL"));
    ms = timed([&] { ok = ok && tab.refresh(); });
    report("window", ms, QStringLiteral("filter by verdict: %1").arg(tab.statusText()), 500);
    tab.setVerdictFilter(QString());
    // Found by object name, so these strings must match the names the tab gives its date fields.
    // findChild returns null otherwise, and the dates then stay as they are.
    auto* since = tab.findChild<QDateEdit*>(QStringLiteral("dateSince"));
    auto* until = tab.findChild<QDateEdit*>(QStringLiteral("dateUntil"));
    if (since && until) {
        since->setDate(QDate::currentDate().addDays(-1));
        until->setDate(QDate::currentDate().addDays(-1));
    }
    ms = timed([&] { ok = ok && tab.refresh(); });
    report("window", ms,
        QStringLiteral("a day, its list and charts: %1 hours charted; ")
                .arg(tab.shownTally().perHour.size())
            + tab.statusText(),
        1000);
    // Back to the last seven days, today included, so the export covers the week and not the
    // single day above.
    if (since)
        since->setDate(QDate::currentDate().addDays(-6));
    if (until)
        until->setDate(QDate::currentDate());
    for (const char* format : { "json", "csv" }) {
        const QString path = QStringLiteral("%1/window-export.%2").arg(dir, QLatin1String(format));
        // As in tabFigures, each export gets a fresh peak, and the baseline is read after the
        // reset.
        resetPeak();
        const long before = statusKb("VmHWM");
        ms = timed([&] { ok = ok && tab.exportTo(path, QLatin1String(format)); });
        report("window", ms,
            QStringLiteral("export of 7 days, %1: %2 MB; peak memory +%3 MB")
                .arg(QLatin1String(format))
                .arg(QFileInfo(path).size() / 1e6, 0, 'f', 1)
                .arg(qMax(0.0, (statusKb("VmHWM") - before) / 1024.0), 0, 'f', 1),
            0);
        QFile::remove(path);
    }
    // ok keeps the first failure, so the tab's status text is printed once, at the end.
    if (!ok)
        std::printf("%-10s records tab: %s\n", name, qPrintable(tab.statusText()));
}

// Fills the store over a separate connection and only then opens it as the tool does, so the
// figures include nothing of the filling connection. The store's calls are measured first, then
// the same work through the tab's widget.
void benchScale(const char* name, const QString& where, const QString& dir, int runs)
{
    QString error;
    // The newest run starts in today's last minutes, as on a line that worked today.
    const QDateTime end = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).toUTC();
    // Counts back from the coming local midnight at 57.6 s a run: 1500 runs take 86,400 s, one
    // day, and the last of them starts 58 s before the end. The product is computed in 64 bits so
    // that large run counts don't overflow it.
    const QDateTime first = end.addSecs(-qint64(runs) * 576 / 10);
    const double fill = timed([&] {
        if (!fillAtScale(where, runs, first, &error))
            std::printf("%s: %s\n", name, qPrintable(error));
    });
    // The failure was printed inside the timed call; a partly filled store isn't measured.
    if (!error.isEmpty())
        return;
    std::printf(
        "%-10s fill    %8.1f ms  (%d runs, 10 steps and 12 measurements each)\n", name, fill, runs);
    auto store = RecordStore::open(where, &error);
    if (!store) {
        std::printf("%s: %s\n", name, qPrintable(error));
        return;
    }
    // fillAtScale gives each run its own serial, so this matches exactly one. It is 4242 runs
    // before the end of the store, just under three days back and so inside the seven-day window;
    // with a million runs it is ZK1995758.
    const QString serial = QStringLiteral("ZK%1").arg(1000000 + runs - 4242);
    // end is the first moment after the data, so a second is taken off before asking for its date.
    // Where end falls on midnight UTC, it would otherwise name the following day.
    tabFigures(name, store.get(), first.date(), end.addSecs(-1).date(), dir, serial);
    tabWidgetFigures(name, store.get(), dir, serial);
}

} // namespace

// Runs the small benchmark on both databases, then the large one. A PostgreSQL server that doesn't
// start costs only its own rows; the SQLite figures are still printed.
int main(int argc, char** argv)
{
    // The records tab is measured too, offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before RecordsTab creates its widgets, and the platform is chosen as it is
    // constructed, so the variable has to be set beforehand.
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, also into a file
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int scale = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000000;
    // Holds the SQLite files and the exports, and deletes them with itself when main returns.
    QTemporaryDir dir;
    bench("sqlite", dir.filePath(QStringLiteral("records.sqlite")), dir.path(), runs);
    PgServer pg;
    const bool pgUp = pg.start();
    if (pgUp)
        bench("postgresql", pg.createDatabase(QStringLiteral("records")), dir.path(), runs);
    else
        std::printf("postgresql: %s\n", qPrintable(pg.error()));
    // A SCALE of 0 leaves out the large stores. Text that isn't a number also becomes 0 through
    // toInt.
    if (scale <= 0)
        return 0;
    std::printf("\nAt a line's scale:\n");
    const QString big = dir.filePath(QStringLiteral("scale.sqlite"));
    benchScale("sqlite", big, dir.path(), scale);
    // Frees the disk space of the large SQLite file before PostgreSQL is filled with as many runs.
    QFile::remove(big);
    if (pgUp)
        benchScale("postgresql", pg.createDatabase(QStringLiteral("scale")), dir.path(), scale);
    return 0;
}
