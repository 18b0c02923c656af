#include "station/RecordStore.h"
#include "station/RecordExport.h"
#include "station/SqlRecordStore.h"

#include <QDir>
#include <QFileInfo>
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
        const QString path = defaultPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        return SqlRecordStore::openSqlite(path, error);
    }
    return SqlRecordStore::openSqlite(where, error);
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

std::optional<QString> RecordStore::allocateSerialFor(
    Station::RunRecord* run, const QString& prefix, QString* error)
{
    const auto serial = allocateSerial(prefix, error);
    if (!serial)
        return std::nullopt;
    const QString before = run->serial;
    run->serial = *serial;
    if (!updateRun(*run, error)) {
        run->serial = before;
        return std::nullopt;
    }
    return serial;
}
