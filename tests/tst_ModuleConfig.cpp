// A module's configuration as a value: the dumps zk73ctl writes read back whole, bad files are
// refused with a reason and nothing read, the writes that restore a configuration leave the
// simulated module holding it, and two configurations tell their differences.

#include "protocol/FrameCodec.h"
#include "protocol/ModuleConfig.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/CtlRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using ModuleParams::Id;
using Part = ModuleConfig::Part;

namespace {

// Takes the place of a channel number for values that belong to the whole module. Real channels
// count from 0 here, so CH3 is channel 2.
constexpr int Module = ModuleConfig::Module;

QByteArray fixtureText()
{
    // The path hangs on ZK73_SOURCE_DIR, so the variable must name the source tree. qFatal ends
    // the whole run, not just the test that asked for the text.
    QFile f(
        qEnvironmentVariable("ZK73_SOURCE_DIR") + QStringLiteral("/tests/data/zk73ctl-dump.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture: %s", qPrintable(f.fileName()));
    return f.readAll();
}

QJsonObject fixture() { return QJsonDocument::fromJson(fixtureText()).object(); }

QByteArray text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The fixture with one key of the module (channel 0) or of a channel (1..12) set, or removed
// when value is undefined.
QJsonObject withKey(int channel, const QString& key, const QJsonValue& value)
{
    // Qt's JSON objects and arrays are values: toObject() and toArray() give copies, so each
    // edited level has to be put back into the one above it or the change is lost.
    QJsonObject top = fixture();
    auto edit = [&](QJsonObject o) {
        // Undefined stands for "remove"; JSON null is a different value and is inserted like any
        // other, which the "offset null" row relies on.
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        return o;
    };
    if (channel == 0) {
        top.insert(QStringLiteral("module"), edit(top.value(QStringLiteral("module")).toObject()));
        return top;
    }
    // Relies on the fixture listing its channels in order, CH1 at index 0. A channel outside 1..12
    // would give replace() an index the array does not have.
    QJsonArray channels = top.value(QStringLiteral("channels")).toArray();
    channels.replace(channel - 1, edit(channels.at(channel - 1).toObject()));
    top.insert(QStringLiteral("channels"), channels);
    return top;
}

// Writes the requests of a restore to the module, as zk73ctl's apply sends them.
void restoreInto(SimModule& module, const QList<ModuleConfig::Write>& writes)
{
    for (const ModuleConfig::Write& w : writes) {
        QByteArray f;
        // Station 1 throughout, even after a write has changed the address register: a line
        // setting takes effect at a restart, so the module goes on answering at its old address.
        f.append(char(1));
        const quint16 reg = w.reg();
        // One value goes as function 06, which has no count. Several go as function 10: for twelve
        // channels the count is 12 and the byte count 24.
        if (w.values.size() == 1) {
            f.append(char(0x06)).append(char(reg >> 8)).append(char(reg & 0xFF));
            f.append(char(w.values[0] >> 8)).append(char(w.values[0] & 0xFF));
        } else {
            f.append(char(0x10)).append(char(reg >> 8)).append(char(reg & 0xFF));
            // Count and byte count are built from one low byte each, so a write may hold at most
            // 127 values before the byte count overflows; twelve channels stay far below that.
            f.append(char(0)).append(char(w.values.size())).append(char(2 * w.values.size()));
            for (quint16 v : w.values)
                f.append(char(v >> 8)).append(char(v & 0xFF));
        }
        const QByteArray reply = module.handle(AppendCRC(f), 0);
        // An exception reply is the request's function with the top bit set, 0x86 or 0x90.
        // QVERIFY2 returns from this helper only: the caller runs on, though its test is already
        // marked as failed.
        QVERIFY2(reply.size() >= 5 && !(quint8(reply[1]) & 0x80), reply.toHex(' ').constData());
    }
}

// What a module holds, read as a dump reads it.
ModuleConfig configOf(const SimModule& module)
{
    ModuleConfig c;
    for (const ModuleParams::Param& p : ModuleParams::Params) {
        // Parameters that cannot be read, such as the restart command, are left unset, as they are
        // in a configuration read from a file.
        if (!p.readable())
            continue;
        if (p.scope == ModuleParams::Scope::Module)
            c.setValue(p.id, Module, module.reg(p.reg));
        else
            for (int ch = 0; ch < 12; ++ch)
                c.setValue(p.id, ch, module.reg(quint16(p.reg + ch)));
    }
    return c;
}

// -1 cannot be mistaken for a register, which lies in 0..65535.
int raw(std::optional<quint16> v) { return v ? int(*v) : -1; }

// "CH3 k 12345>1": where, which, ours > theirs (-1 for a value not held).
QStringList described(const QList<ModuleConfig::Difference>& list)
{
    QStringList out;
    // The texts go in together and the numbers after them: each later arg() fills the lowest place
    // marker left, so ours lands in %3 and theirs in %4. Channels are shown from 1, so index 2
    // reads CH3.
    for (const auto& d : list)
        out << QStringLiteral("%1 %2 %3>%4")
                   .arg(d.channel == Module ? QStringLiteral("module")
                                            : QStringLiteral("CH%1").arg(d.channel + 1),
                       QLatin1String(d.param->name))
                   .arg(raw(d.ours))
                   .arg(raw(d.theirs));
    return out;
}

} // namespace

// The tests share no state: each one parses the fixture, or its own text, afresh. Where a test has
// a _data slot, it runs once for each row.
class tst_ModuleConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureReadsBack();
    void fixtureRoundTrip();
    void liveDumpRoundTrip();
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void restoreWritesLeaveTheModuleHoldingIt_data();
    void restoreWritesLeaveTheModuleHoldingIt();
    void differences();
};

void tst_ModuleConfig::fixtureReadsBack()
{
    // The values the fixture's module was given before zk73ctl dumped it.
    QString error;
    const auto c = ModuleConfig::fromJson(fixtureText(), &error);
    QVERIFY2(c, qPrintable(error));
    // Offsets are held in tenths as a 16-bit two's complement: -1.5 is -15, and 65536 - 15 = 65521
    // = 0xFFF1.
    QCOMPARE(raw(c->value(Id::Offset, 1)), 0xFFF1); // -1.5
    QCOMPARE(raw(c->value(Id::K, 2)), 12345);
    // B is compared as the unsigned pattern: 65536 - 100 = 65436.
    QCOMPARE(raw(c->value(Id::B, 3)), 65436); // set as -100
    QCOMPARE(raw(c->value(Id::SensorType, 4)), 0x11); // J
    QCOMPARE(raw(c->value(Id::Enable, 5)), 0);
    QCOMPARE(raw(c->value(Id::Offset, 6)), 32767); // 3276.7
    QCOMPARE(raw(c->value(Id::SensorType, 8)), 0x23); // +-100mV
    QCOMPARE(raw(c->value(Id::Offset, 11)), 0x8000); // -3276.8
    QCOMPARE(raw(c->value(Id::Temperature, 11)), 0xF800); // "error"
    QCOMPARE(raw(c->value(Id::StationAddress)), 7);
    QCOMPARE(raw(c->value(Id::Baud)), 6); // 19200
    QCOMPARE(raw(c->value(Id::StopBits)), 2);
    QCOMPARE(raw(c->value(Id::Parity)), 2);
    QCOMPARE(raw(c->value(Id::RandomId)), 44123);
    // Asking for a channel past the last, or for a command, gives an empty value and not an error.
    QCOMPARE(raw(c->value(Id::K, 12)), -1); // no CH13
    QCOMPARE(raw(c->value(Id::Restart)), -1);
}

void tst_ModuleConfig::fixtureRoundTrip()
{
    const auto c = ModuleConfig::fromJson(fixtureText(), nullptr);
    QVERIFY(c);
    // The objects are compared by content, so the order of keys and the white space of the file do
    // not matter. The readings are covered too, as the fixture holds them beside the settings.
    QCOMPARE(c->toJson(), fixture());
    const auto again = ModuleConfig::fromJson(text(c->toJson()), nullptr);
    QVERIFY(again);
    // Compares the two configurations themselves, so a value that changed on its way through the
    // text would show even if both texts looked alike.
    QCOMPARE(*again, *c);
}

void tst_ModuleConfig::liveDumpRoundTrip()
{
    // Today's zk73ctl against a module whose every settable value differs from its start.
    SimModule module(1, {}, 99);
    // Each channel gets its own offset, K and B, so a value filed under the wrong channel shows
    // up. K runs from 30000 to 41000 and passes 32767 at CH4, where a signed reading would turn
    // negative.
    for (int ch = 0; ch < 12; ++ch) {
        module.setReg(quint16(RegisterMap::RegOffset + ch), quint16(-7 * ch));
        module.setReg(quint16(RegisterMap::RegK + ch), quint16(30000 + 1000 * ch));
        module.setReg(quint16(RegisterMap::RegB + ch), quint16(0xFFF0 + ch));
        // Takes the entry at the channel's own index and writes its code, since the register holds
        // the code and not the position in the table.
        module.setReg(quint16(RegisterMap::RegSensorType + ch), RegisterMap::SensorTypes[ch].code);
        module.setReg(quint16(RegisterMap::RegChannelEnable + ch), quint16(ch % 2));
    }
    module.setReg(RegisterMap::RegStationAddress, 200);
    module.setReg(RegisterMap::RegBaud, 11);
    module.setReg(RegisterMap::RegStopBits, 1);
    module.setReg(RegisterMap::RegParity, 1);
    SimLink link(module);
    QVERIFY(link.open());

    // Gives the run a settings folder of its own, empty at the start and deleted when the test
    // ends.
    QTemporaryDir config;
    // The event loop runs while waiting, so the simulated module answers.
    const CtlRun run = runCtl({ QStringLiteral("--port"), link.devicePath(),
                                  QStringLiteral("--json"), QStringLiteral("dump") },
        config.path());
    QCOMPARE(run.exitCode, 0);
    const QByteArray dump = run.out.toUtf8();

    QString error;
    const auto c = ModuleConfig::fromJson(dump, &error);
    QVERIFY2(c, qPrintable(error));
    // Nothing of the dump may get lost or be added on the way through ModuleConfig, readings
    // included.
    QCOMPARE(c->toJson(), QJsonDocument::fromJson(dump).object());
    // Every settable value is the module's register.
    QCOMPARE(described(c->differences(configOf(module), Part::ChannelsAndLine)), QStringList());
    QCOMPARE(raw(c->value(Id::StationAddress)), 200);
    // CH12 is index 11: 0xFFF0 + 11 = 0xFFFB, which must come back as that pattern and not as -5.
    QCOMPARE(raw(c->value(Id::B, 11)), 0xFFFB);
}

void tst_ModuleConfig::badFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("partialTakesIt"); // a file of changes may leave things out

    // Takes a QJsonObject, so it serves for files that are well-formed JSON with wrong content.
    // Broken text and repeated keys cannot be built that way and get their rows directly from
    // bytes.
    auto row = [](const char* name, const QJsonObject& o, const char* reason, bool partial) {
        QTest::newRow(name) << text(o) << QString::fromUtf8(reason) << partial;
    };
    // The first 200 bytes of the fixture break off in the middle of the object.
    QTest::newRow("not JSON") << fixtureText().left(200) << "not JSON" << false;
    QTest::newRow("an array") << QByteArray("[1, 2]") << "JSON object" << false;
    QJsonObject top = fixture();
    top.insert(QStringLiteral("modules"), QJsonObject());
    row("unknown key", top, "unknown key 'modules'", false);
    row("unknown module parameter", withKey(0, "speed", 1), "module: unknown parameter 'speed'",
        false);
    row("unknown channel parameter", withKey(4, "gain", 1), "CH4: unknown parameter 'gain'", false);
    row("channel parameter in the module", withKey(0, "k", 1), "module: unknown parameter 'k'",
        false);
    row("module parameter in a channel", withKey(2, "address", 1),
        "CH2: unknown parameter 'address'", false);
    row("a command is no parameter", withKey(0, "restart", 0x5AA5), "unknown parameter 'restart'",
        false);
    row("number as text", withKey(3, "k", "12"), "CH3 k: invalid value \"12\"", false);
    row("enable true", withKey(1, "enable", true), "CH1 enable: invalid value true", false);
    row("offset null", withKey(1, "offset", QJsonValue::Null), "CH1 offset", false);
    // 16 is 0x10, the register code of type K, but a file has to give the type by its name.
    row("type as its code", withKey(1, "type", 16), "CH1 type: invalid value 16", false);
    row("address 248", withKey(0, "address", 248), "(1~247)", false);
    row("address 0", withKey(0, "address", 0), "(1~247)", false);
    // One above the largest register value; it must not wrap round to 0.
    row("k 65536", withKey(12, "k", 65536), "CH12 k", false);
    row("k negative", withKey(12, "k", -1), "(0~65535)", false);
    row("k not whole", withKey(12, "k", 1.5), "whole number", false);
    // 3276.8 is 32768 tenths, one more than a signed 16-bit register holds. The lower limit
    // reaches one step further, to -3276.8.
    row("offset above", withKey(6, "offset", 3276.8), "(-3276.8~3276.7)", false);
    // 1.25 is 12.5 tenths: refused and not rounded to 1.2 or 1.3.
    row("offset in hundredths", withKey(6, "offset", 1.25), "steps of 0.1", false);
    // 43000 has a place in the module's own list and is shown when read, yet a file may not choose
    // it. 9601 in the next row is in no list at all.
    row("baud 43000", withKey(0, "baud", 43000), "module baud", false);
    row("baud not a rate", withKey(0, "baud", 9601), "module baud", false);
    row("type unknown", withKey(5, "type", "PT99"), "PT1000", false);
    row("stop bits 3", withKey(0, "stop-bits", "3"), "stop-bits", false);
    row("a reading that is no number", withKey(2, "temperature", "hot"), "CH2 temperature", false);

    // The third entry now claims channel 2 as well, so channel 3 is missing too. The reason
    // expected is the repeat, and a partial read must refuse it just the same.
    QJsonObject twice = fixture();
    QJsonArray channels = twice.value(QStringLiteral("channels")).toArray();
    QJsonObject third = channels.at(2).toObject();
    third.insert(QStringLiteral("channel"), 2);
    channels.replace(2, third);
    twice.insert(QStringLiteral("channels"), channels);
    row("channel twice", twice, "channel 2 appears twice", false);
    for (const auto& bad : { QJsonValue(13), QJsonValue(0), QJsonValue(1.5), QJsonValue("1") }) {
        QJsonObject o = fixture();
        QJsonArray list = o.value(QStringLiteral("channels")).toArray();
        QJsonObject first = list.at(0).toObject();
        first.insert(QStringLiteral("channel"), bad);
        list.replace(0, first);
        o.insert(QStringLiteral("channels"), list);
        // A QJsonDocument holds an array or an object, not a bare value, so the number is wrapped
        // in an array to print it: the row is called "channel number [13]".
        QTest::addRow("channel number %s",
            QJsonDocument(QJsonArray { bad }).toJson(QJsonDocument::Compact).constData())
            << text(o) << "\"channel\": 1..12" << false;
    }
    // Qt's parser keeps the last of two equal keys; the file is refused instead.
    QTest::newRow("a channel key twice")
        << QByteArray(R"({"channels":[{"channel":1,"k":100,"k":200}]})")
        << "channels[0].k appears twice" << false;
    // A QJsonObject cannot hold a key twice, so the second "channels" is added to the text.
    // Trimming first makes sure that the byte chopped off is the closing brace and not a line end.
    QByteArray emptied = fixtureText().trimmed();
    emptied.chop(1); // the closing brace
    emptied += R"(,"channels":[]})";
    QTest::newRow("channels again, empty") << emptied << "channels appears twice" << false;
    QTest::newRow("a key twice, once escaped")
        << QByteArray(R"({"module":{"address":5,"addr\u0065ss":6}})")
        << "module.address appears twice" << false;
    QJsonObject notArray = fixture();
    notArray.insert(QStringLiteral("channels"), QJsonObject());
    row("channels not an array", notArray, "'channels' must be an array", false);
    QJsonObject notObject = fixture();
    notObject.insert(QStringLiteral("module"), 7);
    row("module not an object", notObject, "'module' must be an object", false);

    // What only a whole backup must hold.
    QJsonObject eleven = fixture();
    QJsonArray list = eleven.value(QStringLiteral("channels")).toArray();
    // Index 4 is CH5. Eleven valid channels remain, which a partial read takes and a whole backup
    // does not.
    list.removeAt(4);
    eleven.insert(QStringLiteral("channels"), list);
    row("twelve channels missing one", eleven, "lacks CH5", true);
    QJsonObject noModule = fixture();
    noModule.remove(QStringLiteral("module"));
    row("module missing", noModule, "'module' missing", true);
    row("a channel value missing", withKey(9, "k", QJsonValue::Undefined), "CH9: 'k' missing",
        true);
    row("a line setting missing", withKey(0, "parity", QJsonValue::Undefined),
        "module: 'parity' missing", true);
}

void tst_ModuleConfig::badFilesAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    QFETCH(bool, partialTakesIt);
    QString error;
    QVERIFY(!ModuleConfig::fromJson(json, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Cleared between the two reads, so that the last check sees what the partial read reported
    // and not the reason left by the first.
    error.clear();
    const auto partial = ModuleConfig::fromJson(json, &error, ModuleConfig::Fill::Partial);
    QCOMPARE(bool(partial), partialTakesIt);
    // A refusal must come with a reason and a success must leave none.
    QCOMPARE(error.isEmpty(), partialTakesIt);
}

void tst_ModuleConfig::restoreWritesLeaveTheModuleHoldingIt_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("line");
    QTest::addColumn<QStringList>("writes"); // param name and where: "k all", "parity module"
    const QStringList channels { "offset all", "k all", "b all", "type all", "enable all" };
    // All twelve channels hold a value for each parameter, so each becomes a single write over the
    // whole block: five writes instead of sixty.
    QTest::newRow("backup, channels only") << fixtureText() << false << channels;
    QTest::newRow("backup with the line settings") << fixtureText() << true
                                                   << channels
            + QStringList { "address module", "baud module", "stop-bits module", "parity module" };
    // Gives CH3 before CH1 on purpose of order: the writes expected below go by parameter first
    // and then by rising channel, so offset 0 comes before offset 2. The parity is left out unless
    // the line settings are asked for.
    const QByteArray some
        = "{\"channels\": [{\"channel\": 3, \"offset\": -1.5, \"type\": \"RES\"},"
          " {\"channel\": 1, \"offset\": 0.5}], \"module\": {\"parity\": \"EVEN\"}}";
    QTest::newRow("some values") << some << false
                                 << QStringList { "offset 0", "offset 2", "type 2" };
    QTest::newRow("some values with the line settings")
        << some << true << QStringList { "offset 0", "offset 2", "type 2", "parity module" };
}

void tst_ModuleConfig::restoreWritesLeaveTheModuleHoldingIt()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, line);
    QFETCH(QStringList, writes);
    // A partial read takes a whole backup as well, so the one call serves all the rows.
    const auto c = ModuleConfig::fromJson(json, nullptr, ModuleConfig::Fill::Partial);
    QVERIFY(c);
    const Part part = line ? Part::ChannelsAndLine : Part::Channels;
    const auto restore = c->restoreWrites(part);
    QStringList shown;
    // Channel numbers are shown from 0 here, unlike in described(). The two markers for "all" and
    // "module" have to be tested before the channel is printed as a number.
    for (const ModuleConfig::Write& w : restore)
        shown << QStringLiteral("%1 %2").arg(QLatin1String(w.param->name),
            w.channel == ModuleConfig::Write::AllChannels ? QStringLiteral("all")
                : w.channel == Module                     ? QStringLiteral("module")
                                                          : QString::number(w.channel));
    QCOMPARE(shown, writes);

    // Written to another module, it holds every value, and its line only when asked.
    SimModule target(1, {}, 3);
    // Taken before the writes, as it is what shows afterwards which line settings have moved.
    const ModuleConfig before = configOf(target);
    restoreInto(target, restore);
    const ModuleConfig after = configOf(target);
    // Asked from the configuration's side, so values it does not hold are not compared. That lets
    // the same check serve a file with three values and a whole backup.
    QCOMPARE(described(c->differences(after, part)), QStringList());
    // The target keeps its own station address and line unless they were asked for.
    const QStringList lineChanges = described(before.differences(after, Part::ChannelsAndLine))
                                        .filter(QStringLiteral("module "));
    // With the line settings asked for, at least one must have changed. This depends on the rows
    // giving the target a value it did not start with.
    if (!line)
        QCOMPARE(lineChanges, QStringList());
    else
        QVERIFY(!lineChanges.isEmpty());
}

void tst_ModuleConfig::differences()
{
    const auto ours = ModuleConfig::fromJson(fixtureText(), nullptr);
    QVERIFY(ours);
    ModuleConfig theirs = *ours;
    theirs.setValue(Id::K, 2, 1);
    // 0x0110 and 0x10 share the low byte, and the type is judged by that byte alone.
    theirs.setValue(Id::SensorType, 11, 0x0110); // K in the low byte, as ours: no difference
    theirs.setValue(Id::SensorType, 0, 0x1E);
    theirs.setValue(Id::StationAddress, Module, 9);
    theirs.setValue(Id::Temperature, 0, 999); // a reading is no setting
    QCOMPARE(raw(ours->value(Id::SensorType, 11)), 0x10);

    // Grouped by parameter and not by channel, hence K of CH3 ahead of the type of CH1. 0x1E shows
    // as 30. The changed address is left out, as the call without a part compares the channels
    // only.
    QCOMPARE(
        described(ours->differences(theirs)), (QStringList { "CH3 k 12345>1", "CH1 type 0>30" }));
    QCOMPARE(described(ours->differences(theirs, Part::ChannelsAndLine)),
        (QStringList { "CH3 k 12345>1", "CH1 type 0>30", "module address 7>9" }));
    // Asked from the other side, the two values of each pair change places.
    QCOMPARE(
        described(theirs.differences(*ours)), (QStringList { "CH3 k 1>12345", "CH1 type 30>0" }));
    QVERIFY(ours->differences(*ours, Part::ChannelsAndLine).isEmpty());

    // A value the other does not hold is a difference; one only the other holds is not.
    const auto some = ModuleConfig::fromJson(
        "{\"channels\": [{\"channel\": 2, \"k\": 5}]}", nullptr, ModuleConfig::Fill::Partial);
    QVERIFY(some);
    // An empty configuration holds nothing, so K shows as -1 on its side. Asked the other way
    // round, it has no value to compare and the list is empty.
    QCOMPARE(described(some->differences(ModuleConfig())), QStringList { "CH2 k 5>-1" });
    QCOMPARE(described(ModuleConfig().differences(*some)), QStringList());
}

QTEST_MAIN(tst_ModuleConfig)
#include "tst_ModuleConfig.moc"
