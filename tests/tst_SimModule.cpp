/*
 * Drives the simulated Modbus module directly, with no serial line: a request frame and a time in
 * milliseconds go in, and the returned bytes are compared. A table of hex exchanges covers the
 * protocol answers, further tests cover restart, reset, readings and pinned registers, and a
 * random run checks the shape of replies. Each test function builds its own module, so nothing
 * leaks between tests. Within one test the order of requests matters, because writes, restarts and
 * noise carry over.
 */
#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "sim/SimModule.h"

#include <QtTest>

#include <random>

using namespace RegisterMap;

namespace {

// "01 03 00 1E 00 01" gets its CRC appended; a leading "!" sends the bytes as written.
QByteArray frame(QString text)
{
    // Splitting a step at '>' leaves spaces around the text, and the '!' check looks at the first
    // character, so trimming has to come first.
    text = text.trimmed();
    // Blank text must not get a CRC: an empty array stands for silence when replies are compared.
    if (text.isEmpty())
        return {};
    // For frames that AppendCRC would turn into good ones, such as a wrong checksum or a request
    // cut off after three bytes.
    if (text.startsWith(QLatin1Char('!')))
        return GetByteArrForHexString(text.mid(1).trimmed());
    return AppendCRC(GetByteArrForHexString(text));
}

// Skips address, function code and byte count, then joins two bytes, high byte first. Index 1
// takes bytes 5 and 6; FF 80 there becomes 0xFF80, which is -128 as qint16. The caller has to make
// sure the reply is long enough.
qint16 signedWord(const QByteArray& reply, int index)
{
    return qint16(quint8(reply[3 + 2 * index]) << 8 | quint8(reply[4 + 2 * index]));
}

// Reads the 12 channels from 0x0028 on. The time is 0 in each call, so two replies differ through
// the module's noise and not through the clock.
QByteArray readTemperatures(SimModule& m)
{
    return m.handle(frame(QStringLiteral("01 03 00 28 00 0C")), 0);
}

} // namespace

class tst_SimModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exchanges_data();
    void exchanges();
    void restartAppliesPendingLine();
    void resetRestoresDefaultsOnlyInWindow_data();
    void resetRestoresDefaultsOnlyInWindow();
    void temperaturesFollowTypeOffsetAndEnable();
    void readingsAreDeterministicPerSeed();
    void resistanceIsPlausible();
    void pinnedRegisterStays();
    void anyFrameGetsAWellFormedAnswer();
};

void tst_SimModule::exchanges_data()
{
    // Each step: "[@ms] request > reply"; an empty reply is silence. Steps run on one fresh
    // module at address 1, 9600 8N1.
    QTest::addColumn<QStringList>("steps");
    // Value 0x0010 for 12 registers, 24 data bytes, which is the byte count 0x18 in the steps that
    // use it.
    const QString twelveK = QStringLiteral(" 00 10").repeated(12);

    QTest::newRow("read one register") << QStringList { "01 03 00 1E 00 01 > 01 03 02 00 01" };
    QTest::newRow("probe at address 0 reads identification")
        << QStringList { "00 03 00 00 00 05 > 00 03 0A 00 73 01 05 00 0C 00 02 00 01" };
    QTest::newRow("foreign address is silent") << QStringList { "02 03 00 1E 00 01 > " };
    QTest::newRow("bad CRC is silent") << QStringList { "!01 03 00 1E 00 01 E4 0D > " };
    QTest::newRow("truncated frame is silent, next one served")
        << QStringList { "!01 03 00 > ", "01 03 00 1E 00 01 > 01 03 02 00 01" };
    QTest::newRow("unknown function") << QStringList { "01 04 00 00 00 01 > 01 84 01" };
    QTest::newRow("unserved register") << QStringList { "01 03 00 05 00 01 > 01 83 02" };
    // Registers 0x22 and 0x23 are served but 0x24 is not, so the read is refused as a whole
    // instead of being shortened.
    QTest::newRow("range running into an unserved register")
        << QStringList { "01 03 00 22 00 03 > 01 83 02" };
    // 0xFFFF + 1 wraps to 0x0000 in 16 bits, which is a served register; the range check must not
    // be fooled by that.
    QTest::newRow("range beyond 0xFFFF") << QStringList { "01 03 FF FF 00 02 > 01 83 02" };
    // This range also crosses the unserved register 5, yet the answer is 03 and not 02: the count
    // is judged before the addresses.
    QTest::newRow("read of 200 registers") << QStringList { "01 03 00 00 00 C8 > 01 83 03" };
    QTest::newRow("read of 0 registers") << QStringList { "01 03 00 1E 00 00 > 01 83 03" };
    QTest::newRow("0x03 frame of wrong length")
        << QStringList { "01 03 00 1E 00 01 00 > 01 83 03" };
    // 0x0025 and 0x0109 are the registers that trigger restart and reset when written; reading
    // them must work and give 0.
    QTest::newRow("guard registers read 0") << QStringList { "01 03 00 25 00 01 > 01 03 02 00 00",
        "01 03 01 09 00 01 > 01 03 02 00 00" };

    // FF 80 is -128, an offset of -12.8 in tenths, and has to come back with its sign bits intact.
    QTest::newRow("write offset, read it back")
        << QStringList { "01 06 01 F4 FF 80 > 01 06 01 F4 FF 80",
               "01 03 01 F4 00 01 > 01 03 02 FF 80" };
    QTest::newRow("broadcast write applied and answered")
        << QStringList { "00 06 06 0F 12 34 > 00 06 06 0F 12 34",
               "01 03 06 0F 00 01 > 01 03 02 12 34" };
    QTest::newRow("write to a temperature") << QStringList { "01 06 00 28 00 00 > 01 86 02" };
    QTest::newRow("write to the identifier") << QStringList { "01 06 00 21 00 00 > 01 86 02" };
    QTest::newRow("write to identification") << QStringList { "01 06 00 02 00 10 > 01 86 02" };
    QTest::newRow("write to a resistance") << QStringList { "01 06 06 73 00 10 > 01 86 02" };
    QTest::newRow("write to an unserved register")
        << QStringList { "01 06 00 24 00 00 > 01 86 02" };
    QTest::newRow("sensor type not in the table") << QStringList { "01 06 00 DC 00 02 > 01 86 03" };
    QTest::newRow("channel enable 2") << QStringList { "01 06 02 58 00 02 > 01 86 03" };
    QTest::newRow("baud position 0") << QStringList { "01 06 00 1F 00 00 > 01 86 03" };
    QTest::newRow("baud position 1") << QStringList { "01 06 00 1F 00 01 > 01 86 03" };
    // Together with the rows for 0, 1 and 11 this fixes the accepted baud positions at their
    // edges: 1 is refused, 11 is taken, 12 is refused.
    QTest::newRow("baud position 12") << QStringList { "01 06 00 1F 00 0C > 01 86 03" };
    QTest::newRow("stop bits 3") << QStringList { "01 06 00 22 00 03 > 01 86 03" };
    QTest::newRow("parity 3") << QStringList { "01 06 00 23 00 03 > 01 86 03" };
    QTest::newRow("station address 0") << QStringList { "01 06 00 1E 00 00 > 01 86 03" };
    QTest::newRow("station address 248") << QStringList { "01 06 00 1E 00 F8 > 01 86 03" };
    QTest::newRow("restart with a wrong value") << QStringList { "01 06 00 25 12 34 > 01 86 03" };
    QTest::newRow("reset with a wrong value") << QStringList { "01 06 01 09 5A A5 > 01 86 03" };
    // The new address 247 waits for a restart, so the later steps still talk to address 1.
    QTest::newRow("largest valid values taken")
        << QStringList { "01 06 00 1E 00 F7 > 01 06 00 1E 00 F7",
               "01 06 00 1F 00 0B > 01 06 00 1F 00 0B", "01 06 00 22 00 02 > 01 06 00 22 00 02",
               "01 06 00 DC 00 23 > 01 06 00 DC 00 23" };

    QTest::newRow("write 12 sensor types, read them back")
        << QStringList { "01 10 00 DC 00 0C 18" + twelveK + " > 01 10 00 DC 00 0C",
               "01 03 00 DC 00 0C > 01 03 18" + twelveK };
    // Two registers need four data bytes, but the frame announces two and carries two.
    QTest::newRow("0x10 byte count not twice the count")
        << QStringList { "01 10 00 DC 00 02 02 00 10 > 01 90 03" };
    QTest::newRow("0x10 frame longer than its byte count")
        << QStringList { "01 10 00 DC 00 01 02 00 10 00 10 > 01 90 03" };
    // The byte count 0xF8 is 248, exactly twice 124, so the frame agrees with itself and the
    // register count is the reason for the refusal. Modbus allows at most 123 registers in a 0x10
    // write.
    QTest::newRow("0x10 of 124 registers") << QStringList { "01 10 00 DC 00 7C F8"
        + QStringLiteral(" 00").repeated(248) + " > 01 90 03" };
    // The first value, 0x10, is valid and the second, 0x99, is not. Reading back two zeros proves
    // that the values are checked before the first one is stored.
    QTest::newRow("0x10 one bad value writes nothing")
        << QStringList { "01 10 00 DC 00 02 04 00 10 00 99 > 01 90 03",
               "01 03 00 DC 00 02 > 01 03 04 00 00 00 00" };
    // Position 6 would be fine for 0x001F, but the range runs on into read-only 0x0020. The baud
    // register must still hold 5 afterwards.
    QTest::newRow("0x10 over a read-only register writes nothing")
        << QStringList { "01 10 00 1F 00 02 04 00 06 00 00 > 01 90 02",
               "01 03 00 1F 00 01 > 01 03 02 00 05" };

    // Until the restart the module is silent at address 5. The restart request itself is answered
    // at address 1, and from then on the roles are swapped.
    QTest::newRow("restart: reply at the old address, then the new one")
        << QStringList { "01 06 00 1E 00 05 > 01 06 00 1E 00 05", "05 03 00 1E 00 01 > ",
               "01 06 00 25 5A A5 > 01 06 00 25 5A A5", "01 03 00 1E 00 01 > ",
               "05 03 00 1E 00 01 > 05 03 02 00 05" };
    // Exactly 2000 ms still counts as inside the window. The address 7 written before was pending,
    // and the reset discards it, so the register reads 1 again.
    QTest::newRow("reset inside 2 s after power-up")
        << QStringList { "01 06 00 1E 00 07 > 01 06 00 1E 00 07",
               "@2000 01 06 01 09 A5 5A > 01 06 01 09 A5 5A",
               "01 03 00 1E 00 01 > 01 03 02 00 01" };
    QTest::newRow("reset after 2 s") << QStringList { "@2001 01 06 01 09 A5 5A > 01 86 03" };
    // At 6500 ms the restart is 1500 ms old, so the reset is taken. 8600 ms lies more than 2 s
    // after both the restart and that reset, so it is refused.
    QTest::newRow("reset window restarts with a restart")
        << QStringList { "@5000 01 06 00 25 5A A5 > 01 06 00 25 5A A5",
               "@6500 01 06 01 09 A5 5A > 01 06 01 09 A5 5A",
               "@8600 01 06 01 09 A5 5A > 01 86 03" };
}

void tst_SimModule::exchanges()
{
    QFETCH(QStringList, steps);
    SimModule m(1, {}, 42);
    qint64 now = 0;
    // The clock keeps its value until a step sets a new one: after "@2000" a step without a time
    // also runs at 2000 ms.
    for (const QString& step : steps) {
        QString req = step.section(QLatin1Char('>'), 0, 0).trimmed();
        if (req.startsWith(QLatin1Char('@'))) {
            // "@2000 01 06 01 09 A5 5A" splits at the first space into the time 2000 and the
            // request "01 06 01 09 A5 5A".
            now = req.section(QLatin1Char(' '), 0, 0).mid(1).toLongLong();
            req = req.section(QLatin1Char(' '), 1);
        }
        const QByteArray expected = frame(step.section(QLatin1Char('>'), 1));
        const QByteArray got = m.handle(frame(req), now);
        QVERIFY2(got == expected,
            qPrintable(QStringLiteral("%1: got [%2]").arg(step, GetHEXString(got))));
    }
}

void tst_SimModule::restartAppliesPendingLine()
{
    SimModule m(1, {}, 1);
    // An accepted single write is answered with an exact copy of the request, so the same text
    // serves as request and expected reply.
    for (const char* w : { "01 06 00 1F 00 0B", "01 06 00 23 00 02", "01 06 00 22 00 02" })
        QCOMPARE(m.handle(frame(QLatin1String(w)), 0), frame(QLatin1String(w)));
    // Pending until the restart.
    QCOMPARE(m.line().baud, 9600);
    QCOMPARE(m.line().parity, 0);
    QCOMPARE(m.line().stopBits, 1);

    m.handle(frame(QStringLiteral("01 06 00 25 5A A5")), 100);
    // Position 11 (0x0B) in the baud register means 115200 once it is applied.
    QCOMPARE(m.line().baud, 115200);
    QCOMPARE(m.line().parity, 2);
    QCOMPARE(m.line().stopBits, 2);
    QCOMPARE(m.address(), quint8(1));

    // 1.5 stop bits run the line with two.
    m.handle(frame(QStringLiteral("01 06 00 22 00 01")), 200);
    m.restart(300);
    QCOMPARE(m.line().stopBits, 2);
}

void tst_SimModule::resetRestoresDefaultsOnlyInWindow_data()
{
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<bool>("taken");
    // The times are absolute. The test restarts the module at 1000, so 3000 is exactly 2 s later
    // and 3001 is just too late.
    QTest::newRow("right after restart") << qint64(1000) << true;
    QTest::newRow("at 2 s") << qint64(3000) << true;
    QTest::newRow("just after 2 s") << qint64(3001) << false;
    // An elapsed time of -1 ms must not pass as "less than 2 s", nor may a clock set back open the
    // window.
    QTest::newRow("clock before the restart") << qint64(999) << false;
}

void tst_SimModule::resetRestoresDefaultsOnlyInWindow()
{
    QFETCH(qint64, atMs);
    QFETCH(bool, taken);
    // Address and line settings all differ from the defaults, so a reset that left one of them
    // alone would show.
    SimModule m(9, { 38400, 1, 2 }, 1);
    m.restart(1000);
    const QByteArray req = frame(QStringLiteral("09 06 01 09 A5 5A"));
    const QByteArray reply = m.handle(req, atMs);
    if (taken) {
        // The reply still carries address 9, although the module is at address 1 by the time it is
        // checked.
        QCOMPARE(reply, req);
        QCOMPARE(m.address(), quint8(1));
        QCOMPARE(m.line().baud, 9600);
        QCOMPARE(m.line().parity, 0);
        QCOMPARE(m.line().stopBits, 1);
        QCOMPARE(m.reg(RegStationAddress), quint16(1));
        // Register value 5 is the position of 9600 in the baud list, not the rate itself.
        QCOMPARE(m.reg(RegBaud), quint16(5));
    } else {
        QCOMPARE(reply, frame(QStringLiteral("09 86 03")));
        QCOMPARE(m.address(), quint8(9));
        QCOMPARE(m.line().baud, 38400);
        QCOMPARE(m.line().stopBits, 2);
    }
}

void tst_SimModule::temperaturesFollowTypeOffsetAndEnable()
{
    SimModule m(1, {}, 3);
    QByteArray r = readTemperatures(m);
    // Address, function and byte count, 12 words, and the CRC: 29 bytes.
    QCOMPARE(r.size(), 3 + 24 + 2);
    QVERIFY(CheckCRC(r, int(r.size())));
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const int t = signedWord(r, ch);
        if (ch == SimModule::BrokenChannel) {
            QCOMPARE(t, BrokenSensor);
            continue;
        }
        // Values are in tenths of a degree, so the noise may move a reading by 0.3 at most. The
        // broken channel is left out above because it reports a fixed marker instead.
        const int nominal = SimModule::nominalTemperature(m.reg(quint16(RegSensorType + ch)), ch);
        QVERIFY2(qAbs(t - nominal) <= 3, qPrintable(QStringLiteral("CH%1 %2").arg(ch + 1).arg(t)));
    }
    // The start types include resistance thermometers near room temperature and hot thermocouples.
    QVERIFY(signedWord(r, 0) > 150 && signedWord(r, 0) < 350);
    QVERIFY(signedWord(r, 4) > 1000);

    // CH1 to type K with +10.0 offset; CH2 off.
    m.handle(frame(QStringLiteral("01 06 00 DC 00 10")), 0);
    m.handle(frame(QStringLiteral("01 06 01 F4 00 64")), 0);
    m.handle(frame(QStringLiteral("01 06 02 59 00 00")), 0);
    r = readTemperatures(m);
    // 0x64 is 100 tenths, which has to appear on top of the nominal value for the new type.
    QVERIFY(qAbs(signedWord(r, 0) - (SimModule::nominalTemperature(0x10, 0) + 100)) <= 3);
    QCOMPARE(signedWord(r, 1), qint16(0));
}

void tst_SimModule::readingsAreDeterministicPerSeed()
{
    SimModule a(1, {}, 77);
    SimModule b(1, {}, 77);
    SimModule c(1, {}, 78);
    QCOMPARE(a.reg(RegRandomId), b.reg(RegRandomId));
    QVERIFY(a.reg(RegRandomId) != 0);
    QByteArray ra, rb, rc;
    // The replies are joined at 29 bytes each, so the second begins at byte 29 and the third at
    // byte 58.
    for (int i = 0; i < 5; ++i) {
        ra += readTemperatures(a);
        rb += readTemperatures(b);
        rc += readTemperatures(c);
    }
    QCOMPARE(ra, rb);
    QVERIFY(ra != rc);
    // The noise is there: five reads of the same module do not all agree.
    QVERIFY(ra.left(29) != ra.mid(29, 29) || ra.left(29) != ra.mid(58, 29));
}

void tst_SimModule::resistanceIsPlausible()
{
    SimModule m(1, {}, 5);
    const QByteArray r = m.handle(frame(QStringLiteral("01 03 06 68 00 0C")), 0);
    QCOMPARE(r.size(), 29);
    // Resistances are unsigned; the cast undoes the sign from signedWord, which would turn 65535
    // into -1.
    const quint16 pt100 = quint16(signedWord(r, 0));
    QVERIFY2(pt100 >= 105 && pt100 <= 115, qPrintable(QString::number(pt100))); // ~23.5 degC
    // Integer division accepts 1000 to 1099.
    QCOMPARE(quint16(signedWord(r, 3)) / 100, 10); // PT1000, ~1090 ohms
    QCOMPARE(quint16(signedWord(r, SimModule::BrokenChannel)), quint16(65535));
}

void tst_SimModule::pinnedRegisterStays()
{
    SimModule m(1, {}, 5);
    // A temperature set by hand must win over the computed, noisy one. 0x0028 + 2 is 0x002A, and
    // 235 is 0x00EB.
    m.setReg(RegTemperature + 2, 235);
    m.setReg(RegModuleTemperature, quint16(-12));
    // Repeated because a single read could match by luck.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m.handle(frame(QStringLiteral("01 03 00 2A 00 01")), 0),
            frame(QStringLiteral("01 03 02 00 EB")));
        QCOMPARE(m.handle(frame(QStringLiteral("01 03 00 20 00 01")), 0),
            frame(QStringLiteral("01 03 02 FF F4")));
    }
}

void tst_SimModule::anyFrameGetsAWellFormedAnswer()
{
    // Random frames with a good CRC, of every length around the real ones: whatever the module
    // makes of them, its answer is a well-formed reply to that very request (or, for another
    // station, silence), and it never reads past the frame (the sanitizer build watches that).
    std::mt19937 rng(2024);
    SimModule m(1, {}, 9);
    const quint8 functions[] = { 0x03, 0x06, 0x10, 0x01, 0x2B, 0x83 };
    const quint16 starts[]
        = { 0x0000, 0x001E, 0x0028, 0x00DC, 0x01F4, 0x0258, 0x05F0, 0x0604, 0x0668, 0xFFFF };
    for (int i = 0; i < 20000; ++i) {
        QByteArray req;
        req.append(char(rng() % 3)); // 0, 1 (answered) or 2 (another station)
        req.append(char(functions[rng() % 6]));
        // Adding 0 to 15 lands on served registers and on their neighbours; from 0xFFFF the sum
        // wraps round to the lowest registers.
        const quint16 start = quint16(starts[rng() % 10] + rng() % 16);
        req.append(char(start >> 8));
        req.append(char(start & 0xFF));
        const int extra = int(rng() % 40);
        for (int k = 0; k < extra; ++k)
            req.append(char(k == 1 ? rng() % 16 : k == 2 ? rng() % 40 : rng() % 256));
        // Cuts the request to between 2 and 41 bytes before the CRC is added, so it may end in the
        // middle of its header or its data.
        req = AppendCRC(req.left(2 + int(rng() % 40)));
        const QByteArray reply = m.handle(req, qint64(i));
        if (quint8(req[0]) == 2) {
            QVERIFY(reply.isEmpty());
            continue;
        }
        QVERIFY2(
            reply.size() >= 5 && CheckCRC(reply, int(reply.size())), qPrintable(GetHEXString(req)));
        QCOMPARE(reply[0], req[0]);
        const quint8 fc = quint8(reply[1]);
        // An exception sets the top bit of the function code. For request code 0x83 that bit is
        // set already, so both forms are the same.
        QVERIFY(fc == quint8(req[1]) || fc == (quint8(req[1]) | 0x80));
        if (fc & 0x80) {
            QCOMPARE(reply.size(), 5);
            QVERIFY(reply[2] >= 1 && reply[2] <= 3);
        } else if (fc == 0x03) {
            QCOMPARE(reply.size(), 5 + quint8(reply[2]));
        }
        // A restart or reset may have moved the module; keep it at address 1.
        m.setReg(RegStationAddress, 1);
        // Needed after setReg because a new address counts only from a restart on.
        m.restart(qint64(i));
    }
}

// No application object is needed: the module gets its time as an argument and runs without an
// event loop.
QTEST_APPLESS_MAIN(tst_SimModule)
#include "tst_SimModule.moc"
