// The record store on both of its backends: a real SQLite file and a real PostgreSQL 15 server
// started here. Processes of this test binary stand in for stations: one killed in the middle
// of a run, two writing into one store at once.

#include "station/Message.h"
#include "station/RecordExport.h"
#include "station/RecordStore.h"
#include "station/SqlRecordStore.h"
#include "support/PgServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace Station;

namespace {

QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// A complete run as a station writes it, with the awkward values: a broken reading, a Chinese
// operator name, a reference instrument, millisecond times.
RunRecord sampleRun(const QString& serial, const QString& station = QStringLiteral("bench-1"))
{
    RunRecord r;
    r.serial = serial;
    r.randomId = 0xBEEF;
    r.model = 0x0C12;
    r.firmware = 0x0103;
    r.station = station;
    r.nest = 3;
    r.operatorName = QStringLiteral("张三");
    r.recipeName = QStringLiteral("PT100 line A");
    r.recipeSha256 = QString(64, QLatin1Char('a'));
    r.toolVersion = QStringLiteral("1.0.0");
    r.started = at("2026-12-30T08:00:00.125Z");
    r.reference
        = Instrument { QStringLiteral("Calibrator"), QStringLiteral("CAL-77"), QDate(2027, 6, 30) };
    r.asFound = QJsonObject { { QStringLiteral("module"),
        QJsonObject { { QStringLiteral("baud"), 9600 } } } };
    return r;
}

// The second step also as its code and values (with awkward ones), the first as a station from
// before codes were kept wrote it.
QList<StepRecord> sampleSteps()
{
    QList<StepRecord> steps {
        { 1, QStringLiteral("identify"), Verdict::Pass, at("2026-12-30T08:00:00.200Z"),
            at("2026-12-30T08:00:00.450Z"), QStringLiteral("model 0x0C12") },
        { 2, QStringLiteral("readings"), Verdict::Fail, at("2026-12-30T08:00:01.000Z"),
            at("2026-12-30T08:00:02.999Z"),
            QStringLiteral("CH2 out of limits, 'quoted', \"too\"") },
    };
    steps[1].messageCode = Message::of(Message::Joined, {},
        { Message::of(Message::Outside,
              { QStringLiteral("2"), QStringLiteral("41.0 'q' \"too\""), QStringLiteral("15"),
                  QStringLiteral("35") }),
            Message::plain(QStringLiteral("温度 %1")) })
                               .toJson();
    return steps;
}

QList<Measurement> sampleMeasurements()
{
    Measurement a { QStringLiteral("readings"), 1, QStringLiteral("temperature"), 23.456,
        QStringLiteral("°C"), 20.0, 30.0, Verdict::Pass };
    Measurement b { QStringLiteral("readings"), 2, QStringLiteral("temperature"), std::nullopt,
        QStringLiteral("°C"), 20.0, 30.0, Verdict::Fail };
    Measurement c { QStringLiteral("trim"), 3, QStringLiteral("offset_as_left"), -1.5, QString(),
        std::nullopt, std::nullopt, Verdict::Pass };
    return { a, b, c };
}

// Begin, steps and measurements one by one, then the verdict: as a station writes.
qint64 writeRun(RecordStore& store, RunRecord r, Verdict verdict)
{
    QString error;
    if (!store.beginRun(&r, &error))
        qFatal("beginRun: %s", qPrintable(error));
    for (const StepRecord& s : sampleSteps())
        if (!store.putStep(r.id, s, &error))
            qFatal("putStep: %s", qPrintable(error));
    for (const Measurement& m : sampleMeasurements())
        if (!store.addMeasurement(r.id, m, &error))
            qFatal("addMeasurement: %s", qPrintable(error));
    r.verdict = verdict;
    r.failedStep = verdict == Verdict::Pass ? QString() : QStringLiteral("readings");
    r.ended = r.started.addSecs(5);
    if (!store.finishRun(r, &error))
        qFatal("finishRun: %s", qPrintable(error));
    return r.id;
}

// A station in a child process. "begin WHERE STATION": a run left in its second step, then
// "ready" and it waits to be killed. "batch WHERE STATION N": N serials allocated and N runs
// written.
int childMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    QString error;
    auto store = RecordStore::open(QString::fromLocal8Bit(argv[3]), &error);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const QString station = QString::fromLocal8Bit(argv[4]);
    if (mode == QLatin1String("begin")) {
        RunRecord r = sampleRun(QStringLiteral("KILLED-1"), station);
        if (!store->beginRun(&r, &error))
            return 3;
        StepRecord s = sampleSteps()[0];
        store->putStep(r.id, s, &error);
        s = { 2, QStringLiteral("apply"), Verdict::Running, at("2026-12-30T08:00:03.000Z"), {},
            {} };
        if (!store->putStep(r.id, s, &error))
            return 3;
        std::printf("ready %lld\n", r.id);
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const int n = QString::fromLocal8Bit(argv[5]).toInt();
    if (mode == QLatin1String("addresses")) {
        // One address a line, as a station takes them for its units.
        for (int i = 0; i < n; ++i) {
            const auto a = store->allocateAddress(QStringLiteral("lot"), 2, 1, &error);
            if (!a) {
                std::fprintf(stderr, "address: %s\n", qPrintable(error));
                return 4;
            }
            std::printf("%d\n", *a);
        }
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        const auto serial = store->allocateSerial(QStringLiteral("SN"), &error);
        if (!serial) {
            std::fprintf(stderr, "allocate: %s\n", qPrintable(error));
            return 4;
        }
        writeRun(*store, sampleRun(*serial, station), Verdict::Pass);
    }
    return 0;
}

} // namespace

class tst_RecordStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    PgServer m_pg;
    bool m_pgUp = false;
    int m_stores = 0;

    // A fresh, empty store of the row's backend.
    QString freshStore()
    {
        QFETCH_GLOBAL(QString, backend);
        const QString name = QStringLiteral("records%1").arg(++m_stores);
        if (backend == QLatin1String("sqlite"))
            return m_dir.filePath(name + QStringLiteral(".sqlite"));
        if (!m_pgUp)
            return QString();
        return m_pg.createDatabase(name);
    }

    std::unique_ptr<RecordStore> open(const QString& where)
    {
        QString error;
        auto s = RecordStore::open(where, &error);
        if (!s)
            qWarning("%s: %s", qPrintable(where), qPrintable(error));
        return s;
    }

    // A connection of its own, beside the store, for what no station would do.
    bool rawExec(const QString& where, const QString& sql)
    {
        const QString name = QStringLiteral("raw");
        bool ok = false;
        {
            QSqlDatabase db;
            if (where.startsWith(QLatin1String("postgresql://"))) {
                const auto t = parsePostgresUrl(where, nullptr);
                db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
                db.setHostName(t->host);
                db.setPort(t->port);
                db.setUserName(t->user);
                db.setDatabaseName(t->database);
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(where);
            }
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok)
                    qWarning("%s", qPrintable(q.lastError().text()));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    QProcess* child(const QStringList& args)
    {
        auto* p = new QProcess(this);
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments(QStringList { QStringLiteral("--station-child") } + args);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start();
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pgUp = m_pg.start();
        QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
    }

    void initTestCase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // What went in comes out, field for field, and the seal matches what was written.
    void roundTrip()
    {
        const QString where = freshStore();
        auto store = open(where);
        QVERIFY(store);
        RunRecord expected = sampleRun(QStringLiteral("SN-RT-1"));
        const qint64 id = writeRun(*store, expected, Verdict::Fail);
        expected.id = id;
        expected.steps = sampleSteps();
        expected.measurements = sampleMeasurements();
        expected.verdict = Verdict::Fail;
        expected.failedStep = QStringLiteral("readings");
        expected.ended = expected.started.addSecs(5);

        // Read by a second connection, as another station or the records tab would.
        auto reader = open(where);
        QVERIFY(reader);
        QString error;
        const auto got = reader->run(id, &error);
        QVERIFY2(got, qPrintable(error));
        QCOMPARE(got->recordSha256, expected.sha256());
        expected.recordSha256 = got->recordSha256;
        QCOMPARE(got->toJson(), expected.toJson());
        QVERIFY(got->intact());

        // The store's own export (configurations copied from their stored text, the CSV without
        // them) is byte for byte the export of the records it reads; a list of heads leaves
        // the configurations out.
        const auto all = reader->runs({}, true, &error);
        QVERIFY2(all, qPrintable(error));
        int count = 0;
        QCOMPARE(reader->exportRuns({}, RecordStore::ExportFormat::Json, &count, &error).value(),
            RecordExport::toJson(*all));
        QCOMPARE(count, 1);
        QCOMPARE(reader->exportRuns({}, RecordStore::ExportFormat::Csv, &count, &error).value(),
            RecordExport::toCsv(*all));
        QVERIFY(!all->first().asFound.isEmpty());
        RecordStore::Filter heads;
        heads.configurations = false;
        const auto listed = reader->runs(heads, false, &error);
        QCOMPARE(listed->size(), 1);
        QCOMPARE(listed->first().serial, expected.serial);
        QVERIFY(listed->first().asFound.isEmpty());

        QVERIFY(!reader->run(id + 1000, &error));
        QVERIFY(error.contains(QString::number(id + 1000)));

        // Reopening an existing store keeps it.
        store.reset();
        auto again = open(where);
        QVERIFY(again);
        QCOMPARE(again->run(id, &error)->toJson(), expected.toJson());
    }

    // Each run of a serial counts its attempt and names the run it retests, so that first-pass
    // and final yield come out of the records alone.
    void attemptsAndYield()
    {
        auto store = open(freshStore());
        QVERIFY(store);
        QString error;
        const qint64 a1 = writeRun(*store, sampleRun(QStringLiteral("A")), Verdict::Fail);
        const qint64 b1 = writeRun(*store, sampleRun(QStringLiteral("B")), Verdict::Pass);
        const qint64 a2 = writeRun(*store, sampleRun(QStringLiteral("A")), Verdict::Error);
        // A run that learns its serial after it began (scanned after identify).
        RunRecord late = sampleRun(QString());
        QVERIFY(store->beginRun(&late, &error));
        QCOMPARE(late.attempt, 1);
        late.serial = QStringLiteral("A");
        QVERIFY2(store->updateRun(late, &error), qPrintable(error));
        late.verdict = Verdict::Pass;
        QVERIFY(store->finishRun(late, &error));
        const qint64 c1 = writeRun(*store, sampleRun(QStringLiteral("C")), Verdict::Fail);

        const auto a3 = store->run(late.id, &error);
        QCOMPARE(a3->attempt, 3);
        QCOMPARE(a3->retestOf, a2);
        QVERIFY(a3->intact());
        QCOMPARE(store->run(a2, &error)->retestOf, a1);
        QCOMPARE(store->run(a2, &error)->attempt, 2);
        QCOMPARE(store->run(b1, &error)->attempt, 1);
        QCOMPARE(store->run(b1, &error)->retestOf, 0);

        const auto all = store->runs({}, false, &error);
        QVERIFY(all);
        QCOMPARE(all->size(), 5);
        // First pass: units whose first attempt passed. Final: units whose last run passed.
        QSet<QString> units, firstPass;
        QHash<QString, QPair<int, Verdict>> last;
        for (const RunRecord& r : *all) {
            units << r.serial;
            if (r.attempt == 1 && r.verdict == Verdict::Pass)
                firstPass << r.serial;
            if (!last.contains(r.serial) || last[r.serial].first < r.attempt)
                last[r.serial] = { r.attempt, r.verdict };
        }
        int finalPass = 0;
        for (const auto& l : last)
            finalPass += l.second == Verdict::Pass;
        QCOMPARE(units.size(), 3);
        QCOMPARE(firstPass, QSet<QString> { QStringLiteral("B") });
        QCOMPARE(finalPass, 2);

        // The mislabel check's look-ups.
        QCOMPARE(store->lastRunOfSerial(QStringLiteral("A"), &error)->id, late.id);
        QCOMPARE(store->lastRunOfIdentifier(0x0C12, 0xBEEF, &error)->id, c1);
        QVERIFY(!store->lastRunOfIdentifier(0x0C12, 0x1234, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(!store->lastRunOfSerial(QStringLiteral("nobody"), &error));
        QVERIFY(error.isEmpty());
    }

    // A station killed in the middle of a run leaves it RUNNING; its next start marks it
    // INTERRUPTED, naming the step it died in. A live run is left alone: another station's, one
    // of a live process under the same station name, one of another machine.
    void killedRunIsInterrupted()
    {
        const QString where = freshStore();
        auto store = open(where);
        QVERIFY(store);
        RunRecord other = sampleRun(QStringLiteral("OTHER"), QStringLiteral("bench-2"));
        QString error;
        QVERIFY(store->beginRun(&other, &error));

        QProcess* p = child({ QStringLiteral("begin"), where, QStringLiteral("bench-1") });
        QTRY_VERIFY_WITH_TIMEOUT(p->canReadLine() || p->state() == QProcess::NotRunning, 60000);
        const QByteArray ready = p->readLine().trimmed();
        QVERIFY2(ready.startsWith("ready "), ready.constData());
        const qint64 id = ready.mid(6).toLongLong();
        // Same station name, same store: while its process lives, its run is left alone; so is
        // a run of this very process, and one written on another machine.
        RunRecord mine = sampleRun(QStringLiteral("MINE"), QStringLiteral("bench-1"));
        QVERIFY(store->beginRun(&mine, &error));
        RunRecord elsewhere = sampleRun(QStringLiteral("ELSEWHERE"), QStringLiteral("bench-1"));
        QVERIFY(store->beginRun(&elsewhere, &error));
        QVERIFY(rawExec(where,
            QStringLiteral("UPDATE runs SET owner = 'other-host machine boot 1' WHERE id = %1")
                .arg(elsewhere.id)));
        QCOMPARE(store->markInterrupted(QStringLiteral("bench-1"), &error)->size(), 0);
        QCOMPARE(store->run(id, &error)->verdict, Verdict::Running);
        ::kill(pid_t(p->processId()), SIGKILL);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);

        QCOMPARE(store->run(id, &error)->verdict, Verdict::Running);
        const auto marked = store->markInterrupted(QStringLiteral("bench-1"), &error);
        QVERIFY2(marked, qPrintable(error));
        QCOMPARE(*marked, QList<qint64> { id });
        const auto r = store->run(id, &error);
        QCOMPARE(r->verdict, Verdict::Interrupted);
        QCOMPARE(r->failedStep, QStringLiteral("apply"));
        QCOMPARE(r->steps.size(), 2);
        QCOMPARE(r->steps[0].verdict, Verdict::Pass);
        QCOMPARE(r->steps[1].verdict, Verdict::Interrupted);
        // Ended at the last sign of life, not at the moment it was found.
        QCOMPARE(r->ended, at("2026-12-30T08:00:03.000Z"));
        QVERIFY(r->intact());

        QCOMPARE(store->markInterrupted(QStringLiteral("bench-1"), &error)->size(), 0);
        QCOMPARE(store->run(other.id, &error)->verdict, Verdict::Running);
        QCOMPARE(store->run(mine.id, &error)->verdict, Verdict::Running);
        QCOMPARE(store->run(elsewhere.id, &error)->verdict, Verdict::Running);
    }

    // The seal shows a record changed behind the store's back; a step the store itself adds
    // after the verdict (a restore) is sealed in.
    void changedRecordShows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("operator") << QStringLiteral("UPDATE runs SET operator = 'someone'");
        QTest::newRow("verdict") << QStringLiteral("UPDATE runs SET verdict = 'PASS'");
        QTest::newRow("measurement") << QStringLiteral("UPDATE measurements SET value = 25.0");
        QTest::newRow("step deleted") << QStringLiteral("DELETE FROM steps WHERE ord = 2");
    }

    void changedRecordShows()
    {
        QFETCH(QString, sql);
        const QString where = freshStore();
        auto store = open(where);
        QVERIFY(store);
        QString error;
        const qint64 id = writeRun(*store, sampleRun(QStringLiteral("T")), Verdict::Error);
        StepRecord restore { 3, QStringLiteral("restore"), Verdict::Pass,
            QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), QString() };
        QVERIFY(store->putStep(id, restore, &error));
        const auto before = store->run(id, &error);
        QCOMPARE(before->steps.size(), 3);
        QVERIFY(before->intact());

        QVERIFY(rawExec(where, sql));
        const auto after = store->run(id, &error);
        QCOMPARE(after->recordSha256, before->recordSha256);
        QVERIFY(!after->intact());
    }

    void filters_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("until");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected"); // serials, newest first
        const QString none;
        QTest::newRow("all") << none << none << none << none << none << 0
                             << QStringList { "S4", "S3", "S2", "S1" };
        QTest::newRow("serial") << "S2" << none << none << none << none << 0
                                << QStringList { "S2" };
        QTest::newRow("station") << none << "bench-2" << none << none << none << 0
                                 << QStringList { "S4", "S2" };
        QTest::newRow("verdict") << none << none << "FAIL" << none << none << 0
                                 << QStringList { "S3", "S1" };
        QTest::newRow("since") << none << none << none << "2026-12-02T00:00:00Z" << none << 0
                               << QStringList { "S4", "S3" };
        QTest::newRow("until") << none << none << none << none << "2026-12-02T00:00:00Z" << 0
                               << QStringList { "S2", "S1" };
        QTest::newRow("since exact") << none << none << none << "2026-12-03T10:00:00Z" << none << 0
                                     << QStringList { "S4", "S3" };
        QTest::newRow("limit") << none << none << none << none << none << 3
                               << QStringList { "S4", "S3", "S2" };
        QTest::newRow("combined") << none << "bench-1"
                                  << "FAIL"
                                  << "2026-12-02T00:00:00Z" << none << 1 << QStringList { "S3" };
        QTest::newRow("nothing") << "S9" << none << none << none << none << 0 << QStringList {};
    }

    void filters()
    {
        QFETCH(QString, serial);
        QFETCH(QString, station);
        QFETCH(QString, verdict);
        QFETCH(QString, since);
        QFETCH(QString, until);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        auto store = open(freshStore());
        QVERIFY(store);
        const struct {
            const char* serial;
            const char* station;
            Verdict verdict;
            const char* started;
        } runs[] = {
            { "S1", "bench-1", Verdict::Fail, "2026-12-01T10:00:00.000Z" },
            { "S2", "bench-2", Verdict::Pass, "2026-12-01T23:59:59.999Z" },
            { "S3", "bench-1", Verdict::Fail, "2026-12-03T10:00:00.000Z" },
            { "S4", "bench-2", Verdict::Pass, "2026-12-04T10:00:00.000Z" },
        };
        // Written out of time order: the list is by start time, not by id.
        for (int i : { 2, 0, 3, 1 }) {
            RunRecord r = sampleRun(
                QString::fromLatin1(runs[i].serial), QString::fromLatin1(runs[i].station));
            r.started = at(runs[i].started);
            writeRun(*store, r, runs[i].verdict);
        }
        RecordStore::Filter f;
        f.serial = serial;
        f.station = station;
        if (!verdict.isEmpty())
            f.verdict = verdictFromName(verdict);
        f.since = QDateTime::fromString(since, Qt::ISODate);
        f.until = QDateTime::fromString(until, Qt::ISODate);
        f.limit = limit;
        for (bool details : { false, true }) {
            QString error;
            const auto got = store->runs(f, details, &error);
            QVERIFY2(got, qPrintable(error));
            QStringList serials;
            for (const RunRecord& r : *got) {
                serials << r.serial;
                // Details belong to their own run, and only come when asked for.
                QCOMPARE(r.steps.size(), details ? 2 : 0);
                QCOMPARE(r.measurements.size(), details ? 3 : 0);
                if (details)
                    QVERIFY(r.intact());
            }
            QCOMPARE(serials, expected);
        }
    }

    void pagesAndTally_data()
    {
        QTest::addColumn<QByteArray>("zone"); // the local time zone (TZ)
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("until");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("perHour"); // "DAY HOUR PASS/FAIL", local
        QTest::addColumn<QString>("byStep");
        const QString none;
        const QString all = "01 08 1/2 01 09 1/0 02 00 0/1 02 01 1/0";
        for (int size : { 1, 2, 3, 10 })
            QTest::addRow("all, pages of %d", size) << QByteArray("UTC") << none << none << none
                                                    << size << 7 << all << "apply=1 readings=2";
        QTest::newRow("FAIL") << QByteArray("UTC") << "FAIL" << none << none << 1 << 2
                              << "01 08 0/1 02 00 0/1"
                              << "readings=2";
        QTest::newRow("a day") << QByteArray("UTC") << none << "2026-12-01T00:00:00Z"
                               << "2026-12-02T00:00:00Z" << 2 << 5 << "01 08 1/2 01 09 1/0"
                               << "apply=1 readings=1";
        QTest::newRow("nothing") << QByteArray("UTC") << "INTERRUPTED" << none << none << 2 << 0
                                 << ""
                                 << "";
        // Half an hour from UTC: 00:30Z is 06:00 there, in the hour after the one 00:00Z is in.
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << none << none << none << 3 << 7
                                 << "01 13 1/2 01 15 1/0 02 06 1/1"
                                 << "apply=1 readings=2";
        QTest::newRow("Shanghai, a local day")
            << QByteArray("Asia/Shanghai") << none << "2026-12-01T16:00:00Z"
            << "2026-12-02T16:00:00Z" << 2 << 2 << "02 08 0/1 02 09 1/0"
            << "readings=1";
    }

    // Pages of any size, each going on after the last run of the one before, give every run the
    // filter picks once, in the list's order, also where runs share a start time; the store's
    // count and charts are those of the whole filter, whatever the page.
    void pagesAndTally()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, verdict);
        QFETCH(QString, since);
        QFETCH(QString, until);
        QFETCH(int, pageSize);
        QFETCH(int, count);
        QFETCH(QString, perHour);
        QFETCH(QString, byStep);
        const QByteArray zoneBefore = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            if (zoneBefore.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zoneBefore);
            tzset();
        });
        qputenv("TZ", zone);
        tzset();
        auto store = open(freshStore());
        QVERIFY(store);
        const struct {
            const char* started;
            Verdict verdict;
            const char* failedStep;
        } runs[] = {
            { "2026-12-01T08:10:00.000Z", Verdict::Fail, "readings" },
            { "2026-12-02T00:30:00.000Z", Verdict::Fail, "readings" },
            { "2026-12-01T08:10:00.000Z", Verdict::Pass, "" },
            { "2026-12-01T10:00:00.000Z", Verdict::Aborted, "apply" },
            { "2026-12-01T08:10:00.000Z", Verdict::Error, "apply" },
            { "2026-12-02T01:00:00.000Z", Verdict::Pass, "" },
            { "2026-12-01T09:59:59.999Z", Verdict::Pass, "" },
        };
        QString error;
        for (const auto& w : runs) {
            RunRecord r = sampleRun(QStringLiteral("P-%1").arg(w.started));
            r.started = at(w.started);
            QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
            r.verdict = w.verdict;
            r.failedStep = QString::fromLatin1(w.failedStep);
            QVERIFY2(store->finishRun(r, &error), qPrintable(error));
        }
        RecordStore::Filter f;
        if (!verdict.isEmpty())
            f.verdict = verdictFromName(verdict);
        f.since = QDateTime::fromString(since, Qt::ISODate);
        f.until = QDateTime::fromString(until, Qt::ISODate);
        f.limit = pageSize;
        f.configurations = false;
        QList<RunRecord> paged;
        for (int page = 0; page < 10; ++page) {
            const auto got = store->runs(f, false, &error);
            QVERIFY2(got, qPrintable(error));
            QVERIFY(got->size() <= pageSize);
            paged += *got;
            if (got->size() < pageSize)
                break;
            f.after = got->last().id;
        }
        QCOMPARE(paged.size(), count);
        QSet<qint64> ids;
        for (int i = 0; i < paged.size(); ++i) {
            ids.insert(paged[i].id);
            if (i > 0) { // newest first, ties by id
                const RunRecord &a = paged[i - 1], &b = paged[i];
                QVERIFY(a.started > b.started || (a.started == b.started && a.id > b.id));
            }
        }
        QCOMPARE(ids.size(), count);

        const auto t = store->tally(f, &error);
        QVERIFY2(t, qPrintable(error));
        QCOMPARE(t->runs, count);
        QStringList hours, steps;
        for (auto it = t->perHour.cbegin(); it != t->perHour.cend(); ++it)
            hours << it.key().toLocalTime().toString("dd HH") + QLatin1Char(' ')
                    + QStringLiteral("%1/%2").arg(it.value().first).arg(it.value().second);
        for (auto it = t->failuresByStep.cbegin(); it != t->failuresByStep.cend(); ++it)
            steps << it.key() + QLatin1Char('=') + QString::number(it.value());
        QCOMPARE(hours.join(QLatin1Char(' ')), perHour);
        QCOMPARE(steps.join(QLatin1Char(' ')), byStep);
        // Counted by the database as by reading the runs one by one.
        const auto read = store->RecordStore::tally(f, &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(t->perHour, read->perHour);
        QCOMPARE(t->failuresByStep, read->failuresByStep);
    }

    void allocateSerials()
    {
        auto store = open(freshStore());
        QVERIFY(store);
        QString error;
        QCOMPARE(store->allocateSerial(QStringLiteral("SN"), &error), QStringLiteral("SN0001"));
        QCOMPARE(store->allocateSerial(QStringLiteral("SN"), &error), QStringLiteral("SN0002"));
        // A serial typed by hand is a unit's already: the counter passes over it.
        writeRun(*store, sampleRun(QStringLiteral("SN0003")), Verdict::Pass);
        QCOMPARE(store->allocateSerial(QStringLiteral("SN"), &error), QStringLiteral("SN0004"));
        QCOMPARE(
            store->allocateSerial(QStringLiteral("LOT7-"), &error), QStringLiteral("LOT7-0001"));
        QVERIFY(!store->allocateSerial(QStringLiteral("bad prefix'"), &error));
        QVERIFY(error.contains(QLatin1String("prefix")));
    }

    // A serial given to a run is spent with the run or not at all: when the run cannot take it,
    // the counter does not move.
    void serialForARun()
    {
        auto store = open(freshStore());
        QVERIFY(store);
        QString error;
        RunRecord r = sampleRun(QString());
        QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
        QCOMPARE(
            store->allocateSerialFor(&r, QStringLiteral("Q"), &error), QStringLiteral("Q0001"));
        QCOMPARE(r.serial, QStringLiteral("Q0001"));
        QCOMPARE(store->run(r.id, &error)->serial, QStringLiteral("Q0001"));
        RunRecord missing = sampleRun(QString());
        missing.id = r.id + 1000;
        QVERIFY(!store->allocateSerialFor(&missing, QStringLiteral("Q"), &error));
        QVERIFY(missing.serial.isEmpty());
        QCOMPARE(store->allocateSerial(QStringLiteral("Q"), &error), QStringLiteral("Q0002"));
    }

    // Two stations at once on one store: every run kept, no serial handed out twice, and each
    // station reads the other's records.
    void twoStationsAtOnce()
    {
        const QString where = freshStore();
        QVERIFY(open(where)); // the schema, before both start
        const int n = 25;
        QProcess* a
            = child({ QStringLiteral("batch"), where, QStringLiteral("A"), QString::number(n) });
        QProcess* b
            = child({ QStringLiteral("batch"), where, QStringLiteral("B"), QString::number(n) });
        for (QProcess* p : { a, b }) {
            QVERIFY(p->waitForFinished(300000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        for (int reader = 0; reader < 2; ++reader) {
            auto store = open(where);
            QVERIFY(store);
            QString error;
            const auto all = store->runs({}, true, &error);
            QVERIFY2(all, qPrintable(error));
            QCOMPARE(all->size(), 2 * n);
            QSet<QString> serials;
            QHash<QString, int> perStation;
            for (const RunRecord& r : *all) {
                serials << r.serial;
                ++perStation[r.station];
                QCOMPARE(r.verdict, Verdict::Pass);
                QCOMPARE(r.steps.size(), 2);
                QVERIFY(r.intact());
            }
            QCOMPARE(serials.size(), 2 * n);
            QCOMPARE(perStation.value(QStringLiteral("A")), n);
            QCOMPARE(perStation.value(QStringLiteral("B")), n);
            QVERIFY(serials.contains(QStringLiteral("SN0001")));
            QVERIFY(serials.contains(QStringLiteral("SN%1").arg(2 * n, 4, 10, QLatin1Char('0'))));
        }
    }

    // The address sequence goes on across starts and between stations on one store, each
    // recipe's batch its own, and no address is given twice even when two stations take them
    // at the same moment.
    void addressSequence()
    {
        const QString where = freshStore();
        QString error;
        {
            auto first = open(where);
            QVERIFY(first);
            QCOMPARE(first->allocateAddress(QStringLiteral("a 10+1"), 10, 1, &error), 10);
            QCOMPARE(first->allocateAddress(QStringLiteral("a 10+1"), 10, 1, &error), 11);
            QCOMPARE(first->allocateAddress(QStringLiteral("b 20+5"), 20, 5, &error), 20);
        }
        auto again = open(where); // the next start
        auto other = open(where); // another station
        QVERIFY(again && other);
        QCOMPARE(again->allocateAddress(QStringLiteral("a 10+1"), 10, 1, &error), 12);
        QCOMPARE(other->allocateAddress(QStringLiteral("a 10+1"), 10, 1, &error), 13);
        QCOMPARE(other->allocateAddress(QStringLiteral("b 20+5"), 20, 5, &error), 25);
        // Not a serial prefix's counter: serials of the same name start at 1.
        QCOMPARE(again->allocateSerial(QStringLiteral("a"), &error), QStringLiteral("a0001"));

        const int n = 40;
        QProcess* a = child(
            { QStringLiteral("addresses"), where, QStringLiteral("A"), QString::number(n) });
        QProcess* b = child(
            { QStringLiteral("addresses"), where, QStringLiteral("B"), QString::number(n) });
        QList<int> given;
        for (QProcess* p : { a, b }) {
            QVERIFY(p->waitForFinished(300000));
            QCOMPARE(p->exitCode(), 0);
            for (const QByteArray& line : p->readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    given << line.toInt();
        }
        QCOMPARE(given.size(), 2 * n);
        std::sort(given.begin(), given.end());
        for (int i = 0; i < given.size(); ++i)
            QCOMPARE(given[i], 2 + i);
    }

    // The server goes away under a station (stopped at once, as by a crash) and comes back: each
    // call in between fails at once with the reason, said once without a doubled prefix, and the
    // store finds the server again by itself.
    void serverGoesAwayAndComesBack()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("postgresql"))
            return; // a SQLite file does not go away
        auto store = open(freshStore());
        QVERIFY(store);
        const qint64 before
            = writeRun(*store, sampleRun(QStringLiteral("SN-AWAY-1")), Verdict::Pass);
        QVERIFY(!store->isAway());
        QVERIFY2(m_pg.stop(), qPrintable(m_pg.error()));
        // Back for the tests after this one, whatever this one finds.
        const std::unique_ptr<PgServer, void (*)(PgServer*)> again(
            &m_pg, [](PgServer* pg) { pg->resume(); });
        QString error;
        RunRecord r = sampleRun(QStringLiteral("SN-AWAY-2"));
        QVERIFY(!store->beginRun(&r, &error));
        QVERIFY2(store->isAway(), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("away")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("record store: record store")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("()")), qPrintable(error));
        QElapsedTimer quick;
        quick.start();
        QVERIFY(!store->lastRunOfSerial(QStringLiteral("SN-AWAY-1"), &error));
        QVERIFY(quick.elapsed() < 5000); // no connect waited for
        QVERIFY2(m_pg.resume(), qPrintable(m_pg.error()));
        QTRY_VERIFY_WITH_TIMEOUT(store->beginRun(&r, &error), 30000);
        QVERIFY(!store->isAway());
        const auto back = store->run(before, &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(back->serial, QStringLiteral("SN-AWAY-1"));
    }

    // A store of the first schema (runs without their writer) is upgraded in place; its runs left
    // RUNNING are judged by the station name alone, as that schema's tool did.
    void upgradesFromTheFirstSchema()
    {
        const QString where = freshStore();
        qint64 id = 0;
        {
            auto store = open(where);
            QVERIFY(store);
            RunRecord r = sampleRun(QStringLiteral("OLD-1"), QStringLiteral("bench-1"));
            QString error;
            QVERIFY(store->beginRun(&r, &error));
            id = r.id;
        }
        QVERIFY(rawExec(where, QStringLiteral("ALTER TABLE runs DROP COLUMN owner")));
        QVERIFY(rawExec(where, QStringLiteral("ALTER TABLE steps DROP COLUMN message_code")));
        QVERIFY(rawExec(where, QStringLiteral("UPDATE schema_version SET version = 1")));
        auto store = open(where);
        QVERIFY(store);
        QString error;
        const auto marked = store->markInterrupted(QStringLiteral("bench-1"), &error);
        QVERIFY2(marked, qPrintable(error));
        QCOMPARE(*marked, QList<qint64> { id });
        RunRecord next = sampleRun(QStringLiteral("NEW-1"), QStringLiteral("bench-1"));
        QVERIFY2(store->beginRun(&next, &error), qPrintable(error));
        QCOMPARE(store->markInterrupted(QStringLiteral("bench-1"), &error)->size(), 0);
    }

    // A store of the second schema (steps without their message codes) is upgraded in place: its
    // sealed runs read as they were, still intact, their steps' English only; new runs keep codes.
    void upgradesFromTheSecondSchema()
    {
        const QString where = freshStore();
        qint64 old = 0;
        {
            auto store = open(where);
            QVERIFY(store);
            RunRecord r = sampleRun(QStringLiteral("OLD-2"));
            QString error;
            QVERIFY(store->beginRun(&r, &error));
            for (StepRecord s : sampleSteps()) {
                s.messageCode = QJsonObject();
                QVERIFY2(store->putStep(r.id, s, &error), qPrintable(error));
            }
            r.verdict = Verdict::Fail;
            r.failedStep = QStringLiteral("readings");
            r.ended = r.started.addSecs(5);
            QVERIFY2(store->finishRun(r, &error), qPrintable(error));
            old = r.id;
        }
        QVERIFY(rawExec(where, QStringLiteral("ALTER TABLE steps DROP COLUMN message_code")));
        QVERIFY(rawExec(where, QStringLiteral("UPDATE schema_version SET version = 2")));
        auto store = open(where);
        QVERIFY(store);
        QString error;
        const auto got = store->run(old, &error);
        QVERIFY2(got, qPrintable(error));
        QVERIFY(got->intact());
        QCOMPARE(got->steps.size(), 2);
        QCOMPARE(got->steps[1].message, sampleSteps()[1].message);
        QVERIFY(got->steps[1].messageCode.isEmpty());
        const qint64 id = writeRun(*store, sampleRun(QStringLiteral("NEW-2")), Verdict::Fail);
        const auto fresh = store->run(id, &error);
        QVERIFY2(fresh, qPrintable(error));
        QVERIFY(fresh->intact());
        QCOMPARE(fresh->steps[1].messageCode, sampleSteps()[1].messageCode);
        QCOMPARE(Message::fromJson(fresh->steps[1].messageCode)->text(),
            QStringLiteral("ch2 41.0 'q' \"too\" °C outside 15..35; 温度 %1"));
    }

    // A store of the third schema (the list's index on the start time alone) gets the indexes of
    // the list's order and of the filters; its runs read as they were.
    void upgradesFromTheThirdSchema()
    {
        const QString where = freshStore();
        qint64 id = 0;
        {
            auto store = open(where);
            QVERIFY(store);
            id = writeRun(*store, sampleRun(QStringLiteral("OLD-3")), Verdict::Pass);
        }
        for (const char* index :
            { "runs_started_id", "runs_verdict_started", "runs_station_started" })
            QVERIFY(rawExec(where, QStringLiteral("DROP INDEX %1").arg(index)));
        QVERIFY(rawExec(where, QStringLiteral("CREATE INDEX runs_started ON runs (started)")));
        QVERIFY(rawExec(where, QStringLiteral("UPDATE schema_version SET version = 3")));
        {
            auto store = open(where);
            QVERIFY(store);
            QString error;
            const auto got = store->run(id, &error);
            QVERIFY2(got, qPrintable(error));
            QVERIFY(got->intact());
        }
        // Each index is there again (dropping it works), the one it replaces is gone.
        for (const char* index :
            { "runs_started_id", "runs_verdict_started", "runs_station_started" })
            QVERIFY2(rawExec(where, QStringLiteral("DROP INDEX %1").arg(index)), index);
        QVERIFY(!rawExec(where, QStringLiteral("DROP INDEX runs_started")));
    }

    // A store written by a newer tool is refused whole rather than misread.
    void newerSchemaRefused()
    {
        const QString where = freshStore();
        QVERIFY(open(where));
        QVERIFY(rawExec(where, QStringLiteral("UPDATE schema_version SET version = 99")));
        QString error;
        QVERIFY(!RecordStore::open(where, &error));
        QVERIFY2(error.contains(QLatin1String("99")), qPrintable(error));
    }

    // Without the password file the server refuses, and the message says where the password
    // belongs; the address never carries one.
    void passwordOnlyFromPassFile()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("postgresql"))
            return;
        const QString where = freshStore();
        const QByteArray passfile = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", QByteArray("/nonexistent/pgpass"));
        QString error;
        auto refused = RecordStore::open(where, &error);
        qputenv("PGPASSFILE", passfile);
        QVERIFY(!refused);
        QVERIFY2(error.contains(QLatin1String("PGPASSFILE")), qPrintable(error));
        QVERIFY(open(where));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("why"); // a word of the refusal
        QTest::newRow("tcp") << "postgresql://line@db.example:5433/records"
                             << "db.example" << 5433 << "records"
                             << "";
        QTest::newRow("default port") << "postgresql://line@10.0.0.5/records"
                                      << "10.0.0.5" << 5432 << "records"
                                      << "";
        QTest::newRow("ipv6") << "postgresql://line@[fd00::5]:5433/records"
                              << "fd00::5" << 5433 << "records"
                              << "";
        QTest::newRow("socket encoded") << "postgresql://postgres@%2Ftmp%2Fpg:5433/records"
                                        << "/tmp/pg" << 5433 << "records"
                                        << "";
        QTest::newRow("socket query") << "postgresql://postgres@localhost:5433/records?host=/tmp/pg"
                                      << "/tmp/pg" << 5433 << "records"
                                      << "";
        QTest::newRow("password") << "postgresql://line:secret@db:5432/records"
                                  << "" << 0 << ""
                                  << "password";
        QTest::newRow("password query") << "postgresql://line@db:5432/records?password=x"
                                        << "" << 0 << ""
                                        << "password";
        QTest::newRow("no user") << "postgresql://db:5432/records"
                                 << "" << 0 << ""
                                 << "USER";
        QTest::newRow("no database") << "postgresql://line@db:5432/"
                                     << "" << 0 << ""
                                     << "USER";
        QTest::newRow("port") << "postgresql://line@db:99999/records"
                              << "" << 0 << ""
                              << "port";
        QTest::newRow("unknown") << "postgresql://line@db/records?target=x"
                                 << "" << 0 << ""
                                 << "target";
    }

    void addresses()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // parsing is the same for both rows
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, why);
        QString error;
        const auto t = parsePostgresUrl(text, &error);
        if (host.isEmpty()) {
            QVERIFY(!t);
            QVERIFY2(error.contains(why), qPrintable(error));
            QVERIFY(!error.contains(QLatin1String("secret")));
            return;
        }
        QVERIFY2(t, qPrintable(error));
        QCOMPARE(t->host, host);
        QCOMPARE(t->port, port);
        QCOMPARE(t->database, database);
        // What the tool shows of it opens the same place again.
        QCOMPARE(parsePostgresUrl(t->display(), &error)->host, host);
    }
};

int main(int argc, char** argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--station-child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_RecordStore t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_RecordStore.moc"
