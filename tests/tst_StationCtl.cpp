#include "protocol/RegisterMap.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "station/Recipe.h"
#include "support/CtlRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// zk73ctl's recipe and station commands as a technician runs them.
class tst_StationCtl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recipeFromTheGoldenUnit();
    void refusedBeforeAnythingRuns_data();
    void refusedBeforeAnythingRuns();
    void guiOnlyForCertificates();

private:
    QTemporaryDir m_dir;
};

// The module on the line becomes the template: its settable values, nothing it measured.
void tst_StationCtl::recipeFromTheGoldenUnit()
{
    SimModule module(4, {}, 3);
    module.setReg(quint16(RegisterMap::RegK + 2), 12345);
    module.setReg(quint16(RegisterMap::RegSensorType + 5), 0x11); // J
    SimLink link(module);
    QVERIFY(link.open());
    const QString file = m_dir.filePath("golden.json");
    CtlRun run = runCtl(
        { "--port", link.devicePath(), "--address", "4", "recipe", "new", file }, m_dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(o.value("model").toInt(), int(SimModule::ModelCode));
    QCOMPARE(o.value("address").toObject().value("fixed").toInt(), 4);
    QCOMPARE(o.value("checks").toArray().size(), 0);
    const QJsonArray channels = o.value("template").toObject().value("channels").toArray();
    QCOMPARE(channels.size(), 12);
    QCOMPARE(channels[2].toObject().value("k").toInt(), 12345);
    QCOMPARE(channels[5].toObject().value("type").toString(), QString("J"));
    QVERIFY(!channels[0].toObject().contains("temperature"));
    QVERIFY(!o.value("template").toObject().value("module").toObject().contains("id"));

    run = runCtl({ "recipe", "check", file }, m_dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The hash printed is over the file's content in compact, key-sorted form.
    const QByteArray canonical = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const QString sha = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
    QVERIFY2(run.out.contains("sha256 " + sha), qPrintable(run.out));
}

void tst_StationCtl::refusedBeforeAnythingRuns_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QByteArray>("ports"); // the settings' Ports group
    const QByteArray good
        = "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"x\", \"model\": 115,"
          " \"nests\": [{\"endpoint\": \"/dev/null\"}], \"arrival\": \"factory\","
          " \"template\": {}, \"address\": {\"fixed\": 3},"
          " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}}";
    QByteArray lowHigh = good;
    lowHigh.replace(
        "\"template\"", "\"checks\": [{\"channel\": 2, \"low\": 40, \"high\": 30}], \"template\"");
    QTest::newRow("check: low above high") << QStringList { "recipe", "check", "@" } << lowHigh << 6
                                           << "checks[0].low" << QByteArray();
    QTest::newRow("station: low above high")
        << QStringList { "station", "@" } << lowHigh << 6 << "nothing runs" << QByteArray();
    QByteArray badNest = good;
    badNest.replace("/dev/null", "rfc2217://host");
    QTest::newRow("station: endpoint")
        << QStringList { "station", "@" } << badNest << 6 << "nests[0].endpoint" << QByteArray();
    QByteArray expired = good;
    expired.replace("\"template\"",
        "\"reference\": {\"name\": \"Cal\", \"serial\": \"C1\", \"calibration-due\": "
        "\"2001-01-01\"}, \"template\"");
    QTest::newRow("reference past its calibration") << QStringList { "station", "@" } << expired
                                                    << 6 << "was due on 2001-01-01" << QByteArray();
    QTest::newRow("one serial, two units")
        << QStringList { "station", "@", "--serial", "S1", "--units", "2" } << good << 1
        << "--serial" << QByteArray();
    QTest::newRow("nest the recipe lacks")
        << QStringList { "station", "@", "--nests", "2" } << good << 1 << "--nests" << QByteArray();
    QTest::newRow("units and loop") << QStringList { "station", "@", "--units", "2", "--loop" }
                                    << good << 1 << "--loop" << QByteArray();
    QTest::newRow("store serials without prefix")
        << QStringList { "station", "@", "--serial-from-store" } << good << 1 << "prefix"
        << QByteArray();
    // A nest's COM number pinned to a network endpoint is checked as --port checks it.
    QByteArray pinned = good;
    pinned.replace("/dev/null", "COM7");
    QTest::newRow("station: pinned endpoint does not parse")
        << QStringList { "station", "@" } << pinned << 1 << "nest 1: COM7: pinned to tcp://no port"
        << QByteArray("COM7=tcp://no port\n");
    QTest::newRow("station: pinned endpoint unreachable")
        << QStringList { "station", "@", "--records", "@.sqlite" } << pinned << 2
        << "nest 1: tcp://127.0.0.1:1: cannot open" << QByteArray("COM7=tcp://127.0.0.1:1\n");
    QTest::newRow("certificates into a file")
        << QStringList { "station", "@", "--certificates", "@" } << good << 1
        << "not a folder that can be written" << QByteArray();
}

void tst_StationCtl::refusedBeforeAnythingRuns()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, recipe);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QByteArray, ports);
    QDir().mkpath(m_dir.filePath("zk73tool"));
    QFile conf(m_dir.filePath("zk73tool/zk73tool.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("[Ports]\n" + ports);
    conf.close();
    const QString file = m_dir.filePath("r.json");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(recipe);
    f.close();
    args.replaceInStrings("@", file);
    const CtlRun run = runCtl(args, m_dir.path());
    conf.remove();
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY(run.out.isEmpty()); // no event: nothing ran
}

// A serial read starts without Qt Gui, Qt PrintSupport and libqrencode; a station that writes
// certificates loads them (the certificate writer's module) and writes a whole PDF. Each loaded
// object is named by the loader's own trace.
void tst_StationCtl::guiOnlyForCertificates()
{
    SimModule module(1, {}, 5);
    SimLink link(module);
    QVERIFY(link.open());
    const QStringList guiLibraries { "libQt6Gui", "libQt6PrintSupport", "libqrencode",
        "zk73certwriter" };
    qputenv("LD_DEBUG", "files");
    const CtlRun read = runCtl({ "--port", link.devicePath(), "get", "k" }, m_dir.path());
    qunsetenv("LD_DEBUG");
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QVERIFY(read.err.contains(QLatin1String("libQt6SerialPort")));
    for (const QString& lib : guiLibraries)
        QVERIFY2(!read.err.contains(lib), qPrintable(lib + " loaded for a serial read"));

    const QString recipe = m_dir.filePath("cert.json");
    CtlRun run = runCtl({ "--port", link.devicePath(), "recipe", "new", recipe }, m_dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // A folder not there yet is made.
    QTemporaryDir top;
    const QDir out(top.filePath(QStringLiteral("batch/7")));
    qputenv("LD_DEBUG", "files");
    run = runCtl({ "station", recipe, "--serial", "SNCERT1", "--records",
                     m_dir.filePath("cert.sqlite"), "--certificates", out.path(), "--units", "1" },
        m_dir.path());
    qunsetenv("LD_DEBUG");
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err.right(2000)));
    for (const char* lib : { "libQt6Gui", "libqrencode", "zk73certwriter" })
        QVERIFY2(run.err.contains(QLatin1String(lib)), lib);
    const QStringList pdfs = out.entryList({ "SNCERT1_*_PASS.pdf" }, QDir::Files);
    QCOMPARE(pdfs.size(), 1);
    QVERIFY2(run.out.contains(" note certificate: " + out.filePath(pdfs[0]) + "\n"),
        qPrintable(run.out));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { out.filePath(pdfs[0]), QStringLiteral("-") });
    QVERIFY(text.waitForFinished(60000));
    QCOMPARE(text.exitCode(), 0);
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains(QLatin1String("SNCERT1")), qPrintable(page));
    QVERIFY(page.contains(QLatin1String("PASS")));
}

QTEST_GUILESS_MAIN(tst_StationCtl)
#include "tst_StationCtl.moc"
