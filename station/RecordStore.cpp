/*
 * Opens a record store from its address and builds tallies, exports and serial assignment on the
 * store's basic calls. open() picks the backend by the form of the text. The rest works through
 * runs(), updateRun() and allocateSerial(): tally() folds the picked runs into counts per hour and
 * per failed step, exportRuns() builds one text in memory, and exportTo() writes the same format
 * to a device page by page, so a large export never holds all its runs at once.
 */
#include "station/RecordStore.h"
#include "station/RecordExport.h"
#include "station/SqlRecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStandardPaths>

QString RecordStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/records.sqlite");
}

std::unique_ptr<RecordStore> RecordStore::open(const QString& where, QString* error)
{
    if (where.startsWith(QLatin1String("postgresql://"))
        || where.startsWith(QLatin1String("postgres://"))) {
        const auto target = parsePostgresUrl(where, error);
        if (!target)
            return nullptr;
        return SqlRecordStore::openPostgres(*target, error);
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (scheme.match(where).hasMatch()) {
        if (error)
            *error
                = QStringLiteral("'%1': records are a file path or postgresql://USER@HOST:PORT/DB")
                      .arg(where);
        return nullptr;
    }
    if (where.isEmpty()) {
        // Only the default path gets its folder made here; SQLite creates a missing file but not a
        // missing folder.
        const QString path = defaultPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        return SqlRecordStore::openSqlite(path, error);
    }
    return SqlRecordStore::openSqlite(where, error);
}

void RecordStore::Tally::add(
    const QDateTime& started, Station::Verdict verdict, const QString& failedStep, int n)
{
    runs += n;
    const bool pass = verdict == Station::Verdict::Pass;
    const bool fail = verdict == Station::Verdict::Fail || verdict == Station::Verdict::Error;
    if (!pass && !fail)
        return; // neither earned by the unit: aborted, interrupted, running
    // The key is local time cut to the full hour: 14:37 counts under 14:00. In each pair, first
    // holds the passes, second the failures and errors.
    const QDateTime local = started.toLocalTime();
    auto& counts = perHour[QDateTime(local.date(), QTime(local.time().hour(), 0))];
    (pass ? counts.first : counts.second) += n;
    if (fail)
        failuresByStep[failedStep.isEmpty() ? QStringLiteral("-") : failedStep] += n;
}

std::optional<RecordStore::Tally> RecordStore::tally(const Filter& filter, QString* error)
{
    // A tally covers everything the filter matches, so the paging fields are cleared.
    Filter all = filter;
    all.limit = 0;
    all.after = 0;
    all.configurations = false;
    const auto picked = runs(all, false, error);
    if (!picked)
        return std::nullopt;
    Tally t;
    for (const Station::RunRecord& r : *picked)
        t.add(r.started, r.verdict, r.failedStep);
    return t;
}

std::optional<QByteArray> RecordStore::exportRuns(
    const Filter& filter, ExportFormat format, int* count, QString* error)
{
    const auto all = runs(filter, true, error);
    if (!all)
        return std::nullopt;
    if (count)
        *count = int(all->size());
    return format == ExportFormat::Csv ? RecordExport::toCsv(*all) : RecordExport::toJson(*all);
}

bool RecordStore::exportTo(QIODevice* out, const Filter& filter, ExportFormat format, int* count,
    QString* error, int pageSize)
{
    const bool csv = format == ExportFormat::Csv;
    Filter page = filter;
    // The CSV has no configurations; reading them would be most of its time.
    page.configurations = !csv;
    const int wanted = filter.limit; // 0: all
    bool ok = out->write(csv ? RecordExport::csvColumns().join(QLatin1Char(',')).toUtf8() + "\r\n"
                             : QByteArray("{\"format\":\"zk73-records\",\"version\":1,"
                                          "\"runs\":[\n"))
        >= 0;
    int written = 0;
    while (ok) {
        // With 1200 runs wanted and pages of 500 the limits are 500, 500, 200 and then 0, which
        // ends the loop.
        page.limit = wanted ? qMin(pageSize, wanted - written) : pageSize;
        if (page.limit <= 0)
            break;
        QList<RecordExport::ConfigTexts> texts;
        const auto runs = exportPage(page, !csv, &texts, error);
        if (!runs)
            return false;
        for (int i = 0; i < runs->size(); ++i) {
            const Station::RunRecord& r = (*runs)[i];
            QByteArray text;
            if (csv) {
                text = RecordExport::toCsv({ r });
                text.remove(0, text.indexOf('\n') + 1); // its header, written once above
            } else {
                text = (written ? QByteArray(",\n") : QByteArray())
                    + (i < texts.size() ? RecordExport::compactJson(r, texts[i])
                                        : RecordExport::compactJson(r));
            }
            ok = ok && out->write(text) == text.size();
            ++written;
        }
        // Has to come before last(), which must not be called on an empty list: a page of 0 runs
        // is below any limit that gets this far.
        if (runs->size() < page.limit)
            break;
        page.after = runs->last().id;
    }
    if (!csv)
        ok = ok && out->write(written ? "\n]}\n" : "]}\n") >= 0;
    if (count)
        *count = written;
    // A failed write is reported with an empty text; the reason is to be had from the device.
    if (!ok && error)
        error->clear();
    return ok;
}

std::optional<QList<Station::RunRecord>> RecordStore::exportPage(const Filter& page,
    bool configurations, QList<std::pair<QByteArray, QByteArray>>*, QString* error)
{
    // No texts are filled in here, so exportTo() writes the configurations from each run's own
    // objects.
    Filter f = page;
    f.configurations = configurations;
    return runs(f, true, error);
}

std::optional<QString> RecordStore::allocateSerialFor(
    Station::RunRecord* run, const QString& prefix, QString* error)
{
    const auto serial = allocateSerial(prefix, error);
    if (!serial)
        return std::nullopt;
    const QString before = run->serial;
    run->serial = *serial;
    // The run carries the new serial into updateRun() so that the two are stored together; if that
    // fails, its former serial is put back.
    if (!updateRun(*run, error)) {
        run->serial = before;
        return std::nullopt;
    }
    return serial;
}
