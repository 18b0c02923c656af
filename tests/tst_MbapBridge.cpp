/*
 * Feeds Modbus RTU requests and MBAP replies through MbapBridge and checks what comes out on
 * either side. A request goes in as an RTU frame with its CRC and comes back with a transaction
 * number and a length in front and no CRC; reply bytes go in through received() and are drained as
 * RTU frames with hasData() and take(). The transaction number ties the two directions together,
 * so the replies test first sends two requests and then expects just the reply numbered 2 to be
 * handed on.
 */
#include "protocol/FrameCodec.h"
#include "serial/MbapBridge.h"

#include <QtTest>

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

} // namespace

class tst_MbapBridge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void replies_data();
    void replies();
};

void tst_MbapBridge::requests_data()
{
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<QByteArray>("mbap"); // empty: not sent
    // Length 6 counts the station byte and the five bytes after it; the two CRC bytes are gone.
    QTest::newRow("read") << AppendCRC(hex("010300000005")) << hex("000100000006010300000005");
    QTest::newRow("station 0") << AppendCRC(hex("0003001E0001")) << hex("0001000000060003001E0001");
    QTest::newRow("bad CRC") << hex("0103000000050000") << QByteArray();
    QTest::newRow("too short") << hex("0103") << QByteArray();
    QByteArray big = hex("0110000000");
    big += char(124);
    big += char(248);
    big += QByteArray(248, '\x11');
    // 7 bytes ahead of the data plus 248 of data make 255 before the CRC, one more than the 254 an
    // MBAP length may say.
    QTest::newRow("longer than MBAP carries") << AppendCRC(big) << QByteArray();
}

void tst_MbapBridge::requests()
{
    QFETCH(QByteArray, rtu);
    QFETCH(QByteArray, mbap);
    MbapBridge b;
    QCOMPARE(b.request(rtu), mbap);
    // A request not sent is not waited for: a reply to it is dropped.
    b.received(hex("00010000000301830B"));
    QCOMPARE(b.hasData(), !mbap.isEmpty());
}

void tst_MbapBridge::replies_data()
{
    QTest::addColumn<QByteArrayList>("pieces"); // from the gateway, after request 2 went out
    QTest::addColumn<QByteArray>("rtu"); // without CRC; empty: nothing handed on
    QTest::addColumn<int>("dropped");
    const QByteArray reply2 = hex("000200000005010302FFFF");
    QTest::newRow("whole") << QByteArrayList { reply2 } << hex("010302FFFF") << 0;
    QByteArrayList bytes;
    for (char c : reply2)
        bytes << QByteArray(1, c);
    QTest::newRow("byte by byte") << bytes << hex("010302FFFF") << 0;
    QTest::newRow("the late reply to request 1 first")
        << QByteArrayList { hex("0001000000050103020007") + reply2 } << hex("010302FFFF") << 1;
    QTest::newRow("only the late reply")
        << QByteArrayList { hex("0001000000050103020007") } << QByteArray() << 1;
    QTest::newRow("doubled reply") << QByteArrayList { reply2, reply2 } << hex("010302FFFF") << 1;
    QTest::newRow("not Modbus (protocol 1)")
        << QByteArrayList { hex("000200010005010302FFFF") } << QByteArray() << 1;
    QTest::newRow("length 1") << QByteArrayList { hex("00020000000101") } << QByteArray() << 1;
    // Station 09 differs from the station 01 that was asked: the match is by transaction number,
    // and the reply's own station is handed on.
    QTest::newRow("gateway exception")
        << QByteArrayList { hex("00020000000309830B") } << hex("09830B") << 0;
}

void tst_MbapBridge::replies()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, rtu);
    QFETCH(int, dropped);
    MbapBridge b;
    QVERIFY(!b.request(AppendCRC(hex("010300000005"))).isEmpty());
    QCOMPARE(b.request(AppendCRC(hex("010306040001"))).left(2), hex("0002"));
    for (const QByteArray& p : pieces)
        b.received(p);
    const QByteArray want = rtu.isEmpty() ? QByteArray() : AppendCRC(rtu);
    QByteArray got;
    // Taking three bytes at a time shows that take() leaves the rest of a frame for the next call.
    while (b.hasData())
        got += b.take(3);
    QCOMPARE(got, want);
    QCOMPARE(b.dropped(), dropped);
}

QTEST_GUILESS_MAIN(tst_MbapBridge)
#include "tst_MbapBridge.moc"
