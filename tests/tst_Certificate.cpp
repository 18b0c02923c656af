// A run's certificate read back the way a customer's tools read it: its text through pdftotext,
// its QR code through zbarimg on the page rendered by pdftoppm.

#include "station/Certificate.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Station;

namespace {

QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfText(const QString& pdf)
{
    return runTool(
        QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
}

// The first page at 150 dpi, its QR code decoded.
QString qrOf(const QString& pdf, const QString& dir)
{
    const QString prefix = QDir(dir).filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-f"),
            QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
            QStringLiteral("-singlefile"), pdf, prefix });
    return runTool(QStringLiteral("zbarimg"),
        { QStringLiteral("-q"), QStringLiteral("--raw"), prefix + QStringLiteral(".png") })
        .trimmed();
}

RunRecord sample(const QString& serial, Verdict verdict)
{
    RunRecord r;
    r.id = 42;
    r.serial = serial;
    r.randomId = 0xBEEF;
    r.model = 0x0C12;
    r.firmware = 0x0103;
    r.station = QStringLiteral("bench-1");
    r.nest = 2;
    r.operatorName = QStringLiteral("李四");
    r.recipeName = QStringLiteral("PT100 line A");
    r.recipeSha256 = QStringLiteral("5f1c0e9a") + QString(56, QLatin1Char('0'));
    r.toolVersion = QStringLiteral("1.0.0");
    r.started = QDateTime(QDate(2026, 12, 30), QTime(8, 0, 1, 250), Qt::UTC);
    r.ended = r.started.addSecs(42);
    r.verdict = verdict;
    r.reference
        = Instrument { QStringLiteral("Dry block"), QStringLiteral("DB-9"), QDate(2027, 3, 1) };
    QJsonArray channels;
    for (int ch = 1; ch <= 12; ++ch)
        channels.append(QJsonObject { { QStringLiteral("channel"), ch },
            { QStringLiteral("type"), QStringLiteral("PT100") }, { QStringLiteral("offset"), 0 } });
    r.asFound = QJsonObject { { QStringLiteral("channels"), channels } };
    r.asLeft = r.asFound;
    r.steps = { { 1, QStringLiteral("identify"), Verdict::Pass, r.started, r.started, {} },
        { 2, QStringLiteral("readings"), verdict, r.started, r.ended,
            QStringLiteral("CH4 below limit") } };
    for (int ch = 1; ch <= 12; ++ch)
        r.measurements << Measurement { QStringLiteral("readings"), ch,
            QStringLiteral("temperature"), ch == 4 ? 12.5 : 23.25, QStringLiteral("°C"), 20.0, 30.0,
            ch == 4 ? Verdict::Fail : Verdict::Pass };
    r.recordSha256 = r.sha256();
    return r;
}

} // namespace

class tst_Certificate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileNames_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "SN0001"
                               << "SN0001_20261230T080001Z_run42_FAIL.pdf";
        QTest::newRow("unsafe") << "A/B C:*"
                                << "A_B_C___20261230T080001Z_run42_FAIL.pdf";
        QTest::newRow("dots") << "../x"
                              << "unit.._x_20261230T080001Z_run42_FAIL.pdf";
        QTest::newRow("none") << ""
                              << "unit_20261230T080001Z_run42_FAIL.pdf";
    }
    void fileNames()
    {
        QFETCH(QString, serial);
        QFETCH(QString, expected);
        QCOMPARE(Certificate::fileName(sample(serial, Verdict::Fail)), expected);
    }

    // Runs whose serials differ only where the name replaces characters, or that have none,
    // at the same second: each keeps its own file.
    void fileNamesOfRunsDiffer()
    {
        QSet<QString> names;
        qint64 id = 100;
        for (const char* serial : { "c1/x", "c1_x", "", "" }) {
            RunRecord r = sample(serial, Verdict::Aborted);
            r.id = ++id;
            names << Certificate::fileName(r);
        }
        QCOMPARE(names.size(), 4);
    }

    // Serial, verdict and SHA-256 are text in the PDF; the QR code gives run, serial and verdict.
    void pdf_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<bool>("printer");
        QTest::newRow("pass") << int(Verdict::Pass) << false;
        QTest::newRow("fail") << int(Verdict::Fail) << false;
        QTest::newRow("printed") << int(Verdict::Pass) << true;
    }
    void pdf()
    {
        QFETCH(int, verdict);
        QFETCH(bool, printer);
        QTemporaryDir dir;
        const RunRecord run = sample(QStringLiteral("SN0001"), Verdict(verdict));
        QString error, path;
        if (printer) {
            // The printing path paints the same pages; a PDF printer shows them.
            path = dir.filePath(QStringLiteral("printed.pdf"));
            QPrinter p;
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(path);
            QVERIFY2(Certificate::print(run, &p, &error), qPrintable(error));
        } else {
            path = Certificate::writePdfInto(run, dir.path(), &error);
            QVERIFY2(!path.isEmpty(), qPrintable(error));
            QCOMPARE(QFileInfo(path).fileName(),
                QStringLiteral("SN0001_20261230T080001Z_run42_%1.pdf")
                    .arg(verdictName(Verdict(verdict))));
        }
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QLatin1String("SN0001")), qPrintable(text));
        QVERIFY(text.contains(verdictName(Verdict(verdict))));
        QVERIFY(text.contains(run.recordSha256));
        QVERIFY(text.contains(QStringLiteral("李四")));
        QVERIFY(text.contains(QLatin1String("0xBEEF")));
        QVERIFY(text.contains(QLatin1String("DB-9")));
        QVERIFY(text.contains(QLatin1String("5f1c0e9a")));
        QVERIFY(text.contains(QLatin1String("12.50")));
        QCOMPARE(qrOf(path, dir.path()),
            QStringLiteral("zk73 run=42 serial=SN0001 verdict=%1")
                .arg(verdictName(Verdict(verdict))));
    }

    // A certificate is only replaced once the new one is whole.
    void unwritableFolder()
    {
        QString error;
        QVERIFY(Certificate::writePdfInto(sample(QStringLiteral("X"), Verdict::Pass),
            QStringLiteral("/nonexistent/folder"), &error)
                    .isEmpty());
        QVERIFY(error.contains(QLatin1String("/nonexistent/folder")));
    }
};

QTEST_MAIN(tst_Certificate)
#include "tst_Certificate.moc"
