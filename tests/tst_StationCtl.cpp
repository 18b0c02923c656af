/*
 * Runs zk73ctl as a separate process against simulated units and checks its exit code, its output
 * and what it leaves in the record store. The usual path is a SimModule put on a device path by a
 * SimLink, a recipe in JSON whose nest names that path, a run of the program, and then a look at
 * the store through RecordStore itself. The test functions share one temporary directory, which is
 * also the program's configuration home, and one PostgreSQL server started on first need. Cases
 * that start the program themselves find it through ZK73_BIN_DIR, which must be set.
 */
#include "protocol/RegisterMap.h"
#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "station/Recipe.h"
#include "station/RecordStore.h"
#include "support/CtlRun.h"
#include "support/PgServer.h"
#include "support/StartRefusals.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Station::Verdict;

// zk73ctl's recipe and station commands as a technician runs them.
class tst_StationCtl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recipeFromTheGoldenUnit();
    void refusedBeforeAnythingRuns_data();
    void refusedBeforeAnythingRuns();
    void guiOnlyForCertificates();
    void startRefusedAsTheWindowRefuses_data();
    void startRefusedAsTheWindowRefuses();
    void serialsFromAFileForFourNests();
    void serialsFromAPipeSayWhichNestIsNext();
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void databaseRestartsUnderLoop();

private:
    // Shared by all test functions and deleted with the test object. A file left here is seen by
    // the cases that follow, so recipes and stores have names of their own per case, and the
    // settings file is removed after use.
    QTemporaryDir m_dir;
    PgServer m_pg;
    // The server is started at most once. After a failed start m_pgTried stays true, so the later
    // PostgreSQL cases fail at once on m_pgUp and do not try again.
    bool m_pgTried = false, m_pgUp = false;
    // Numbers the stores of killedAtEveryStep (killed1, killed2 and so on). Every row needs an
    // empty store, because it expects exactly one run and serials that begin at K0001.
    int m_stores = 0;
};

// The module on the line becomes the template: its settable values, nothing it measured.
void tst_StationCtl::recipeFromTheGoldenUnit()
{
    SimModule module(4, {}, 3);
    // Register offsets count channels from 0, as the recipe's channels array does: the value
    // written at RegK + 2 is looked for in channels[2] below, and the sensor type at + 5 in
    // channels[5].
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
    // QJsonObject keeps its keys sorted, so parsing the file and writing it out compact gives the
    // same bytes whatever its indentation or key order. toHex gives lower-case digits, and the
    // comparison is case-sensitive.
    const QString sha = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
    QVERIFY2(run.out.contains("sha256 " + sha), qPrintable(run.out));
}

// Each row is a command line, a recipe and the refusal expected. An "@" in the arguments stands
// for the recipe's path, and "says" is a part of the error output. The rows expect 6 where the
// recipe's content is refused, 1 where an argument or a pinned endpoint's text is, and 2 where the
// endpoint cannot be opened.
void tst_StationCtl::refusedBeforeAnythingRuns_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QByteArray>("ports"); // the settings' Ports group
    // A recipe with nothing wrong in it: rows that use it unchanged are refused for their
    // arguments alone. The other rows replace one piece of this text. It has one nest and no
    // serial prefix, which the rows on nest 2 and on store serials depend on.
    const QByteArray good
        = "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"x\", \"model\": 115,"
          " \"nests\": [{\"endpoint\": \"/dev/null\"}], \"arrival\": \"factory\","
          " \"template\": {}, \"address\": {\"fixed\": 3},"
          " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}}";
    QByteArray lowHigh = good;
    // The quoted key "template" occurs once in the text, so replacing it with a new block followed
    // by the key itself inserts that block and keeps the JSON valid.
    lowHigh.replace(
        "\"template\"", "\"checks\": [{\"channel\": 2, \"low\": 40, \"high\": 30}], \"template\"");
    QTest::newRow("check: low above high") << QStringList { "recipe", "check", "@" } << lowHigh << 6
                                           << "checks[0].low" << QByteArray();
    QTest::newRow("station: low above high")
        << QStringList { "station", "@" } << lowHigh << 6 << "nothing runs" << QByteArray();
    QByteArray badNest = good;
    // Recipe faults are named by their JSON path, which counts from 0, while nest numbers in
    // arguments and messages count from 1: nests[0] here is nest 1 in the rows below.
    badNest.replace("/dev/null", "rfc2217://host");
    QTest::newRow("station: endpoint")
        << QStringList { "station", "@" } << badNest << 6 << "nests[0].endpoint" << QByteArray();
    QByteArray expired = good;
    expired.replace("\"template\"",
        "\"reference\": {\"name\": \"Cal\", \"serial\": \"C1\", \"calibration-due\": "
        "\"2001-01-01\"}, \"template\"");
    QTest::newRow("reference past its calibration") << QStringList { "station", "@" } << expired
                                                    << 6 << "was due on 2001-01-01" << QByteArray();
    QTest::newRow("check: reference past its calibration") << QStringList { "recipe", "check",
        "@" } << expired << 6 << "was due on 2001-01-01" << QByteArray();
    QTest::newRow("one serial, two units")
        << QStringList { "station", "@", "--serial", "S1", "--units", "2" } << good << 1
        << "--serial" << QByteArray();
    QTest::newRow("nest the recipe lacks")
        << QStringList { "station", "@", "--nests", "2" } << good << 1
        << "nest 2: the recipe has nests 1..1" << QByteArray();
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
    // This pinned text parses, so the refusal comes only from opening the endpoint, hence exit
    // code 2 and not 1. The "@" is replaced inside longer arguments too: "@.sqlite" becomes
    // r.json.sqlite in the temporary directory.
    QTest::newRow("station: pinned endpoint unreachable")
        << QStringList { "station", "@", "--records", "@.sqlite" } << pinned << 2
        << "nest 1: tcp://127.0.0.1:1: cannot open" << QByteArray("COM7=tcp://127.0.0.1:1\n");
    // The folder given is the recipe file itself, a path that exists but is a plain file.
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
    // Rows without pins still write the file, with the group header alone, so a row cannot pick up
    // the pins of the one before.
    conf.write("[Ports]\n" + ports);
    conf.close();
    const QString file = m_dir.filePath("r.json");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(recipe);
    f.close();
    args.replaceInStrings("@", file);
    const CtlRun run = runCtl(args, m_dir.path());
    // Removed before the first check, since a failing QCOMPARE or QVERIFY returns from the
    // function at once and would leave this row's pins to the cases that follow.
    conf.remove();
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY(run.out.isEmpty()); // no event: nothing ran
}

void tst_StationCtl::startRefusedAsTheWindowRefuses_data()
{
    QTest::addColumn<int>("row");
    const QList<StartRefusal> rows = startRefusals();
    // Only the index goes through the data table. The test calls startRefusals() again and takes
    // the entry at that index, so the function must give the same rows in the same order on every
    // call.
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << i;
}

// The window's table of refusals before start, through zk73ctl: the same checks refuse, with
// nothing run and nothing recorded.
void tst_StationCtl::startRefusedAsTheWindowRefuses()
{
    QFETCH(int, row);
    const StartRefusal r = startRefusals().at(row);
    const QString recipe = m_dir.filePath("refused.json");
    QFile f(recipe);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A row that sets no nest gets /dev/null, so that it is refused for what the row is about and
    // not for a missing endpoint.
    f.write(
        startRecipe(r.nest ? QString(r.nest) : QStringLiteral("/dev/null"), r.expiredReference));
    f.close();
    // For some rows the records path is the temporary directory itself, which exists but is no
    // database file.
    const QString records = r.recordsInAFolder ? m_dir.path() : m_dir.filePath("refused.sqlite");
    QStringList args { "station", recipe, "--records", records };
    if (r.station)
        args << "--station" << QString::fromUtf8(r.station);
    const CtlRun run = runCtl(args, m_dir.path());
    QCOMPARE(run.exitCode, r.exitCode);
    QVERIFY2(run.err.contains(QString::fromUtf8(r.ctlSays)), qPrintable(run.err));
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
    // The glibc loader reads LD_DEBUG when a process starts and writes its trace to standard
    // error, so the variable is set only around the run, for the child to inherit. The trace lands
    // in run.err together with the program's own messages.
    qputenv("LD_DEBUG", "files");
    const CtlRun read = runCtl({ "--port", link.devicePath(), "get", "k" }, m_dir.path());
    qunsetenv("LD_DEBUG");
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    // Proves that the trace was written at all. With an empty trace the checks below, which look
    // for names that must be absent, would pass without showing anything.
    QVERIFY(read.err.contains(QLatin1String("libQt6SerialPort")));
    for (const QString& lib : guiLibraries)
        QVERIFY2(!read.err.contains(lib), qPrintable(lib + " loaded for a serial read"));

    const QString recipe = m_dir.filePath("cert.json");
    CtlRun run = runCtl({ "--port", link.devicePath(), "recipe", "new", recipe }, m_dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // A folder not there yet is made.
    QTemporaryDir top;
    // Neither "batch" nor "7" exists yet, so the program has to make the whole path and not just
    // its last folder.
    const QDir out(top.filePath(QStringLiteral("batch/7")));
    qputenv("LD_DEBUG", "files");
    run = runCtl({ "station", recipe, "--serial", "SNCERT1", "--records",
                     m_dir.filePath("cert.sqlite"), "--certificates", out.path(), "--units", "1" },
        m_dir.path());
    qunsetenv("LD_DEBUG");
    // Only the end of the error output is shown on failure, because the loader's trace fills the
    // rest of it.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err.right(2000)));
    for (const char* lib : { "libQt6Gui", "libqrencode", "zk73certwriter" })
        QVERIFY2(run.err.contains(QLatin1String(lib)), lib);
    const QStringList pdfs = out.entryList({ "SNCERT1_*_PASS.pdf" }, QDir::Files);
    QCOMPARE(pdfs.size(), 1);
    QVERIFY2(run.out.contains(" note certificate: " + out.filePath(pdfs[0]) + "\n"),
        qPrintable(run.out));
    QProcess text;
    // pdftotext must be installed on the machine, else waitForFinished returns false and the case
    // fails. The "-" sends the text to standard output. Getting the serial and the verdict back
    // out shows that the PDF can be read, not merely that a file of the right name exists.
    text.start(QStringLiteral("pdftotext"), { out.filePath(pdfs[0]), QStringLiteral("-") });
    QVERIFY(text.waitForFinished(60000));
    QCOMPARE(text.exitCode(), 0);
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains(QLatin1String("SNCERT1")), qPrintable(page));
    QVERIFY(page.contains(QLatin1String("PASS")));
}

// Serials scanned into a file before the batch: each nest takes the next one as it asks, in
// the file's order, the ones left over are counted, the records carry the station's name, and
// a second start goes on with the address sequence of the first.
void tst_StationCtl::serialsFromAFileForFourNests()
{
    // Declared before the links, so destroyed after them: no link outlives the module it was made
    // from.
    std::vector<std::unique_ptr<SimModule>> modules;
    std::vector<std::unique_ptr<SimLink>> links;
    QStringList nests;
    // Five units, though the first start uses only nests 1 to 4. The fifth stays as it was until
    // the second start.
    for (quint32 seed = 61; seed <= 65; ++seed) {
        modules.push_back(std::unique_ptr<SimModule>(new SimModule(1, {}, seed)));
        links.push_back(std::make_unique<SimLink>(*modules.back()));
        QVERIFY(links.back()->open());
        nests << QStringLiteral("{\"endpoint\": \"%1\"}").arg(links.back()->devicePath());
    }
    const QString recipe = m_dir.filePath("four.json");
    QFile f(recipe);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With start 10 and step 1 the first four units get 10, 11, 12 and 13 in some order, which
    // leaves 14 for the next start on the same store.
    f.write(QStringLiteral(
        "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"four\", \"model\": 115,"
        " \"nests\": [%1], \"arrival\": \"factory\", \"template\": {},"
        " \"address\": {\"start\": 10, \"step\": 1},"
        " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}}")
                .arg(nests.join(", "))
                .toUtf8());
    f.close();
    const QString serials = m_dir.filePath("serials.txt");
    QFile s(serials);
    QVERIFY(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Six serials for four nests, so A5 and A6 must be reported as the 2 left unused. A6 is
    // counted only if a last line without a newline is still read as a line.
    s.write("A1\nA2\nA3\nA4\nA5\nA6"); // the last line without its end
    s.close();
    const QString records = m_dir.filePath("four.sqlite");

    // Starts the program directly because standard input has to come from a file here. A run that
    // hangs for two minutes is killed and gives a default CtlRun, and a crash gives -1, which is
    // no exit code the test accepts.
    auto station = [&](const QStringList& more, const QString& input) {
        QProcess p;
        p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
        p.setArguments(QStringList { "station", recipe, "--records", records } + more);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        p.setProcessEnvironment(env);
        if (!input.isEmpty())
            p.setStandardInputFile(input);
        // Made before start() so that a quick exit is not missed. Its wait() keeps this thread's
        // event loop running while the program talks to the simulated links, which the blocking
        // waitForFinished would not do.
        QSignalSpy finished(&p, &QProcess::finished);
        p.start();
        if (!finished.wait(120000)) {
            p.kill();
            finished.wait(5000);
            return CtlRun {};
        }
        CtlRun r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    };
    CtlRun run = station({ "--nests", "1-4", "--station", "bench-7" }, serials);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out.right(3000)));
    QVERIFY2(!run.err.contains("ignored"), qPrintable(run.err));
    QVERIFY2(run.err.contains("serials left unused: 2"), qPrintable(run.err));

    QString error;
    auto store = RecordStore::open(records, &error);
    QVERIFY2(store, qPrintable(error));
    auto runs = store->runs({}, true, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 4);
    QSet<QString> given;
    QSet<int> addresses;
    for (const auto& r : *runs) {
        QCOMPARE(r.verdict, Verdict::Pass);
        QCOMPARE(r.station, QString("bench-7"));
        given << r.serial;
        addresses << r.asLeft.value("module").toObject().value("address").toInt();
    }
    // Compared as sets, because the four nests run side by side and which of them is first to get
    // a serial or an address is not fixed.
    QCOMPARE(given, (QSet<QString> { "A1", "A2", "A3", "A4" }));
    QCOMPARE(addresses, (QSet<int> { 10, 11, 12, 13 }));
    // The serials went to the units in the order they arrived, whatever order their runs asked.
    QList<int> arrivals;
    const QRegularExpression arrived(QStringLiteral(" nest (\\d+)(?: run \\d+)? arrived"));
    for (auto m = arrived.globalMatch(run.out); m.hasNext();)
        arrivals << m.next().captured(1).toInt();
    QCOMPARE(arrivals.size(), 4);
    // The nest in position i of the arrivals must hold serial A(i+1). If the nests arrived as 3,
    // 1, 4, 2, then nest 4 has index 2 and must hold A3. A nest that never arrived gives index -1
    // and so "A0", which matches no serial.
    for (const auto& r : *runs)
        QCOMPARE(r.serial, QStringLiteral("A%1").arg(arrivals.indexOf(r.nest) + 1));

    // The next start, on the fifth nest's unit: the sequence goes on.
    QFile::remove(recipe);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Same recipe name, address block and store as the first start, but the only nest is now the
    // fifth unit. A sequence that began afresh would give it 10.
    f.write(QStringLiteral(
        "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"four\", \"model\": 115,"
        " \"nests\": [{\"endpoint\": \"%1\"}], \"arrival\": \"factory\", \"template\": {},"
        " \"address\": {\"start\": 10, \"step\": 1},"
        " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}}")
                .arg(links.back()->devicePath())
                .toUtf8());
    f.close();
    run = station({ "--serial", "B1", "--station", "bench-8" }, QString());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out.right(3000)));
    // Read from the simulated unit itself, so it shows what was really written over the line and
    // not just what was recorded.
    QCOMPARE(modules.back()->address(), quint8(14));
    RecordStore::Filter mine;
    // The store now holds the runs of both starts. The second start used a station name of its
    // own, so this filter picks out its single run.
    mine.station = "bench-8";
    runs = store->runs(mine, false, &error);
    QVERIFY2(runs && runs->size() == 1, qPrintable(error));
    QCOMPARE(runs->first().serial, QString("B1"));
}

// Serials typed while the units wait: each serial-needed event names the nest the next line goes
// to (the first unit to arrive that has none), and the lines go to the units in that order.
void tst_StationCtl::serialsFromAPipeSayWhichNestIsNext()
{
    std::vector<std::unique_ptr<SimModule>> modules;
    std::vector<std::unique_ptr<SimLink>> links;
    QStringList nests;
    for (quint32 seed = 71; seed <= 73; ++seed) {
        modules.push_back(std::unique_ptr<SimModule>(new SimModule(1, {}, seed)));
        links.push_back(std::make_unique<SimLink>(*modules.back()));
        QVERIFY(links.back()->open());
        nests << QStringLiteral("{\"endpoint\": \"%1\"}").arg(links.back()->devicePath());
    }
    const QString recipe = m_dir.filePath("piped.json");
    QFile f(recipe);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral(
        "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"piped\", \"model\": 115,"
        " \"nests\": [%1], \"arrival\": \"factory\", \"template\": {},"
        " \"address\": {\"start\": 20, \"step\": 1},"
        " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}}")
                .arg(nests.join(", "))
                .toUtf8());
    f.close();
    const QString records = m_dir.filePath("piped.sqlite");

    QProcess p;
    p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
    p.setArguments({ "station", recipe, "--records", records, "--nests", "1-3", "--json" });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    QList<int> arrivals;
    QList<int> asked;
    QStringList said; // what each serial-needed event said, against the arrivals so far
    QByteArray pending;
    int fed = 0;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&]() {
        // Output comes in chunks that can end in the middle of a line. The bytes wait in pending
        // until their newline arrives, and one chunk may also complete several lines, hence the
        // loop.
        pending += p.readAllStandardOutput();
        for (int eol; (eol = pending.indexOf('\n')) >= 0;) {
            const QJsonObject o = QJsonDocument::fromJson(pending.left(eol)).object();
            pending.remove(0, eol + 1);
            const int nest = o.value("nest").toInt();
            if (o.value("event").toString() == "arrived")
                arrivals << nest;
            if (o.value("event").toString() != "serial-needed")
                continue;
            // Nothing is fed before the third request, so all three events must name the same
            // nest: with arrivals 2, 3, 1 each has to say nest 2, even the one raised by nest 1.
            // The expected nest is 0 when no unrecorded arrival is left, which no real nest
            // matches.
            asked << nest;
            // The first unit in arrival order that has not been fed yet.
            const int expected = fed < arrivals.size() ? arrivals[fed] : 0;
            said << QStringLiteral("%1 -> %2")
                        .arg(o.value("message").toString(),
                            QStringLiteral("next serial to nest %1").arg(expected));
            // A serial only once every unit waits for one, so that each event finds the same
            // order; then the three, and the end of input.
            if (asked.size() == 3) {
                // Closing the channel after the write still delivers the three lines and then ends
                // the input.
                p.write("P1\nP2\nP3\n");
                fed = 3;
                p.closeWriteChannel();
            }
        }
    });
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    if (!finished.wait(120000)) {
        p.kill();
        QVERIFY(finished.wait(5000));
        QFAIL(qPrintable("the station did not end: " + p.readAllStandardError()));
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QCOMPARE(arrivals.size(), 3);
    QCOMPARE(asked.size(), 3);
    // The pairs are compared here and not where they are collected, because a failing QCOMPARE
    // inside the lambda would return only from the lambda.
    for (const QString& line : said) {
        const QStringList both = line.split(QStringLiteral(" -> "));
        QCOMPARE(both.first(), both.last());
    }
    QVERIFY2(err.contains("serials left unused: 0"), qPrintable(err));

    QString error;
    auto store = RecordStore::open(records, &error);
    QVERIFY2(store, qPrintable(error));
    auto runs = store->runs({}, true, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 3);
    for (const auto& r : *runs) {
        QCOMPARE(r.verdict, Verdict::Pass);
        QCOMPARE(r.serial, QStringLiteral("P%1").arg(arrivals.indexOf(r.nest) + 1));
    }
}

// Two backends times seven steps give 14 rows, named like "sqlite, identify". The step names are
// matched as plain strings in the test, so a new one also needs a condition there, or the run ends
// normally and the row fails.
void tst_StationCtl::killedAtEveryStep_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("step");
    for (const char* backend : { "sqlite", "postgresql" })
        for (const char* step :
            { "identify", "serial", "backup", "apply", "verify", "readings", "line" })
            QTest::addRow("%s, %s", backend, step) << QString(backend) << QString(step);
}

// zk73ctl killed (SIGKILL, nothing of it runs on) in the middle of each step of a run: the run
// is in the store from the unit's arrival, its start is that arrival, the next start marks it
// INTERRUPTED, and no serial of the store was spent on it unless the run holds it.
void tst_StationCtl::killedAtEveryStep()
{
    QFETCH(QString, backend);
    QFETCH(QString, step);
    QString records;
    const QString name = QStringLiteral("killed%1").arg(++m_stores);
    if (backend == "sqlite") {
        records = m_dir.filePath(name + ".sqlite");
    } else {
        if (!m_pgTried) {
            m_pgTried = true;
            m_pgUp = m_pg.start();
        }
        QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
        records = m_pg.createDatabase(name);
    }
    SimModule module(1, {}, 71);
    SimLink link(module);
    QVERIFY(link.open());
    const bool typed = step == "serial"; // the run then waits for its serial on stdin
    const QString recipe = m_dir.filePath(name + ".json");
    QFile f(recipe);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The recipe gives the steps something to do: k 10001 is there for apply to write, the check
    // on channel 1 needs readings, and the address start moves the unit from 1 to 10 in the line
    // step. Only the serial step takes a typed serial; the others draw theirs from the store.
    f.write(
        QStringLiteral(
            "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"killed\", \"model\": 115,"
            " \"nests\": [{\"endpoint\": \"%1\"}], \"arrival\": \"factory\","
            " \"template\": {\"channels\": [{\"channel\": 1, \"k\": 10001}]},"
            " \"checks\": [{\"channel\": 1, \"low\": -50, \"high\": 100}],"
            " \"address\": {\"start\": 10, \"step\": 1},"
            " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"},"
            " \"serial\": %2}")
            .arg(link.devicePath(),
                typed ? "{\"source\": \"typed\"}" : "{\"source\": \"store\", \"prefix\": \"K\"}")
            .toUtf8());
    f.close();

    QProcess p;
    p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
    p.setArguments({ "station", recipe, "--records", records, "--station", "bench-k" });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    // Where the kill lands: the request that belongs to the step, seen as it reaches the unit.
    int temperatureReads = 0;
    bool wrote = false;
    QObject::connect(&link, &SimLink::requestReceived, [&](const QByteArray& frame) {
        // A Modbus request has the address in byte 0, the function in byte 1 and the register in
        // bytes 2 and 3, high byte first: 0x01 0x02 is register 0x0102, or 258. Shorter frames
        // have no register to look at. The quint8 casts keep bytes above 0x7F from being
        // sign-extended.
        if (frame.size() < 4 || p.state() != QProcess::Running)
            return;
        const quint8 fc = quint8(frame[1]);
        const quint16 reg = quint16((quint8(frame[2]) << 8) | quint8(frame[3]));
        bool now = false;
        if (fc == 0x03 && reg == RegisterMap::RegTemperature)
            ++temperatureReads;
        // Function 0x03 reads registers, 0x06 writes one and 0x10 writes several. The backup step
        // is recognised as the first read that is neither of the two identification reads, as
        // those come before it.
        if (step == "identify")
            now = fc == 0x03 && reg == RegisterMap::RegRandomId;
        else if (step == "backup")
            now = fc == 0x03 && reg != RegisterMap::RegIdentFirst
                && reg != RegisterMap::RegRandomId;
        else if (step == "apply")
            now = fc == 0x10 || fc == 0x06;
        else if (step == "verify")
            now = fc == 0x03 && wrote;
        else if (step == "readings")
            now = temperatureReads == 3; // backup and read-back read them once each
        else if (step == "line")
            now = fc == 0x06 && reg == RegisterMap::RegStationAddress;
        // Set after the conditions above, so a write does not count for itself: verify begins with
        // the first read that follows a write.
        wrote = wrote || fc == 0x10 || fc == 0x06;
        if (now)
            p.kill();
    });
    // No request to the unit marks the wait for a typed serial, so the event in the program's
    // output triggers the kill instead.
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&]() {
        if (typed && p.readAllStandardOutput().contains("serial-needed"))
            p.kill();
    });
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    QVERIFY(finished.wait(120000));
    // QProcess reports an end by signal as CrashExit. NormalExit would mean that the program
    // finished without the step's trigger ever being seen, so the row would have tested nothing.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);

    QString error;
    auto store = RecordStore::open(records, &error);
    QVERIFY2(store, qPrintable(error));
    auto runs = store->runs({}, true, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 1);
    const Station::RunRecord run = runs->first();
    // The killed process could not close its record, so the verdict is still the one of a run
    // under way.
    QCOMPARE(run.verdict, Verdict::Running);
    QVERIFY(!run.steps.isEmpty());
    QCOMPARE(run.steps.first().name, QString("wait"));
    QCOMPARE(run.started, run.steps.first().ended); // begun when the unit answered
    // Called here in place of a next start, with the station name the killed program used. It
    // returns the ids it marked, which must be this run and no other.
    const auto marked = store->markInterrupted("bench-k", &error);
    QVERIFY2(marked, qPrintable(error));
    QCOMPARE(*marked, QList<qint64> { run.id });
    QCOMPARE(store->run(run.id, &error)->verdict, Verdict::Interrupted);
    // A serial of the store is spent only on a run that holds it.
    if (!typed) {
        // A kill during identify comes before the serial is drawn, so the run has none and the
        // store's next is K0001. In the later steps the run holds K0001 and the next is K0002.
        // K0002 with an empty run would mean a number lost.
        const QString next = run.serial.isEmpty() ? "K0001" : "K0002";
        QVERIFY(run.serial.isEmpty() || run.serial == "K0001");
        QCOMPARE(store->allocateSerial("K", &error), next);
        QCOMPARE(run.serial.isEmpty(), step == "identify");
    }
}

// The shared database stops at once (as in a crash) while a --loop station waits for its next
// unit, and starts again: the unit that arrives meanwhile is left untouched until the store is
// back, the store's reason is said once, and both units end up recorded as passed.
void tst_StationCtl::databaseRestartsUnderLoop()
{
    if (!m_pgTried) {
        m_pgTried = true;
        m_pgUp = m_pg.start();
    }
    QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
    const QString records = m_pg.createDatabase(QStringLiteral("restarts"));
    SimModule module(1, {}, 81);
    SimLink link(module);
    SimControl control(module, link);
    QVERIFY(link.open());
    // The unit is taken off the line before the program starts, so the station begins by waiting
    // and the first arrival is the insert below.
    control.command("remove");
    const QString recipe = m_dir.filePath("loop.json");
    QFile f(recipe);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral(
        "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"loop\", \"model\": 115,"
        " \"nests\": [{\"endpoint\": \"%1\"}], \"arrival\": \"factory\", \"template\": {},"
        " \"address\": {\"fixed\": 1},"
        " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"},"
        " \"serial\": {\"source\": \"store\", \"prefix\": \"L\"}}")
                .arg(link.devicePath())
                .toUtf8());
    f.close();

    QProcess p;
    p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
    p.setArguments({ "station", recipe, "--records", records, "--loop", "--station", "bench-l" });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    QString out;
    int writes = 0;
    QObject::connect(&p, &QProcess::readyReadStandardOutput,
        [&]() { out += QString::fromUtf8(p.readAllStandardOutput()); });
    QObject::connect(&link, &SimLink::requestReceived, [&](const QByteArray& frame) {
        // Counts write requests only (0x06 and 0x10), since polling and identifying a unit also
        // send requests but change nothing in it.
        writes += frame.size() > 1 && (quint8(frame[1]) == 0x06 || quint8(frame[1]) == 0x10);
    });
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    QVERIFY(p.waitForStarted());
    QVERIFY(control.command("insert --seed 1").startsWith("ok"));
    const QRegularExpression passed(QStringLiteral(" run \\d+ verdict PASS"));
    // The QTRY macros run the event loop while they wait, which is what lets the lambda above fill
    // out. The text is never cleared, so the counts are totals: the second unit's pass is awaited
    // as 2.
    QTRY_COMPARE_WITH_TIMEOUT(out.count(passed), 1, 60000);
    control.command("remove");
    // The second "waiting" shows that the station has seen the first unit leave and is idle again,
    // so the database is stopped between two units and not during a run.
    QTRY_VERIFY_WITH_TIMEOUT(out.count(" waiting") >= 2, 30000);
    QVERIFY2(m_pg.stop(), qPrintable(m_pg.error()));

    const int writesBefore = writes;
    QVERIFY(control.command("insert --seed 2").startsWith("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(out.count(" arrived") >= 2, 30000);
    QTest::qWait(2500); // a few tries of the store while it is away
    QCOMPARE(writes, writesBefore); // nothing is done to a unit that could not be recorded
    QVERIFY2(m_pg.resume(), qPrintable(m_pg.error()));
    QTRY_COMPARE_WITH_TIMEOUT(out.count(passed), 2, 60000);
    // With --loop the station does not end by itself. terminate() sends SIGTERM, and NormalExit
    // shows that the program handled the signal and ended in order; dying of it would be reported
    // as CrashExit.
    p.terminate();
    QVERIFY(finished.wait(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(!out.contains("record store: record store"), qPrintable(out));
    // The lookahead leaves out the note that the store is back, so only notes giving a reason are
    // counted. There must be exactly one, however many tries failed during the outage.
    QCOMPARE(out.count(QRegularExpression(" note: record store: (?!back)")), 1);

    QString error;
    auto store = RecordStore::open(records, &error);
    QVERIFY2(store, qPrintable(error));
    const auto runs = store->runs({}, false, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 2);
    for (const auto& r : *runs)
        QCOMPARE(r.verdict, Verdict::Pass);
    // The list comes newest first. The second unit holding L0002 also shows that the failed tries
    // used up no serial numbers.
    QCOMPARE(runs->at(0).serial, QString("L0002"));
    QCOMPARE(runs->at(1).serial, QString("L0001"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_StationCtl)
#include "tst_StationCtl.moc"
