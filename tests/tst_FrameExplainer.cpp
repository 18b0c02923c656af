// The line that explains an applied reply, for every reply code, in Chinese and in English: the
// values protocol/ reads from the reply, in the window's words.
#include "Language.h"
#include "ProtocolWords.h"
#include "protocol/FrameExplainer.h"

#include "protocol/FrameCodec.h"
#include "protocol/ModbusException.h"

#include <QTest>
#include <memory>

// Each table row holds a code, the frames and the expected line in both languages. The slots
// compare the Chinese first, then create a Translation object and compare the English for the same
// input.
class tst_FrameExplainer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replyToLine_data();
    void replyToLine();
    void exceptionNames_data();
    void exceptionNames();
};

namespace {

// Builds a frame from spaced hex without its CRC, which is added here, so that rows show only the
// bytes that matter. Mistyped hex gives an empty payload, not an error.
QByteArray frame(const char* text)
{
    return AppendCRC(GetByteArrForHexString(QLatin1String(text)));
}

// Takes both steps from frames to text: explain reads the values, explanationLine puts them into
// words. The language in force at the call decides the result, so call it again after a language
// change.
QString line(int code, const QByteArray& request, const QByteArray& reply)
{
    return ProtocolWords::explanationLine(FrameExplainer::explain(code, request, reply));
}

} // namespace

void tst_FrameExplainer::replyToLine_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");

    // Stands for "no request known", in rows whose line must come from the reply alone.
    const QByteArray none;
    // Reads: the channel from the request, the value as its field shows it.
    QTest::addRow("2 temperature")
        << 2 << frame("01 03 00 2A 00 01") << frame("01 03 02 00 EB") << "  CH3 实时温度 = 23.5 ℃"
        << "  CH3 Temperature = 23.5 °C";
    // F800 is -2048, the reading that stands for a broken sensor. It becomes a word, and the unit
    // goes with the number.
    QTest::addRow("2 broken sensor has no unit")
        << 2 << frame("01 03 00 2A 00 01") << frame("01 03 02 F8 00") << "  CH3 实时温度 = 错误"
        << "  CH3 Temperature = Error";
    // Address 0028 is CH1, so 002A above is CH3. FF88 is -120 tenths, shown as -12 without a
    // trailing ".0".
    QTest::addRow("2 negative") << 2 << frame("01 03 00 28 00 01") << frame("01 03 02 FF 88")
                                << "  CH1 实时温度 = -12 ℃"
                                << "  CH1 Temperature = -12 °C";
    // 0020 is the module's own temperature register, not a channel's, so no channel can be named.
    // The value is still shown.
    QTest::addRow("2 late for another request names no channel")
        << 2 << frame("01 03 00 20 00 01") << frame("01 03 02 00 EB") << "  实时温度 = 23.5 ℃"
        << "  Temperature = 23.5 °C";
    QTest::addRow("3 K value of CH12")
        << 3 << frame("01 03 06 0F 00 01") << frame("01 03 02 03 E8") << "  CH12 K值 = 1000"
        << "  CH12 K value = 1000";
    // FFFF must stay 65535 here, while the signed offset in the next row reads FFF4 as -12, shown
    // as -1.2.
    QTest::addRow("4 B value reads unsigned")
        << 4 << frame("01 03 05 F0 00 01") << frame("01 03 02 FF FF") << "  CH1 B值 = 65535"
        << "  CH1 B value = 65535";
    QTest::addRow("5 offset") << 5 << frame("01 03 01 F5 00 01") << frame("01 03 02 FF F4")
                              << "  CH2 偏移值 = -1.2"
                              << "  CH2 Offset = -1.2";
    QTest::addRow("6 resistance") << 6 << frame("01 03 06 68 00 01") << frame("01 03 02 04 D2")
                                  << "  CH1 电阻值 = 1234"
                                  << "  CH1 Resistance = 1234";
    QTest::addRow("7 reset acknowledged") << 7 << frame("01 06 01 09 A5 5A")
                                          << frame("01 06 01 09 A5 5A") << "  复位通信参数 写入确认"
                                          << "  Comm reset write confirmed";
    // An answer with function 06 is not enough: the value must come back as A5 5A to count as
    // confirmed.
    QTest::addRow("7 reset not acknowledged")
        << 7 << frame("01 06 01 09 A5 5A") << frame("01 06 01 09 00 00") << "  复位通信参数 未确认"
        << "  Comm reset not confirmed";
    QTest::addRow("8 module temperature")
        << 8 << frame("01 03 00 20 00 01") << frame("01 03 02 00 FB") << "  模块温度 = 25.1 ℃"
        << "  Module temperature = 25.1 °C";
    QTest::addRow("9 station address") << 9 << none << frame("01 03 02 00 07") << "  站地址 = 7"
                                       << "  Station address = 7";
    QTest::addRow("10 baud rate") << 10 << none << frame("01 03 02 00 05") << "  波特率 = 9600"
                                  << "  Baud rate = 9600";
    // Codes 5 and 8 give the same text, so the rate shown does not tell which code the module
    // holds.
    QTest::addRow("10 43000 reads as the 9600 the field shows")
        << 10 << none << frame("01 03 02 00 08") << "  波特率 = 9600"
        << "  Baud rate = 9600";
    QTest::addRow("10 a rate the module does not support")
        << 10 << none << frame("01 03 02 00 00") << "  波特率 = 不支持"
        << "  Baud rate = n/a";
    // 0C lies past the known rates and is shown raw, unlike code 0, which is known but not
    // supported.
    QTest::addRow("10 beyond the list")
        << 10 << none << frame("01 03 02 00 0C") << "  波特率 = 未知 (0x0C)"
        << "  Baud rate = unknown (0x0C)";
    QTest::addRow("20 sensor type")
        << 20 << frame("01 03 00 DC 00 01") << frame("01 03 02 00 10") << "  CH1 传感器类型 = K"
        << "  CH1 Sensor type = K";
    QTest::addRow("20 unknown type code")
        << 20 << frame("01 03 00 DC 00 01") << frame("01 03 02 00 55")
        << "  CH1 传感器类型 = 未知 (0x55)"
        << "  CH1 Sensor type = unknown (0x55)";
    // Channels count from 0258 as CH1: 025B is three further on, so CH4.
    QTest::addRow("21 channel enable")
        << 21 << frame("01 03 02 5B 00 01") << frame("01 03 02 00 01") << "  CH4 通道使能 = 开启"
        << "  CH4 Channel enable = On";
    QTest::addRow("21 off") << 21 << frame("01 03 02 58 00 01") << frame("01 03 02 00 00")
                            << "  CH1 通道使能 = 关闭"
                            << "  CH1 Channel enable = Off";
    QTest::addRow("30 random identifier")
        << 30 << none << frame("01 03 02 12 34") << "  随机ID = 4660"
        << "  Random ID = 4660";
    QTest::addRow("50 stop bits") << 50 << none << frame("01 03 02 00 02") << "  停止位 = 2.0"
                                  << "  Stop bits = 2.0";
    QTest::addRow("51 parity") << 51 << none << frame("01 03 02 00 01") << "  校验 = ODD"
                               << "  Parity = ODD";
    // The reply announces two value bytes but carries none. What follows the count is the CRC that
    // frame() added, and it must not be read as a value.
    QTest::addRow("a reply too short for its value")
        << 2 << frame("01 03 00 2A 00 01") << frame("01 03 02") << "  应答不完整"
        << "  Reply too short";

    // Writes: the module's echo names register and value.
    QTest::addRow("0 offset echo") << 0 << frame("01 06 01 F4 FF 80") << frame("01 06 01 F4 FF 80")
                                   << "  CH1 偏移值 写入确认 -12.8"
                                   << "  CH1 Offset write confirmed -12.8";
    // 00DE is two past 00DC, the type register of CH1, hence CH3.
    QTest::addRow("0 sensor type echo")
        << 0 << frame("01 06 00 DE 00 10") << frame("01 06 00 DE 00 10")
        << "  CH3 传感器类型 写入确认 K"
        << "  CH3 Sensor type write confirmed K";
    QTest::addRow("0 channel enable echo")
        << 0 << frame("01 06 02 58 00 00") << frame("01 06 02 58 00 00")
        << "  CH1 通道使能 写入确认 关闭"
        << "  CH1 Channel enable write confirmed Off";
    QTest::addRow("0 station address echo")
        << 0 << frame("01 06 00 1E 01 2C") << frame("01 06 00 1E 01 2C") << "  站地址 写入确认 300"
        << "  Station address write confirmed 300";
    QTest::addRow("0 restart echo")
        << 0 << frame("01 06 00 25 5A A5") << frame("01 06 00 25 5A A5") << "  重启模块 写入确认"
        << "  Restart write confirmed";
    // A function 10 echo holds only the first register and the count, 000C = 12. The line can
    // therefore name the channel range but not the type written.
    QTest::addRow("0 all channels echo")
        << 0 << QByteArray() << frame("01 10 00 DC 00 0C") << "  CH1~CH12 传感器类型 写入确认"
        << "  CH1~CH12 Sensor type write confirmed";
    // Code 0 stands for writes, so a function 03 answer gives no line at all.
    QTest::addRow("0 a read answer is not used") << 0 << none << frame("01 03 02 00 01") << ""
                                                 << "";

    // Exceptions, under any code: nothing was applied.
    QTest::addRow("exception 02 to a read")
        << 2 << frame("01 03 00 2A 00 01") << frame("01 83 02") << "  异常: 非法数据地址"
        << "  Exception: illegal data address";
    // An exception repeats the function with its top bit set, 06 to 86 and 03 to 83, and the next
    // byte is the exception code.
    QTest::addRow("exception 06 to a write")
        << 0 << none << frame("01 86 06") << "  异常: 从站设备忙"
        << "  Exception: server device busy";
    QTest::addRow("exception 0A from a gateway")
        << 2 << frame("01 03 00 2A 00 01") << frame("01 83 0A") << "  异常: 网关路径不可用"
        << "  Exception: gateway path unavailable";
    QTest::addRow("exception 0B from a gateway")
        << 0 << none << frame("01 86 0B") << "  异常: 网关目标设备响应失败"
        << "  Exception: gateway target device failed to respond";
    // Built without frame(), because an appended CRC byte would sit where the exception code
    // belongs and be read as one.
    QTest::addRow("exception too short for its code")
        << 2 << none << QByteArray::fromHex("0183") << "  异常:"
        << "  Exception:";
    // Code 9 would otherwise read a station address; the exception bit takes precedence over the
    // code.
    QTest::addRow("exception without a name")
        << 9 << none << frame("01 83 09") << "  异常: 未知异常"
        << "  Exception: unknown exception";
}

void tst_FrameExplainer::replyToLine()
{
    QFETCH(int, code);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    QCOMPARE(line(code, request, reply), zh);
    // English holds for the life of this object. It must come after the Chinese comparison and be
    // gone before the next row, which starts in Chinese again.
    const Language::Translation english(QStringLiteral("en"));
    QCOMPARE(english.code(), QStringLiteral("en"));
    QCOMPARE(line(code, request, reply), en);
}

// Every code has its name in both languages (zk73ctl prints the English ones); a code without
// a name of its own reads as unknown.
void tst_FrameExplainer::exceptionNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::newRow("01") << 0x01 << "非法功能"
                        << "illegal function";
    QTest::newRow("02") << 0x02 << "非法数据地址"
                        << "illegal data address";
    QTest::newRow("03") << 0x03 << "非法数据值"
                        << "illegal data value";
    QTest::newRow("04") << 0x04 << "从站设备故障"
                        << "server device failure";
    QTest::newRow("06") << 0x06 << "从站设备忙"
                        << "server device busy";
    QTest::newRow("0A") << 0x0A << "网关路径不可用"
                        << "gateway path unavailable";
    QTest::newRow("0B") << 0x0B << "网关目标设备响应失败"
                        << "gateway target device failed to respond";
    // Fills in a row for each byte value without a name. A code newly named in ModbusException
    // drops out of this loop, so it needs a row of its own above.
    for (int code = 0; code < 256; ++code)
        if (!ModbusException::isNamed(code))
            QTest::addRow("%02X unnamed", code) << code << "未知异常"
                                                << "unknown exception";
}

void tst_FrameExplainer::exceptionNames()
{
    QFETCH(int, code);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    // Asks for the bare name, without the "Exception:" prefix that explanationLine puts before it.
    QCOMPARE(ProtocolWords::exceptionName(code), zh);
    const Language::Translation english(QStringLiteral("en"));
    QCOMPARE(ProtocolWords::exceptionName(code), en);
}

// Creates a QCoreApplication but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_FrameExplainer)
#include "tst_FrameExplainer.moc"
