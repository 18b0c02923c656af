#include "ProtocolWords.h"
#include "protocol/FrameCodec.h"
#include "protocol/NumberEntry.h"
#include "protocol/ParamCommands.h"

#include <QtTest>

using namespace ParamCommands;

Q_DECLARE_METATYPE(ParamCommands::Cmd)
Q_DECLARE_METATYPE(ParamCommands::Field)

namespace {

// A window without widgets: answers what a row asks for and records what it is told.
struct FakeView : View {
    QString address = QStringLiteral("1");
    int ch = -1;
    QString fieldText;
    int fieldSelection = -1;
    int pending = -99;
    QStringList messages;
    QStringList sent;

    QString addressText() const override { return address; }
    int channel() const override { return ch; }
    QString text(Field) const override { return fieldText; }
    int selection(Field) const override { return fieldSelection; }
    void clear(Field) override { }
    void setPending(int code) override { pending = code; }
    // As the window words it.
    void refuse(const Refusal& why) override { messages << ProtocolWords::refusal(why); }
    void send(const QString& frameText) override { sent << frameText; }
};

QString times12(const char* piece)
{
    QString s;
    for (int i = 0; i < 12; ++i)
        s += QLatin1String(piece);
    return s;
}

// PendingCmd as each button sets it, written out as the reply codes read.
int pendingOf(Cmd cmd)
{
    switch (cmd) {
    case Cmd::Command8:
        return 2;
    case Cmd::Command2:
        return 5;
    case Cmd::Command9:
        return 3;
    case Cmd::B_read:
        return 4;
    case Cmd::Command11:
        return 6;
    case Cmd::Command27:
        return 20;
    case Cmd::Command15:
        return 21;
    case Cmd::Command25:
        return 8;
    case Cmd::Command20:
        return 9;
    case Cmd::Command7:
        return 10;
    case Cmd::Command58:
        return 30;
    case Cmd::Command65:
        return 50;
    case Cmd::Command57:
        return 51;
    case Cmd::Command83:
        return 7;
    default: // every other write
        return 0;
    }
}

QByteArray reply(const char* text)
{
    return AppendCRC(GetByteArrForHexString(QLatin1String(text)));
}

} // namespace

class tst_ParamCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void replies_data();
    void replies();
    void exceptions_data();
    void exceptions();
    void numbers_data();
    void numbers();
    void warnings();
};

void tst_ParamCommands::requests_data()
{
    QTest::addColumn<Cmd>("cmd");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("channel"); // -1: none selected
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("request");

    const QString n;
    // Reads.
    QTest::newRow("Command8 CH3") << Cmd::Command8 << "1" << 2 << n << -1 << "01 03 00 2A 00 01";
    QTest::newRow("Command8 CH12") << Cmd::Command8 << "1" << 11 << n << -1 << "01 03 00 33 00 01";
    QTest::newRow("Command2 CH12") << Cmd::Command2 << "1" << 11 << n << -1 << "01 03 01 FF 00 01";
    QTest::newRow("Command9 CH1") << Cmd::Command9 << "1" << 0 << n << -1 << "01 03 06 04 00 01";
    QTest::newRow("B_read CH12") << Cmd::B_read << "1" << 11 << n << -1 << "01 03 05 FB 00 01";
    QTest::newRow("Command11 CH12")
        << Cmd::Command11 << "1" << 11 << n << -1 << "01 03 06 73 00 01";
    QTest::newRow("Command27 CH2") << Cmd::Command27 << "1" << 1 << n << -1 << "01 03 00 DD 00 01";
    QTest::newRow("Command15 CH12")
        << Cmd::Command15 << "1" << 11 << n << -1 << "01 03 02 63 00 01";
    QTest::newRow("Command25") << Cmd::Command25 << "1" << -1 << n << -1 << "01 03 00 20 00 01";
    QTest::newRow("Command20") << Cmd::Command20 << "1" << -1 << n << -1 << "01 03 00 1E 00 01";
    QTest::newRow("Command7") << Cmd::Command7 << "1" << -1 << n << -1 << "01 03 00 1F 00 01";
    QTest::newRow("Command58") << Cmd::Command58 << "1" << -1 << n << -1 << "01 03 00 21 00 01";
    QTest::newRow("Command65") << Cmd::Command65 << "1" << -1 << n << -1 << "01 03 00 22 00 01";
    QTest::newRow("Command57") << Cmd::Command57 << "1" << -1 << n << -1 << "01 03 00 23 00 01";
    QTest::newRow("address 247") << Cmd::Command25 << "247" << -1 << n << -1 << "F7 03 00 20 00 01";
    QTest::newRow("broadcast, blanks")
        << Cmd::Command7 << " 0 " << -1 << n << -1 << "00 03 00 1F 00 01";
    // Single writes.
    QTest::newRow("Command3 -12.8")
        << Cmd::Command3 << "1" << 0 << "-12.8" << -1 << "01 06 01 F4 FF 80";
    QTest::newRow("Command3 12.7 CH12")
        << Cmd::Command3 << "1" << 11 << "12.7" << -1 << "01 06 01 FF 00 7F";
    QTest::newRow("Command10 65535")
        << Cmd::Command10 << "1" << 0 << "65535" << -1 << "01 06 06 04 FF FF";
    QTest::newRow("B_set -1 CH12") << Cmd::B_set << "1" << 11 << "-1" << -1 << "01 06 05 FB FF FF";
    QTest::newRow("B_set 40000") << Cmd::B_set << "1" << 0 << "40000" << -1 << "01 06 05 F0 9C 40";
    QTest::newRow("Command26 K") << Cmd::Command26 << "1" << 0 << n << 2 << "01 06 00 DC 00 10";
    QTest::newRow("Command26 +-100mV CH12")
        << Cmd::Command26 << "1" << 11 << n << 10 << "01 06 00 E7 00 23";
    QTest::newRow("Command16 on CH4")
        << Cmd::Command16 << "1" << 3 << n << 1 << "01 06 02 5B 00 01";
    QTest::newRow("Command21 247")
        << Cmd::Command21 << "1" << -1 << "247" << -1 << "01 06 00 1E 00 F7";
    QTest::newRow("Command6 115200")
        << Cmd::Command6 << "1" << -1 << n << 11 << "01 06 00 1F 00 0B";
    QTest::newRow("Command64 2.0") << Cmd::Command64 << "1" << -1 << n << 2 << "01 06 00 22 00 02";
    QTest::newRow("Command60 ODD") << Cmd::Command60 << "1" << -1 << n << 1 << "01 06 00 23 00 01";
    QTest::newRow("Command59 restart")
        << Cmd::Command59 << "1" << -1 << n << -1 << "01 06 00 25 5A A5";
    QTest::newRow("Command83 reset")
        << Cmd::Command83 << "1" << -1 << n << -1 << "01 06 01 09 A5 5A";
    // All channels, no channel selected.
    QTest::newRow("Command12 K") << Cmd::Command12 << "1" << -1 << n << 2
                                 << "01 10 00 DC 00 0C 18" + times12(" 00 10");
    QTest::newRow("Command17 on") << Cmd::Command17 << "1" << -1 << n << 1
                                  << "01 10 02 58 00 0C 18" + times12(" 00 01");
    QTest::newRow("Command13 40000") << Cmd::Command13 << "1" << -1 << "40000" << -1
                                     << "01 10 06 04 00 0C 18" + times12(" 9C 40");
    QTest::newRow("Command14 -2") << Cmd::Command14 << "1" << -1 << "-2" << -1
                                  << "01 10 05 F0 00 0C 18" + times12(" FF FE");
}

void tst_ParamCommands::requests()
{
    QFETCH(Cmd, cmd);
    QFETCH(QString, address);
    QFETCH(int, channel);
    QFETCH(QString, text);
    QFETCH(int, selection);
    QFETCH(QString, request);

    FakeView view;
    view.address = address;
    view.ch = channel;
    view.fieldText = text;
    view.fieldSelection = selection;
    run(cmd, view);
    QCOMPARE(view.messages, QStringList());
    QCOMPARE(view.sent, QStringList { request });
    QCOMPARE(view.pending, pendingOf(cmd));
    // Every request must survive the conversion the window sends it through.
    QCOMPARE(GetHEXString(GetByteArrForHexString(request)), request);
}

void tst_ParamCommands::replies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");

    const int None = ReplyEffect::None, Text = ReplyEffect::SetText, Sel = ReplyEffect::Select;
    const QString n;
    QTest::newRow("temperature 23.5")
        << 2 << reply("01 03 02 00 EB") << Text << Field::CH1 << "23.5" << -1;
    QTest::newRow("temperature 25")
        << 2 << reply("01 03 02 00 FA") << Text << Field::CH1 << "25" << -1;
    QTest::newRow("temperature broken")
        << 2 << reply("01 03 02 F8 00") << Text << Field::CH1 << "错误" << -1;
    QTest::newRow("module temperature broken")
        << 8 << reply("01 03 02 F8 00") << Text << Field::NtcTemp << "错误" << -1;
    QTest::newRow("module temperature -0.5")
        << 8 << reply("01 03 02 FF FB") << Text << Field::NtcTemp << "-0.5" << -1;
    QTest::newRow("offset -1.2") << 5 << reply("01 03 02 FF F4") << Text << Field::just1 << "-1.2"
                                 << -1;
    QTest::newRow("offset -2048 is a number")
        << 5 << reply("01 03 02 F8 00") << Text << Field::just1 << "-204.8" << -1;
    QTest::newRow("K unsigned 65535")
        << 3 << reply("01 03 02 FF FF") << Text << Field::Array_Rp << "65535" << -1;
    QTest::newRow("B unsigned 65535")
        << 4 << reply("01 03 02 FF FF") << Text << Field::Array_Bx << "65535" << -1;
    QTest::newRow("resistance") << 6 << reply("01 03 02 01 2C") << Text << Field::resistance
                                << "300" << -1;
    QTest::newRow("station address")
        << 9 << reply("01 03 02 00 F7") << Text << Field::fhGPRSaddr << "247" << -1;
    QTest::newRow("random id") << 30 << reply("01 03 02 A0 01") << Text << Field::random_ID
                               << "40961" << -1;
    QTest::newRow("baud 115200") << 10 << reply("01 03 02 00 0B") << Sel << Field::bt << n << 11;
    QTest::newRow("baud 43000 -> 9600")
        << 10 << reply("01 03 02 00 08") << Sel << Field::bt << n << 5;
    QTest::newRow("baud beyond list")
        << 10 << reply("01 03 02 00 0C") << None << Field::None << n << -1;
    QTest::newRow("stop bits, high byte ignored")
        << 50 << reply("01 03 02 01 01") << Sel << Field::usart_stop << n << 1;
    QTest::newRow("stop bits beyond list")
        << 50 << reply("01 03 02 00 03") << None << Field::None << n << -1;
    QTest::newRow("parity EVEN") << 51 << reply("01 03 02 00 02") << Sel << Field::usart_PS << n
                                 << 2;
    QTest::newRow("type K") << 20 << reply("01 03 02 00 10") << Sel << Field::Array_type_CH1 << n
                            << 2;
    QTest::newRow("type RES") << 20 << reply("01 03 02 00 1E") << Sel << Field::Array_type_CH1 << n
                              << 11;
    QTest::newRow("unknown type: no selection")
        << 20 << reply("01 03 02 00 05") << Sel << Field::Array_type_CH1 << n << -1;
    QTest::newRow("enable on") << 21 << reply("01 03 02 00 01") << Sel << Field::CH_EN << n << 1;
    QTest::newRow("enable 2 unchanged")
        << 21 << reply("01 03 02 00 02") << None << Field::None << n << -1;
    QTest::newRow("enable type code unchanged")
        << 21 << reply("01 03 02 00 10") << None << Field::None << n << -1;
    QTest::newRow("reset acknowledged")
        << 7 << reply("01 06 01 09 A5 5A") << int(ReplyEffect::ResetDone) << Field::None << n << -1;
    QTest::newRow("reset other value")
        << 7 << reply("01 06 01 09 5A A5") << None << Field::None << n << -1;
    // The needed bytes must lie ahead of the CRC.
    QTest::newRow("short temperature")
        << 2 << reply("01 03 02 00") << None << Field::None << n << -1;
    QTest::newRow("short baud") << 10 << reply("01 03 02 00") << None << Field::None << n << -1;
    QTest::newRow("short reset") << 7 << reply("01 06 01 09 A5") << None << Field::None << n << -1;
    QTest::newRow("write code 0") << 0 << reply("01 06 00 1F 00 05") << None << Field::None << n
                                  << -1;
    QTest::newRow("exception not applied")
        << 2 << reply("01 83 02") << None << Field::None << n << -1;
    QTest::newRow("exception to reset") << 7 << reply("01 86 03") << None << Field::None << n << -1;
}

void tst_ParamCommands::replies()
{
    QFETCH(int, code);
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(Field, field);
    QFETCH(QString, text);
    QFETCH(int, index);

    const ReplyEffect e = decodeReply(code, bytes);
    QCOMPARE(int(e.kind), kind);
    if (kind == ReplyEffect::SetText || kind == ReplyEffect::Select)
        QCOMPARE(e.field, field);
    // A broken sensor has no number; the field shows the window's word.
    if (kind == ReplyEffect::SetText)
        QCOMPARE(e.broken ? ProtocolWords::brokenSensor() : e.text, text);
    QVERIFY(!e.broken || e.text.isEmpty());
    if (kind == ReplyEffect::Select)
        QCOMPARE(e.index, index);
}

void tst_ParamCommands::exceptions_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("entry");
    QTest::newRow("01") << reply("01 83 01") << "异常响应: 异常码 01 非法功能";
    QTest::newRow("02") << reply("01 83 02") << "异常响应: 异常码 02 非法数据地址";
    QTest::newRow("03") << reply("01 86 03") << "异常响应: 异常码 03 非法数据值";
    QTest::newRow("04") << reply("01 90 04") << "异常响应: 异常码 04 从站设备故障";
    QTest::newRow("05") << reply("01 83 05") << "异常响应: 异常码 05 未知异常";
    QTest::newRow("06") << reply("01 83 06") << "异常响应: 异常码 06 从站设备忙";
    QTest::newRow("08") << reply("01 83 08") << "异常响应: 异常码 08 未知异常";
    QTest::newRow("0A") << reply("01 83 0A") << "异常响应: 异常码 0A 网关路径不可用";
    QTest::newRow("0B") << reply("01 83 0B") << "异常响应: 异常码 0B 网关目标设备响应失败";
    QTest::newRow("0C") << reply("01 83 0C") << "异常响应: 异常码 0C 未知异常";
    QTest::newRow("normal reply") << reply("01 03 02 00 EB") << QString();
    QTest::newRow("no room for the code") << reply("01 83") << QString();
}

void tst_ParamCommands::exceptions()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, entry);
    const auto code = exceptionCode(bytes);
    QCOMPARE(code.has_value(), !entry.isEmpty());
    if (code)
        QCOMPARE(ProtocolWords::exceptionEntry(*code), entry);
}

void tst_ParamCommands::numbers_data()
{
    QTest::addColumn<Cmd>("cmd");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("request"); // empty: nothing may be sent
    QTest::addColumn<QString>("message");

    const QString n;
    const QString tenths = QStringLiteral("请输入有效数值\r\n(-3276.8~3276.7, 步长0.1)");
    const QString u16 = QStringLiteral("请输入有效数值\r\n(0~65535, 步长1)");
    const QString b16 = QStringLiteral("请输入有效数值\r\n(-32768~65535, 步长1)");
    const QString addr = QStringLiteral("请输入有效数值\r\n(0~247, 步长1)");
    // An address to give a module: its own, never 0 (any module's).
    const QString station = QStringLiteral("请输入有效数值\r\n(1~247, 步长1)");

    QTest::newRow("offset empty") << Cmd::Command3 << "1" << 0 << "" << n << tenths;
    QTest::newRow("offset abc") << Cmd::Command3 << "1" << 0 << "abc" << n << tenths;
    QTest::newRow("offset 1e400") << Cmd::Command3 << "1" << 0 << "1e400" << n << tenths;
    QTest::newRow("offset 1,5") << Cmd::Command3 << "1" << 0 << "1,5" << n << tenths;
    // Finer than the register's step: refused, never rounded to what the module would hold.
    QTest::newRow("offset 1.25") << Cmd::Command3 << "1" << 0 << "1.25" << n << tenths;
    QTest::newRow("offset 1.29") << Cmd::Command3 << "1" << 0 << "1.29" << n << tenths;
    QTest::newRow("offset -0.04") << Cmd::Command3 << "1" << 0 << "-0.04" << n << tenths;
    QTest::newRow("offset 1.20") << Cmd::Command3 << "1" << 0 << "1.20"
                                 << "01 06 01 F4 00 0C" << n;
    QTest::newRow("offset -12.8") << Cmd::Command3 << "1" << 0 << "-12.8"
                                  << "01 06 01 F4 FF 80" << n;
    QTest::newRow("K 1.5") << Cmd::Command10 << "1" << 0 << "1.5" << n << u16;
    QTest::newRow("K 12.0") << Cmd::Command10 << "1" << 0 << "12.0"
                            << "01 06 06 04 00 0C" << n;
    QTest::newRow("K all 1.5") << Cmd::Command13 << "1" << -1 << "1.5" << n << u16;
    QTest::newRow("B 2.5") << Cmd::B_set << "1" << 0 << "2.5" << n << b16;
    QTest::newRow("B -2.5") << Cmd::B_set << "1" << 0 << "-2.5" << n << b16;
    QTest::newRow("B all 2.5") << Cmd::Command14 << "1" << -1 << "2.5" << n << b16;
    QTest::newRow("station 1.5") << Cmd::Command21 << "1" << -1 << "1.5" << n << station;
    QTest::newRow("station 12.0") << Cmd::Command21 << "1" << -1 << "12.0"
                                  << "01 06 00 1E 00 0C" << n;
    QTest::newRow("address 1.5") << Cmd::Command25 << "1.5" << -1 << n << n << addr;
    QTest::newRow("address 2.0") << Cmd::Command25 << "2.0" << -1 << n << "02 03 00 20 00 01" << n;
    QTest::newRow("offset top") << Cmd::Command3 << "1" << 0 << "3276.7"
                                << "01 06 01 F4 7F FF" << n;
    QTest::newRow("offset above") << Cmd::Command3 << "1" << 0 << "3276.8" << n << tenths;
    QTest::newRow("offset bottom") << Cmd::Command3 << "1" << 0 << "-3276.8"
                                   << "01 06 01 F4 80 00" << n;
    QTest::newRow("offset below") << Cmd::Command3 << "1" << 0 << "-3276.9" << n << tenths;
    QTest::newRow("K 99999999999") << Cmd::Command10 << "1" << 0 << "99999999999" << n << u16;
    QTest::newRow("K 65536") << Cmd::Command10 << "1" << 0 << "65536" << n << u16;
    QTest::newRow("K -1") << Cmd::Command10 << "1" << 0 << "-1" << n << u16;
    QTest::newRow("K 0") << Cmd::Command10 << "1" << 0 << "0"
                         << "01 06 06 04 00 00" << n;
    QTest::newRow("K all 65535") << Cmd::Command13 << "1" << -1 << "65535"
                                 << "01 10 06 04 00 0C 18" + times12(" FF FF") << n;
    QTest::newRow("K all 65536") << Cmd::Command13 << "1" << -1 << "65536" << n << u16;
    QTest::newRow("K all empty") << Cmd::Command13 << "1" << -1 << "" << n << u16;
    QTest::newRow("K all 0") << Cmd::Command13 << "1" << -1 << "0"
                             << "01 10 06 04 00 0C 18" + times12(" 00 00") << n;
    QTest::newRow("K all -1") << Cmd::Command13 << "1" << -1 << "-1" << n << u16;
    QTest::newRow("B -32768") << Cmd::B_set << "1" << 0 << "-32768"
                              << "01 06 05 F0 80 00" << n;
    QTest::newRow("B -32769") << Cmd::B_set << "1" << 0 << "-32769" << n << b16;
    QTest::newRow("B 65535") << Cmd::B_set << "1" << 0 << "65535"
                             << "01 06 05 F0 FF FF" << n;
    QTest::newRow("B 65536") << Cmd::B_set << "1" << 0 << "65536" << n << b16;
    QTest::newRow("B all -32769") << Cmd::Command14 << "1" << -1 << "-32769" << n << b16;
    QTest::newRow("B all abc") << Cmd::Command14 << "1" << -1 << "abc" << n << b16;
    QTest::newRow("B all -32768") << Cmd::Command14 << "1" << -1 << "-32768"
                                  << "01 10 05 F0 00 0C 18" + times12(" 80 00") << n;
    QTest::newRow("B all 65535") << Cmd::Command14 << "1" << -1 << "65535"
                                 << "01 10 05 F0 00 0C 18" + times12(" FF FF") << n;
    QTest::newRow("B all 65536") << Cmd::Command14 << "1" << -1 << "65536" << n << b16;
    QTest::newRow("station 247") << Cmd::Command21 << "1" << -1 << "247"
                                 << "01 06 00 1E 00 F7" << n;
    QTest::newRow("station 248") << Cmd::Command21 << "1" << -1 << "248" << n << station;
    QTest::newRow("station 300") << Cmd::Command21 << "1" << -1 << "300" << n << station;
    QTest::newRow("station 65536") << Cmd::Command21 << "1" << -1 << "65536" << n << station;
    QTest::newRow("station 1") << Cmd::Command21 << "1" << -1 << "1"
                               << "01 06 00 1E 00 01" << n;
    QTest::newRow("station 0") << Cmd::Command21 << "1" << -1 << "0" << n << station;
    QTest::newRow("station -1") << Cmd::Command21 << "1" << -1 << "-1" << n << station;
    QTest::newRow("station 300 to address 0")
        << Cmd::Command21 << "0" << -1 << "300" << n << station;
    QTest::newRow("address 247") << Cmd::Command25 << "247" << -1 << n << "F7 03 00 20 00 01" << n;
    QTest::newRow("address 0") << Cmd::Command25 << "0" << -1 << n << "00 03 00 20 00 01" << n;
    QTest::newRow("address 248") << Cmd::Command25 << "248" << -1 << n << n << addr;
    QTest::newRow("address 255") << Cmd::Command25 << "255" << -1 << n << n << addr;
    QTest::newRow("address 300") << Cmd::Command21 << "300" << -1 << "7" << n << addr;
    QTest::newRow("address 256") << Cmd::Command25 << "256" << -1 << n << n << addr;
    QTest::newRow("address -1") << Cmd::Command25 << "-1" << -1 << n << n << addr;
    QTest::newRow("address empty") << Cmd::Command59 << "" << -1 << n << n << addr;
    QTest::newRow("address abc") << Cmd::Command12 << "abc" << -1 << n << n << addr;
    QTest::newRow("address after a good value") << Cmd::Command3 << "300" << 0 << "1" << n << addr;
    QTest::newRow("value before address") << Cmd::Command3 << "300" << 0 << "x" << n << tenths;
    QTest::newRow("channel before address")
        << Cmd::Command8 << "abc" << -1 << n << n << "请先选择通道";
}

void tst_ParamCommands::numbers()
{
    QFETCH(Cmd, cmd);
    QFETCH(QString, address);
    QFETCH(int, channel);
    QFETCH(QString, text);
    QFETCH(QString, request);
    QFETCH(QString, message);

    FakeView view;
    view.address = address;
    view.ch = channel;
    view.fieldText = text;
    view.fieldSelection = 2; // a valid position for the list-valued rows
    run(cmd, view);
    QCOMPARE(view.sent, request.isEmpty() ? QStringList() : QStringList { request });
    QCOMPARE(view.messages, message.isEmpty() ? QStringList() : QStringList { message });
    // The steps ahead of the number check still happen when it fails.
    QCOMPARE(view.pending, pendingOf(cmd));
}

// The window's warnings for a typed number, with and without the step.
void tst_ParamCommands::warnings()
{
    QCOMPARE(ProtocolWords::invalidNumber(NumberEntry::rangeText(0, 255)),
        QStringLiteral("请输入有效数值\r\n(0~255)"));
    QCOMPARE(
        ProtocolWords::wholeWarning(0, 255), QStringLiteral("请输入有效数值\r\n(0~255, 步长1)"));
    QCOMPARE(ProtocolWords::wholeWarning(-32768, 65535),
        QStringLiteral("请输入有效数值\r\n(-32768~65535, 步长1)"));
    QCOMPARE(ProtocolWords::tenthsWarning(-32768, 32767),
        QStringLiteral("请输入有效数值\r\n(-3276.8~3276.7, 步长0.1)"));
}

QTEST_GUILESS_MAIN(tst_ParamCommands)
#include "tst_ParamCommands.moc"
