// Replies that come late, twice, early or from another station, against the three ways the
// module's whole configuration is read or written: zk73ctl dump, zk73ctl apply, and the read-all
// job the module view runs. The simulated module on a pseudo-terminal spoils one reply at a chosen
// place in the sequence. Whatever the fault, no run may end in success with a value the module
// does not hold; with two retries each of these faults is survived.

#include "device/ModbusClient.h"
#include "device/ReadAllJob.h"
#include "device/SerialLink.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/CtlRun.h"
#include "support/PinnedModule.h"
#include "support/ServedModule.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace RegisterMap;
using Fault = SimLink::Fault;
using Faults = QList<Fault>;

Q_DECLARE_METATYPE(Faults)

namespace {

using Sim = PinnedModule;

// The channel registers a dump shows and apply writes: the writable channel parameters'. Taken
// from the table so that the faults land on the read-back whatever parameters there are.
const QList<quint16> ChannelBlocks = [] {
    QList<quint16> regs;
    for (const ModuleParams::Param& p : ModuleParams::Params)
        if (p.scope == ModuleParams::Scope::Channel && p.writable())
            regs << p.reg;
    return regs;
}();

Faults at(int position, const Fault& fault) { return PinnedModule::at(position, fault); }

} // namespace

class tst_LateReplies : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Each row spoils one reply at a place in the sequence of reads (apply: of its read-back).
    void addFaultRows()
    {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<int>("station"); // 0: any station's reply is taken
        // Whether the late bytes come alone, so that they must be dropped, not judged damaged.
        QTest::addColumn<bool>("dropped");
        // Silence is given up after 500 ms beyond the frames' time on the wire, about 540 ms at
        // 9600: a reply later than that meets the retry, or a later request.
        const auto delay = [](int ms) { return Fault { Fault::Delay, ms, 0 }; };
        for (int position : { 1, 3, 5 })
            QTest::addRow("late by 600 ms at read %d: answers the retry", position)
                << at(position, delay(600)) << 1 << true;
        // Just beyond the time-out: the late reply comes as the retry goes out, the retry's own
        // reply right after it (or with it, as one damaged frame), early for the next request.
        QTest::addRow("late by 540 ms: the retry's reply early for the next request")
            << at(2, delay(540)) << 1 << false;
        QTest::addRow("late and doubled, 20 ms apart")
            << at(2, Fault { Fault::Double, 600, 20 }) << 1 << true;
        QTest::addRow("late, then the retry answered twice back to back")
            << (at(2, delay(650)) << Fault { Fault::Double, 0, 0 }) << 1 << true;
        QTest::addRow("late, then the retry answered by another station")
            << (at(1, delay(650)) << Fault { Fault::Foreign, 2, 0 }) << 1 << true;
        QTest::addRow("another station's reply, late by 600 ms, at address 0")
            << at(2, Fault { Fault::Foreign, 2, 600 }) << 0 << true;
    }

    CtlRun ctl(const QStringList& args) { return runCtl(args, m_dir.path()); }

    // What came too late was dropped where it came, and --verbose said so; nothing else failed.
    static void checkDropped(const QString& err, bool dropped)
    {
        const QStringList logged = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!dropped || !logged.isEmpty(), "nothing dropped");
        for (const QString& line : logged)
            QVERIFY2(line.startsWith("zk73ctl: dropped "), qPrintable(line));
    }

    static QJsonArray channels(const QString& json)
    {
        return QJsonDocument::fromJson(json.toUtf8()).object().value("channels").toArray();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void dump_data() { addFaultRows(); }
    void dump()
    {
        QFETCH(Faults, faults);
        QFETCH(int, station);
        QFETCH(bool, dropped);
        Sim sim;
        const QStringList args { "--port", sim.link.devicePath(), "--address",
            QString::number(station), "--json", "dump" };
        const CtlRun clean = ctl(args);
        QCOMPARE(clean.exitCode, 0);
        // The clean dump shows what the module holds.
        QCOMPARE(channels(clean.out)[0].toObject().value("k").toInt(), 40000);
        QCOMPARE(channels(clean.out)[11].toObject().value("k").toInt(), 40011);

        sim.inject(faults);
        const CtlRun r = ctl(QStringList { "--verbose" } + args);
        QCOMPARE(sim.link.pendingFaults(), 0);
        checkDropped(r.err, dropped);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(
            QJsonDocument::fromJson(r.out.toUtf8()), QJsonDocument::fromJson(clean.out.toUtf8()));
    }

    void dumpThroughASerialServer_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("late by 600 ms at read 1") << 1;
        QTest::newRow("late by 600 ms at read 4") << 4;
    }
    void dumpThroughASerialServer()
    {
        // The same over raw TCP to a real serial server: its own latency comes on top.
        QFETCH(int, position);
        ServedModule served(1, 1234, Ser2net::Raw);
        QVERIFY2(served.up, qPrintable(served.error));
        Sim::pin(served.sim.module());
        const QStringList args { "--port", served.server.endpoint(), "--json", "dump" };
        const CtlRun clean = ctl(args);
        QCOMPARE(clean.exitCode, 0);
        QCOMPARE(channels(clean.out)[1].toObject().value("k").toInt(), 40001);
        for (const Fault& f : at(position, Fault { Fault::Delay, 600, 0 }))
            served.sim.link().injectFault(f);
        const CtlRun r = ctl(QStringList { "--verbose" } + args);
        QCOMPARE(served.sim.link().pendingFaults(), 0);
        checkDropped(r.err, true);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(
            QJsonDocument::fromJson(r.out.toUtf8()), QJsonDocument::fromJson(clean.out.toUtf8()));
    }

    void apply_data() { addFaultRows(); }
    void apply()
    {
        QFETCH(Faults, faults);
        QFETCH(int, station);
        QFETCH(bool, dropped);
        Sim source;
        const CtlRun saved = ctl({ "--port", source.link.devicePath(), "--json", "dump" });
        QCOMPARE(saved.exitCode, 0);
        const QString file = m_dir.filePath("config.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(saved.out.toUtf8());
        f.close();

        Sim target;
        for (quint16 first : ChannelBlocks)
            for (int ch = 0; ch < ChannelCount; ++ch)
                target.module.setReg(quint16(first + ch), first == RegSensorType ? 0x10 : 1);
        // The faults hit the read-back, after one write of twelve per channel parameter.
        target.inject(Faults(ChannelBlocks.size(), Fault {}) + faults);
        const CtlRun r = ctl({ "--verbose", "--port", target.link.devicePath(), "--address",
            QString::number(station), "apply", file });
        QVERIFY(target.requests.size() > ChannelBlocks.size());
        QCOMPARE(quint8(target.requests[ChannelBlocks.size()][1]), quint8(0x03));
        QCOMPARE(target.link.pendingFaults(), 0);
        // Success only with the module holding every value, and then nothing read back differs.
        QVERIFY2(r.out.endsWith(QStringLiteral("read back: as written\n")), qPrintable(r.out));
        QVERIFY2(!r.out.contains(QStringLiteral("differ")), qPrintable(r.out));
        checkDropped(r.err, dropped);
        QCOMPARE(r.exitCode, 0);
        for (quint16 first : ChannelBlocks)
            for (int ch = 0; ch < ChannelCount; ++ch)
                QCOMPARE(
                    target.module.reg(quint16(first + ch)), source.module.reg(quint16(first + ch)));
    }

    void readAll_data() { addFaultRows(); }
    void readAll()
    {
        QFETCH(Faults, faults);
        QFETCH(int, station);
        QFETCH(bool, dropped);
        Sim sim;
        sim.inject(faults);
        SerialLink link(sim.link.devicePath(), LineFormat {});
        QSignalSpy opened(&link, &ModbusLink::opened);
        link.open();
        QVERIFY(opened.wait(2000));
        ModbusClient client(&link);
        ReadAllJob job(&client, quint8(station), ReadAllJob::moduleBlocks());
        QSignalSpy done(&job, &ReadAllJob::finished);
        job.start();
        QVERIFY(done.wait(30000));
        QCOMPARE(sim.link.pendingFaults(), 0);
        QVERIFY2(job.isOk(), qPrintable(job.failure().detail));
        QVERIFY(job.values().size() > 5 * ChannelCount);
        for (auto it = job.values().cbegin(); it != job.values().cend(); ++it)
            QVERIFY2(it.value() == sim.module.reg(it.key()),
                qPrintable(QStringLiteral("register %1: read %2, the module holds %3")
                               .arg(it.key(), 4, 16, QLatin1Char('0'))
                               .arg(it.value())
                               .arg(sim.module.reg(it.key()))));
        // What came late was dropped where it came, not taken.
        QVERIFY(!dropped || link.discardedBytes() > 0);
    }

    void readAllAsksAgainForAValueTheModuleCannotHold_data()
    {
        QTest::addColumn<int>("first"); // CH1's type as the first read of its block finds it
        QTest::addColumn<int>("then"); // as any later read finds it
        QTest::addColumn<int>("reads"); // of the type block
        const int pt100 = SensorTypes[0].code;
        QTest::newRow("a type it holds: read once") << pt100 << pt100 << 1;
        // 0x6D, a resistance of 109 taken for a type, is no type: the module is asked again.
        QTest::newRow("no type, then a type: the second read shown") << 0x6D << pt100 << 2;
        QTest::newRow("no type both times: what it holds is shown") << 0x6D << 0x6D << 2;
    }
    void readAllAsksAgainForAValueTheModuleCannotHold()
    {
        QFETCH(int, first);
        QFETCH(int, then);
        QFETCH(int, reads);
        Sim sim;
        sim.module.setReg(RegSensorType, quint16(first));
        int typeReads = 0;
        // Before the module answers: the register as each read of the block finds it.
        QObject::connect(&sim.link, &SimLink::requestReceived, [&](const QByteArray& frame) {
            if (quint8(frame[1]) == 0x03
                && quint16(quint8(frame[2]) << 8 | quint8(frame[3])) == RegSensorType
                && ++typeReads > 1)
                sim.module.setReg(RegSensorType, quint16(then));
        });
        SerialLink link(sim.link.devicePath(), LineFormat {});
        QSignalSpy opened(&link, &ModbusLink::opened);
        link.open();
        QVERIFY(opened.wait(2000));
        ModbusClient client(&link);
        ReadAllJob job(&client, 1, ReadAllJob::moduleBlocks());
        QSignalSpy done(&job, &ReadAllJob::finished);
        job.start();
        QVERIFY(done.wait(30000));
        QVERIFY2(job.isOk(), qPrintable(job.failure().detail));
        QCOMPARE(typeReads, reads);
        QCOMPARE(int(job.values().value(RegSensorType)), then);
        // Every other register is what the module holds.
        QCOMPARE(job.values().value(quint16(RegSensorType + 1)), SensorTypes[1].code);
    }
};

QTEST_GUILESS_MAIN(tst_LateReplies)
#include "tst_LateReplies.moc"
