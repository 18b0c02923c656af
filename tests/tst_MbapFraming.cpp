/*
 * Checks how MbapFraming::front() judges the bytes at the head of a stream: a whole frame, one
 * still arriving, or a header that cannot start a frame. Each row gives the stream and the
 * expected state, transaction number and size, the size being 0 unless the frame is whole.
 */
#include "device/MbapFraming.h"

#include <QtTest>

using MbapFraming::Front;

// Lets the state travel through a QVariant, which the test's data table needs.
Q_DECLARE_METATYPE(MbapFraming::Front::State)

class tst_MbapFraming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void front_data();
    void front();
};

void tst_MbapFraming::front_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Front::State>("state");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<int>("size");
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    // clang-format off
    QTest::newRow("nothing")           << QByteArray()                         << Front::Incomplete << 0 << 0;
    QTest::newRow("half a header")     << hex("0001000000")                    << Front::Incomplete << 0 << 0;
    QTest::newRow("header, no body")   << hex("00010000000501")                << Front::Incomplete << 1 << 0;
    QTest::newRow("body cut short")    << hex("00010000000501030200")          << Front::Incomplete << 1 << 0;
    QTest::newRow("read reply")        << hex("0001000000050103" "0200EB")     << Front::Whole << 1 << 11;
    // Size 9 is six header bytes plus length 3; the four bytes of the next frame are not counted.
    QTest::newRow("two back to back")  << hex("BEEF0000000301830200010000")    << Front::Whole << 0xBEEF << 9;
    QTest::newRow("shortest")          << hex("0007000000020183")              << Front::Whole << 7 << 8;
    // Length 0xFE is 254, and 6 + 254 = 260 is the largest frame taken.
    QTest::newRow("longest")           << hex("0009000000FE01") + QByteArray(253, 'x') << Front::Whole << 9 << 260;
    QTest::newRow("protocol not 0")    << hex("00010001000501030200EB")        << Front::Unframable << 1 << 0;
    QTest::newRow("length 1")          << hex("00010000000101")                << Front::Unframable << 1 << 0;
    // Refused with a single body byte present: the length alone decides, without waiting for the
    // rest.
    QTest::newRow("length 255")        << hex("0001000000FF01")                << Front::Unframable << 1 << 0;
    // clang-format on
}

void tst_MbapFraming::front()
{
    QFETCH(QByteArray, stream);
    QFETCH(Front::State, state);
    QFETCH(int, transaction);
    QFETCH(int, size);
    const Front f = MbapFraming::front(stream);
    QCOMPARE(f.state, state);
    QCOMPARE(int(f.transaction), transaction);
    QCOMPARE(f.size, size);
}

QTEST_APPLESS_MAIN(tst_MbapFraming)
#include "tst_MbapFraming.moc"
