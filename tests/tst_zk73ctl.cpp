// zk73ctl end to end: the program runs as a child process against simulated modules served from
// this process on pseudo-terminals, so every frame it sends is seen and every register checked.

#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "serial/QSerialPortSio.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/CtlRun.h"
#include "support/PtyPair.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace RegisterMap;

namespace {

// The module's channel parameters, or its writable ones: a dump reads each as a block of twelve,
// apply writes each writable one as a column. Counted from the table, so that the request counts
// below hold whatever parameters there are.
int channelParams(bool writableOnly = false)
{
    int n = 0;
    // Each comparison adds 1 or 0. With the present table that makes 7 channel parameters, 5 of
    // them writable, without temperature and resistance.
    for (const ModuleParams::Param& p : ModuleParams::Params)
        n += p.scope == ModuleParams::Scope::Channel && (p.writable() || !writableOnly);
    return n;
}

// A simulated module on its own pseudo-terminal, with each request kept in order of arrival. It
// answers from this process's event loop, so a test has to let that loop run while zk73ctl waits
// for a reply; a blocking wait would look like a dead module.
struct Sim {
    explicit Sim(quint8 address = 1, SimLineParams line = {})
        : module(address, line, 1234)
        , link(module)
    {
        link.open();
        // The lambda holds this, so a Sim has to stay where it was built. Tests that replace one
        // while running keep it in a unique_ptr.
        QObject::connect(&link, &SimLink::requestReceived,
            [this](const QByteArray& frame) { requests << frame; });
    }
    QString path() const { return link.devicePath(); }
    // Measured registers pinned, so that two dumps can be compared value for value.
    void pinMeasurements()
    {
        // Temperatures are held in tenths of a degree: CH1 gets 200 (20.0), CH2 210 (21.0), CH5
        // 240 (24.0). Resistances are 100 + ch, so CH5 has 104. The expected values in the tests
        // below come from these formulas.
        for (int ch = 0; ch < ChannelCount; ++ch) {
            module.setReg(quint16(RegTemperature + ch), quint16(200 + 10 * ch));
            module.setReg(quint16(RegResistance + ch), quint16(100 + ch));
        }
        // Comes after the loop because it overwrites the value the loop gave this channel. The
        // program shows BrokenSensor as "error".
        module.setReg(quint16(RegTemperature + SimModule::BrokenChannel), quint16(BrokenSensor));
        module.setReg(RegModuleTemperature, 315);
    }
    QList<int> functions() const
    {
        // Byte 0 of a Modbus RTU frame is the station address and byte 1 the function code: 0x03
        // reads registers, 0x06 writes one, 0x10 writes several. The cast keeps codes from 0x80 up
        // from turning negative.
        QList<int> f;
        for (const QByteArray& r : requests)
            f << quint8(r[1]);
        return f;
    }

    // Declared before link, which is built from it: members are made in this order and destroyed
    // in reverse, so the link goes before its module.
    SimModule module;
    SimLink link;
    QList<QByteArray> requests;
};

using Run = CtlRun;

} // namespace

class tst_zk73ctl : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the run. zk73ctl finds its settings in zk73tool/zk73tool.conf below
    // it, so a test that writes that file has to remove it again, or later runs would see its
    // ports.
    QTemporaryDir m_dir;

    // zk73ctl with args; the event loop runs meanwhile so that the simulated modules answer.
    Run ctl(const QStringList& args, const QByteArray& input = QByteArray())
    {
        return runCtl(args, m_dir.path(), input);
    }

    static QJsonObject settable(const QJsonObject& dump)
    {
        // Cuts a dump down to what apply can write. Measured values and the read-only id belong to
        // one module and would make the dumps of two modules differ however well the copying went.
        QJsonObject module = dump.value(QLatin1String("module")).toObject();
        for (const char* ro : { "module-temperature", "id" })
            module.remove(QLatin1String(ro));
        QJsonArray channels;
        for (const QJsonValue& c : dump.value(QLatin1String("channels")).toArray()) {
            QJsonObject o = c.toObject();
            o.remove(QLatin1String("temperature"));
            o.remove(QLatin1String("resistance"));
            channels.append(o);
        }
        return { { "module", module }, { "channels", channels } };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When initTestCase fails, QtTest skips the test functions, so a missing program gives one
        // clear failure here and not one for each row.
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl")));
    }

    void getShowsValuesAsTheWindowDoes_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("shown");
        const QStringList none;
        const QStringList ch3 { "--channel", "3" }, ch12 { "--channel", "12" },
            ch1 { "--channel", "1" };
        QTest::newRow("temperature in tenths") << "temperature" << ch3 << 0x2A << 235 << "23.5";
        QTest::newRow("temperature broken sensor")
            << "temperature" << ch12 << 0x33 << 0xF800 << "error";
        // A channel's register is the parameter's first register plus channel - 1: 0x1F4 + 11 =
        // 0x1FF for CH12. 0xFF80 as a signed 16-bit number is -128, which is -12.8 in tenths.
        QTest::newRow("offset negative, CH12 register")
            << "offset" << ch12 << 0x1FF << 0xFF80 << "-12.8";
        QTest::newRow("k unsigned") << "k" << ch1 << 0x604 << 65535 << "65535";
        // Unlike the offset, b is shown without a sign: 0xFFFF reads as 65535, even where it was
        // written as -1.
        QTest::newRow("b read unsigned") << "b" << ch12 << 0x5FB << 0xFFFF << "65535";
        QTest::newRow("resistance CH12") << "resistance" << ch12 << 0x673 << 1234 << "1234";
        QTest::newRow("type by name") << "type" << ch3 << 0xDE << 0x23 << "+-100mV";
        QTest::newRow("type not in the table") << "type" << ch3 << 0xDE << 0x2A << "unknown(0x2A)";
        // Only the low byte names the type: 0x0110 has 0x10 there, the code of K. The parity row
        // below does the same with 0x0102, whose low byte 2 is EVEN.
        QTest::newRow("type by its low byte") << "type" << ch3 << 0xDE << 0x0110 << "K";
        QTest::newRow("parity by its low byte") << "parity" << none << 0x23 << 0x0102 << "EVEN";
        QTest::newRow("enable off") << "enable" << ch1 << 0x258 << 0 << "off";
        // 0xFFF6 is -10 as a signed number, so -1.0 degrees; the zero after the point is left off
        // in the output.
        QTest::newRow("module temperature negative")
            << "module-temperature" << none << 0x20 << 0xFFF6 << "-1";
        // The register holds a position in the module's table of rates, not the rate: 8 stands for
        // 43000. It can be shown here although set refuses to write it.
        QTest::newRow("baud 43000 shown as held") << "baud" << none << 0x1F << 8 << "43000";
        QTest::newRow("stop bits") << "stop-bits" << none << 0x22 << 1 << "1.5";
        QTest::newRow("parity") << "parity" << none << 0x23 << 2 << "EVEN";
        QTest::newRow("id") << "id" << none << 0x21 << 4711 << "4711";
        QTest::newRow("address 0 reaches the module")
            << "address" << QStringList { "--address", "0" } << 0x1E << 9 << "9";
        // A pseudo-terminal does not apply parity, so the option must be accepted without spoiling
        // the exchange.
        QTest::newRow("parity even accepted on a pty")
            << "id" << QStringList { "--parity", "even" } << 0x21 << 17 << "17";
    }
    void getShowsValuesAsTheWindowDoes()
    {
        QFETCH(QString, param);
        QFETCH(QStringList, extra);
        QFETCH(int, reg);
        QFETCH(int, raw);
        QFETCH(QString, shown);
        Sim sim;
        QVERIFY(sim.link.isOpen());
        sim.module.setReg(quint16(reg), quint16(raw));
        const Run r = ctl(QStringList { "--port", sim.path(), "get", param } + extra);
        // The error text is compared before the exit code, so a failing run shows the program's
        // own message in the test log and not just a number.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, shown + "\n");
        // A value the module cannot hold is read once more before it is shown as what it holds.
        QCOMPARE(int(sim.requests.size()), shown.startsWith("unknown(") ? 2 : 1);
    }

    void getAllChannelsInOneRequest()
    {
        Sim sim;
        sim.pinMeasurements();
        const Run r = ctl({ "--port", sim.path(), "--json", "get", "temperature" });
        QCOMPARE(r.exitCode, 0);
        const QJsonArray t
            = QJsonDocument::fromJson(r.out.toUtf8()).object().value("temperature").toArray();
        QCOMPARE(int(t.size()), ChannelCount);
        // Index 1 is CH2: 210 tenths make 21.0. The broken channel holds the string "error" in the
        // same array, so a reader of the JSON has to expect both types.
        QCOMPARE(t.at(1).toDouble(), 21.0);
        QCOMPARE(t.at(SimModule::BrokenChannel).toString(), QString("error"));
        QCOMPARE(sim.functions(), QList<int> { 0x03 });
        // Bytes 2 to 5 of the request are the first register, 0x0028, and the count, 0x000C = 12.
        // All channels come in one read, so their values belong to the same moment.
        QCOMPARE(sim.requests[0].mid(2, 4), QByteArray::fromHex("0028000C"));
    }

    void timeoutCountsFromTheEndOfTheWireTime_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("station address") << "1";
        QTest::newRow("address 0") << "0";
    }
    void timeoutCountsFromTheEndOfTheWireTime()
    {
        QFETCH(QString, address);
        // At 1200 bit/s the 29-byte reply of twelve registers is 242 ms on the wire, far more
        // than the 150 ms of silence allowed after it.
        Sim sim(1, SimLineParams { 1200, 0, 1 });
        sim.pinMeasurements();
        // 29 bytes of 10 bits each are 290 bits, which take 242 ms at 1200 bit/s. A timeout of 150
        // ms counted from the request would run out in the middle of the reply, and --retries 0
        // leaves no second attempt to hide that.
        const Run r = ctl({ "--port", sim.path(), "--baud", "1200", "--address", address,
            "--timeout", "150", "--retries", "0", "get", "temperature" });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("CH1 20\n"));
    }

    void setWritesTheRegister_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("raw");
        QTest::newRow("offset -12.8")
            << QStringList { "offset", "-12.8", "--channel", "1" } << 0x1F4 << 0xFF80;
        // 3276.7 is 32767 tenths, the largest signed 16-bit value; one tenth more is refused as
        // bad usage.
        QTest::newRow("offset top of range")
            << QStringList { "offset", "3276.7", "--channel", "2" } << 0x1F5 << 32767;
        // -0.50 is -5 tenths, stored as 65536 - 5 = 0xFFFB. The second decimal is accepted because
        // it is zero; 1.25 would be refused.
        QTest::newRow("offset with trailing zeros")
            << QStringList { "offset", "-0.50", "--channel", "1" } << 0x1F4 << 0xFFFB;
        QTest::newRow("k top of range")
            << QStringList { "k", "65535", "--channel", "12" } << 0x60F << 65535;
        // b takes both signed and unsigned notation: -32768 is stored as the pattern 0x8000 and
        // 65535 as 0xFFFF. Two inputs can therefore give the same register, such as -1 and 65535.
        QTest::newRow("b negative as pattern")
            << QStringList { "b", "-32768", "--channel", "1" } << 0x5F0 << 0x8000;
        QTest::newRow("b top of range")
            << QStringList { "b", "65535", "--channel", "1" } << 0x5F0 << 0xFFFF;
        QTest::newRow("type by name, any case")
            << QStringList { "type", "ntc", "--channel", "4" } << 0xDF << 0x1F;
        QTest::newRow("enable off")
            << QStringList { "enable", "off", "--channel", "5" } << 0x25C << 0;
        QTest::newRow("enable 1") << QStringList { "enable", "1", "--channel", "5" } << 0x25C << 1;
        QTest::newRow("address 247") << QStringList { "address", "247" } << 0x1E << 247;
        // Without --force this value is refused, as no PC port here runs at it and the module
        // could not be reached at that rate afterwards.
        QTest::newRow("baud 56000 is a module rate, forced")
            << QStringList { "baud", "56000", "--force" } << 0x1F << 9;
        QTest::newRow("stop bits 1.5, forced")
            << QStringList { "--force", "stop-bits", "1.5" } << 0x22 << 1;
        // A value counts as whole by its number and not by its spelling, so 2.0 is fine for k
        // while 1.5 is refused.
        QTest::newRow("k written as 2.0")
            << QStringList { "k", "2.0", "--channel", "1" } << 0x604 << 2;
        QTest::newRow("baud 115200") << QStringList { "baud", "115200" } << 0x1F << 11;
        QTest::newRow("stop bits 2") << QStringList { "stop-bits", "2" } << 0x22 << 2;
        QTest::newRow("parity odd") << QStringList { "parity", "odd" } << 0x23 << 1;
        // -0.5 begins like an option and stands after one, yet has to be taken as the value of
        // offset.
        QTest::newRow("negative value after the option")
            << QStringList { "--channel", "3", "offset", "-0.5" } << 0x1F6 << 0xFFFB;
    }
    void setWritesTheRegister()
    {
        QFETCH(QStringList, args);
        QFETCH(int, reg);
        QFETCH(int, raw);
        Sim sim;
        const Run r = ctl(QStringList { "--port", sim.path(), "set" } + args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(int(sim.module.reg(quint16(reg))), raw);
        // One 0x06 frame and nothing else: set takes the module's reply as the confirmation and
        // does no read of its own.
        QCOMPARE(sim.functions(), QList<int> { 0x06 });
    }

    void setAllChannelsIsOneFrame_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("raw");
        QTest::newRow("type") << "type"
                              << "K" << 0xDC << 0x10;
        QTest::newRow("enable") << "enable"
                                << "off" << 0x258 << 0;
        // 40000 does not fit a signed 16-bit number, so this row shows that the block frame
        // carries k unsigned as well.
        QTest::newRow("k above 32767") << "k"
                                       << "40000" << 0x604 << 40000;
        QTest::newRow("b") << "b"
                           << "-2" << 0x5F0 << 0xFFFE;
        QTest::newRow("offset") << "offset"
                                << "1.5" << 0x1F4 << 15;
    }
    void setAllChannelsIsOneFrame()
    {
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(int, first);
        QFETCH(int, raw);
        Sim sim;
        const Run r = ctl({ "--port", sim.path(), "set", param, value, "--channel", "all" });
        QCOMPARE(r.exitCode, 0);
        // All twelve channels have to arrive in one frame. Twelve single writes would leave the
        // same registers and pass the last check, so the frame itself is looked at too.
        QCOMPARE(int(sim.requests.size()), 1);
        const QByteArray& f = sim.requests[0];
        // The seven bytes are station 01, function 10, the first register, the count 000c (12) and
        // the number of data bytes 18 (24). For type that gives 01 10 00dc 000c 18. The padding is
        // needed because number() drops leading zeros and would give "dc".
        QCOMPARE(f.left(7).toHex(),
            (QByteArray("0110") + QByteArray::number(first, 16).rightJustified(4, '0') + "000c18"));
        // Seven bytes of header, two data bytes for each of the 12 channels and two of CRC make
        // 33.
        QCOMPARE(int(f.size()), 7 + 24 + 2);
        for (int ch = 0; ch < ChannelCount; ++ch)
            QCOMPARE(int(sim.module.reg(quint16(first + ch))), raw);
    }

    void badUsageSendsNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // The message is a fragment that has to appear in the error line. For a refused value it
        // is usually the permitted range or one of the permitted names, so the rows also check
        // that the user is told what would be accepted.
        auto row = [](const char* name, const QStringList& args, const char* message) {
            QTest::newRow(name) << args << QString::fromLatin1(message);
        };
        // One step past each end: 3276.8 would be 32768 tenths and -3276.9 would be -32769, and
        // neither fits a signed 16-bit register.
        row("offset above range", { "set", "offset", "3276.8", "--channel", "1" },
            "(-3276.8~3276.7)");
        row("offset below range", { "set", "offset", "-3276.9", "--channel", "1" },
            "(-3276.8~3276.7)");
        // 1e2 is 100 and lies within the range, so it is the notation that is refused here.
        row("offset exponent", { "set", "offset", "1e2", "--channel", "1" }, "(-3276.8~3276.7)");
        row("k negative", { "set", "k", "-1", "--channel", "1" }, "(0~65535)");
        row("k above range", { "set", "k", "65536", "--channel", "all" }, "(0~65535)");
        row("k not a number", { "set", "k", "12a", "--channel", "1" }, "(0~65535)");
        row("k not whole", { "set", "k", "1.5", "--channel", "1" }, "whole number in (0~65535)");
        row("k not whole, all channels", { "set", "k", "0.5", "--channel", "all" }, "whole");
        row("offset finer than tenths", { "set", "offset", "1.25", "--channel", "1" },
            "steps of 0.1");
        row("b not whole", { "set", "b", "-0.5", "--channel", "1" }, "whole");
        row("baud 56000 needs --force", { "set", "baud", "56000" },
            "no PC port here runs at 56000");
        row("stop bits 1.5 needs --force", { "set", "stop-bits", "1.5" }, "--force");
        row("--force only for set", { "get", "baud", "--force" }, "does not apply");
        row("b below range", { "set", "b", "-32769", "--channel", "1" }, "(-32768~65535)");
        row("b above range", { "set", "b", "65536", "--channel", "1" }, "(-32768~65535)");
        row("address 0", { "set", "address", "0" }, "(1~247)");
        row("address 248", { "set", "address", "248" }, "(1~247)");
        // A module can hold 43000 and get shows it, but set does not offer it, with or without
        // --force being mentioned; 56000 in contrast is a matter of --force.
        row("baud 43000", { "set", "baud", "43000" }, "115200");
        row("baud unsupported position", { "set", "baud", "0" }, "115200");
        row("type unknown", { "set", "type", "PT99", "--channel", "1" }, "PT1000");
        row("enable 2", { "set", "enable", "2", "--channel", "1" }, "on");
        row("stop bits 3", { "set", "stop-bits", "3" }, "1.5");
        row("parity mark", { "set", "parity", "mark" }, "EVEN");
        row("temperature read only", { "set", "temperature", "20", "--channel", "1" }, "read only");
        row("resistance read only", { "set", "resistance", "1", "--channel", "1" }, "read only");
        row("module temperature read only", { "set", "module-temperature", "1" }, "read only");
        row("id read only", { "set", "id", "1" }, "read only");
        // A channel parameter without --channel is refused and not taken as "all": a forgotten
        // option must not change twelve channels.
        row("set needs a channel", { "set", "k", "1" }, "--channel");
        row("channel 13", { "get", "k", "--channel", "13" }, "1..12");
        row("channel on a module parameter", { "set", "address", "2", "--channel", "1" }, "module");
        row("unknown parameter", { "get", "speed" }, "unknown parameter");
        row("unknown command", { "frobnicate" }, "unknown command");
        row("option of another command", { "get", "k", "--count", "3" }, "does not apply");
        row("PC cannot use 43000", { "--baud", "43000", "get", "id" }, "--baud");
        row("station address above 247", { "--address", "248", "get", "id" }, "--address");
        row("parity mark option", { "--parity", "mark", "get", "id" }, "--parity");
        row("stop bits 1.5 option", { "--stop", "1.5", "get", "id" }, "--stop");
        row("timeout below 10 ms", { "--timeout", "5", "get", "id" }, "--timeout");
        row("retries negative", { "--retries", "-1", "get", "id" }, "--retries");
        row("unknown option", { "--speed", "9600", "get", "id" }, "unknown option");
        row("option without its value", { "get", "id", "--timeout" }, "needs a value");
        row("watch interval zero", { "watch", "--interval", "0" }, "--interval");
        row("watch count not a number", { "watch", "--count", "many" }, "--count");
        row("scan address 0", { "scan", "--addresses", "0-3" }, "--addresses");
        row("scan address range reversed", { "scan", "--addresses", "9-3" }, "--addresses");
        row("scan framing unknown", { "scan", "--framings", "8N1,7E1" }, "--framings");
        row("scan delivery unknown", { "scan", "--delivery", "packets" }, "--delivery");
        row("delivery for another command", { "dump", "--delivery", "bytes" }, "does not apply");
        row("line settings for another command", { "dump", "--line-settings" }, "does not apply");
        row("no command", {}, "no command");
    }
    void badUsageSendsNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        Sim sim;
        const Run r = ctl(QStringList { "--port", sim.path() } + args);
        // Code 1 stands for bad usage. One line on stderr, nothing on stdout and no request
        // together show that the arguments are checked in full before the module is spoken to.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(int(r.err.count('\n')), 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(int(sim.requests.size()), 0);
    }

    void dumpReadsBlocksOrSingles_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("blockRefused");
        QTest::addColumn<int>("requests");
        // One request for the module's registers and one for each channel parameter: 1 + 7 = 8.
        // Read singly, they are 6 + 7 * 12 = 90. When the module block is refused, the refused
        // request still counts: 1 + 6 + 7 = 14.
        QTest::newRow("blocks") << false << false << 1 + channelParams();
        QTest::newRow("--single") << true << false << 6 + channelParams() * ChannelCount;
        // The module block answered with exception 02: its six registers one by one.
        QTest::newRow("refused block read one by one") << false << true << 1 + 6 + channelParams();
    }
    void dumpReadsBlocksOrSingles()
    {
        QFETCH(bool, single);
        QFETCH(bool, blockRefused);
        QFETCH(int, requests);
        Sim sim;
        // A fault is used up by the next request. Here that is the module block, so the channel
        // blocks after it are answered as usual and stay blocks.
        if (blockRefused)
            sim.link.injectFault({ SimLink::Fault::Exception, 2 });
        // Blocks with line emulation (replies after their time on the wire); the 90 single
        // reads without, to keep the run short.
        sim.link.setLineEmulation(!single);
        sim.pinMeasurements();
        // Index 4 is CH5: -25 tenths make the offset -2.5 expected below, and 0x17 is the code of
        // type N. The other channels keep what the simulated module started with.
        sim.module.setReg(quint16(RegOffset + 4), quint16(-25));
        sim.module.setReg(quint16(RegSensorType + 4), 0x17);
        QStringList args { "--port", sim.path(), "--json", "dump" };
        if (single)
            args.prepend("--single");
        const Run r = ctl(args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(int(sim.requests.size()), requests);
        const QJsonObject dump = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonObject module = dump.value("module").toObject();
        QCOMPARE(module.value("address").toInt(), 1);
        QCOMPARE(module.value("baud").toInt(), 9600);
        QCOMPARE(module.value("module-temperature").toDouble(), 31.5);
        // The id is compared with the simulated register because it has no fixed value that could
        // be written here.
        QCOMPARE(module.value("id").toInt(), int(sim.module.reg(RegRandomId)));
        const QJsonArray channels = dump.value("channels").toArray();
        QCOMPARE(int(channels.size()), ChannelCount);
        const QJsonObject ch5 = channels.at(4).toObject();
        QCOMPARE(ch5.value("channel").toInt(), 5);
        QCOMPARE(ch5.value("offset").toDouble(), -2.5);
        QCOMPARE(ch5.value("type").toString(), QString("N"));
        QCOMPARE(ch5.value("temperature").toDouble(), 24.0);
        QCOMPARE(ch5.value("resistance").toInt(), 104);
        QCOMPARE(channels.at(SimModule::BrokenChannel).toObject().value("temperature").toString(),
            QString("error"));
    }

    void dumpTable()
    {
        Sim sim;
        sim.pinMeasurements();
        const Run r = ctl({ "--port", sim.path(), "dump" });
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // Six module lines, the heading and twelve channels make 19, so lines[6] is the heading
        // and lines[7] is CH1. simplified() folds the padding between the columns, which keeps the
        // column widths out of the test.
        QCOMPARE(int(lines.size()), 6 + 1 + ChannelCount);
        QCOMPARE(lines[0].simplified(), QString("module-temperature 31.5"));
        QCOMPARE(lines[6].simplified(),
            QString("channel temperature offset k b resistance type enable"));
        QCOMPARE(lines[7].simplified().section(' ', 0, 1), QString("CH1 20"));
        QCOMPARE(lines.last().simplified().section(' ', 0, 1), QString("CH12 error"));
    }

    void dumpApplyRoundTrip_data()
    {
        QTest::addColumn<bool>("lineSettings");
        QTest::newRow("channel parameters only") << false;
        QTest::newRow("--line-settings") << true;
    }
    void dumpApplyRoundTrip()
    {
        QFETCH(bool, lineSettings);
        Sim a(1);
        a.pinMeasurements();
        // The values differ from channel to channel, so a shifted or swapped column cannot pass. k
        // lies above 32767 and b has its top bit set, to show a signed conversion on the way out
        // or back in. Each channel also gets its own type from the table.
        for (int ch = 0; ch < ChannelCount; ++ch) {
            a.module.setReg(quint16(RegOffset + ch), quint16(-5 * ch));
            a.module.setReg(quint16(RegK + ch), quint16(40000 + ch));
            a.module.setReg(quint16(RegB + ch), quint16(0xFFF0 + ch));
            a.module.setReg(quint16(RegSensorType + ch), SensorTypes[ch].code);
            a.module.setReg(quint16(RegChannelEnable + ch), quint16(ch % 2));
        }
        // These registers take effect at the next restart, so this module goes on answering at
        // address 1 and 9600, and the dump needs no further options. In the dump they appear as
        // 17, 38400, 2.0 and ODD.
        a.module.setReg(RegStationAddress, 17);
        a.module.setReg(RegBaud, 7);
        a.module.setReg(RegStopBits, 2);
        a.module.setReg(RegParity, 1);
        const Run first = ctl({ "--port", a.path(), "--json", "dump" });
        QCOMPARE(first.exitCode, 0);
        const QString file = m_dir.filePath("dump.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(first.out.toUtf8());
        // Closed before zk73ctl reads it, so that no part of the dump is still in QFile's buffer.
        f.close();

        // Another address and another rate than the first module's, so that a line setting copied
        // by mistake would be seen.
        Sim b(2, SimLineParams { 19200, 0, 1 });
        const quint16 bLine[] = { b.module.reg(RegStationAddress), b.module.reg(RegBaud),
            b.module.reg(RegStopBits), b.module.reg(RegParity) };
        const QStringList atB { "--port", b.path(), "--address", "2", "--baud", "19200" };
        QStringList apply = atB + QStringList { "apply", file };
        if (lineSettings)
            apply << "--line-settings";
        const Run applied = ctl(apply);
        QCOMPARE(applied.err, QString());
        QCOMPARE(applied.exitCode, 0);
        // What was written and confirmed, a column a line; what was left alone and why.
        QStringList said = applied.out.split('\n', Qt::SkipEmptyParts);
        const int columns = channelParams(true);
        // Five columns, then four lines for the settings written or one for those skipped, then
        // the result of the read-back: 10 lines with --line-settings and 7 without.
        QCOMPARE(int(said.size()), columns + (lineSettings ? 4 : 1) + 1);
        QCOMPARE(said[0],
            QString("confirmed offset CH1-CH12: 0 -0.5 -1 -1.5 -2 -2.5 -3 -3.5 -4 -4.5 -5 -5.5"));
        QVERIFY(said[1].startsWith("confirmed k CH1-CH12: 40000 40001 "));
        QCOMPARE(said[3].section(' ', 0, 3), QString("confirmed type CH1-CH12: PT100"));
        QVERIFY(said[4].startsWith("confirmed enable CH1-CH12: off on off "));
        if (lineSettings) {
            QCOMPARE(said.mid(columns, 4),
                (QStringList { "confirmed address: 17", "confirmed baud: 38400",
                    "confirmed stop-bits: 2.0", "confirmed parity: ODD" }));
        } else {
            QCOMPARE(said[columns],
                QString("skipped address 17, baud 38400, stop-bits 2.0, parity ODD: module line "
                        "settings, written only with --line-settings"));
        }
        // Comes last because the read-back covers everything that was written. "confirmed" means
        // that the module acknowledged the write; this line says that it also kept the value.
        QCOMPARE(said.last(), QString("read back: as written"));
        // Whole columns go out as one 0x10 frame each, the module's line one register at a time.
        QCOMPARE(int(b.functions().count(0x10)), columns);
        QCOMPARE(int(b.functions().count(0x06)), lineSettings ? 4 : 0);

        // Still reached at address 2 and 19200, even when other line settings have just been
        // written, because they wait for a restart.
        const Run second = ctl(atB + QStringList { "--json", "dump" });
        QCOMPARE(second.exitCode, 0);
        QJsonObject wanted = settable(QJsonDocument::fromJson(first.out.toUtf8()).object());
        QJsonObject got = settable(QJsonDocument::fromJson(second.out.toUtf8()).object());
        if (!lineSettings) {
            // Another module's address and line stay its own.
            QCOMPARE(got.value("module").toObject().value("address").toInt(), 2);
            QCOMPARE(got.value("module").toObject().value("baud").toInt(), 19200);
            // After settable() the module part holds just the line settings, so the whole object
            // is dropped on both sides and the channels remain to be compared.
            wanted.remove("module");
            got.remove("module");
        }
        QCOMPARE(got, wanted);
        // Read straight from the simulated register and not through zk73ctl: an error made alike
        // in dump and apply would cancel out in the comparison above. 0xFFF0 + 11 is 0xFFFB.
        QCOMPARE(b.module.reg(RegB + 11), quint16(0xFFFB));
        const quint16 after[] = { b.module.reg(RegStationAddress), b.module.reg(RegBaud),
            b.module.reg(RegStopBits), b.module.reg(RegParity) };
        if (lineSettings) {
            QCOMPARE(after[0], quint16(17));
            QCOMPARE(after[1], quint16(7));
            QCOMPARE(after[2], quint16(2));
            QCOMPARE(after[3], quint16(1));
        } else {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(after[i], bLine[i]);
        }
        QCOMPARE(b.module.address(), quint8(2)); // until a restart
    }

    void applyRefusesInvalidFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not JSON") << QByteArray("{\"module\": ") << "not JSON";
        QTest::newRow("unknown key") << QByteArray("{\"modules\": {}}") << "unknown key";
        QTest::newRow("unknown parameter")
            << QByteArray("{\"module\": {\"address\": 3, \"speed\": 1}}") << "speed";
        // The first values are good and the last one is not. Checking each value just before
        // writing it would change address and k before the fault was found.
        QTest::newRow("last value out of range, first valid") << QByteArray(
            "{\"module\": {\"address\": 3}, \"channels\": [{\"channel\": 1, \"k\": 5},"
            " {\"channel\": 12, \"offset\": 3276.8}]}") << "(-3276.8~3276.7)";
        QTest::newRow("channel twice") << QByteArray(
            "{\"channels\": [{\"channel\": 2, \"k\": 5}, {\"channel\": 2, \"k\": 6}]}")
                                       << "twice";
        QTest::newRow("channel 13")
            << QByteArray("{\"channels\": [{\"channel\": 13, \"k\": 5}]}") << "1..12";
        QTest::newRow("channel not whole")
            << QByteArray("{\"channels\": [{\"channel\": 1.5}]}") << "1..12";
        QTest::newRow("baud 43000") << QByteArray("{\"module\": {\"baud\": 43000}}") << "baud";
        // The values are valid, yet without --line-settings nothing would remain to write. That is
        // reported as an error and not as a successful run that did nothing.
        QTest::newRow("only line settings, without --line-settings")
            << QByteArray("{\"module\": {\"address\": 3, \"baud\": 19200}}")
            << "holds only module line settings (address, baud), written only with --line-settings";
        QTest::newRow("no value at all") << QByteArray("{\"channels\": []}") << "no value to write";
        // enable takes on, off, 1 and 0; a JSON true is not among them.
        QTest::newRow("enable true")
            << QByteArray("{\"channels\": [{\"channel\": 1, \"enable\": true}]}") << "enable";
    }
    void applyRefusesInvalidFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        Sim sim;
        const QString file = m_dir.filePath("bad.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        f.close();
        const Run r = ctl({ "--port", sim.path(), "apply", file });
        QCOMPARE(r.exitCode, 1);
        // The message has to name the fault and also say that nothing was written, so that the
        // user knows the module is unchanged. The request count below confirms it.
        QVERIFY2(r.err.contains(message) && r.err.contains("nothing written"), qPrintable(r.err));
        QCOMPARE(int(sim.requests.size()), 0);
    }

    void applyReportsDifferences()
    {
        Sim sim;
        // A module that does not keep a written offset: the read-back must show it.
        QObject::connect(&sim.link, &SimLink::replySent, [&sim](const QByteArray& reply) {
            // The reply to a 0x06 write repeats the register in bytes 2 and 3; 01F6 is 0x1F4 + 2,
            // the offset of CH3. The value is changed after the reply has gone out, so the write
            // counts as confirmed and only the read-back can notice.
            if (reply.size() >= 4 && quint8(reply[1]) == 0x06
                && reply.mid(2, 2) == QByteArray::fromHex("01F6"))
                sim.module.setReg(quint16(RegOffset + 2), 7);
        });
        const Run r = ctl({ "--port", sim.path(), "apply", "-", "--line-settings" }, // on stdin
            "{\"channels\": [{\"channel\": 3, \"offset\": -1.5, \"type\": \"RES\"}], "
            "\"module\": {\"parity\": \"EVEN\"}}");
        // Code 5 is for this case alone: each write was acknowledged, but the values read back
        // differ. The 7 set above shows as 0.7.
        QCOMPARE(r.exitCode, 5);
        QCOMPARE(r.out,
            QString("confirmed CH3 offset: -1.5\nconfirmed CH3 type: RES\nconfirmed parity: "
                    "EVEN\nCH3 offset: wrote -1.5, read 0.7\n"));
        // The difference in one value did not stop the others from being written and kept.
        QCOMPARE(sim.module.reg(RegSensorType + 2), quint16(0x1E));
        QCOMPARE(sim.module.reg(RegParity), quint16(2));
    }

    // A restore cut short says how far it got: which values the module confirmed, from which on
    // it did not, and that nothing was read back.
    void interruptedApplySaysHowFarItGot_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("passed"); // requests answered before the fault
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("faultParam");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("confirmed");
        QTest::addColumn<QString>("from");
        const int noReply = SimLink::Fault::NoReply, exception = SimLink::Fault::Exception,
                  cut = SimLink::Fault::CutOff;
        // Whole columns go out in the order offset, k, b, type, enable, one frame each. After one
        // frame has passed, 12 writes are confirmed and the first one open is CH1 k.
        QTest::newRow("no reply to the k frame")
            << QStringList { "--retries", "0" } << 1 << noReply << 0 << 3
            << "apply CH1-CH12 k: no reply from station 1" << 12 << "CH1 k";
        // With --single, 14 passed requests are the 12 offsets and k for CH1 and CH2, so the fault
        // meets CH3 k.
        QTest::newRow("--single: exception at CH3 k")
            << QStringList { "--single" } << 14 << exception << 4 << 4
            << "apply CH3 k: station 1 answered exception 04" << 14 << "CH3 k";
        QTest::newRow("--single: no reply at CH12 enable")
            << QStringList { "--single", "--retries", "0" } << 59 << noReply << 0 << 3
            << "apply CH12 enable: no reply" << 59 << "CH12 enable";
        QTest::newRow("port lost at the b frame")
            << QStringList() << 2 << cut << 3 << 2 << "port lost" << 24 << "CH1 b";
        // The five write frames pass and the first read-back request meets the fault. All 60
        // writes are then confirmed and no "not confirmed from" is expected; the row below lets
        // one read-back request pass as well.
        QTest::newRow("port lost in the read-back")
            << QStringList() << 5 << cut << 3 << 2 << "port lost" << 60 << "";
        QTest::newRow("no reply to the read-back")
            << QStringList { "--retries", "0" } << 6 << noReply << 0 << 3
            << "apply read-back: no reply from station 1" << 60 << "";
    }
    void interruptedApplySaysHowFarItGot()
    {
        QFETCH(QStringList, extra);
        QFETCH(int, passed);
        QFETCH(int, fault);
        QFETCH(int, faultParam);
        QFETCH(int, exitCode);
        QFETCH(QString, failure);
        QFETCH(int, confirmed);
        QFETCH(QString, from);
        QJsonArray channels;
        for (int ch = 1; ch <= ChannelCount; ++ch)
            channels.append(QJsonObject { { "channel", ch }, { "offset", -0.5 * ch },
                { "k", 1000 + ch }, { "b", ch }, { "type", "PT1000" }, { "enable", "on" } });
        const QByteArray file = QJsonDocument(QJsonObject { { "channels", channels } }).toJson();
        // Each fault is run in both output forms on a fresh module. The messages on stderr have to
        // be the same; stdout is checked by form further down.
        for (const bool json : { false, true }) {
            Sim sim;
            sim.link.setLineEmulation(false); // sixty single writes, kept short
            // An empty fault uses up its turn and does nothing, so these let the first requests
            // through and the real fault meets request number passed + 1.
            for (int i = 0; i < passed; ++i)
                sim.link.injectFault({});
            sim.link.injectFault({ SimLink::Fault::Kind(fault), faultParam, 0 });
            QStringList args = QStringList { "--port", sim.path(), "--timeout", "200" } + extra;
            if (json)
                args << "--json";
            const Run r = ctl(args + QStringList { "apply", "-" }, file);
            QCOMPARE(r.exitCode, exitCode);
            QVERIFY2(r.err.contains(failure), qPrintable(r.err));
            const QString progress
                = QStringLiteral("apply: %1 of 60 writes confirmed%2; read-back "
                                 "not done\n")
                      .arg(confirmed)
                      .arg(from.isEmpty() ? QString()
                                          : QStringLiteral("; not confirmed from %1 on").arg(from));
            QVERIFY2(r.err.endsWith(progress), qPrintable(r.err));
            // The first line gives the cause and the second how far the run got.
            QCOMPARE(int(r.err.count('\n')), 2);
            // What the module holds: the confirmed values, and from the first one not confirmed
            // on, none of the file's.
            const QList<quint16> firsts { RegOffset, RegK, RegB, RegSensorType, RegChannelEnable };
            for (int i = 0; i < 60; ++i) {
                // Counts the writes in the order they go out: i / 12 picks the parameter and i %
                // 12 the channel. For i = 14 that is k of CH3, with the expected value 1001 + 2 =
                // 1003, the same as 1000 + 3 in the file.
                const quint16 reg = quint16(firsts[i / ChannelCount] + i % ChannelCount);
                const quint16 written[] = { quint16(-5 * (i % 12 + 1)), quint16(1001 + i % 12),
                    quint16(1 + i % 12), quint16(SensorTypes[1].code), 1 };
                if (i < confirmed)
                    QCOMPARE(sim.module.reg(reg), written[i / ChannelCount]);
            }
            if (!json) {
                // The text output has one line for each parameter begun, so the division rounds
                // up: 14 confirmed writes give (14 + 11) / 12 = 2 lines, 59 give 5 and 60 give 5.
                QCOMPARE(int(r.out.count("confirmed ")), (confirmed + 11) / 12);
                continue;
            }
            const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
            const QJsonArray done = o.value("confirmed").toArray();
            const QJsonArray notDone = o.value("notConfirmed").toArray();
            QCOMPARE(int(done.size()), confirmed);
            QCOMPARE(int(notDone.size()), 60 - confirmed);
            // The default of true makes a missing key fail the check as well.
            QCOMPARE(o.value("readBack").toBool(true), false);
            // The first entry of notConfirmed has to name the same write as the text on stderr.
            // When all writes were confirmed the list is empty and there is nothing to compare.
            if (!from.isEmpty()) {
                const QJsonObject first = notDone.first().toObject();
                QCOMPARE(QStringLiteral("CH%1 %2")
                             .arg(first.value("channel").toInt())
                             .arg(first.value("param").toString()),
                    from);
            }
            if (confirmed > 0)
                QCOMPARE(done.first().toObject(),
                    (QJsonObject { { "channel", 1 }, { "param", "offset" }, { "value", -0.5 } }));
        }
    }

    void failuresGiveTheirExitCode_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("faultParam");
        QTest::addColumn<int>("faults");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const int none = SimLink::Fault::None;
        const QStringList getId { "get", "id" };
        // Silence is what a wrong address, rate or stop bit looks like from the PC, so these three
        // rows share code 3 and the same message.
        QTest::newRow("other station: no reply")
            << (QStringList { "--retries", "0", "--address", "2" } + getId) << none << 0 << 0 << 3
            << "no reply";
        QTest::newRow("other rate: no reply")
            << (QStringList { "--retries", "0", "--baud", "19200" } + getId) << none << 0 << 0 << 3
            << "no reply";
        QTest::newRow("other stop bits: no reply")
            << (QStringList { "--retries", "0", "--stop", "2" } + getId) << none << 0 << 0 << 3
            << "no reply";
        QTest::newRow("bad CRC once is retried")
            << getId << int(SimLink::Fault::BadCrc) << 0 << 1 << 0 << "";
        // By default a request is tried three times in all: two lost replies still end well, a
        // third one in the row below ends the run. A damaged reply is retried in the same way.
        QTest::newRow("two lost replies are retried")
            << getId << int(SimLink::Fault::NoReply) << 0 << 2 << 0 << "";
        QTest::newRow("three lost replies")
            << getId << int(SimLink::Fault::NoReply) << 0 << 3 << 3 << "no reply";
        QTest::newRow("split reply") << getId << int(SimLink::Fault::Split) << 3 << 1 << 0 << "";
        QTest::newRow("address 0: lost replies")
            << (QStringList { "--address", "0" } + getId) << int(SimLink::Fault::NoReply) << 0 << 3
            << 3 << "no reply";
        // An exception is an answer: one fault is enough for code 4, where a lost reply would have
        // been retried.
        QTest::newRow("exception 01") << getId << int(SimLink::Fault::Exception) << 1 << 1 << 4
                                      << "exception 01 (illegal function)";
        // The message says what was being done, with channel and parameter. For a block it names
        // the range of channels, as the row below expects.
        QTest::newRow("exception 02")
            << QStringList { "set", "k", "1", "--channel", "1" } << int(SimLink::Fault::Exception)
            << 2 << 1 << 4 << "set CH1 k: station 1 answered exception 02 (illegal data address)";
        QTest::newRow("exception 03 on a block")
            << QStringList { "set", "type", "K", "--channel", "all" }
            << int(SimLink::Fault::Exception) << 3 << 1 << 4
            << "set type CH1-CH12: station 1 answered exception 03 (illegal data value)";
        QTest::newRow("exception 04")
            << getId << int(SimLink::Fault::Exception) << 4 << 1 << 4 << "(server device failure)";
        QTest::newRow("exception 06")
            << getId << int(SimLink::Fault::Exception) << 6 << 1 << 4 << "(server device busy)";
        QTest::newRow("exception 05") << getId << int(SimLink::Fault::Exception) << 5 << 1 << 4
                                      << "exception 05 (unknown exception)";
        // Exception codes are printed as two hex digits, so 10 appears as 0A.
        QTest::newRow("exception 0A") << getId << int(SimLink::Fault::Exception) << 10 << 1 << 4
                                      << "exception 0A (gateway path unavailable)";
        QTest::newRow("exception 0B") << getId << int(SimLink::Fault::Exception) << 11 << 1 << 4
                                      << "exception 0B (gateway target device failed to respond)";
        QTest::newRow("exception at address 0")
            << (QStringList { "--address", "0" } + getId) << int(SimLink::Fault::Exception) << 2
            << 1 << 4 << "illegal data address";
        // This --port comes after the one that the test itself puts first, and the later one
        // counts.
        QTest::newRow("no such device") << QStringList { "--port", "/nonexistent/tty", "get", "id" }
                                        << none << 0 << 0 << 2 << "cannot open";
        QTest::newRow("COM number without device")
            << QStringList { "--port", "COM100", "get", "id" } << none << 0 << 0 << 2 << "COM100";
        // The port is named once, ahead of the reason.
        QTest::newRow("COM0") << QStringList { "--port", "COM0", "get", "id" } << none << 0 << 0
                              << 1 << "zk73ctl: COM0: port numbers run from COM1 to COM100";
        QTest::newRow("COM101") << QStringList { "--port", "COM101", "get", "id" } << none << 0 << 0
                                << 1 << "zk73ctl: COM101: port numbers run from COM1";
        // Paths that are no terminal: never opened (a FIFO could block), for either way of
        // talking to the port.
        const QString file = m_dir.filePath(QStringLiteral("plain.txt"));
        const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        // mkfifo fails if the name is taken, so a pipe that exists already is used as it is.
        QVERIFY(QFile::exists(fifo) || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString notSerial = QStringLiteral(" is not a serial device");
        for (const QString& address : { QStringLiteral("1"), QStringLiteral("0") }) {
            QTest::addRow("regular file, address %s", qPrintable(address))
                << QStringList { "--address", address, "--port", file, "get", "id" } << none << 0
                << 0 << 2 << file + notSerial;
            QTest::addRow("FIFO, address %s", qPrintable(address))
                << QStringList { "--address", address, "--port", fifo, "get", "id" } << none << 0
                << 0 << 2 << fifo + notSerial;
            QTest::addRow("/dev/null, address %s", qPrintable(address))
                << QStringList { "--address", address, "--port", "/dev/null", "get", "id" } << none
                << 0 << 0 << 2 << "/dev/null" + notSerial;
        }
    }
    void failuresGiveTheirExitCode()
    {
        QFETCH(QStringList, args);
        QFETCH(int, fault);
        QFETCH(int, faultParam);
        QFETCH(int, faults);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Sim sim;
        // One fault for each request to be spoiled. With 0 the module works normally and the
        // failure comes from the arguments.
        for (int i = 0; i < faults; ++i)
            sim.link.injectFault({ SimLink::Fault::Kind(fault), faultParam, 0 });
        const Run r = ctl(QStringList { "--port", sim.path(), "--timeout", "300" } + args);
        QCOMPARE(r.exitCode, exitCode);
        if (message.isEmpty()) {
            QCOMPARE(r.err, QString());
            // A run that ended well must have met all its faults: one left over would mean that
            // the retry under test did not take place.
            QCOMPARE(sim.link.pendingFaults(), 0);
        } else {
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            QCOMPARE(int(r.err.count('\n')), 1);
        }
    }

    void comNumberFromThePortsGroup()
    {
        Sim sim(4);
        QDir().mkpath(m_dir.filePath("zk73tool"));
        QFile conf(m_dir.filePath("zk73tool/zk73tool.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The [Ports] group ties a COM number to a device path. The module has address 4, so the
        // answer also shows that the right one was reached.
        conf.write("[Ports]\nCOM42=" + sim.path().toUtf8() + "\n");
        conf.close();
        const Run r = ctl({ "--port", "COM42", "--address", "4", "get", "address" });
        // Removed before the checks, because a failing QCOMPARE leaves the function at once and
        // the file would stay for the tests after it.
        conf.remove();
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QString("4\n"));
    }

    void restartAppliesTheLineAndResetReturnsIt()
    {
        Sim sim(1);
        // Written as if by an earlier set: the module still answers at address 1 and 9600, so the
        // restart below is sent without other options.
        sim.module.setReg(RegStationAddress, 5);
        sim.module.setReg(RegBaud, 6); // 19200
        Run r = ctl({ "--port", sim.path(), "restart" });
        QCOMPARE(r.exitCode, 0);
        // Skips the station byte and leaves out the CRC: function 06, then the register and the
        // value. Address and rate are compared next, since they have to change without any further
        // write.
        QCOMPARE(sim.requests.last().mid(1, 5).toHex(), QByteArray("0600255aa5"));
        QCOMPARE(sim.module.address(), quint8(5));
        QCOMPARE(sim.module.line().baud, 19200);
        // The reset is taken only within 2 s of the restart: run it at once.
        r = ctl({ "--port", sim.path(), "--address", "5", "--baud", "19200", "reset-comm" });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.requests.last().mid(1, 5).toHex(), QByteArray("060109a55a"));
        // With no address or rate given, zk73ctl uses 1 and 9600. The answer arriving at all shows
        // that the reset is live already and not waiting for another restart.
        r = ctl({ "--port", sim.path(), "get", "baud" });
        QCOMPARE(r.out, QString("9600\n"));
        QCOMPARE(sim.module.address(), quint8(1));
    }

    void scanFindsModules_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("probe at address 0") << QStringList();
        QTest::newRow("station addresses") << QStringList { "--addresses", "3,7" };
    }
    void scanFindsModules()
    {
        QFETCH(QStringList, extra);
        // The two modules differ in address and rate, and neither uses 9600, so each has to be
        // found at its own place among the three rates tried.
        Sim a(3, SimLineParams { 4800, 0, 1 });
        Sim b(7, SimLineParams { 19200, 0, 1 });
        // Without line emulation a module would answer at any rate, and the rate found would prove
        // nothing.
        QVERIFY(a.link.lineEmulation() && b.link.lineEmulation());
        const Run r = ctl(QStringList { "--timeout", "300", "--retries", "0", "scan", "--ports",
                              a.path() + "," + b.path(), "--bauds", "4800,9600,19200" }
            + extra);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("%1 4800 3 8N1\n%2 19200 7 8N1\n").arg(a.path(), b.path()));
        // Without --addresses the probe goes to address 0, which any module answers. The first six
        // bytes are compared, without the CRC.
        if (extra.isEmpty()) {
            // The probe is the detection frame 00 03 00 00 00 05.
            QCOMPARE(a.requests.first().left(6).toHex(), QByteArray("000300000005"));
        }
    }

    void scanConfirmsTheAddress()
    {
        Sim sim(3);
        sim.module.setReg(RegStationAddress, 9); // written, not yet live: no restart
        const Run r = ctl({ "--timeout", "200", "--retries", "0", "scan", "--ports", sim.path(),
            "--bauds", "9600" });
        QCOMPARE(r.exitCode, 0);
        // The module answers at 3 while its register says 9. The scan reads 9, gets no answer
        // there and prints "?" instead of an address that does not work; stderr gives the reason.
        // The module still counts as found, so the exit code is 0.
        QCOMPARE(r.out, sim.path() + " 9600 ? 8N1\n");
        QVERIFY2(r.err.contains("register's 9"), qPrintable(r.err));
    }

    void devicePathsShownWhole()
    {
        Sim sim;
        QVERIFY(QDir(m_dir.path()).mkpath("my dir"));
        const QString link = m_dir.path() + "/my dir/tty";
        // A symbolic link stands in for a device with a space in its path. The scan has to print
        // the name it was given and not the terminal that the link leads to.
        QVERIFY(QFile::link(sim.path(), link));
        Run r = ctl(
            { "--timeout", "200", "--retries", "0", "scan", "--ports", link, "--bauds", "9600" });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, link + " 9600 1 8N1\n");

        // A line break in a path stays on the one line of the message.
        r = ctl({ "--port", m_dir.path() + "/a\nb", "get", "id" });
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(int(r.err.count('\n')), 1);
        // The line break appears as the four characters \x0A, so that one message stays one line
        // for programs that read stderr.
        QVERIFY2(r.err.contains("/a\\x0Ab"), qPrintable(r.err));
    }

    void scanExitCodes_data()
    {
        // SIM stands for the device path, which is known only once the test has made its module;
        // the test puts it into both the ports and the expected message.
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("bauds");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing answers")
            << "SIM"
            << "9600" << 3 << QStringList()
            << "scan: no module found; tried SIM at 9600 bit/s, framings 8N1 8N2 8E1 8O1; "
               "address 0 (any module)\n";
        // The addresses given as "9,3-5,1" come back sorted, with the range kept. The port that
        // does not open is left out of the list of what was tried.
        QTest::newRow("nothing answers at these addresses")
            << "SIM,/nonexistent/a"
            << "9600,19200" << 3 << QStringList { "--framings", "8N2", "--addresses", "9,3-5,1" }
            << "scan: no module found; tried SIM at 9600 19200 bit/s, framings 8N2; addresses 1, "
               "3-5, 9\n";
        // No port could be tried, which is code 2; with at least one port tried and no answer it
        // is code 3, as in the row above.
        QTest::newRow("no port opens") << "/nonexistent/a,/nonexistent/b"
                                       << "9600" << 2 << QStringList() << "";
        QTest::newRow("unknown rate") << "SIM"
                                      << "9600,56000" << 1 << QStringList() << "";
    }
    void scanExitCodes()
    {
        QFETCH(QString, ports);
        QFETCH(QString, bauds);
        QFETCH(int, exitCode);
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        // There is a module, but at 2400, which none of the rows tries. The silence is that of a
        // wrong rate and not of an empty port.
        Sim sim(1, SimLineParams { 2400, 0, 1 });
        ports.replace("SIM", sim.path());
        message.replace("SIM", sim.path());
        const Run r = ctl(QStringList { "--timeout", "200", "--retries", "0", "--json", "scan",
                              "--ports", ports, "--bauds", bauds }
            + extra);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!r.err.isEmpty());
        // What was tried, the ports that did not open left out (they are named on their own).
        if (!message.isEmpty())
            QVERIFY2(r.err.endsWith(message), qPrintable(r.err));
        // With --json an unsuccessful scan still prints a valid, empty list, so a script can parse
        // the output before it looks at the code. After bad usage stdout is not checked.
        if (exitCode != 1)
            QCOMPARE(r.out, QString("[]\n"));
    }

    // On a terminal a scan keeps one line on stderr saying what it probes and how long it has
    // left; --quiet and a stderr that is no terminal get none.
    void scanShowsProgressOnATerminal_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("progress line") << false;
        QTest::newRow("--quiet") << true;
    }
    void scanShowsProgressOnATerminal()
    {
        QFETCH(bool, quiet);
        Sim sim(4, SimLineParams { 9600, 0, 1 });
        // Started directly and not through ctl(), because here stderr has to be a terminal: the
        // child gets the slave side, and the test reads what would appear on the screen.
        PtyPair terminal;
        QVERIFY(terminal.isOpen());
        QProcess p;
        p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
        // A fixed allowance: this module answers from the test's own loop, which waits in steps
        // of 10 ms, far slower than a module measured on its line.
        QStringList args { "--retries", "0", "scan", "--ports", sim.path(), "--bauds",
            "2400,4800,9600", "--framings", "8N1", "--addresses", "3-4", "--timeout", "100" };
        if (quiet)
            args << "--quiet";
        p.setArguments(args);
        p.setStandardErrorFile(terminal.slavePath());
        QSignalSpy finished(&p, &QProcess::finished);
        p.start();
        QByteArray shown;
        QVERIFY(QTest::qWaitFor(
            [&]() {
                // Read while the scan runs: a terminal holds a limited amount of unread output,
                // and a program that fills it would wait in its write.
                shown += terminal.readAvailable();
                return !finished.isEmpty();
            },
            60000));
        // Takes what arrived between the last look and the end of the program, such as the
        // sequence that clears the line.
        shown += terminal.readAvailable();
        QCOMPARE(p.exitCode(), 0);
        // The result goes to stdout and the progress to stderr, so a redirected result stays free
        // of control characters.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), sim.path() + " 9600 4 8N1\n");
        if (quiet) {
            QCOMPARE(shown, QByteArray());
            return;
        }
        // Drawn over itself, never a new line, and taken off at the end.
        QVERIFY2(!shown.contains('\n'), shown.constData());
        QVERIFY2(shown.endsWith("\r\033[K"), shown.constData());
        // Each drawing starts with a carriage return and then clears the line, so splitting at
        // '\r' gives one entry for each state shown.
        const QList<QByteArray> draws = shown.split('\r');
        // Three rates, one framing and two addresses make 6 probes; the first is 2400 with address
        // 3.
        const QByteArray first
            = "\033[Kscan: " + sim.path().toUtf8() + " 2400 8N1 address 3 - 1 of 6 probes";
        QVERIFY2(draws.contains(first), shown.constData());
        // After the first silence, an estimate of what is left.
        bool estimate = false;
        static const QRegularExpression left(
            QStringLiteral(" - [2-6] of 6 probes, about [0-9]+ s left$"));
        // One matching drawing is enough: how many there are and which seconds they show depends
        // on the speed of the machine.
        for (const QByteArray& d : draws)
            estimate = estimate || left.match(QString::fromUtf8(d)).hasMatch();
        QVERIFY2(estimate, shown.constData());
    }

    // set says what the module confirmed; --json gives it as data.
    void setSaysWhatWasConfirmed_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        QTest::newRow("one channel") << QStringList { "set", "offset", "-1.5", "--channel", "3" }
                                     << "confirmed CH3 offset: -1.5\n";
        QTest::newRow("module setting")
            << QStringList { "set", "parity", "even" } << "confirmed parity: EVEN\n";
        // Typed in small letters and confirmed as PT1000: the output gives the name from the
        // table, not the input.
        QTest::newRow("all channels") << QStringList { "set", "type", "pt1000", "--channel", "all" }
                                      << "confirmed type CH1-CH12: PT1000\n";
        // In JSON a named value is a string, and a number such as the baud rate in the next row is
        // a number. A module setting has no "channel" key.
        QTest::newRow("--json, one channel")
            << QStringList { "--json", "set", "enable", "off", "--channel", "12" }
            << "{\"confirmed\":[{\"channel\":12,\"param\":\"enable\",\"value\":\"off\"}]}\n";
        QTest::newRow("--json, module setting") << QStringList { "--json", "set", "baud",
            "19200" } << "{\"confirmed\":[{\"param\":\"baud\",\"value\":19200}]}\n";
    }
    void setSaysWhatWasConfirmed()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        Sim sim;
        const Run r = ctl(QStringList { "--port", sim.path() } + args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, out);
    }

    void setJsonAllChannelsListsEach()
    {
        Sim sim;
        const Run r
            = ctl({ "--port", sim.path(), "--json", "set", "k", "4321", "--channel", "all" });
        QCOMPARE(r.exitCode, 0);
        const QJsonArray confirmed
            = QJsonDocument::fromJson(r.out.toUtf8()).object().value("confirmed").toArray();
        // One frame goes out for all channels, but the JSON lists each one, so a reader need not
        // treat "all" as a special case.
        QCOMPARE(int(confirmed.size()), ChannelCount);
        for (int ch = 0; ch < ChannelCount; ++ch)
            QCOMPARE(confirmed.at(ch).toObject(),
                (QJsonObject { { "channel", ch + 1 }, { "param", "k" }, { "value", 4321 } }));
    }

    // A log that goes on in a file that has lines already gets no second header.
    void watchHeaderOnlyAtTheStartOfAFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("append");
        QTest::addColumn<bool>("header");
        QTest::newRow(">> to an empty file") << QByteArray() << true << true;
        QTest::newRow(">> to a file with lines") << QByteArray("earlier,line\n") << true << false;
        QTest::newRow("> over a file with lines") << QByteArray("earlier,line\n") << false << true;
    }
    void watchHeaderOnlyAtTheStartOfAFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, append);
        QFETCH(bool, header);
        Sim sim;
        sim.pinMeasurements();
        const QString log = m_dir.filePath("watch.csv");
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
        f.close();
        // Started directly, because the program's stdout has to be the file itself: whether it is
        // at its start decides about the header.
        QProcess p;
        p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
        p.setArguments({ "--port", sim.path(), "watch", "--count", "1" });
        // Append and Truncate match the shell's >> and >. Truncating empties the file before the
        // program starts, so its old line does not count and a header is due.
        p.setStandardOutputFile(log, append ? QIODevice::Append : QIODevice::Truncate);
        QSignalSpy finished(&p, &QProcess::finished);
        p.start();
        QVERIFY(finished.wait(60000)); // the module answers from this event loop
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // Takes the earlier line off after checking that it is still there, so the counts below
        // concern the new lines only.
        if (append && !before.isEmpty())
            QCOMPARE(lines.takeFirst(), QString::fromUtf8(before).trimmed());
        QCOMPARE(int(lines.size()), header ? 2 : 1);
        if (header)
            QVERIFY(lines.takeFirst().startsWith("time,CH1,"));
        // The second field is CH1. It is read from the first line left once the header is gone, so
        // it also shows that no header slipped in where none is expected.
        QCOMPARE(lines.first().section(',', 1, 1), QString("20"));
    }

    // Each COM number as the window's list has it: device, description, whether it opens and
    // why not.
    void portsListsTheComNumbers()
    {
        Sim sim;
        Sim held;
        const QString link = m_dir.filePath("held-tty");
        QFile::remove(link);
        QVERIFY(QFile::link(held.path(), link));
        // This process holds the second module's device under another name, as the window would.
        QSerialPortSio window(PortMap::build({ { 1, link } }, {}));
        // Opened under the link's name while the settings name the device itself, so the program
        // has to see that both are the same device.
        QCOMPARE(window.open(1), 0);
        const QString file = m_dir.filePath("plain.txt");
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        QDir().mkpath(m_dir.filePath("zk73tool"));
        QFile conf(m_dir.filePath("zk73tool/zk73tool.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One number for each outcome: it opens, the device is missing, it is no serial device,
        // another process has it, and it is a network endpoint.
        conf.write("[Ports]\nCOM42=" + sim.path().toUtf8()
            + "\nCOM43=/nonexistent/tty\nCOM44=" + file.toUtf8() + "\nCOM45=" + held.path().toUtf8()
            + "\nCOM46=rfc2217://192.0.2.7:2217\n");
        conf.close();
        const Run text = ctl({ "ports" });
        const Run json = ctl({ "--json", "ports" });
        conf.remove();
        QCOMPARE(text.err, QString());
        QCOMPARE(text.exitCode, 0);
        QMap<QString, QString> rows;
        // Kept by COM number and not by position, because the machine that runs the test may have
        // serial ports of its own in the list.
        for (const QString& line : text.out.split('\n', Qt::SkipEmptyParts))
            rows.insert(line.section(' ', 0, 0), line.simplified());
        QCOMPARE(rows.value("COM42"), "COM42 " + sim.path() + " - (pinned) opens");
        QCOMPARE(rows.value("COM43"),
            QString("COM43 /nonexistent/tty - (pinned) cannot open: No such file or directory"));
        QCOMPARE(rows.value("COM44"), "COM44 " + file + " - (pinned) not a serial device");
        // Compared up to the process number, which changes from run to run. The holder is this
        // test, named with the link under which it opened the device.
        QVERIFY2(rows.value("COM45").startsWith("COM45 " + held.path() + " - (pinned) in use as "
                     + link + " by tst_zk73ctl (process "),
            qPrintable(rows.value("COM45")));
        QCOMPARE(rows.value("COM46"),
            QString("COM46 rfc2217://192.0.2.7:2217 - (pinned) network endpoint, connected when "
                    "used"));
        // Nothing was sent to either module.
        QCOMPARE(int(sim.requests.size()), 0);
        QCOMPARE(int(held.requests.size()), 0);

        QCOMPARE(json.exitCode, 0);
        QMap<QString, QJsonObject> objects;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.out.toUtf8()).array())
            objects.insert(v.toObject().value("port").toString(), v.toObject());
        QCOMPARE(objects.value("COM42").value("opens").toBool(), true);
        QCOMPARE(objects.value("COM42").value("device").toString(), sim.path());
        QCOMPARE(objects.value("COM42").value("pinned").toBool(), true);
        // The default of true makes a missing "opens" fail, as only an explicit false is right
        // here.
        QCOMPARE(objects.value("COM45").value("opens").toBool(true), false);
        // Null means not tried, which is neither true nor false. A missing key would be undefined
        // and not null, and would fail.
        QVERIFY(objects.value("COM46").value("opens").isNull());
    }

    void watchWritesCsv_data()
    {
        QTest::addColumn<bool>("header");
        QTest::newRow("header line") << true;
        QTest::newRow("--no-header") << false;
    }
    void watchWritesCsv()
    {
        QFETCH(bool, header);
        Sim sim;
        sim.pinMeasurements();
        // Set back by a second, because each time has to be later than the one before it and the
        // first reading may follow at once.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QStringList args { "--port", sim.path(), "watch", "--interval", "0.2", "--count", "3" };
        if (!header)
            args << "--no-header";
        const Run r = ctl(args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // Three readings, and one line more with the header.
        QCOMPARE(int(lines.size()), header ? 4 : 3);
        if (header)
            QCOMPARE(lines.takeFirst(),
                QString("time,CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8,CH9,CH10,CH11,CH12"));
        QDateTime last = before;
        for (const QString& line : lines) {
            const QStringList f = line.split(',');
            QCOMPARE(int(f.size()), 1 + ChannelCount);
            const QDateTime t = QDateTime::fromString(f[0], Qt::ISODateWithMs);
            // A strict comparison, so two lines with the same time fail too. A text that does not
            // parse gives an invalid time and is caught first.
            QVERIFY2(t.isValid() && t > last, qPrintable(f[0]));
            last = t;
            QCOMPARE(f[1], QString("20"));
            QCOMPARE(f[2], QString("21"));
            QCOMPARE(f[12], QString("error"));
        }
        QVERIFY(last <= QDateTime::currentDateTimeUtc());
        // One request for each reading: all channels come in one block.
        QCOMPARE(int(sim.requests.size()), 3);
    }

    void watchGoesOnThroughAMissedReading()
    {
        Sim sim;
        sim.pinMeasurements();
        // The fault meets the first reading. With --retries 0 nothing makes up for it, so the
        // reading is really missed.
        sim.link.injectFault({ SimLink::Fault::NoReply, 0, 0 });
        const Run r = ctl({ "--port", sim.path(), "--timeout", "200", "--retries", "0", "--json",
            "watch", "--interval", "0.1", "--count", "2" });
        // The run goes on to its full count, but one missed reading is enough for code 3 at the
        // end.
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(int(r.err.count('\n')), 1);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(int(lines.size()), 2);
        const QJsonArray missed
            = QJsonDocument::fromJson(lines[0].toUtf8()).object().value("temperature").toArray();
        const QJsonArray read
            = QJsonDocument::fromJson(lines[1].toUtf8()).object().value("temperature").toArray();
        QCOMPARE(int(missed.size()), ChannelCount);
        // A missed reading is null in every channel and still has its line, which keeps the lines
        // in step with the interval. A broken sensor is "error" instead, so the two can be told
        // apart.
        QVERIFY(missed.at(0).isNull());
        QCOMPARE(read.at(0).toDouble(), 20.0);
        QCOMPARE(read.at(SimModule::BrokenChannel).toString(), QString("error"));
    }

    void lostPortEndsTheRun_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("station address") << "1";
        QTest::newRow("address 0") << "0";
    }
    void lostPortEndsTheRun()
    {
        QFETCH(QString, address);
        Sim sim;
        // The far end goes away once the second reading has been asked for.
        QObject::connect(&sim.link, &SimLink::requestReceived, &sim.link, [&sim]() {
            // Sim's own handler was connected first and has already added this request, so the
            // size is 2 at the second one. The zero timer closes the far end after the signal has
            // been dealt with, not from inside the link's own emission.
            if (sim.requests.size() == 2)
                QTimer::singleShot(0, &sim.link, [&sim]() { sim.link.closeFarEnd(); });
        });
        // No --count is given, so the loss of the port has to end the run. Both addresses are
        // tried because address 0 uses another way of talking to the port.
        const Run r
            = ctl({ "--port", sim.path(), "--address", address, "watch", "--interval", "0.1" });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("port lost"), qPrintable(r.err));
        // The header and the one reading taken before the loss.
        QCOMPARE(int(r.out.count('\n')), 2);
    }

    void scanTriesTheFramings_data()
    {
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QStringList>("framings");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("found");
        // The module is at the second rate with one stop bit, so it is found once 8N1 has been
        // tried on both rates.
        QTest::newRow("8N1 on every rate first") << 1 << QStringList() << 0 << "19200 1 8N1";
        // With two stop bits at 9600, both rates fail with 8N1 before 8N2 finds it at the first
        // rate.
        QTest::newRow("then two stop bits") << 2 << QStringList() << 0 << "9600 1 8N2";
        QTest::newRow("--framings leaves two stop bits out")
            << 2 << QStringList { "--framings", "8N1,8E1" } << 3 << "";
    }
    void scanTriesTheFramings()
    {
        QFETCH(int, stopBits);
        QFETCH(QStringList, framings);
        QFETCH(int, exitCode);
        QFETCH(QString, found);
        // The two rows that find a module differ in rate as well as in stop bits, so the printed
        // line has to get both right.
        Sim sim(1, SimLineParams { stopBits == 2 ? 9600 : 19200, 0, stopBits });
        const Run r = ctl(
            QStringList { "scan", "--ports", sim.path(), "--bauds", "9600,19200" } + framings);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, found.isEmpty() ? QString() : sim.path() + " " + found + "\n");
    }

    void portHeldByAnotherProgram()
    {
        Sim sim;
        // This process holds the port as any other program would: zk73ctl must say so.
        QSerialPort holder;
        holder.setPortName(sim.path());
        // The open port belongs to this process for as long as holder lives, which is until the
        // end of the test and so longer than the child runs.
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const Run r = ctl({ "--port", sim.path(), "get", "id" });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("in use by another program"), qPrintable(r.err));
        // The refusal has to come at the opening: a request sent into another program's exchange
        // could disturb it.
        QCOMPARE(int(sim.requests.size()), 0);
    }

    void watchReconnectsALostPort()
    {
        // The module's device goes away and comes back under the same name (an adapter plugged
        // in again) after the first attempt to reopen it has failed.
        auto first = std::make_unique<Sim>();
        first->pinMeasurements();
        std::unique_ptr<Sim> second;
        // The link plays the fixed device name: it is removed with the first module and later
        // leads to the second one's terminal, whose own name may differ.
        const QString link = m_dir.filePath("reconnect-tty");
        QFile::remove(link);
        QVERIFY(QFile::link(first->path(), link));
        QObject::connect(&first->link, &SimLink::requestReceived, &first->link, [&]() {
            // The signal comes with each request, and only the second one starts the two timers,
            // so the loss happens once.
            if (first->requests.size() != 2)
                return;
            QTimer::singleShot(0, &first->link, [&]() {
                first->link.closeFarEnd();
                QFile::remove(link);
            });
            // The timer belongs to the first module's link, which is why first is closed but kept
            // alive: destroying it would cancel the return of the device.
            QTimer::singleShot(4000, &first->link, [&]() {
                second = std::make_unique<Sim>();
                second->pinMeasurements();
                QFile::link(second->path(), link);
            });
        });
        // 18 readings at 0.5 s take about 9 s, enough for the loss near the start, the failed
        // attempt and some good readings after the second one.
        const Run r = ctl({ "--port", link, "--timeout", "100", "--retries", "0", "watch",
            "--interval", "0.5", "--count", "18", "--reconnect" });
        // The loss is reported once and the failed attempt to reopen is not, so a long outage does
        // not fill stderr.
        QCOMPARE(int(r.err.count("port lost")), 1);
        QVERIFY2(!r.err.contains("cannot open"), qPrintable(r.err));
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(int(lines.size()), 1 + 18);
        lines.removeFirst();
        // A missed reading in CSV is the time followed by twelve empty fields, so the line ends in
        // twelve commas.
        const QString missed = QString(ChannelCount, QLatin1Char(','));
        int missedLines = 0;
        for (const QString& line : lines)
            missedLines += line.endsWith(missed) ? 1 : 0;
        // Down from the third reading until the second attempt, 6 s in.
        QVERIFY2(missedLines >= 6 && missedLines <= 14, qPrintable(r.out));
        QCOMPARE(lines.first().section(',', 1, 1), QString("20"));
        QCOMPARE(lines.last().section(',', 1, 1), QString("20"));
        // The good last line could not come from the first module, whose far end is closed. This
        // shows that the second was made and really asked.
        QVERIFY(second && !second->requests.isEmpty());
    }

    void helpAndVersion()
    {
        Run r = ctl({ "--help" });
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("Exit codes"));
        QVERIFY(r.out.contains("  --address N          station address 0..247 (default 1; 0 "
                               "reaches any one module)\n"));
        // Every parameter zk73ctl reads and writes, as it takes them.
        const QString params = QStringLiteral(
            "Parameters (per channel unless marked; RO = read only):\n"
            "  temperature (RO)   tenths of a degree: 23.5; 'error' for a broken sensor\n"
            "  offset             -3276.8..3276.7 in steps of 0.1 (kept in tenths)\n"
            "  k                  0..65535, whole\n"
            "  b                  -32768..65535, written as the 16-bit pattern, read unsigned\n"
            "  resistance (RO)    0..65535\n"
            "  type               PT100 PT1000 K J R S T E B N +-100mV RES NTC\n"
            "  enable             on/off (also 1/0)\n"
            "  module-temperature (module, RO)\n"
            "  address (module)   station address 1..247\n"
            "  baud (module)      1200 2400 4800 9600 19200 38400 56000 57600 115200\n"
            "                     (a module set to 43000 reads so; no PC port runs at it)\n"
            "  stop-bits (module) 1.0 1.5 2.0\n"
            "  parity (module)    NONE ODD EVEN\n"
            "  id (module, RO)    random identifier\n"
            "  'set --channel all' takes offset, k, b, type and enable.\n"
            "  address, baud, stop-bits and parity take effect at the next restart.\n"
            "\n"
            "Exit codes (the same for every command):");
        // The block is compared as a whole and in order, so a change to a parameter's range, names
        // or notes has to be made here as well. On failure the whole help text is printed.
        QVERIFY2(r.out.contains(params), qPrintable(r.out));
        r = ctl({ "--version" });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("zk73ctl " ZK73_VERSION "\n"));
    }
};

// Needs an event loop for the simulated modules and child processes but no window, so it runs
// without a display.
QTEST_GUILESS_MAIN(tst_zk73ctl)
#include "tst_zk73ctl.moc"
