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

class tst_zk73ctlRecords : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    PgServer m_pg;
    QMap<QString, QString> m_where; // backend -> store
    QList<qint64> m_ids; // the runs written, oldest first

    CtlRun ctl(QStringList args)
    {
        QFETCH_GLOBAL(QString, backend);
        args << QStringLiteral("--records") << m_where.value(backend);
        return runCtl(args, m_dir.path());
    }

    // Four runs: SN0001 FAIL then its PASS retest, SN0002 PASS, SN0003 ERROR.
    QString fill(const QString& where)
    {
        QString error;
        auto store = RecordStore::open(where, &error);
        if (!store)
            return error;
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
        m_ids.clear();
        for (const auto& x : runs) {
            RunRecord r;
            r.serial = QString::fromLatin1(x.serial);
            r.randomId = quint16(0x1000 + m_ids.size());
            r.model = 0x0C12;
            r.station = QStringLiteral("bench-1");
            r.operatorName = QStringLiteral("张三");
            r.recipeName = QStringLiteral("line A");
            r.started = QDateTime::fromString(QString::fromLatin1(x.started), Qt::ISODateWithMs);
            if (!store->beginRun(&r, &error))
                return error;
            store->putStep(r.id,
                { 1, QStringLiteral("readings"), x.verdict, r.started, r.started.addSecs(2),
                    QString() },
                &error);
            for (int ch = 1; ch <= 2; ++ch)
                store->addMeasurement(r.id,
                    { QStringLiteral("readings"), ch, QStringLiteral("temperature"), 20.0 + ch,
                        QStringLiteral("°C"), 0.0, 50.0,
                        x.verdict == Verdict::Fail ? Verdict::Fail : Verdict::Pass },
                    &error);
            r.verdict = x.verdict;
            r.failedStep = x.verdict == Verdict::Pass ? QString() : QStringLiteral("readings");
            r.ended = r.started.addSecs(3);
            if (!store->finishRun(r, &error))
                return error;
            m_ids << r.id;
        }
        return QString();
    }

    static QStringList column(const QString& text, int index)
    {
        QStringList out;
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (int i = 1; i < lines.size(); ++i)
            out << lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts).value(index);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
        m_where.insert(QStringLiteral("sqlite"), m_dir.filePath(QStringLiteral("records.sqlite")));
        m_where.insert(
            QStringLiteral("postgresql"), m_pg.createDatabase(QStringLiteral("records")));
        for (const QString& where : m_where) {
            const QString error = fill(where);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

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
        QTest::newRow("all") << QStringList {}
                             << QStringList { "SN0003", "SN0001", "SN0002", "SN0001" };
        QTest::newRow("serial") << QStringList { "--serial", "SN0001" }
                                << QStringList { "SN0001", "SN0001" };
        QTest::newRow("verdict") << QStringList { "--verdict", "pass" }
                                 << QStringList { "SN0001", "SN0002" };
        QTest::newRow("since date")
            << QStringList { "--since", "2026-12-02" } << QStringList { "SN0003", "SN0001" };
        QTest::newRow("since time") << QStringList { "--since", "2026-12-01T08:30:00Z" }
                                    << QStringList { "SN0003", "SN0001", "SN0002" };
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
        QCOMPARE(column(r.out, 3), serials);
        const CtlRun j = ctl(QStringList { QStringLiteral("--json"), QStringLiteral("records"),
                                 QStringLiteral("list") }
            + filter);
        QCOMPARE(j.exitCode, 0);
        QStringList fromJson;
        for (const QString& line : j.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            fromJson << QJsonDocument::fromJson(line.toUtf8())
                            .object()
                            .value(QLatin1String("serial"))
                            .toString();
        QCOMPARE(fromJson, serials);
    }

    void showAndExport()
    {
        QFETCH_GLOBAL(QString, backend);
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
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object(),
            store->run(m_ids[2], &error)->toJson());

        r = ctl({ QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--serial"),
            QStringLiteral("SN0001") });
        QCOMPARE(r.exitCode, 0);
        const auto runs = RecordExport::fromJson(r.out.toUtf8(), &error);
        QVERIFY2(runs, qPrintable(error));
        QCOMPARE(runs->size(), 2);
        QCOMPARE(runs->at(0).toJson(), store->run(m_ids[2], &error)->toJson());
        QCOMPARE(runs->at(1).measurements.size(), 2);

        const QString csv = m_dir.filePath(QStringLiteral("out-%1.csv").arg(backend));
        r = ctl({ QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--format"),
            QStringLiteral("csv"), QStringLiteral("--out"), csv });
        QCOMPARE(r.exitCode, 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 1 + 8 + 1); // header, two measurements of four runs, final empty
        QVERIFY(lines[1].startsWith(QByteArray::number(m_ids[3]) + ",SN0003,"));

        r = ctl({ QStringLiteral("records"), QStringLiteral("verify") });
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("4 runs: 4 intact, 0 changed")), qPrintable(r.out));
    }

    // The certificate from a console program: zk73ctl gives itself an offscreen GUI for fonts.
    void certificate()
    {
        QTemporaryDir out;
        const CtlRun r = ctl({ QStringLiteral("records"), QStringLiteral("certificate"),
            QString::number(m_ids[1]), QStringLiteral("--out"), out.path() });
        QCOMPARE(r.exitCode, 0);
        const QString path
            = out.filePath(QStringLiteral("SN0002_20261201T090000Z_run%1_PASS.pdf").arg(m_ids[1]));
        QCOMPARE(r.out.trimmed(), path);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(text.contains(QLatin1String("SN0002")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("PASS")));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no action") << QStringList { "records" } << 1 << "no action";
        QTest::newRow("unknown action") << QStringList { "records", "drop" } << 1 << "'drop'";
        QTest::newRow("show without id") << QStringList { "records", "show" } << 1 << "run id";
        QTest::newRow("verdict") << QStringList { "records", "list", "--verdict", "OK" } << 1
                                 << "--verdict OK";
        QTest::newRow("since") << QStringList { "records", "list", "--since", "monday" } << 1
                               << "--since monday";
        QTest::newRow("format") << QStringList { "records", "export", "--format", "xml" } << 1
                                << "csv or json";
        QTest::newRow("port") << QStringList { "records", "list", "--port", "COM1" } << 1
                              << "--port";
        QTest::newRow("no such run")
            << QStringList { "records", "show", "999999" } << 10 << "no run 999999";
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
        QCOMPARE(r.exitCode, 10);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!r.err.contains(QLatin1String("pw@")));
    }

    // A record changed behind the store's back: show and verify say so and exit 11.
    void changedRecord()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the store's own test changes both backends
        const QString where = m_dir.filePath(QStringLiteral("changed.sqlite"));
        QVERIFY(QFile::copy(m_where.value(backend), where));
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(where);
            QVERIFY(db.open());
            QSqlQuery q(db);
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
        const QString folder = data.filePath(QStringLiteral("zk73tool/zk73tool"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_where.value(backend), folder + QStringLiteral("/records.sqlite")));
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const CtlRun r
            = runCtl({ QStringLiteral("records"), QStringLiteral("list") }, m_dir.path());
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(column(r.out, 3).size(), 4);
    }
};

QTEST_MAIN(tst_zk73ctlRecords)
#include "tst_zk73ctlRecords.moc"
