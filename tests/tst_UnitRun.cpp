#include "device/ModbusClient.h"
#include "device/SerialLink.h"
#include "protocol/RegisterMap.h"
#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "station/NestRunner.h"
#include "station/Recipe.h"
#include "support/MemoryRecordStore.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

using namespace Station;

namespace {

QByteArray q(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Every channel PT100 with k 10001 and b 0: three writes of all twelve channels, k first.
QByteArray recipeText(const char* serialSource = "{'source': 'typed'}")
{
    QByteArray channels;
    for (int ch = 1; ch <= 12; ++ch)
        channels += (ch > 1 ? "," : "") + QByteArray("{'channel': ") + QByteArray::number(ch)
            + ", 'type': 'PT100', 'k': 10001, 'b': 0}";
    return q("{'format': 'zk73-recipe', 'version': 1, 'name': 'test batch', 'model': 115,"
             " 'nests': [{'endpoint': '/dev/null'}], 'arrival': 'factory',"
             " 'template': {'channels': ["
        + channels
        + "]},"
          " 'address': {'start': 10, 'step': 1},"
          " 'line': {'baud': 19200, 'parity': 'NONE', 'stop-bits': '1.0'},"
          " 'checks': [{'channel': 1, 'low': 15, 'high': 35}, {'channel': 12, 'broken': true}],"
          " 'trim': [{'channel': 2, 'reference': 25.0, 'tolerance': 0.4, 'samples': 3}],"
          " 'serial': "
        + serialSource + "}");
}

// One nest with the simulated module in its fixture, as a production line has it: units go in
// and out through the control commands, the station sees only its serial line.
struct Line {
    SimModule module { 1, {}, 1 };
    SimLink link { module };
    SimControl control { module, link };
    MemoryRecordStore store;
    Recipe recipe;
    std::unique_ptr<NestRunner> nest;
    QList<StationEvent> events;
    QList<RunRecord> finished;
    QStringList serials; // typed in one by one as asked
    int address = 10;
    bool storeAddresses = false; // the recipe's sequence as the store counts it
    bool confirmRetest = false;

    bool up(const QByteArray& recipeJson = recipeText())
    {
        QString error;
        const auto r = Recipe::fromJson(recipeJson, &error);
        if (!r || !link.open(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        recipe = *r;
        control.command(QStringLiteral("remove"));
        RunContext ctx;
        ctx.recipe = &recipe;
        ctx.store = &store;
        ctx.station = QStringLiteral("bench-1");
        ctx.operatorName = QStringLiteral("tester");
        if (!storeAddresses)
            ctx.nextAddress = [this]() { return address++; };
        ctx.confirmRetest = confirmRetest;
        nest = std::make_unique<NestRunner>(1, link.devicePath(), ctx);
        QObject::connect(nest.get(), &NestRunner::event, [this](const StationEvent& e) {
            events << e;
            if (e.kind == StationEvent::SerialNeeded)
                QTimer::singleShot(0, [this]() {
                    if (nest->current())
                        nest->current()->setSerial(
                            serials.isEmpty() ? QString() : serials.takeFirst());
                });
            if (e.kind == StationEvent::Mislabel)
                QTimer::singleShot(0, [this]() { nest->current()->confirmMislabel(false); });
        });
        QObject::connect(
            nest.get(), &NestRunner::runFinished, [this](const RunRecord& r) { finished << r; });
        return true;
    }

    // Through the store's interface only, so that another store can stand in for the memory one.
    QList<RunRecord> runsOldestFirst()
    {
        QString error;
        QList<RunRecord> all = store.runs({}, true, &error).value_or(QList<RunRecord> {});
        std::reverse(all.begin(), all.end());
        return all;
    }
    RunRecord stored(qint64 id)
    {
        QString error;
        return store.run(id, &error).value_or(RunRecord {});
    }

    QStringList stepsOf(const RunRecord& r) const
    {
        QStringList names;
        for (const auto& s : r.steps)
            names << s.name + QLatin1Char('=') + verdictName(s.verdict);
        return names;
    }

    const StepRecord* step(const RunRecord& r, const QString& name) const
    {
        for (const auto& s : r.steps)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    // Recorded as left out: the run had ended before it.
    bool notRun(const RunRecord& r, const QString& name) const
    {
        const StepRecord* s = step(r, name);
        return s && s->verdict == Verdict::Skipped && s->message == QLatin1String("not run");
    }
    // Every step after `after` up to the line is recorded as not run.
    bool restNotRun(const RunRecord& r, const QString& after) const
    {
        static const QStringList order
            = { "identify", "serial", "backup", "apply", "verify", "readings", "trim", "line" };
        for (int i = int(order.indexOf(after)) + 1; i < order.size(); ++i)
            if (!notRun(r, order[i]))
                return false;
        return order.contains(after);
    }
};

} // namespace

class tst_UnitRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void batch();
    void faultInApply_data();
    void faultInApply();
    void stopAbortsAfterTheExchange();
    void nestStoppedThenRestored();
    void endsOfARun_data();
    void endsOfARun();
    void mislabelConfirmed();
    void identity_data();
    void identity();
    void addressRunsOut();
    void findsAUnitAnywhere();
    void nestsRunTogether();
};

// Units with their own identifiers one after another: one passes, one fails a reading and is
// put in again (its retest passes), one carries another unit's label.
void tst_UnitRun::batch()
{
    Line line;
    QVERIFY(line.up());
    struct Unit {
        quint32 seed;
        QString serial;
        int pinnedCh1; // tenths, 0: not pinned
    };
    QList<Unit> units = {
        { 11, "SN-A", 0 }, { 22, "SN-B", 500 }, // 50.0 °C on channel 1: above its limit
        { 22, "SN-B", 0 }, // the same unit back after repair
        { 33, "SN-A", 0 }, // a third unit labelled like the first
    };
    QList<quint16> ids;
    QObject::connect(line.nest.get(), &NestRunner::event, [&](const StationEvent& e) {
        if (e.kind == StationEvent::Waiting && !units.isEmpty()) {
            const Unit u = units.takeFirst();
            if (u.seed == 11) // misreads first: asked again each time
                line.serials << "" << QString("SN\x01A") << QString(65, 'S');
            line.serials << u.serial;
            QVERIFY(line.control.command(QStringLiteral("insert --seed %1").arg(u.seed))
                        .startsWith("ok"));
            ids << line.module.reg(RegisterMap::RegRandomId);
            if (u.pinnedCh1)
                line.module.setReg(RegisterMap::RegTemperature, quint16(u.pinnedCh1));
        }
        if (e.kind == StationEvent::Verdict)
            QTimer::singleShot(0, [&]() { line.control.command(QStringLiteral("remove")); });
    });
    line.nest->setMayStart([&]() { return line.finished.size() < 4; });
    QSignalSpy ended(line.nest.get(), &NestRunner::ended);
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 4, 60000);
    QVERIFY(ids[0] != ids[1] && ids[1] == ids[2] && ids[3] != ids[0]);

    const QList<RunRecord> runs = line.runsOldestFirst();
    QCOMPARE(runs.size(), 4);
    // The first unit: every step passed, each with its time, and it answers at its new line.
    const RunRecord& a = runs[0];
    QCOMPARE(a.verdict, Verdict::Pass);
    QCOMPARE(line.stepsOf(a),
        QStringList({ "wait=PASS", "identify=PASS", "serial=PASS", "backup=PASS", "apply=PASS",
            "verify=PASS", "readings=PASS", "trim=PASS", "line=PASS", "verdict=PASS" }));
    for (const auto& s : a.steps)
        QVERIFY(s.started.isValid() && s.ended >= s.started);
    QCOMPARE(a.randomId, std::optional<quint16>(ids[0]));
    QCOMPARE(a.asFound.value("channels").toArray().at(0).toObject().value("k").toInt(), 10000);
    QCOMPARE(a.asLeft.value("channels").toArray().at(0).toObject().value("k").toInt(), 10001);
    QCOMPARE(a.asLeft.value("module").toObject().value("address").toInt(), 10);
    QCOMPARE(a.attempt, 1);
    int asked = 0;
    for (const auto& e : line.events)
        asked += e.kind == StationEvent::SerialNeeded;
    QCOMPARE(asked, 4 + 3); // four units, three misreads
    QCOMPARE(a.serial, QString("SN-A"));
    // The trim left the offset it wrote, and both as-found and as-left are measured.
    QStringList trimNames;
    for (const auto& m : a.measurements)
        if (m.step == "trim")
            trimNames << m.name;
    QCOMPARE(trimNames,
        QStringList(
            { "reference", "offset_as_found", "mean_as_found", "offset_as_left", "mean_as_left" }));

    // The second: channel 1 out of its limits; it was not given its address.
    const RunRecord& b = runs[1];
    QCOMPARE(b.verdict, Verdict::Fail);
    QCOMPARE(b.failedStep, QString("readings"));
    QVERIFY2(line.restNotRun(b, "readings"), qPrintable(line.stepsOf(b).join(' ')));
    bool ch1Failed = false;
    for (const auto& m : b.measurements)
        ch1Failed = ch1Failed || (m.channel == 1 && m.verdict == Verdict::Fail && m.value == 50.0);
    QVERIFY(ch1Failed);

    // Back again with its identifier: a new run, the retest of the failed one.
    const RunRecord& b2 = runs[2];
    QCOMPARE(b2.verdict, Verdict::Pass);
    QCOMPARE(b2.serial, QString("SN-B"));
    QCOMPARE(b2.attempt, 2);
    QCOMPARE(b2.retestOf, b.id);
    // Each unit's address is taken before its first write, so the failed run used up 11.
    QCOMPARE(b2.asLeft.value("module").toObject().value("address").toInt(), 12);

    // Another unit with the first one's label: stopped, both records named.
    const RunRecord& c = runs[3];
    QCOMPARE(c.verdict, Verdict::Fail);
    QCOMPARE(c.failedStep, QString("serial"));
    const QString why = line.step(c, "serial")->message;
    QVERIFY2(why.contains(QStringLiteral("run %1").arg(a.id)), qPrintable(why));
    QVERIFY2(
        why.contains(QStringLiteral("0x%1").arg(ids[0], 4, 16, QLatin1Char('0'))), qPrintable(why));
    QVERIFY(line.restNotRun(c, "serial"));
    // Nothing is filed under the refused label: it stays the first unit's, whose pass counts.
    QVERIFY2(c.serial.isEmpty(), qPrintable(c.serial));
    QVERIFY2(why.contains(QStringLiteral("serial SN-A refused")), qPrintable(why));
    QString error;
    const auto ofA = line.store.lastRunOfSerial("SN-A", &error);
    QVERIFY(ofA);
    QCOMPARE(ofA->id, a.id);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
}

void tst_UnitRun::faultInApply_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("no reply") << int(SimLink::Fault::NoReply) << "no reply";
    QTest::newRow("exception") << int(SimLink::Fault::Exception) << "exception 04";
    QTest::newRow("line lost") << int(SimLink::Fault::CutOff) << "line lost";
}

// A write of the template that the module does not confirm: ERROR, never PASS, and the record
// says which writes were confirmed and which not.
void tst_UnitRun::faultInApply()
{
    QFETCH(int, kind);
    QFETCH(QString, says);
    Line line;
    QVERIFY(line.up());
    line.serials << "SN-F";
    int writes = 0;
    QObject::connect(&line.link, &SimLink::requestReceived, [&](const QByteArray& f) {
        if (f.size() > 1 && quint8(f[1]) == 0x10 && ++writes >= 2) {
            // The second write and every sending of it again.
            SimLink::Fault fault;
            fault.kind = SimLink::Fault::Kind(kind);
            fault.param = kind == SimLink::Fault::CutOff ? 3 : 0;
            line.link.injectFault(fault);
        }
    });
    line.nest->setMayStart([&]() { return line.finished.isEmpty(); });
    line.control.command("insert --seed 5");
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 1, 30000);
    const RunRecord r = line.stored(line.finished[0].id);
    QCOMPARE(r.verdict, Verdict::Error);
    QCOMPARE(r.failedStep, QString("apply"));
    const QString m = line.step(r, "apply")->message;
    QVERIFY2(m.contains(says), qPrintable(m));
    QVERIFY2(
        m.contains("confirmed: k ch1-12; not confirmed: b ch1-12, type ch1-12"), qPrintable(m));
    QVERIFY(line.restNotRun(r, "apply"));
    QVERIFY(r.ended.isValid()); // finished, once
}

// The operator's stop lands in the middle of the writes: the write on the wire finishes and is
// recorded as confirmed, no further one is sent, the run is ABORTED; the as-found configuration
// can then be written back, and that is recorded too.
void tst_UnitRun::stopAbortsAfterTheExchange()
{
    Line line;
    QVERIFY(line.up());
    line.serials << "SN-S";
    int writes = 0;
    QObject::connect(&line.link, &SimLink::requestReceived, [&](const QByteArray& f) {
        if (f.size() > 1 && quint8(f[1]) == 0x10 && ++writes == 2)
            line.nest->current()->stop();
    });
    line.control.command("insert --seed 7");
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 1, 30000);
    QCOMPARE(writes, 2);
    QCOMPARE(line.module.reg(RegisterMap::RegK), quint16(10001)); // the first write landed
    UnitRun* run = line.nest->current();
    QVERIFY(run);
    RunRecord r = line.stored(line.finished[0].id);
    QCOMPARE(r.verdict, Verdict::Aborted);
    QVERIFY2(line.step(r, "apply")
                 ->message.contains("confirmed: k ch1-12, b ch1-12; not confirmed: type ch1-12"),
        qPrintable(line.step(r, "apply")->message));

    QTRY_VERIFY_WITH_TIMEOUT(run->canRestore(), 5000);
    QSignalSpy restored(run, &UnitRun::restored);
    run->restore();
    QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 10000);
    QCOMPARE(restored[0][0].toBool(), true);
    for (int ch = 0; ch < 12; ++ch)
        QCOMPARE(line.module.reg(quint16(RegisterMap::RegK + ch)), quint16(10000));
    r = line.stored(r.id);
    QCOMPARE(line.step(r, "restore")->verdict, Verdict::Pass);
    QCOMPARE(r.verdict, Verdict::Aborted); // a restore does not turn the run into a pass
}

// The whole nest stopped in the middle of the writes (a signal to zk73ctl), the restore asked for
// at once: the nest ends only once the restore is written and recorded.
void tst_UnitRun::nestStoppedThenRestored()
{
    Line line;
    QVERIFY(line.up());
    line.serials << "SN-R";
    int writes = 0;
    QObject::connect(&line.link, &SimLink::requestReceived, [&](const QByteArray& f) {
        if (f.size() > 1 && quint8(f[1]) == 0x10 && ++writes == 2)
            line.nest->stop();
    });
    QObject::connect(line.nest.get(), &NestRunner::runFinished, [&]() {
        UnitRun* run = line.nest->current();
        QTimer::singleShot(0, run, [run]() {
            QVERIFY(run->canRestore());
            run->restore();
        });
    });
    QSignalSpy ended(line.nest.get(), &NestRunner::ended);
    line.control.command("insert --seed 3");
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    const RunRecord r = line.stored(line.finished[0].id);
    QCOMPARE(r.verdict, Verdict::Aborted);
    QVERIFY(line.step(r, "restore"));
    QCOMPARE(line.step(r, "restore")->verdict, Verdict::Pass);
    QCOMPARE(line.module.reg(RegisterMap::RegK), quint16(10000));
}

void tst_UnitRun::endsOfARun_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("failedStep");
    QTest::addColumn<bool>("touched"); // whether the template reached the unit
    QTest::newRow("another model") << "model" << int(Verdict::Fail) << "identify" << false;
    QTest::newRow("silent at the read back") << "silent" << int(Verdict::Error) << "verify" << true;
    QTest::newRow("line lost at the readings")
        << "lost" << int(Verdict::Aborted) << "readings" << true;
    QTest::newRow("no record can be begun")
        << "store" << int(Verdict::Error) << "identify" << false;
    QTest::newRow("stopped before its serial")
        << "stopped" << int(Verdict::Aborted) << "serial" << false;
    QTest::newRow("the record fails later") << "steps" << int(Verdict::Error) << "record" << true;
}

// How a run ends when something other than a write goes wrong: the verdict, the step named, and
// whether anything was done to the unit.
void tst_UnitRun::endsOfARun()
{
    QFETCH(QString, what);
    QFETCH(int, verdict);
    QFETCH(QString, failedStep);
    QFETCH(bool, touched);
    Line line;
    QVERIFY(line.up());
    if (what != "stopped")
        line.serials << "SN-E";
    // The operator stops while the station waits for the serial.
    QObject::connect(line.nest.get(), &NestRunner::event, [&](const StationEvent& e) {
        if (e.kind == StationEvent::SerialNeeded && what == "stopped")
            line.nest->current()->stop();
    });
    int writes = 0, temperatureReads = 0, anyWrites = 0;
    QObject::connect(&line.link, &SimLink::requestReceived, [&](const QByteArray& f) {
        if (f.size() < 4)
            return;
        if (quint8(f[1]) == 0x10)
            ++writes;
        if (quint8(f[1]) == 0x10 || quint8(f[1]) == 0x06)
            ++anyWrites;
        const bool temperatures = quint8(f[1]) == 0x03 && quint8(f[2]) == 0
            && quint8(f[3]) == RegisterMap::RegTemperature;
        // Backup and read back each read the temperatures once; the third is the check's.
        if (temperatures && ++temperatureReads == 3 && what == "lost") {
            SimLink::Fault cut;
            cut.kind = SimLink::Fault::CutOff;
            cut.param = 3;
            line.link.injectFault(cut);
        }
        if (writes == 1 && what == "steps")
            line.store.failSteps = true;
        if (writes == 3 && quint8(f[1]) == 0x03 && what == "silent")
            line.control.command("remove");
    });
    line.store.failBegin = what == "store";
    line.nest->setMayStart([&]() { return line.finished.isEmpty(); });
    line.control.command("insert --seed 8");
    if (what == "model")
        line.module.setReg(RegisterMap::RegIdentFirst, 0x0074);
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 1, 30000);
    const RunRecord& r = line.finished[0];
    QCOMPARE(int(r.verdict), verdict);
    QCOMPARE(r.failedStep, failedStep);
    QCOMPARE(line.module.reg(RegisterMap::RegK) == 10001, touched);
    // Not one write on the wire to a unit the run stopped short of.
    QCOMPARE(anyWrites > 0, touched);
    if (what != "store") {
        const RunRecord stored = line.stored(r.id);
        QCOMPARE(stored.verdict, r.verdict);
        // Never given its address: a stop leaves the steps as they were, an end on what was
        // found records the rest as not run.
        QVERIFY(!line.step(stored, "line") || line.notRun(stored, "line"));
        if (r.verdict != Verdict::Aborted && failedStep != "record")
            QVERIFY2(
                line.restNotRun(stored, failedStep), qPrintable(line.stepsOf(stored).join(' ')));
        if (what == "stopped") {
            // Recorded although no serial was given: the serial unknown, the steps it made.
            QVERIFY(stored.serial.isEmpty());
            QVERIFY(stored.randomId);
            QCOMPARE(line.stepsOf(stored),
                QStringList({ "wait=PASS", "identify=PASS", "serial=ABORTED", "verdict=ABORTED" }));
        }
    } else {
        QVERIFY(line.runsOldestFirst().isEmpty());
    }
}

// The operator confirms that a label already bound to another unit is right (the earlier unit's
// identifier was a repair's): the run goes on, and its record says who decided.
void tst_UnitRun::mislabelConfirmed()
{
    Line line;
    QVERIFY(line.up());
    RunRecord earlier;
    earlier.serial = "SN-M";
    earlier.model = SimModule::ModelCode;
    earlier.randomId = 0x1234;
    earlier.station = "bench-1";
    QString error;
    QVERIFY(line.store.beginRun(&earlier, &error));
    QVERIFY(line.store.updateRun(earlier, &error));
    earlier.verdict = Verdict::Pass;
    QVERIFY(line.store.finishRun(earlier, &error));

    line.serials << "SN-M";
    QObject::disconnect(line.nest.get(), &NestRunner::event, nullptr, nullptr);
    QObject::connect(line.nest.get(), &NestRunner::event, [&](const StationEvent& e) {
        line.events << e;
        if (e.kind == StationEvent::SerialNeeded)
            QTimer::singleShot(0, [&]() { line.nest->current()->setSerial("SN-M"); });
        if (e.kind == StationEvent::Mislabel)
            QTimer::singleShot(0, [&]() { line.nest->current()->confirmMislabel(true); });
    });
    line.nest->setMayStart([&]() { return line.finished.isEmpty(); });
    line.control.command("insert --seed 12");
    QVERIFY(line.module.reg(RegisterMap::RegRandomId) != 0x1234);
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 1, 30000);
    const RunRecord r = line.stored(line.finished[0].id);
    QCOMPARE(r.verdict, Verdict::Pass);
    QCOMPARE(r.retestOf, earlier.id);
    const QString m = line.step(r, "serial")->message;
    QVERIFY2(m.contains("confirmed by the operator")
            && m.contains(QStringLiteral("run %1").arg(earlier.id)),
        qPrintable(m));
}

void tst_UnitRun::identity_data()
{
    QTest::addColumn<QString>("source"); // where serials come from
    QTest::addColumn<int>("earlier"); // the verdict of the identifier's last run
    QTest::addColumn<bool>("retest"); // taken for that unit back
    QTest::addColumn<bool>("asked"); // the mislabel question
    QTest::addColumn<int>("confirm"); // -1: not asked to confirm a retest; 0 no; 1 yes
    QTest::newRow("store: a unit that passed shares it: a new unit")
        << "store" << int(Verdict::Pass) << false << false << -1;
    QTest::newRow("store: its last run failed: its retest")
        << "store" << int(Verdict::Fail) << true << false << -1;
    QTest::newRow("store: its last run was interrupted: its retest")
        << "store" << int(Verdict::Interrupted) << true << false << -1;
    QTest::newRow("store: its last run failed, the operator says retest")
        << "store" << int(Verdict::Fail) << true << false << 1;
    QTest::newRow("store: its last run failed, the operator says another unit")
        << "store" << int(Verdict::Fail) << false << false << 0;
    QTest::newRow("store: a unit that passed shares it: no question")
        << "store" << int(Verdict::Pass) << false << false << 1;
    QTest::newRow("typed: a unit that passed shares it: a new unit, not asked")
        << "typed" << int(Verdict::Pass) << false << false << -1;
    QTest::newRow("typed: its last run failed under another serial: asked")
        << "typed" << int(Verdict::Fail) << false << true << -1;
}

// The 16-bit identifier says which unit came back only while that unit has not passed: a unit
// that passed has left the line, and a later one with its identifier is another unit.
void tst_UnitRun::identity()
{
    QFETCH(QString, source);
    QFETCH(int, earlier);
    QFETCH(bool, retest);
    QFETCH(bool, asked);
    QFETCH(int, confirm);
    Line line;
    line.confirmRetest = confirm >= 0;
    QVERIFY(line.up(recipeText(
        source == "store" ? "{'source': 'store', 'prefix': 'P'}" : "{'source': 'typed'}")));
    QVERIFY(line.control.command("insert --seed 21").startsWith("ok"));
    RunRecord before;
    before.station = "bench-1";
    QString error;
    QVERIFY(line.store.beginRun(&before, &error));
    before.serial = "OLD-1";
    before.model = SimModule::ModelCode;
    before.randomId = line.module.reg(RegisterMap::RegRandomId);
    QVERIFY(line.store.updateRun(before, &error));
    before.verdict = Verdict(earlier);
    QVERIFY(line.store.finishRun(before, &error));

    line.serials << "NEW-1";
    int retestQuestions = 0;
    QObject::connect(line.nest.get(), &NestRunner::event, [&](const StationEvent& e) {
        if (e.kind != StationEvent::RetestQuestion)
            return;
        ++retestQuestions;
        QVERIFY2(
            e.message.contains(QStringLiteral("run %1").arg(before.id)), qPrintable(e.message));
        QTimer::singleShot(0, [&]() { line.nest->current()->confirmRetest(confirm == 1); });
    });
    line.nest->setMayStart([&]() { return line.finished.isEmpty(); });
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 1, 30000);
    const RunRecord r = line.stored(line.finished[0].id);
    int questions = 0;
    for (const auto& e : line.events)
        questions += e.kind == StationEvent::Mislabel;
    QCOMPARE(questions > 0, asked);
    // Asked only where the operator confirms retests and the identifier's last run did not pass.
    QCOMPARE(retestQuestions, confirm >= 0 && Verdict(earlier) != Verdict::Pass ? 1 : 0);
    const QString said = line.step(r, "serial")->message;
    if (asked) {
        // Refused (the line answers no): filed under neither serial.
        QCOMPARE(r.verdict, Verdict::Fail);
        QVERIFY(r.serial.isEmpty());
        QVERIFY2(said.contains(QStringLiteral("run %1").arg(before.id)), qPrintable(said));
        return;
    }
    QVERIFY2(r.verdict == Verdict::Pass, qPrintable(line.stepsOf(r).join(' ')));
    if (retest) {
        QCOMPARE(r.serial, QString("OLD-1"));
        QCOMPARE(r.attempt, 2);
        QCOMPARE(r.retestOf, before.id);
    } else {
        QCOMPARE(r.serial, source == "store" ? QString("P1") : QString("NEW-1"));
        QCOMPARE(r.attempt, 1);
        QCOMPARE(r.retestOf, 0);
        // The other unit is named beside it.
        QVERIFY2(said.contains(QStringLiteral("OLD-1"))
                && said.contains(confirm == 0 ? "the operator's answer" : "which passed")
                && said.contains(QStringLiteral("run %1").arg(before.id)),
            qPrintable(said));
    }
}

// An address the sequence cannot give is refused before the unit's first write; the unit
// before it got the last one.
void tst_UnitRun::addressRunsOut()
{
    Line line;
    line.storeAddresses = true;
    QByteArray text = recipeText();
    text.replace("\"start\": 10", "\"start\": 247");
    QVERIFY(line.up(text));
    QCOMPARE(line.recipe.addressStart, 247);
    line.serials << "SN-1"
                 << "SN-2";
    int writes = 0;
    QObject::connect(&line.link, &SimLink::requestReceived, [&](const QByteArray& f) {
        writes += f.size() > 1 && (quint8(f[1]) == 0x06 || quint8(f[1]) == 0x10);
    });
    int writesBefore = 0;
    QObject::connect(line.nest.get(), &NestRunner::event, [&](const StationEvent& e) {
        if (e.kind == StationEvent::Waiting) {
            writesBefore = writes;
            QVERIFY(line.control
                        .command(QStringLiteral("insert --seed %1").arg(30 + line.finished.size()))
                        .startsWith("ok"));
        }
        if (e.kind == StationEvent::Verdict)
            QTimer::singleShot(0, [&]() { line.control.command(QStringLiteral("remove")); });
    });
    line.nest->setMayStart([&]() { return line.finished.size() < 2; });
    line.nest->start();
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 2, 60000);
    const RunRecord first = line.stored(line.finished[0].id);
    QCOMPARE(first.verdict, Verdict::Pass);
    QCOMPARE(first.asLeft.value("module").toObject().value("address").toInt(), 247);
    const RunRecord second = line.stored(line.finished[1].id);
    QCOMPARE(second.verdict, Verdict::Error);
    QCOMPARE(second.failedStep, QString("apply"));
    QVERIFY2(line.step(second, "apply")->message.contains("run out"),
        qPrintable(line.step(second, "apply")->message));
    QVERIFY(line.restNotRun(second, "apply"));
    QCOMPARE(writes, writesBefore); // not one write to the second unit
}

// Arrival "find": a unit at another address and rate is found by the scan and commissioned.
void tst_UnitRun::findsAUnitAnywhere()
{
    Line line;
    QByteArray text = recipeText();
    text.replace("\"arrival\": \"factory\"", "\"arrival\": \"find\"");
    QVERIFY(line.up(text));
    QCOMPARE(line.recipe.arrival, Recipe::Arrival::Find);
    line.serials << "SN-X";
    line.nest->setMayStart([&]() { return line.finished.isEmpty(); });
    QVERIFY(line.control.command("insert --seed 9 --address 7 --baud 38400").startsWith("ok"));
    line.nest->start();
    // Passes that miss the unit on a loaded machine wait longer each time: found within seconds.
    QTRY_COMPARE_WITH_TIMEOUT(line.finished.size(), 1, 60000);
    const RunRecord r = line.stored(line.finished[0].id);
    QVERIFY2(r.verdict == Verdict::Pass, qPrintable(line.stepsOf(r).join(' ')));
    QVERIFY2(line.step(r, "wait")->message.contains("address 7, 38400"),
        qPrintable(line.step(r, "wait")->message));
    QCOMPARE(line.module.address(), quint8(10));
    QCOMPARE(line.module.line().baud, 19200);
}

// Three nests, one unit each, at once: each run is under way while the others are, and the
// station's one address sequence gives each unit its own address.
void tst_UnitRun::nestsRunTogether()
{
    struct Fixture {
        SimModule module;
        SimLink link { module };
        explicit Fixture(quint32 seed)
            : module(1, {}, seed)
        {
        }
    };
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (quint32 seed : { 41u, 42u, 43u }) {
        fixtures.push_back(std::make_unique<Fixture>(seed));
        QVERIFY(fixtures.back()->link.open());
    }
    QString error;
    const auto recipe = Recipe::fromJson(recipeText("{'source': 'store', 'prefix': 'P'}"), &error);
    QVERIFY2(recipe, qPrintable(error));
    MemoryRecordStore store;
    int address = 10;
    RunContext ctx;
    ctx.recipe = &*recipe;
    ctx.store = &store;
    ctx.station = "bench-2";
    ctx.nextAddress = [&]() { return address++; };
    std::vector<std::unique_ptr<NestRunner>> nests;
    QList<RunRecord> done;
    // The third nest on a link of its owner's, as the window lends its line.
    SerialLink lent(fixtures[2]->link.devicePath(), LineFormat {});
    for (int i = 0; i < 3; ++i) {
        nests.push_back(i == 2
                ? std::make_unique<NestRunner>(i + 1, &lent, fixtures[i]->link.devicePath(), ctx)
                : std::make_unique<NestRunner>(i + 1, fixtures[i]->link.devicePath(), ctx));
        auto* n = nests.back().get();
        auto begun = std::make_shared<bool>(false);
        n->setMayStart([begun]() { return !std::exchange(*begun, true); });
        QObject::connect(n, &NestRunner::runFinished, [&](const RunRecord& r) { done << r; });
    }
    for (auto& n : nests)
        n->start();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 60000);
    QSet<QString> serials;
    QSet<int> addresses;
    for (const RunRecord& r : done) {
        QCOMPARE(r.verdict, Verdict::Pass);
        serials << r.serial;
        addresses << r.asLeft.value("module").toObject().value("address").toInt();
    }
    QCOMPARE(serials, (QSet<QString> { "P1", "P2", "P3" }));
    QCOMPARE(addresses, (QSet<int> { 10, 11, 12 }));
    // Overlapping runs: every unit was being identified before any run had ended.
    QDateTime firstEnd = done[0].ended;
    for (const RunRecord& r : done)
        firstEnd = qMin(firstEnd, r.ended);
    for (const RunRecord& r : done) {
        const auto identify = std::find_if(r.steps.begin(), r.steps.end(),
            [](const StepRecord& s) { return s.name == "identify"; });
        QVERIFY(identify != r.steps.end());
        QVERIFY(identify->started < firstEnd);
    }
}

QTEST_GUILESS_MAIN(tst_UnitRun)
#include "tst_UnitRun.moc"
