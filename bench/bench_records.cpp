// The record store with 10,000 runs (12 measurements, 10 steps and the module's whole
// configuration as found and as left each) on a SQLite file and on
// a PostgreSQL 15 server of its own: how long writing, listing, filtering and exporting take.
// The goal is under 1 s for each of list, filter and export. Prints only.
//   bench_records [RUNS]

#include "protocol/ModuleConfig.h"
#include "protocol/RegisterMap.h"
#include "station/RecordExport.h"
#include "station/RecordStore.h"
#include "support/PgServer.h"

#include "ProcStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace Station;

namespace {

// A whole module's configuration, as a real run's as-found and as-left are.
QJsonObject fullConfig()
{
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

RunRecord makeRun(int i)
{
    static const QJsonObject config = fullConfig();
    static const char* const steps[] = { "wait", "identify", "serial", "backup", "apply", "verify",
        "readings", "trim", "line", "verdict" };
    RunRecord r;
    r.serial = QStringLiteral("SN%1").arg(i % 9000 + 1, 5, 10, QLatin1Char('0'));
    r.randomId = quint16(i);
    r.model = 0x0C12;
    r.firmware = 0x0103;
    r.station = QStringLiteral("bench-%1").arg(i % 4 + 1);
    r.nest = i % 16 + 1;
    r.operatorName = QStringLiteral("operator");
    r.recipeName = QStringLiteral("PT100 line A");
    r.recipeSha256 = QString(64, QLatin1Char('c'));
    r.toolVersion = QStringLiteral("1.0.0");
    r.started = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 60);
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

double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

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
    std::printf(
        "%-10s write   %8.1f ms  (%.2f ms per run, 2 commits)\n", name, write, write / runs);
    int n = 0;
    const auto report = [&](const char* what, double ms, const QString& note) {
        std::printf("%-10s %-7s %8.1f ms  %s (goal < 1000 ms)\n", name, what, ms, qPrintable(note));
    };
    // Streamed first, before anything holds many runs at once, so that the high-water mark
    // shows what the streamed export itself takes.
    for (const auto format : { RecordStore::ExportFormat::Json, RecordStore::ExportFormat::Csv }) {
        QFile file(QStringLiteral("%1/streamed-%2").arg(dir).arg(int(format)));
        if (!file.open(QIODevice::WriteOnly))
            break;
        const long before = statusKb("VmHWM");
        const double ms = timed([&] { store->exportTo(&file, {}, format, &n, &error); });
        report("export", ms,
            QStringLiteral("%1 streamed to a file, %2 runs, %3 MB; peak memory +%4 MB")
                .arg(format == RecordStore::ExportFormat::Json ? "JSON" : "CSV")
                .arg(n)
                .arg(file.size() / 1e6, 0, 'f', 1)
                .arg((statusKb("VmHWM") - before) / 1024.0, 0, 'f', 1));
    }

    RecordStore::Filter heads;
    heads.configurations = false;
    double ms = timed(
        [&] { n = int(store->runs(heads, false, &error).value_or(QList<RunRecord>()).size()); });
    report("list", ms, QStringLiteral("%1 runs, their heads (as the records tab)").arg(n));
    ms = timed(
        [&] { n = int(store->runs({}, false, &error).value_or(QList<RunRecord>()).size()); });
    report("list", ms, QStringLiteral("%1 runs with configurations, no steps").arg(n));

    RecordStore::Filter bySerial;
    bySerial.serial = QStringLiteral("SN00042");
    ms = timed(
        [&] { n = int(store->runs(bySerial, true, &error).value_or(QList<RunRecord>()).size()); });
    report("filter", ms, QStringLiteral("serial: %1 runs with details").arg(n));

    RecordStore::Filter fails;
    fails.configurations = false;
    fails.verdict = Verdict::Fail;
    fails.since = QDateTime(QDate(2026, 1, 3), QTime(0, 0), Qt::UTC);
    ms = timed(
        [&] { n = int(store->runs(fails, false, &error).value_or(QList<RunRecord>()).size()); });
    report("filter", ms, QStringLiteral("FAIL since a date: %1 runs").arg(n));

    QList<RunRecord> all;
    ms = timed([&] { all = store->runs({}, true, &error).value_or(QList<RunRecord>()); });
    report("read", ms, QStringLiteral("%1 runs with steps and measurements").arg(all.size()));
    qsizetype bytes = 0;
    ms = timed([&] { bytes = RecordExport::toJson(all).size(); });
    report("format", ms, QStringLiteral("JSON of those, %1 MB").arg(bytes / 1e6, 0, 'f', 1));
    all.clear();
    // As the records tab and zk73ctl records export do it: the store builds the file.
    ms = timed([&] {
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
    std::printf(
        "%-10s peak memory %ld MB after the whole exports\n", name, statusKb("VmHWM") / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, also into a file
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    bench("sqlite", dir.filePath(QStringLiteral("records.sqlite")), dir.path(), runs);
    PgServer pg;
    if (!pg.start()) {
        std::printf("postgresql: %s\n", qPrintable(pg.error()));
        return 0;
    }
    bench("postgresql", pg.createDatabase(QStringLiteral("records")), dir.path(), runs);
    return 0;
}
