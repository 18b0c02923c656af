// zk73ctl records, run as a program against stores this test fills through the store's own
// interface: a SQLite file and a database on a PostgreSQL server of the test's own.

#include "station/RecordExport.h"
#include "station/RecordStore.h"
#include "support/CtlRun.h"
#include "support/PgServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Station;

// Checks a command line tool by running it and comparing its exit code, output and files with what
// was stored. initTestCase writes the same four runs to a SQLite file and a PostgreSQL database
// and keeps their ids in m_ids; the rows of initTestCase_data then make each test run once per
// backend. Most tests read those two stores through ctl and must leave them as they are, since
// later tests count on the same four runs. A test that needs other contents fills or copies a
// store of its own and calls runCtl directly. Tests whose result does not depend on the backend
// return early on the postgresql row.
class tst_zk73ctlRecords : public QObject {
    Q_OBJECT

private:
    // Holds the SQLite stores, the CSV files and the recipe written by the tests, and goes away
    // with the test object. Tests share it, so each file in it needs a name no other test uses.
    QTemporaryDir m_dir;
    PgServer m_pg;
    // The keys must be the same strings as the "backend" column of initTestCase_data, because ctl
    // looks the store up by that value and an unknown key would give an empty path.
    QMap<QString, QString> m_where; // backend -> store
    // One list serves both backends: the second fill replaces what the first one wrote. Tests
    // index it under either backend, so it holds only while both new stores number the four runs
    // alike.
    QList<qint64> m_ids; // the runs written, oldest first

    // Runs the tool on the store of the current backend by adding --records to the end of the
    // arguments. It reads the global row, so it works inside test functions but not in
    // initTestCase, which runs before a row is chosen.
    CtlRun ctl(QStringList args)
    {
        QFETCH_GLOBAL(QString, backend);
        args << QStringLiteral("--records") << m_where.value(backend);
        return runCtl(args, m_dir.path());
    }

    // Four runs: SN0001 FAIL then its PASS retest, SN0002 PASS, SN0003 ERROR.
    QString fill(const QString& where)
    {
        // Failures come back as text, with an empty string for success, because QVERIFY returns
        // without a value and cannot stand in a function that returns a QString. initTestCase does
        // the check instead.
        QString error;
        auto store = RecordStore::open(where, &error);
        if (!store)
            return error;
        // The order and the times are what the tests rely on: index 0 is the run that index 2
        // retests, index 1 is the only run of SN0002, and index 3 is the only ERROR. Start times
        // rise with the index, so a list with the newest first is the reverse of this table.
        const struct {
            const char* serial;
            Verdict verdict;
            const char* started;
        } runs[] = {
            { "SN0001", Verdict::Fail, "2026-12-01T08:00:00.000Z" },
            { "SN0002", Verdict::Pass, "2026-12-01T09:00:00.000Z" },
            { "SN0001", Verdict::Pass, "2026-12-02T08:00:00.000Z" },
            { "SN0003", Verdict::Error, "2026-12-03T08:00:00.000Z" },
        };
        // Called once per store, so without this the second call would leave eight ids and the
        // random ids below would go on from 0x1004.
        m_ids.clear();
        for (const auto& x : runs) {
            RunRecord r;
            r.serial = QString::fromLatin1(x.serial);
            // Gives 0x1000 to 0x1003, since m_ids grows by one at the end of each round.
            r.randomId = quint16(0x1000 + m_ids.size());
            r.model = 0x0C12;
            r.station = QStringLiteral("bench-1");
            r.operatorName = QStringLiteral("张三");
            r.recipeName = QStringLiteral("line A");
            // The trailing Z makes the parsed time UTC, so the expected lists and the
            // certificate's file name do not depend on the time zone of the machine.
            r.started = QDateTime::fromString(QString::fromLatin1(x.started), Qt::ISODateWithMs);
            // The run has to be begun first: the step, the measurements and m_ids all use the r.id
            // that this call sets through the pointer.
            if (!store->beginRun(&r, &error))
                return error;
            store->putStep(r.id,
                { 1, QStringLiteral("readings"), x.verdict, r.started, r.started.addSecs(2),
                    QString() },
                &error);
            // Two channels per run, reading 21.0 and 22.0 with limits of 0 and 50. The verdict is
            // given and not worked out from the limits, so the FAIL run has failed measurements
            // with values inside them, while the ERROR run has passed ones. The CSV test counts on
            // two rows for each run.
            for (int ch = 1; ch <= 2; ++ch)
                store->addMeasurement(r.id,
                    { QStringLiteral("readings"), ch, QStringLiteral("temperature"), 20.0 + ch,
                        QStringLiteral("°C"), 0.0, 50.0,
                        x.verdict == Verdict::Fail ? Verdict::Fail : Verdict::Pass },
                    &error);
            r.verdict = x.verdict;
            // FAIL and ERROR both name the step; only a PASS leaves it empty.
            r.failedStep = x.verdict == Verdict::Pass ? QString() : QStringLiteral("readings");
            r.ended = r.started.addSecs(3);
            if (!store->finishRun(r, &error))
                return error;
            m_ids << r.id;
        }
        return QString();
    }

    // Takes one word from each line of a printed table. Words are split at spaces, so the index
    // counts words and not headings, and a cell with a space in it moves the ones after it. A line
    // that is too short gives an empty string, which then shows up in the comparison.
    static QStringList column(const QString& text, int index)
    {
        QStringList out;
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Starts at 1 to leave out the heading line.
        for (int i = 1; i < lines.size(); ++i)
            out << lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(index);
        return out;
    }

private Q_SLOTS:
    // Runs once, before the tests and not per backend. A failed check here makes Qt Test skip the
    // test functions, so none of them has to cope with a store that was not filled.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
        m_where.insert(QStringLiteral("sqlite"), m_dir.filePath(QStringLiteral("records.sqlite")));
        m_where.insert(
            QStringLiteral("postgresql"), m_pg.createDatabase(QStringLiteral("records")));
        // QMap goes through its keys in order, so postgresql is filled first and the ids kept in
        // m_ids are those of the sqlite store.
        for (const QString& where : m_where) {
            const QString error = fill(where);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // A table on initTestCase is global in Qt Test: each test function runs once for each of these
    // rows, multiplied by its own rows. The six rows of list_data therefore make twelve runs of
    // list.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    void list_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QStringList>("serials"); // newest first
        // Serials repeat here on purpose: SN0001 appears at both its retest and its first run, so
        // the order is checked and not just the set.
        QTest::newRow("all") << QStringList {}
                             << QStringList { "SN0003", "SN0001", "SN0002", "SN0001" };
        QTest::newRow("serial") << QStringList { "--serial", "SN0001" }
                                << QStringList { "SN0001", "SN0001" };
        // The verdict is accepted in lower case. The first run of SN0001 failed, so only its
        // retest is listed, before the older SN0002.
        QTest::newRow("verdict") << QStringList { "--verdict", "pass" }
                                 << QStringList { "SN0001", "SN0002" };
        // A bare date takes in runs of that day: the retest started at 08:00 on 2 December and is
        // listed.
        QTest::newRow("since date")
            << QStringList { "--since", "2026-12-02" } << QStringList { "SN0003", "SN0001" };
        // The bound falls between the first run at 08:00 and the second at 09:00, so only the
        // oldest run drops out.
        QTest::newRow("since time") << QStringList { "--since", "2026-12-01T08:30:00Z" }
                                    << QStringList { "SN0003", "SN0001", "SN0002" };
        // The run of 3 December at 08:00 is left out, so a bare --until date ends before that
        // day's runs. Three runs remain and the limit keeps the newest of them, the retest of 2
        // December.
        QTest::newRow("until, limit")
            << QStringList { "--until", "2026-12-03", "--limit", "1" } << QStringList { "SN0001" };
    }
    void list()
    {
        QFETCH(QStringList, filter);
        QFETCH(QStringList, serials);
        const CtlRun r
            = ctl(QStringList { QStringLiteral("records"), QStringLiteral("list") } + filter);
        QCOMPARE(r.exitCode, 0);
        // Word 3 of a line is the serial and word 0 is the run id, which pages uses. A change to
        // the columns before the serial has to be followed here.
        QCOMPARE(column(r.out, 3), serials);
        const CtlRun j = ctl(QStringList { QStringLiteral("--json"), QStringLiteral("records"),
                                 QStringLiteral("list") }
            + filter);
        QCOMPARE(j.exitCode, 0);
        QStringList fromJson;
        // With --json the list is one object per line, not an array, so each line is parsed alone.
        // A line that does not parse gives an empty serial and fails the comparison.
        for (const QString& line : j.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            fromJson << QJsonDocument::fromJson(line.toUtf8())
                            .object()
                            .value(QLatin1String("serial"))
                            .toString();
        QCOMPARE(fromJson, serials);
    }

    // Pages of any size, each --after the last run of the one before, are the whole list in
    // its order; a page after a run that is not there is refused.
    void pages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("filter");
        QTest::newRow("1 a page") << 1 << QStringList {};
        QTest::newRow("3 a page") << 3 << QStringList {};
        QTest::newRow("1 a page, one serial") << 1 << QStringList { "--serial", "SN0001" };
    }
    void pages()
    {
        QFETCH(int, size);
        QFETCH(QStringList, filter);
        // Returns the ids listed for the given arguments. A failed command comes back as a single
        // entry with its exit code and error text, so the reason appears in the comparison that
        // fails.
        auto ids = [this](const QStringList& args) {
            QStringList out;
            const CtlRun r = ctl(QStringList { QStringLiteral("--json"), QStringLiteral("records"),
                                     QStringLiteral("list") }
                + args);
            if (r.exitCode != 0)
                return QStringList { QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err) };
            for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                out << QString::number(QJsonDocument::fromJson(line.toUtf8())
                                           .object()
                                           .value(QLatin1String("id"))
                                           .toInteger());
            return out;
        };
        const QStringList all = ids(filter);
        // With fewer than two runs paging would prove nothing. This also stops the test when the
        // listing failed, since that gives just one entry.
        QVERIFY(all.size() >= 2);
        QStringList paged, page = ids(filter + QStringList { "--limit", QString::number(size) });
        // Four runs at one a page take four rounds and then an empty page that ends the loop. The
        // guard of ten stops it if --after were ignored and the same page came back for ever; the
        // comparison below would then fail.
        for (int guard = 0; !page.isEmpty() && guard < 10; ++guard) {
            QVERIFY2(page.size() <= size, qPrintable(page.join(' ')));
            paged += page;
            // The filter is repeated on each page: --after only says where to go on, not what was
            // being listed.
            page = ids(
                filter + QStringList { "--limit", QString::number(size), "--after", page.last() });
        }
        QCOMPARE(paged, all);

        // Runs that started at the same moment (a line's nests) are neither lost nor repeated
        // where a page ends among them.
        QFETCH_GLOBAL(QString, backend);
        // One pass is enough, so this runs for a single row of pages_data on one backend. That
        // also keeps ties.sqlite from being filled twice, which would change the ids expected
        // below.
        if (backend == QLatin1String("sqlite") && size == 1 && filter.isEmpty()) {
            const QString where = m_dir.filePath(QStringLiteral("ties.sqlite"));
            QString error;
            {
                auto store = RecordStore::open(where, &error);
                QVERIFY2(store, qPrintable(error));
                for (int i = 0; i < 4; ++i) {
                    RunRecord r;
                    r.serial = QStringLiteral("T%1").arg(i);
                    // Runs 1 to 3 share a start on 9 December, while run 4 is written last but
                    // started a day earlier. The order by id therefore differs from the order by
                    // time.
                    r.started = QDateTime(QDate(2026, 12, i < 3 ? 9 : 8), QTime(8, 0), Qt::UTC);
                    QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
                }
            }
            auto serials = [&](const QStringList& args) {
                const CtlRun r = runCtl(QStringList { QStringLiteral("records"),
                                            QStringLiteral("list"), QStringLiteral("--records"),
                                            where, QStringLiteral("--limit"), QStringLiteral("2") }
                        + args,
                    m_dir.path());
                return column(r.out, 0);
            };
            const QStringList first = serials({});
            QCOMPARE(first.size(), 2);
            const QStringList second = serials({ QStringLiteral("--after"), first.last() });
            // Newest start first, and the higher id first among equals. The first page is 3, 2 and
            // the next goes on after 2. Going on by time alone would lose run 1, and going on by
            // lower id alone would lose run 4, so both have to count.
            QCOMPARE(first + second, (QStringList { "3", "2", "1", "4" }));
        }

        const CtlRun r = ctl({ QStringLiteral("records"), QStringLiteral("list"),
            QStringLiteral("--after"), QStringLiteral("999999") });
        QCOMPARE(r.exitCode, 7);
        QVERIFY2(r.err.contains(QLatin1String("no run 999999")), qPrintable(r.err));
    }

    void showAndExport()
    {
        QFETCH_GLOBAL(QString, backend);
        // Index 2 is the PASS of SN0001 that follows the FAIL at index 0, which is why the output
        // must name m_ids[0] as the run it retests.
        const QString retest = QString::number(m_ids[2]);
        CtlRun r = ctl({ QStringLiteral("records"), QStringLiteral("show"), retest });
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("SN0001")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("retest of run %1").arg(m_ids[0])));
        QVERIFY(r.out.contains(QLatin1String("(matches the record)")));
        QVERIFY(r.out.contains(QStringLiteral("张三")));

        QString error;
        auto store = RecordStore::open(m_where.value(backend), &error);
        QVERIFY2(store, qPrintable(error));
        r = ctl({ QStringLiteral("records"), QStringLiteral("show"), retest,
            QStringLiteral("--json") });
        QCOMPARE(r.exitCode, 0);
        // The expected object is read through the store's own interface, so the test compares the
        // tool's JSON with the record itself and needs no list of fields kept up to date here.
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object(),
            store->run(m_ids[2], &error)->toJson());

        r = ctl({ QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--serial"),
            QStringLiteral("SN0001") });
        QCOMPARE(r.exitCode, 0);
        const auto runs = RecordExport::fromJson(r.out.toUtf8(), &error);
        QVERIFY2(runs, qPrintable(error));
        QCOMPARE(runs->size(), 2);
        // The export is newest first like the list, so the retest comes at 0 and the failed run at
        // 1.
        QCOMPARE(runs->at(0).toJson(), store->run(m_ids[2], &error)->toJson());
        QCOMPARE(runs->at(1).measurements.size(), 2);

        // The backend is part of the name, so the second pass cannot read the file left by the
        // first.
        const QString csv = m_dir.filePath(QStringLiteral("out-%1.csv").arg(backend));
        r = ctl({ QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--format"),
            QStringLiteral("csv"), QStringLiteral("--out"), csv });
        QCOMPARE(r.exitCode, 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 1 + 8 + 1); // header, two measurements of four runs, final empty
        // The first row after the header belongs to the newest run, SN0003.
        QVERIFY(lines[1].startsWith(QByteArray::number(m_ids[3]) + ",SN0003,"));

        r = ctl({ QStringLiteral("records"), QStringLiteral("verify") });
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("4 runs: 4 intact, 0 changed")), qPrintable(r.out));
    }

    // The certificate from a console program: zk73ctl gives itself an offscreen GUI for fonts.
    void certificate()
    {
        QTemporaryDir out;
        // Index 1 is the PASS run of SN0002, started at 09:00 UTC on 1 December; the file name
        // below is made of its serial, start, id and verdict.
        const CtlRun r = ctl({ QStringLiteral("records"), QStringLiteral("certificate"),
            QString::number(m_ids[1]), QStringLiteral("--out"), out.path() });
        QCOMPARE(r.exitCode, 0);
        const QString path
            = out.filePath(QStringLiteral("SN0002_20261201T090000Z_run%1_PASS.pdf").arg(m_ids[1]));
        // The command prints the path of the file it wrote and nothing else, so a script can use
        // its output as it stands.
        QCOMPARE(r.out.trimmed(), path);
        QProcess p;
        // Needs pdftotext on the PATH; "-" sends the text to standard output. If the program
        // cannot be started, waitForFinished returns false and the test fails there.
        p.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(text.contains(QLatin1String("SN0002")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("PASS")));
    }

    // --out names a folder that need not exist yet: it is made, as the station's
    // --certificates is; one that cannot be a folder is refused before the store is read.
    void certificateFolder()
    {
        QTemporaryDir out;
        // Three levels that do not exist yet, one with a space in its name. The call below adds a
        // trailing slash, which must not change where the file goes.
        const QString deep = out.filePath(QStringLiteral("certs2/line A/today"));
        CtlRun r = ctl({ QStringLiteral("records"), QStringLiteral("certificate"),
            QString::number(m_ids[1]), QStringLiteral("--out"), deep + QLatin1Char('/') });
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(QFileInfo(r.out.trimmed()).isFile(), qPrintable(r.out + r.err));
        QCOMPARE(QFileInfo(r.out.trimmed()).absolutePath(), QDir(deep).absolutePath());

        QFile file(out.filePath(QStringLiteral("a-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Two ways a path cannot become a folder: it is itself a file, or one of its parents is.
        for (const QString& bad : { file.fileName(), file.fileName() + QStringLiteral("/below") }) {
            r = ctl({ QStringLiteral("records"), QStringLiteral("certificate"),
                QString::number(m_ids[1]), QStringLiteral("--out"), bad });
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QLatin1String("not a folder that can be written")),
                qPrintable(r.err));
        }
    }

    // Text from a record reaches the terminal escaped, in every form the command prints.
    void recordTextEscaped()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // what is printed does not depend on the store
        const QString where = m_dir.filePath(QStringLiteral("hostile.sqlite"));
        QString error;
        qint64 id = 0;
        {
            auto store = RecordStore::open(where, &error);
            QVERIFY2(store, qPrintable(error));
            RunRecord r;
            r.serial = QStringLiteral("SN\x1b[2J9");
            r.station = QStringLiteral("bench\x07");
            r.operatorName = QStringLiteral("op\u202eevil");
            r.recipeName = QStringLiteral("line\x9b31m");
            r.started = QDateTime(QDate(2026, 12, 5), QTime(8, 0), Qt::UTC);
            QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
            // The step's message carries control characters too, so the forms that print steps are
            // tested on more than the names.
            store->putStep(r.id,
                { 1, QStringLiteral("readings"), Verdict::Fail, r.started, r.started.addSecs(1),
                    QStringLiteral("CH1: \x1b]0;title\x07") },
                &error);
            r.verdict = Verdict::Fail;
            r.failedStep = QStringLiteral("readings");
            r.ended = r.started.addSecs(2);
            QVERIFY2(store->finishRun(r, &error), qPrintable(error));
            id = r.id;
        }
        // The plain and JSON forms of list and show, with --json both before and after the command
        // since either place is accepted.
        const QStringList forms[] = {
            { QStringLiteral("records"), QStringLiteral("list") },
            { QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("list") },
            { QStringLiteral("records"), QStringLiteral("show"), QString::number(id) },
            { QStringLiteral("records"), QStringLiteral("show"), QString::number(id),
                QStringLiteral("--json") },
        };
        for (QStringList args : forms) {
            args << QStringLiteral("--records") << where;
            const CtlRun r = runCtl(args, m_dir.path());
            QCOMPARE(r.exitCode, 0);
            QString raw;
            for (const QChar c : r.out)
                if ((c.unicode() < 0x20 && c != u'\n')
                    || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c.unicode() == 0x202e)
                    raw += QStringLiteral(" U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            QVERIFY2(raw.isEmpty(), qPrintable(args.join(' ') + raw));
            if (args.contains(QLatin1String("--json"))) {
                // Still JSON, and still the record's own text.
                const QString first = r.out.section(QLatin1Char('\n'), 0, 0);
                // In the list the first line is a whole object, and this store has only one run.
                // The output of show is one document that may span lines, so it is parsed as a
                // whole.
                const QJsonObject o = QJsonDocument::fromJson(
                    (args.contains(QLatin1String("show")) ? r.out : first).toUtf8())
                                          .object();
                // JSON escapes are undone by the parser, so the serial must come back with its
                // real escape character. Plain text has no such way back, so below the visible
                // form \x1B is expected.
                QCOMPARE(o.value(QLatin1String("serial")).toString(), QStringLiteral("SN\x1b[2J9"));
            } else {
                QVERIFY2(r.out.contains(QLatin1String("SN\\x1B[2J9")), qPrintable(r.out));
            }
        }
    }

    // Names with control characters are refused where they are taken, the field named and
    // the refusal itself printable: the recipe's strings by 'recipe check' and 'station', the
    // operator by 'station'.
    void controlCharactersRefused_data()
    {
        QTest::addColumn<QString>("recipeName");
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The doubled backslash puts a JSON escape into the recipe file, which becomes a real
        // control character only when the file is parsed. The operator rows hold the character
        // itself, as it comes from the command line. Positions count from one: in "a", escape,
        // "[2Jb" the escape is at position 2.
        QTest::newRow("recipe name") << QStringLiteral("a\\u001b[2Jb") << QStringLiteral("op") << 6
                                     << "name: control character U+001B at position 2";
        QTest::newRow("operator")
            << QStringLiteral("ok") << QStringLiteral("a\x1b[2Jb") << 1
            << "--operator a\\x1B[2Jb: control character U+001B at position 2";
        QTest::newRow("operator override")
            << QStringLiteral("ok") << QStringLiteral("x\u202ey") << 1
            << "--operator x\\u202Ey: control character U+202E at position 2";
    }
    void controlCharactersRefused()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // refused before any store is opened
        QFETCH(QString, recipeName);
        QFETCH(QString, operatorName);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("named.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral(
            "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"%1\", \"model\": 115,"
            " \"nests\": [{\"endpoint\": \"/nonexistent/tty\"}], \"arrival\": \"factory\","
            " \"template\": {}, \"address\": {\"fixed\": 5},"
            " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}}")
                    .arg(recipeName)
                    .toUtf8());
        // Closing writes out what QFile still buffers; the commands below read the file by its
        // path.
        f.close();
        const QString store = m_dir.filePath(QStringLiteral("unused.sqlite"));
        const CtlRun runs[] = {
            runCtl({ QStringLiteral("station"), path, QStringLiteral("--operator"), operatorName,
                       QStringLiteral("--records"), store },
                m_dir.path()),
            runCtl({ QStringLiteral("recipe"), QStringLiteral("check"), path }, m_dir.path()),
        };
        QCOMPARE(runs[0].exitCode, exitCode);
        QVERIFY2(runs[0].err.contains(message), qPrintable(runs[0].err));
        // 'recipe check' never sees the operator, so it refuses only the row with the bad recipe
        // name, with 6, and accepts the recipe of the other rows with 0.
        QCOMPARE(runs[1].exitCode, exitCode == 6 ? 6 : 0);
        for (const CtlRun& r : runs)
            QVERIFY2(!r.err.contains(QChar(0x1b)) && !r.err.contains(QChar(0x202e))
                    && !r.out.contains(QChar(0x1b)),
                qPrintable(r.err));
        // The store named to 'station' must not have been created, which shows that the refusal
        // came before it was opened.
        QVERIFY(!QFileInfo::exists(store));
    }

    // One table of exit codes: each command's help shows the same one, and the README too.
    void exitCodeTable()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return;
        // Reads the exit code table out of a help text into a map from code to meaning. It begins
        // on the line after "Exit codes" and stops at the first line that is neither a row nor a
        // continuation; a text without that heading gives an empty map.
        auto table = [](const QString& text) {
            QMap<int, QString> codes;
            const int from = text.indexOf(QLatin1String("Exit codes"));
            if (from < 0)
                return codes;
            int last = -1;
            // A row has at most three spaces before its number. A wrapped line is indented by six
            // or more, so it cannot match even when its text begins with a digit.
            static const QRegularExpression row(QStringLiteral("^\\s{1,3}(\\d+)\\s+(\\S.*)$"));
            for (const QString& line : text.mid(from).split(QLatin1Char('\n')).mid(1)) {
                const auto m = row.match(line);
                if (m.hasMatch()) {
                    last = m.captured(1).toInt();
                    codes.insert(last, m.captured(2).trimmed());
                } else if (last >= 0 && line.startsWith(QLatin1String("      "))) {
                    codes[last] += QLatin1Char(' ') + line.trimmed();
                } else {
                    break;
                }
            }
            return codes;
        };
        const QMap<int, QString> main
            = table(runCtl({ QStringLiteral("--help") }, m_dir.path()).out);
        // Twelve different whole numbers whose lowest is 0 and highest is 11 leave no gap, so
        // these three checks together prove that each code from 0 to 11 is listed.
        QCOMPARE(main.size(), 12);
        QCOMPARE(main.firstKey(), 0);
        QCOMPARE(main.lastKey(), 11);
        QVERIFY2(main.value(7).contains(QLatin1String("record store")), qPrintable(main.value(7)));
        QVERIFY2(main.value(10).contains(QLatin1String("ABORTED")), qPrintable(main.value(10)));
        QCOMPARE(
            table(
                runCtl({ QStringLiteral("station"), QStringLiteral("--help") }, m_dir.path()).out),
            main);
        QCOMPARE(
            table(
                runCtl({ QStringLiteral("records"), QStringLiteral("--help") }, m_dir.path()).out),
            main);

        // The README's table: "| 7 | meaning |" rows under its exit codes heading.
        QFile readme(qEnvironmentVariable("ZK73_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        QMap<int, QString> documented;
        // Only rows whose first cell is a bare number match, so the table's heading and divider
        // rows fall out without special handling.
        static const QRegularExpression cell(QStringLiteral("^\\| (\\d+) \\| (.*) \\|$"));
        for (const QString& line :
            text.mid(text.indexOf(QLatin1String("### Exit codes"))).split(QLatin1Char('\n'))) {
            const auto m = cell.match(line);
            if (m.hasMatch())
                documented.insert(m.captured(1).toInt(), m.captured(2).trimmed());
        }
        // The README must repeat the wording of the help exactly; a changed meaning has to be
        // changed in both.
        QCOMPARE(documented, main);
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Each row goes through ctl, which adds a valid store, so the refusal comes from the
        // arguments shown. Mistakes in the command line exit with 1, while a run id that is well
        // formed but not in the store exits with 7.
        QTest::newRow("no action") << QStringList { "records" } << 1 << "no action";
        QTest::newRow("unknown action") << QStringList { "records", "drop" } << 1 << "'drop'";
        QTest::newRow("show without id") << QStringList { "records", "show" } << 1 << "run id";
        QTest::newRow("verdict") << QStringList { "records", "list", "--verdict", "OK" } << 1
                                 << "--verdict OK";
        QTest::newRow("since") << QStringList { "records", "list", "--since", "monday" } << 1
                               << "--since monday";
        QTest::newRow("format") << QStringList { "records", "export", "--format", "xml" } << 1
                                << "csv or json";
        QTest::newRow("after") << QStringList { "records", "list", "--after", "x" } << 1
                               << "--after: expected a run id";
        QTest::newRow("port") << QStringList { "records", "list", "--port", "COM1" } << 1
                              << "--port";
        QTest::newRow("no such run")
            << QStringList { "records", "show", "999999" } << 7 << "no run 999999";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const CtlRun r = ctl(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // Places that are not a store are refused, and none is created by reading.
    void storeRefused_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "/nonexistent/records.sqlite"
                                      << "no records at";
        // A password in the address is refused, and the message points to PGPASSFILE as the place
        // for it.
        QTest::newRow("password") << "postgresql://u:pw@host/db"
                                  << "PGPASSFILE";
        QTest::newRow("scheme") << "mysql://u@host/db"
                                << "postgresql://";
    }
    void storeRefused()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the same for both rows
        QFETCH(QString, where);
        QFETCH(QString, message);
        const CtlRun r = runCtl({ QStringLiteral("records"), QStringLiteral("list"),
                                    QStringLiteral("--records"), where },
            m_dir.path());
        QCOMPARE(r.exitCode, 7);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The error may name the address but must not repeat the password given in it.
        QVERIFY(!r.err.contains(QLatin1String("pw@")));
    }

    // A record changed behind the store's back: show and verify say so and exit 11.
    void changedRecord()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the store's own test changes both backends
        const QString where = m_dir.filePath(QStringLiteral("changed.sqlite"));
        // Works on a copy, because the other tests expect four intact runs in the shared store.
        QVERIFY(QFile::copy(m_where.value(backend), where));
        {
            // The connection is opened directly with Qt's SQL classes, so the record changes
            // without the store taking part. The block ends the life of the query and the
            // connection object before removeDatabase, which requires that nothing still uses the
            // connection.
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(where);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // SN0003 is the only run with the verdict ERROR, so exactly one record changes and
            // verify must count three intact and one changed.
            QVERIFY(
                q.exec(QStringLiteral("UPDATE runs SET verdict = 'PASS' WHERE verdict = 'ERROR'")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        CtlRun r = runCtl({ QStringLiteral("records"), QStringLiteral("show"),
                              QString::number(m_ids[3]), QStringLiteral("--records"), where },
            m_dir.path());
        QCOMPARE(r.exitCode, 11);
        QVERIFY2(r.out.contains(QLatin1String("DOES NOT MATCH")), qPrintable(r.out));
        r = runCtl({ QStringLiteral("records"), QStringLiteral("verify"),
                       QStringLiteral("--records"), where },
            m_dir.path());
        QCOMPARE(r.exitCode, 11);
        QVERIFY2(r.out.contains(QLatin1String("4 runs: 3 intact, 1 changed")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("run %1 (SN0003)").arg(m_ids[3])));
    }

    // Without --records, the tool's data folder.
    void defaultStore()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return;
        QTemporaryDir data;
        // The place under the data folder where the command looks when it is given no store.
        const QString folder = data.filePath(QStringLiteral("zk73tool/zk73tool"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_where.value(backend), folder + QStringLiteral("/records.sqlite")));
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        // Calls runCtl directly because ctl would add --records and the default would not be used.
        const CtlRun r
            = runCtl({ QStringLiteral("records"), QStringLiteral("list") }, m_dir.path());
        // Comes before the checks, since a failed QCOMPARE leaves the function at once and the
        // variable would stay set for the tests that follow.
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(column(r.out, 3).size(), 4);
    }
};

// Supplies main for the test program. The class with Q_OBJECT is defined in a .cpp file, so the
// moc output has to be included after it or the program would not link.
QTEST_MAIN(tst_zk73ctlRecords)
#include "tst_zk73ctlRecords.moc"
