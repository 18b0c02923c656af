// The module's parameter table against everything that reads it: the window's buttons and lists,
// the simulated module's register checks, the detection run's rates and probe, and the value
// forms zk73ctl and saved configurations use.

#include "ProtocolWords.h"
#include "detect/cAutoComm.h"
#include "frmMain.h"
#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"
#include "protocol/ParamCommands.h"
#include "sim/SimModule.h"
#include "support/FakeSio.h"
#include "support/WindowDriver.h"

#include <QComboBox>
#include <QtTest>

using ModuleParams::Id;
using ParamCommands::Cmd;
using ParamCommands::Field;

// Needed for these types to be columns of the data tables, which pass their values through
// QVariant.
Q_DECLARE_METATYPE(ParamCommands::Cmd)
Q_DECLARE_METATYPE(ModuleParams::Id)

namespace {

// A window that has typed or selected one value and records what its button sends.
class OneValueView : public ParamCommands::View {
public:
    // Given back for whichever field is asked, so a test sets one text without knowing which field
    // the button reads. The same goes for the selection.
    QString typed;
    // -1 is a list with nothing selected.
    int selected = -1;
    // Frames are kept as the hex text the command hands over, without a CRC; frame() turns them
    // into bytes.
    QStringList sent;
    QStringList messages;

    QString addressText() const override { return QStringLiteral("1"); }
    // Index 2 is CH3, so a channel command is expected at the block's first register plus 2.
    int channel() const override { return 2; }
    QString text(Field) const override { return typed; }
    int selection(Field) const override { return selected; }
    // Clearing and marking as pending leave no trace here: the tests look at the frames sent and
    // the refusals alone.
    void clear(Field) override { }
    void setPending(int) override { }
    void refuse(const ParamCommands::Refusal& why) override
    {
        messages << ProtocolWords::refusal(why);
    }
    void send(const QString& frameText) override { sent << frameText; }
};

QByteArray frame(const QString& text)
{
    // The CRC is added here, so callers write just the bytes ahead of it, as hex pairs split by
    // spaces.
    return AppendCRC(GetByteArrForHexString(text, QStringLiteral(" ")));
}

QByteArray writeSingle(quint16 reg, quint16 value)
{
    // Both words go high byte first: value 11 into register 0x001F gives 01 06 00 1F 00 0B.
    return frame(QStringLiteral("01 06 %1 %2 %3 %4")
                     .arg(HexPair(reg >> 8), HexPair(reg & 0xFF), HexPair(value >> 8),
                         HexPair(value & 0xFF)));
}

QByteArray readOne(quint16 reg)
{
    return frame(QStringLiteral("01 03 %1 %2 00 01").arg(HexPair(reg >> 8), HexPair(reg & 0xFF)));
}

bool isException(const QByteArray& reply, int code)
{
    // Five bytes: station, function with its top bit set, exception code and two of CRC. The size
    // is tested first, so a short or empty reply is never indexed.
    return reply.size() == 5 && (quint8(reply[1]) & 0x80) && quint8(reply[2]) == code;
}

QStringList comboItems(const QWidget& w, const char* name)
{
    // Looks the list up by its object name in the window, so the names in the data rows must match
    // the window's own.
    const auto* c = WindowDriver::child<QComboBox>(w, name);
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

} // namespace

// Most tests hold a fixed list of expected values against both the table and one of its users. If
// just the table were asked, a wrong entry would agree with itself.
class tst_ModuleParams : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowListsAreTheTables_data();
    void windowListsAreTheTables();
    void everyButtonIsServed_data();
    void everyButtonIsServed();
    void simulatedModuleTakesWhatTheTableTakes_data();
    void simulatedModuleTakesWhatTheTableTakes();
    void valuesTheModuleCannotHold_data();
    void valuesTheModuleCannotHold();
    void simulatedModuleStartsWithValuesItCanHold();
    void servedRegisters();
    void typedValuesAreTakenExactly_data();
    void typedValuesAreTakenExactly();
    void valuesAreShownAsTheWindowShowsThem_data();
    void valuesAreShownAsTheWindowShowsThem();
    void numbersAreReadOnce_data();
    void numbersAreReadOnce();
    void settingsThePcCannotFollow();
    void lineSettings();
    void detectionRatesAndProbe();
    void exceptionNames_data();
    void exceptionNames();
};

void tst_ModuleParams::windowListsAreTheTables_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    // As the window's lists read, entry by entry.
    QTest::newRow("port rates") << "Combt"
                                << QStringList { "300", "600", "1200", "2400", "4800", "9600",
                                       "19200", "38400", "43000", "56000", "57600", "115200" };
    QTest::newRow("sensor types") << "Array_type_CH1"
                                  << QStringList { "PT100", "PT1000", "K", "J", "R", "S", "T", "E",
                                         "B", "N", "+-100mV", "RES", "NTC" };
    QTest::newRow("channel enable") << "CH_EN" << QStringList { "关闭", "开启" };
    // The two entries that read as unsupported keep their places, because the position is the
    // register value: 1200 is 2 and 115200 is 11.
    QTest::newRow("module rates") << "bt"
                                  << QStringList { "不支持", "不支持", "1200", "2400", "4800",
                                         "9600", "19200", "38400", "43000", "56000", "57600",
                                         "115200" };
    QTest::newRow("stop bits") << "usart_stop" << QStringList { "1.0", "1.5", "2.0" };
    QTest::newRow("parity") << "usart_PS" << QStringList { "NONE", "ODD", "EVEN" };
}

void tst_ModuleParams::windowListsAreTheTables()
{
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    // The table holds the same items in the same places.
    for (const ModuleParams::Param& p : ModuleParams::Params) {
        // Picks the parameters whose field is this list. A list that belongs to no parameter gets
        // through the loop without a comparison and is checked against the window alone.
        if (p.form != ModuleParams::Form::List || list != QLatin1String(p.field))
            continue;
        QStringList texts;
        for (const ModuleParams::Item& i : ModuleParams::items(p))
            texts << ProtocolWords::itemText(i);
        QCOMPARE(texts, expected);
    }
    // Created ahead of the window and, as locals go in reverse order, destroyed after it, so the
    // settings folder, port and message catcher are there for its whole life.
    WindowDriver::SettingsDir settings;
    QVERIFY(settings.isValid());
    FakeSio sio;
    WindowDriver::Messages messages;
    frmMain w;
    QCOMPARE(comboItems(w, qPrintable(list)), expected);
}

void tst_ModuleParams::everyButtonIsServed_data()
{
    // What each button is given, and the register value the module must then hold (channel
    // CH3 where the button needs one). -1: a read, which must come back with one register.
    QTest::addColumn<Cmd>("cmd");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("raw");
    auto read = [](const char* name, Cmd c, int reg) {
        QTest::newRow(name) << c << QString() << -1 << reg << -1;
    };
    // Channel reads are expected at the first register plus 2 for CH3: 0x0028 + 2 = 0x002A.
    read("Command8 temperature", Cmd::Command8, 0x002A);
    read("Command2 offset", Cmd::Command2, 0x01F6);
    read("Command9 K", Cmd::Command9, 0x0606);
    read("B_read", Cmd::B_read, 0x05F2);
    read("Command11 resistance", Cmd::Command11, 0x066A);
    read("Command27 type", Cmd::Command27, 0x00DE);
    read("Command15 enable", Cmd::Command15, 0x025A);
    // From here on the reads concern the whole module, so the selected channel must not be added
    // to the register.
    read("Command25 module temperature", Cmd::Command25, 0x0020);
    read("Command20 station address", Cmd::Command20, 0x001E);
    read("Command7 baud", Cmd::Command7, 0x001F);
    read("Command58 identifier", Cmd::Command58, 0x0021);
    read("Command65 stop bits", Cmd::Command65, 0x0022);
    read("Command57 parity", Cmd::Command57, 0x0023);
    auto write = [](const char* name, Cmd c, const char* typed, int selected, int reg, int raw) {
        QTest::newRow(name) << c << QString::fromLatin1(typed) << selected << reg << raw;
    };
    // Typed text is scaled and stored as a pattern: -1.5 is -15 tenths, or 0xFFF1. B is not
    // scaled, so -2 gives 0xFFFE.
    write("Command3 offset", Cmd::Command3, "-1.5", -1, 0x01F6, 0xFFF1);
    write("Command10 K", Cmd::Command10, "40000", -1, 0x0606, 40000);
    write("B_set", Cmd::B_set, "-2", -1, 0x05F2, 0xFFFE);
    // Position 12 of the type list is NTC, but the register takes its code 0x1F. For baud, stop
    // bits and parity below, the position itself is written.
    write("Command26 type NTC", Cmd::Command26, "", 12, 0x00DE, 0x1F);
    write("Command16 enable off", Cmd::Command16, "", 0, 0x025A, 0);
    write("Command21 station address", Cmd::Command21, "7", -1, 0x001E, 7);
    write("Command6 baud 115200", Cmd::Command6, "", 11, 0x001F, 11);
    write("Command64 stop bits 2.0", Cmd::Command64, "", 2, 0x0022, 2);
    write("Command60 parity even", Cmd::Command60, "", 2, 0x0023, 2);
    // -2 marks a command: the reply must not be an exception, and no register is compared.
    write("Command59 restart", Cmd::Command59, "", -1, 0x0025, -2);
    write("Command83 reset", Cmd::Command83, "", -1, 0x0109, -2);
    // Writes to all channels start at the first register of the block, 0x00DC, whatever channel is
    // selected.
    write("Command12 all types K", Cmd::Command12, "", 2, 0x00DC, 0x10);
    write("Command17 all off", Cmd::Command17, "", 0, 0x0258, 0);
    write("Command13 all K", Cmd::Command13, "123", -1, 0x0604, 123);
    write("Command14 all B", Cmd::Command14, "-3", -1, 0x05F0, 0xFFFD);
}

void tst_ModuleParams::everyButtonIsServed()
{
    QFETCH(Cmd, cmd);
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QFETCH(int, reg);
    QFETCH(int, raw);
    OneValueView view;
    view.typed = typed;
    view.selected = selected;
    ParamCommands::run(cmd, view);
    // A refused value would show here with its message; without this check the next one would just
    // say that nothing was sent.
    QCOMPARE(view.messages, QStringList());
    QCOMPARE(int(view.sent.size()), 1);
    const QByteArray request = frame(view.sent.first());
    // Bytes 2 and 3 hold the first register for functions 03, 06 and 10 alike, so one check fits
    // reads and writes.
    QCOMPARE(int(wordValue(quint8(request[2]), quint8(request[3]))), reg);

    SimModule module(1, {}, 7);
    const QByteArray reply = module.handle(request, 0);
    QVERIFY2(reply.size() >= 5 && !(quint8(reply[1]) & 0x80), reply.toHex(' ').constData());
    if (raw == -1) {
        // Station, function, byte count, two data bytes and two of CRC make 7.
        QCOMPARE(reply.size(), 7); // one register
        return;
    }
    if (raw == -2) // a guard: acted on, reads 0
        return;
    const bool all = ParamCommands::command(cmd).access == ParamCommands::Access::WriteAll;
    // A write to all must reach each of the twelve channels, not just the first register that the
    // row names.
    for (int i = 0; i < (all ? 12 : 1); ++i)
        QCOMPARE(int(module.reg(quint16(reg + i))), raw);
}

void tst_ModuleParams::simulatedModuleTakesWhatTheTableTakes_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    // The code tells the two refusals apart: 2 where the register is unknown or cannot be written,
    // 3 where the register takes writes but not this value.
    QTest::addColumn<int>("exception"); // 0: taken

    // What the module is known to take and refuse, independent of the table.
    QTest::newRow("address 0 refused") << 0x001E << 0 << 3;
    QTest::newRow("address 1") << 0x001E << 1 << 0;
    QTest::newRow("address 247") << 0x001E << 247 << 0;
    QTest::newRow("address 248 refused") << 0x001E << 248 << 3;
    // Position 1 is one of the two unsupported places in the rate list, which the module does not
    // take either.
    QTest::newRow("baud position 1 refused") << 0x001F << 1 << 3;
    QTest::newRow("baud 43000 taken by the module") << 0x001F << 8 << 0;
    QTest::newRow("baud position 12 refused") << 0x001F << 12 << 3;
    QTest::newRow("stop bits 1.5") << 0x0022 << 1 << 0;
    QTest::newRow("stop bits 3 refused") << 0x0022 << 3 << 3;
    QTest::newRow("parity 3 refused") << 0x0023 << 3 << 3;
    QTest::newRow("type code 0x02 refused") << 0x00DC << 0x02 << 3;
    QTest::newRow("type +-100mV") << 0x00E7 << 0x23 << 0;
    // Stricter than reading: 0x0110 is shown as K by its low byte, but it may not be written.
    QTest::newRow("type code in the high byte refused") << 0x00DC << 0x0110 << 3;
    QTest::newRow("enable 2 refused") << 0x0258 << 2 << 3;
    QTest::newRow("offset any pattern") << 0x01F4 << 0x8000 << 0;
    QTest::newRow("K 65535") << 0x060F << 65535 << 0;
    QTest::newRow("B any pattern") << 0x05F0 << 0xFFFF << 0;
    QTest::newRow("restart without its guard") << 0x0025 << 0x1234 << 3;
    // 0x5AA5 is what the restart register is given in the configuration tests; here the reset
    // register refuses it, so the two commands do not share a guard.
    QTest::newRow("reset without its guard") << 0x0109 << 0x5AA5 << 3;
    QTest::newRow("temperature read only") << 0x0028 << 1 << 2;
    QTest::newRow("resistance read only") << 0x0673 << 1 << 2;
    QTest::newRow("module temperature read only") << 0x0020 << 1 << 2;
    QTest::newRow("identifier read only") << 0x0021 << 1 << 2;
    QTest::newRow("identification read only") << 0x0000 << 1 << 2;
    QTest::newRow("between the line settings") << 0x0024 << 0 << 2;

    // Every item of the module's lists as the module codes it, and the value past each list.
    for (int code :
        { 0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x23, 0x1E, 0x1F })
        QTest::addRow("type code 0x%02X", code) << 0x00DC << code << 0;
    // 0x23 is the highest code in the loop above, so 0x24 is the first value past them.
    QTest::newRow("type past the codes") << 0x00DC << 0x24 << 3;
    QTest::newRow("enable off") << 0x0258 << 0 << 0;
    QTest::newRow("enable on") << 0x0258 << 1 << 0;
    QTest::newRow("baud position 0 refused") << 0x001F << 0 << 3;
    for (int position = 2; position <= 11; ++position)
        QTest::addRow("baud position %d", position) << 0x001F << position << 0;
    QTest::newRow("stop bits 1.0") << 0x0022 << 0 << 0;
    QTest::newRow("stop bits 2.0") << 0x0022 << 2 << 0;
    for (int code : { 0, 1, 2 })
        QTest::addRow("parity %d", code) << 0x0023 << code << 0;
}

void tst_ModuleParams::valuesTheModuleCannotHold_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("held");
    // The id goes into the table as an int and is turned back by the test, so the cast has to stay
    // on both sides.
    const auto row = [](const char* name, Id id, int raw, bool held) {
        QTest::newRow(name) << int(id) << raw << held;
    };
    row("a sensor type", Id::SensorType, RegisterMap::SensorTypes[3].code, true);
    // A resistance of 109 read as a type: no type has that code.
    row("a type code that is no type", Id::SensorType, 0x6D, false);
    // 0x0100 in the high byte does not count against it: the low byte is a code from the type
    // table.
    row("a type read by its low byte", Id::SensorType, 0x0100 | RegisterMap::SensorTypes[0].code,
        true);
    row("enable off", Id::Enable, 0, true);
    row("enable on", Id::Enable, 1, true);
    row("enable neither off nor on", Id::Enable, 2, false);
    row("station address 0", Id::StationAddress, 0, false);
    row("station address 247", Id::StationAddress, 247, true);
    row("station address 248", Id::StationAddress, 248, false);
    // Position 0 is one of the unsupported places. Position 9 below is held, as the question is
    // what the module may contain and not what the PC can run at.
    row("baud position the module does not take", Id::Baud, 0, false);
    row("baud position 56000, which the module runs at", Id::Baud, 9, true);
    row("parity past the list", Id::Parity, 3, false);
    // Numbers over the whole register: any pattern may be what the module holds.
    row("a resistance", Id::Resistance, 109, true);
    row("a broken sensor", Id::Temperature, RegisterMap::BrokenSensor, true);
    row("an offset", Id::Offset, 0x8000, true);
    row("a B value", Id::B, 0xFFFF, true);
}

void tst_ModuleParams::valuesTheModuleCannotHold()
{
    QFETCH(int, id);
    QFETCH(int, raw);
    QFETCH(bool, held);
    QCOMPARE(ModuleParams::canHold(ModuleParams::param(Id(id)), quint16(raw)), held);
}

void tst_ModuleParams::simulatedModuleStartsWithValuesItCanHold()
{
    // Otherwise every read of a fresh module would be asked twice.
    for (quint32 seed : { 1u, 5u, 1234u }) {
        // Several seeds, since the starting values depend on the seed and one lucky start would
        // prove little.
        const SimModule module(1, {}, seed);
        for (const ModuleParams::Param& p : ModuleParams::Params) {
            if (!p.readable())
                continue;
            // Goes over each register of the parameter, so a channel parameter is checked for its
            // whole block and not just for CH1.
            for (int i = 0; i < p.registers(); ++i) {
                const quint16 raw = module.reg(quint16(p.reg + i));
                QVERIFY2(ModuleParams::canHold(p, raw),
                    qPrintable(QStringLiteral("%1 %2: %3").arg(p.name).arg(i).arg(raw)));
            }
        }
    }
}

void tst_ModuleParams::simulatedModuleTakesWhatTheTableTakes()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, exception);
    // The table and the module are held against the same row separately, so a failure tells which
    // of them is wrong.
    QCOMPARE(ModuleParams::accepts(quint16(reg), quint16(value)), exception == 0);

    SimModule module(1, {}, 7);
    const QByteArray request = writeSingle(quint16(reg), quint16(value));
    const QByteArray reply = module.handle(request, 0);
    if (exception) {
        QVERIFY2(isException(reply, exception), reply.toHex(' ').constData());
        return;
    }
    // Function 06 answers with a copy of the request, CRC included.
    QCOMPARE(reply, request);
    // The same value into all twelve channels in one request goes the same way.
    int channel = -1;
    // Finds the parameter from any register of its block: 0x00E7 is the type of CH12 and leads to
    // the block that starts at 0x00DC.
    const ModuleParams::Param* p = ModuleParams::atRegister(quint16(reg), &channel);
    QVERIFY(p);
    if (p->scope == ModuleParams::Scope::Channel) {
        // Starts at the block's first register and not at the row's, which may lie in the middle.
        // 00 0C is twelve registers and 18 is 24 bytes.
        QString text = QStringLiteral("01 10 %1 %2 00 0C 18")
                           .arg(HexPair(p->reg >> 8), HexPair(p->reg & 0xFF));
        for (int ch = 0; ch < 12; ++ch)
            text += QStringLiteral(" %1 %2").arg(HexPair(value >> 8), HexPair(value & 0xFF));
        const QByteArray all = module.handle(frame(text), 0);
        // The reply gives back station, function, first register and count, then the CRC: 1 + 1 +
        // 2 + 2 + 2 = 8 bytes, without the values.
        QCOMPARE(all.size(), 8);
        for (int ch = 0; ch < 12; ++ch)
            QCOMPARE(int(module.reg(quint16(p->reg + ch))), value);
    }
}

void tst_ModuleParams::servedRegisters()
{
    // Identification 5, line and module registers 0x1E..0x23 (6), the two guards, seven blocks
    // of twelve channels.
    auto served = [](int reg) {
        // Each block covers its base and the eleven registers after it, so 0x0028 reaches to
        // 0x0033 and 0x0034 is no longer served.
        for (int base : { 0x0028, 0x00DC, 0x01F4, 0x0258, 0x05F0, 0x0604, 0x0668 })
            if (reg >= base && reg < base + 12)
                return true;
        return reg <= 0x0004 || (reg >= 0x001E && reg <= 0x0023) || reg == 0x0025 || reg == 0x0109;
    };
    SimModule module(1, {}, 7);
    int count = 0;
    // The last block ends at 0x0673, so the scan also covers the gaps between the blocks and a
    // stretch past the end.
    for (int reg = 0; reg < 0x0700; ++reg) {
        const QByteArray reply = module.handle(readOne(quint16(reg)), 0);
        const bool answered = reply.size() == 7;
        // A register must give either one value or exception 2; silence or another exception
        // fails, with the register in hex as the message.
        QVERIFY2(answered || isException(reply, 2), qPrintable(QString::number(reg, 16)));
        QVERIFY2(answered == served(reg), qPrintable(QString::number(reg, 16)));
        QVERIFY2(ModuleParams::isServed(quint16(reg)) == served(reg),
            qPrintable(QString::number(reg, 16)));
        count += answered;
    }
    // 97 in all. Counting guards against served() and the module agreeing on a block that is too
    // long or missing.
    QCOMPARE(count, 5 + 6 + 2 + 7 * 12);
    // Neighbours of the served ranges, where a limit wrong by one would show: 0x0024 and 0x0026
    // lie on either side of the restart register.
    for (int reg :
        { 0x0005, 0x001D, 0x0024, 0x0026, 0x0034, 0x00E8, 0x0200, 0x0264, 0x05FC, 0x0610, 0x0674 })
        QVERIFY2(!ModuleParams::isServed(quint16(reg)), qPrintable(QString::number(reg, 16)));
}

void tst_ModuleParams::typedValuesAreTakenExactly_data()
{
    QTest::addColumn<Id>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("raw"); // -1: refused
    // -1.5 is -15 tenths; 65536 - 15 = 0xFFF1.
    QTest::newRow("offset tenths") << Id::Offset << "-1.5" << 0xFFF1;
    // Blanks around the text and a zero at the end do not change the value: 2.50 is 25 tenths.
    QTest::newRow("offset trailing zero") << Id::Offset << " 2.50 " << 25;
    QTest::newRow("offset hundredths refused") << Id::Offset << "1.25" << -1;
    QTest::newRow("offset lowest") << Id::Offset << "-3276.8" << 0x8000;
    QTest::newRow("offset below") << Id::Offset << "-3276.9" << -1;
    QTest::newRow("k whole") << Id::K << "65535" << 65535;
    // A fraction of zero still leaves a whole number, whereas 1.5 in the next row is refused and
    // not rounded.
    QTest::newRow("k point zero") << Id::K << "2.0" << 2;
    QTest::newRow("k half refused") << Id::K << "1.5" << -1;
    QTest::newRow("k above") << Id::K << "65536" << -1;
    QTest::newRow("k exponent refused") << Id::K << "1e3" << -1;
    // A negative B is stored as its 16-bit pattern, so -1 and 65535 mean the same register value.
    // The lower limit is -32768, which is why -32769 is refused.
    QTest::newRow("b negative pattern") << Id::B << "-1" << 0xFFFF;
    QTest::newRow("b below") << Id::B << "-32769" << -1;
    QTest::newRow("address below the module's") << Id::StationAddress << "0" << -1;
    QTest::newRow("type by name, any case") << Id::SensorType << "pt1000" << 0x01;
    QTest::newRow("type unknown") << Id::SensorType << "PT99" << -1;
    QTest::newRow("enable alias") << Id::Enable << "1" << 1;
    QTest::newRow("baud 56000 is a module rate") << Id::Baud << "56000" << 9;
    // The rate is known and has position 8, but it is not taken from typed text; 56000 in the row
    // above is.
    QTest::newRow("baud 43000 never chosen") << Id::Baud << "43000" << -1;
    QTest::newRow("baud unsupported place") << Id::Baud << "unsupported(0)" << -1;
    QTest::newRow("stop bits alias") << Id::StopBits << "2" << 2;
    QTest::newRow("parity") << Id::Parity << "even" << 2;
    QTest::newRow("broken temperature") << Id::Temperature << "error" << 0xF800;
}

void tst_ModuleParams::typedValuesAreTakenExactly()
{
    QFETCH(Id, id);
    QFETCH(QString, text);
    QFETCH(int, raw);
    const ModuleParams::Parsed parsed = ModuleParams::parseText(ModuleParams::param(id), text);
    QCOMPARE(parsed.raw ? int(*parsed.raw) : -1, raw);
    // The text saying what was expected is filled in exactly when the value is refused, so a
    // caller can show it without a further check.
    QCOMPARE(parsed.expected.isEmpty(), raw >= 0);
}

void tst_ModuleParams::valuesAreShownAsTheWindowShowsThem_data()
{
    QTest::addColumn<Id>("id");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonValue>("json");
    // The JSON column checks the kind as well as the value: temperatures and rates are numbers,
    // while types, stop bits and a broken sensor are strings.
    QTest::newRow("temperature") << Id::Temperature << 235 << "23.5" << QJsonValue(23.5);
    QTest::newRow("broken sensor") << Id::Temperature << 0xF800 << "error" << QJsonValue("error");
    // 0xF800 is -2048 tenths. It stands for a broken sensor in a temperature, but in an offset it
    // is the ordinary value -204.8.
    QTest::newRow("offset of -2048 is a number")
        << Id::Offset << 0xF800 << "-204.8" << QJsonValue(-204.8);
    // Typing takes a negative B, but reading shows the unsigned pattern, so -2 comes back as
    // 65534.
    QTest::newRow("b read unsigned") << Id::B << 0xFFFE << "65534" << QJsonValue(65534);
    QTest::newRow("type by its low byte") << Id::SensorType << 0x0110 << "K" << QJsonValue("K");
    // A code outside the list is shown with its hex value and not left empty, so the reader still
    // sees what the register held.
    QTest::newRow("type unknown") << Id::SensorType << 0x02 << "unknown(0x02)"
                                  << QJsonValue("unknown(0x02)");
    QTest::newRow("enable") << Id::Enable << 1 << "on" << QJsonValue("on");
    QTest::newRow("baud as its rate") << Id::Baud << 6 << "19200" << QJsonValue(19200);
    QTest::newRow("baud 43000 as it is") << Id::Baud << 8 << "43000" << QJsonValue(43000);
    QTest::newRow("baud unsupported place")
        << Id::Baud << 1 << "unsupported(1)" << QJsonValue("unsupported(1)");
    QTest::newRow("stop bits") << Id::StopBits << 1 << "1.5" << QJsonValue("1.5");
    QTest::newRow("parity past the list")
        << Id::Parity << 3 << "unknown(0x03)" << QJsonValue("unknown(0x03)");
}

void tst_ModuleParams::valuesAreShownAsTheWindowShowsThem()
{
    QFETCH(Id, id);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(QJsonValue, json);
    const ModuleParams::Param& p = ModuleParams::param(id);
    QCOMPARE(ModuleParams::valueText(p, quint16(raw)), text);
    QCOMPARE(ModuleParams::jsonValue(p, quint16(raw)), json);
    // What is shown reads back as the same value, where the tool may choose it.
    const ModuleParams::Parsed back = ModuleParams::parseJson(p, json);
    // Compared as JSON and not as raw values, because 0x0110 is shown as K and reads back as 0x10.
    // Values that may not be chosen, such as 43000, give no raw value and are passed over.
    if (back.raw)
        QCOMPARE(ModuleParams::jsonValue(p, *back.raw), json);
}

void tst_ModuleParams::numbersAreReadOnce_data()
{
    QTest::addColumn<Id>("id");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<double>("value"); // NaN: no number
    QTest::addColumn<QString>("text");
    // NaN marks the rows without a number. It never equals itself, so the test asks qIsNaN and
    // compares values only where there is a reading.
    const double none = qQNaN();
    QTest::newRow("temperature") << Id::Temperature << 235 << false << 23.5 << "23.5";
    // 0xFFFB is -5 as a signed value, hence -0.5.
    QTest::newRow("temperature below zero") << Id::Temperature << 0xFFFB << false << -0.5 << "-0.5";
    // 250 tenths is shown as 25, without a zero after the point.
    QTest::newRow("temperature whole") << Id::Temperature << 250 << false << 25.0 << "25";
    QTest::newRow("broken sensor") << Id::Temperature << 0xF800 << true << none << "";
    QTest::newRow("broken module sensor") << Id::ModuleTemperature << 0xF800 << true << none << "";
    // 0xF801 is -2047 tenths. Just the single pattern 0xF800 means broken; the one beside it is a
    // plain temperature.
    QTest::newRow("one above the broken code")
        << Id::Temperature << 0xF801 << false << -204.7 << "-204.7";
    QTest::newRow("offset of -2048 is a number")
        << Id::Offset << 0xF800 << false << -204.8 << "-204.8";
    QTest::newRow("k unsigned") << Id::K << 0xFFFF << false << 65535.0 << "65535";
    // The same pattern that means a broken sensor in a temperature is the number 63488 in B, which
    // has neither sign nor scale here.
    QTest::newRow("b unsigned") << Id::B << 0xF800 << false << 63488.0 << "63488";
    QTest::newRow("resistance") << Id::Resistance << 1234 << false << 1234.0 << "1234";
    QTest::newRow("a list holds no number") << Id::SensorType << 0x10 << false << none << "";
}

void tst_ModuleParams::numbersAreReadOnce()
{
    QFETCH(Id, id);
    QFETCH(int, raw);
    QFETCH(bool, broken);
    QFETCH(double, value);
    QFETCH(QString, text);
    const ModuleParams::Param& p = ModuleParams::param(id);
    QCOMPARE(ModuleParams::isBroken(p, quint16(raw)), broken);
    const std::optional<double> reading = ModuleParams::reading(p, quint16(raw));
    // A reading is absent for a broken sensor and for a list value, so a caller has to test it
    // before use.
    QCOMPARE(reading.has_value(), !qIsNaN(value));
    if (reading)
        QCOMPARE(*reading, value);
    QCOMPARE(ModuleParams::numberText(p, quint16(raw)), text);
}

void tst_ModuleParams::settingsThePcCannotFollow()
{
    // Window list positions: bt 9 is 56000, usart_stop 1 is 1.5.
    auto cannot = [](Id id) {
        QList<int> positions;
        // Tries -1 for nothing selected and goes up to 12, one past the last rate at position 11,
        // so values outside a list have to be answered with no.
        for (int i = -1; i <= 12; ++i)
            if (ModuleParams::pcCannotFollow(ModuleParams::param(id), i))
                positions << i;
        return positions;
    };
    QCOMPARE(cannot(Id::Baud), QList<int> { 9 });
    QCOMPARE(cannot(Id::StopBits), QList<int> { 1 });
    QCOMPARE(cannot(Id::Parity), QList<int>());
    QCOMPARE(cannot(Id::SensorType), QList<int>());
}

void tst_ModuleParams::lineSettings()
{
    // The registers a restart applies: address, baud, stop bits, parity.
    QList<int> regs;
    // Follows the order of the table, and the comparison below is strict about it: moving a line
    // setting within the table makes the test fail.
    for (const ModuleParams::Param& p : ModuleParams::Params)
        if (p.isLineSetting())
            regs << p.reg;
    QCOMPARE(regs, QList<int>({ 0x001E, 0x001F, 0x0022, 0x0023 }));
}

void tst_ModuleParams::detectionRatesAndProbe()
{
    // The port list of the window without 43000, in rising order; the engine must try them in this
    // same order.
    const QList<int> rates { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200 };
    QCOMPARE(ModuleParams::detectionRates(), rates);
    cAutoComm engine;
    QCOMPARE(engine.BaudList(), rates);
    // Station 0, function 03, five registers from 0x0000.
    QCOMPARE(ModuleParams::probeFrame(),
        AppendCRC(
            GetByteArrForHexString(QStringLiteral("00 03 00 00 00 05"), QStringLiteral(" "))));
    // The simulated module answers the probe with the five identification registers.
    SimModule module(9, {}, 7);
    // The module is built as station 9 and still answers a request to station 0, which lets
    // detection work without knowing the address. The reply is 5 bytes of framing plus two for
    // each of five registers, 15 in all.
    QCOMPARE(module.handle(ModuleParams::probeFrame(), 0).size(), 5 + 2 * 5);
}

void tst_ModuleParams::exceptionNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("01") << 1 << "非法功能";
    QTest::newRow("02") << 2 << "非法数据地址";
    QTest::newRow("03") << 3 << "非法数据值";
    QTest::newRow("04") << 4 << "从站设备故障";
    // 05 and 0C have no name of their own here and share the text for an unknown exception.
    QTest::newRow("05") << 5 << "未知异常";
    QTest::newRow("06") << 6 << "从站设备忙";
    QTest::newRow("0A") << 0x0A << "网关路径不可用";
    QTest::newRow("0B") << 0x0B << "网关目标设备响应失败";
    QTest::newRow("0C") << 0x0C << "未知异常";
}

void tst_ModuleParams::exceptionNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(ProtocolWords::exceptionName(code), name);
    // The window's monitor entry uses the same name.
    const QByteArray reply = SimModule::exceptionReply(1, 0x03, quint8(code));
    const auto entry = ParamCommands::exceptionCode(reply);
    QVERIFY(entry);
    QCOMPARE(*entry, quint8(code));
    QCOMPARE(ProtocolWords::exceptionEntry(*entry),
        QStringLiteral("异常响应: 异常码 ") + HexPair(quint8(code)) + QLatin1Char(' ') + name);
}

QTEST_MAIN(tst_ModuleParams)
#include "tst_ModuleParams.moc"
