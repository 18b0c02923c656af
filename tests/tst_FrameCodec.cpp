/*
 * Checks the frame helpers one conversion at a time: hex text to bytes and back, the CRC that
 * closes a frame, and numbers to and from their byte and text forms. The tests are table-driven
 * where many inputs matter: Qt Test runs a slot once for each row that its _data partner adds, and
 * QFETCH reads the row's columns by name and type. The rows share no state, so their order is
 * free.
 */
#include "protocol/FrameCodec.h"

#include <QtTest>

class tst_FrameCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textToBytes_data();
    void textToBytes();
    void bytesToText();
    void crcVectors_data();
    void crcVectors();
    void checkCrcDetectsEverySingleByteChange();
    void checkCrcShortAndOversized();
    void hexPair_data();
    void hexPair();
    void signedWord_data();
    void signedWord();
    void tenths_data();
    void tenths();
};

void tst_FrameCodec::textToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("blanks around")
        << "  01 03 00 2A 00 01  " << QByteArray::fromHex("0103002A0001");
    QTest::newRow("lower case piece") << "01 06 00 1f 00 05" << QByteArray::fromHex("0106001F0005");
    QTest::newRow("one digit pieces") << "1 3 0 A" << QByteArray::fromHex("0103000A");
    QTest::newRow("run of blanks is one separator") << "01   03" << QByteArray::fromHex("0103");
    // Empty and rejected text both give an empty array, so the result alone does not tell a caller
    // which one it was.
    QTest::newRow("empty text") << "" << QByteArray();
    QTest::newRow("only blanks") << "    " << QByteArray();
    // One bad piece drops the good ones too: the result is empty, not 01 00, so a frame is never
    // shortened unnoticed.
    QTest::newRow("not hex fails whole frame") << "01 G3 00" << QByteArray();
    QTest::newRow("three digits fail") << "01 100" << QByteArray();
    QTest::newRow("sign fails") << "01 -1" << QByteArray();
    QTest::newRow("0x prefix fails") << "0x01" << QByteArray();
    // Only the separator passed in splits the text. With " " the tab stays inside one
    // five-character piece, which is no hex byte.
    QTest::newRow("tab is not a blank") << "01\t03" << QByteArray();
}

void tst_FrameCodec::textToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(GetByteArrForHexString(text, QStringLiteral(" ")), bytes);
}

void tst_FrameCodec::bytesToText()
{
    QCOMPARE(GetHEXString(QByteArray::fromHex("0AFF")), QStringLiteral("0A FF"));
    QCOMPARE(GetHEXString(QByteArray()), QString());
    QByteArray all;
    // Covers 00 to FF, including values from 80 up, where a signed char turns negative and could
    // spoil the hex digits.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Every byte survives the round trip through text.
    QCOMPARE(GetByteArrForHexString(GetHEXString(all)), all);
}

// Expected CRCs computed with pymodbus 3.0 (pymodbus.utilities.computeCRC) over the same bytes,
// written here low byte first as they go on the wire.
void tst_FrameCodec::crcVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("crc");
    QTest::newRow("check value 123456789 is 0x4B37")
        << QByteArray("123456789") << QByteArray::fromHex("374B");
    QTest::newRow("read CH3 temperature")
        << QByteArray::fromHex("0103002A0001") << QByteArray::fromHex("A5C2");
    QTest::newRow("write baud") << QByteArray::fromHex("0106001F0005")
                                << QByteArray::fromHex("780F");
    QTest::newRow("probe") << QByteArray::fromHex("000300000005") << QByteArray::fromHex("8418");
    // FF80 is -128 as a signed word, and the offset counts tenths: -12.8.
    QTest::newRow("offset -12.8") << QByteArray::fromHex("010601F4FF80")
                                  << QByteArray::fromHex("8994");
    QTest::newRow("temperature reply")
        << QByteArray::fromHex("01030200EB") << QByteArray::fromHex("F80B");
    // The header announces 000C = 12 registers and 18 hex = 24 data bytes, which the twelve
    // repeated words 0010 fill. The repetition works on hex text, before fromHex decodes it.
    QTest::newRow("all channels K")
        << QByteArray::fromHex("011000DC000C18" + QByteArray("0010").repeated(12))
        << QByteArray::fromHex("1152");
}

void tst_FrameCodec::crcVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, crc);
    quint8 lo = 0, hi = 0;
    GetCRC(data, int(data.size()), lo, hi);
    QCOMPARE(lo, quint8(crc.at(0)));
    QCOMPARE(hi, quint8(crc.at(1)));
    const QByteArray framed = AppendCRC(data);
    QCOMPARE(framed, data + crc);
    QVERIFY(CheckCRC(framed, int(framed.size())));
}

void tst_FrameCodec::checkCrcDetectsEverySingleByteChange()
{
    const QByteArray frame = AppendCRC(GetByteArrForHexString(QStringLiteral("01 03 00 2A 00 01")));
    QCOMPARE(frame.size(), 8);
    // The loop also reaches the last two bytes, so damage to the CRC itself must be noticed as
    // well as damage to the data.
    for (int i = 0; i < frame.size(); ++i) {
        for (int flip : { 0x01, 0x80, 0xFF }) {
            QByteArray bad = frame;
            bad[i] = char(bad.at(i) ^ flip);
            QVERIFY2(!CheckCRC(bad, int(bad.size())), qPrintable(GetHEXString(bad)));
        }
    }
}

void tst_FrameCodec::checkCrcShortAndOversized()
{
    // One data byte plus two CRC bytes makes three, the shortest frame accepted here.
    const QByteArray frame = AppendCRC(QByteArray::fromHex("01"));
    QCOMPARE(frame.size(), 3);
    QVERIFY(CheckCRC(frame, 3));
    QVERIFY(!CheckCRC(frame.left(2), 2));
    QVERIFY(!CheckCRC(QByteArray(), 0));
    // A count beyond the data is a mismatch, never a read past the end.
    QVERIFY(!CheckCRC(frame, 50));
    // Only the first Nums bytes count: trailing bytes after a good frame are ignored.
    QVERIFY(CheckCRC(frame + "xyz", 3));
}

void tst_FrameCodec::hexPair_data()
{
    QTest::addColumn<double>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1.0 << "01";
    // 300 is 012C in hex, and only the low byte 2C is kept.
    QTest::newRow("300 keeps low byte") << 300.0 << "2C";
    QTest::newRow("-128") << -128.0 << "80";
    QTest::newRow("255") << 255.0 << "FF";
    QTest::newRow("-1") << -1.0 << "FF";
    // Halves go to the even neighbour, so 0.5 and 2.5 round down while 1.5 rounds up.
    QTest::newRow("0.5 to even 0") << 0.5 << "00";
    QTest::newRow("1.5 to even 2") << 1.5 << "02";
    QTest::newRow("2.5 to even 2") << 2.5 << "02";
    QTest::newRow("-2.5 to even -2") << -2.5 << "FE";
    // 4294967297 is 2^32 + 1, too large for a 32-bit integer, yet its low byte must still be 01.
    QTest::newRow("huge keeps true low byte") << 4294967297.0 << "01";
    QTest::newRow("upper case") << 171.0 << "AB";
}

void tst_FrameCodec::hexPair()
{
    QFETCH(double, n);
    QFETCH(QString, text);
    QCOMPARE(HexPair(n), text);
}

void tst_FrameCodec::signedWord_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<double>("value");
    // F800 is 63488 unsigned; minus 65536 gives -2048.
    QTest::newRow("broken sensor") << 0xF8 << 0x00 << -2048.0;
    QTest::newRow("23.5 degrees") << 0x00 << 0xEB << 235.0;
    QTest::newRow("-128") << 0xFF << 0x80 << -128.0;
    QTest::newRow("max") << 0x7F << 0xFF << 32767.0;
    QTest::newRow("min") << 0x80 << 0x00 << -32768.0;
}

void tst_FrameCodec::signedWord()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(double, value);
    // A start value that no row expects, so a call that leaves the output unwritten fails.
    double decoded = 12345;
    byte_to_Integer(decoded, quint8(hi), quint8(lo));
    QCOMPARE(decoded, value);
}

void tst_FrameCodec::tenths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("235") << 235 << "23.5";
    QTest::newRow("250") << 250 << "25";
    QTest::newRow("-12") << -12 << "-1.2";
    // Integer division of -5 by 10 gives 0 and loses the minus, so the sign needs care of its own.
    QTest::newRow("-5 keeps sign") << -5 << "-0.5";
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("-2048") << -2048 << "-204.8";
    QTest::newRow("-32768") << -32768 << "-3276.8";
}

void tst_FrameCodec::tenths()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(tenthsText(value), text);
}

QTEST_APPLESS_MAIN(tst_FrameCodec)
#include "tst_FrameCodec.moc"
