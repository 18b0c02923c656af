#include "protocol/LineTiming.h"

#include <QtTest>

// The figures are worked out by hand from the line's bits: 8N1 is ten bits a character, 8N2 and
// 8E1 eleven.
class tst_LineTiming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void characterAndGap_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("charNs");
        QTest::addColumn<int>("requestMs"); // an eight-byte request, rounded up
        QTest::addColumn<qint64>("gapNs");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("1200 8N1") << 1200 << 0 << 1 << 10 << qint64(8'333'333) << 67
                                  << qint64(29'166'665) << 30;
        QTest::newRow("1200 8N2") << 1200 << 0 << 2 << 11 << qint64(9'166'666) << 74
                                  << qint64(32'083'331) << 33;
        QTest::newRow("1200 8E1") << 1200 << 2 << 1 << 11 << qint64(9'166'666) << 74
                                  << qint64(32'083'331) << 33;
        QTest::newRow("9600 8N1") << 9600 << 0 << 1 << 10 << qint64(1'041'666) << 9
                                  << qint64(3'645'831) << 4;
        QTest::newRow("9600 8N2") << 9600 << 0 << 2 << 11 << qint64(1'145'833) << 10
                                  << qint64(4'010'415) << 5;
        QTest::newRow("9600 8E1") << 9600 << 2 << 1 << 11 << qint64(1'145'833) << 10
                                  << qint64(4'010'415) << 5;
        // 3.5 characters are 0.30 ms here: the 1.75 ms floor holds.
        QTest::newRow("115200 8N1 floor")
            << 115200 << 0 << 1 << 10 << qint64(86'805) << 1 << qint64(1'750'000) << 2;
        QTest::newRow("115200 8N2 floor")
            << 115200 << 0 << 2 << 11 << qint64(95'486) << 1 << qint64(1'750'000) << 2;
        QTest::newRow("115200 8E1 floor")
            << 115200 << 2 << 1 << 11 << qint64(95'486) << 1 << qint64(1'750'000) << 2;
        // Where 3.5 characters are the floor exactly, and just above it.
        QTest::newRow("20000 8N1 at the floor")
            << 20000 << 0 << 1 << 10 << qint64(500'000) << 4 << qint64(1'750'000) << 2;
        QTest::newRow("19200 8N1 above the floor")
            << 19200 << 0 << 1 << 10 << qint64(520'833) << 5 << qint64(1'822'915) << 2;
        QTest::newRow("no rate") << 0 << 0 << 1 << 10 << qint64(0) << 0 << qint64(1'750'000) << 2;
    }
    void characterAndGap()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, bits);
        QFETCH(qint64, charNs);
        QFETCH(int, requestMs);
        QFETCH(qint64, gapNs);
        QFETCH(int, gapMs);
        const LineTiming t(baud, 8, parity, stopBits);
        QCOMPARE(t.bitsPerChar(), bits);
        QCOMPARE(t.charNs(), charNs);
        QCOMPARE(t.wireTimeMs(8), requestMs);
        QCOMPARE(t.frameGapNs(), gapNs);
        QCOMPARE(t.frameGapMs(), gapMs);
        if (baud > 0) {
            // The exact figure lies within a millisecond below the rounded one.
            QVERIFY(t.wireMs(8) <= requestMs && t.wireMs(8) > requestMs - 1);
            QCOMPARE(t.wireMs(1.5), 1.5 * bits * 1000.0 / baud);
        }
    }

    // The simulated module waits this long before a reply: rounded up to the nanosecond, so it
    // never answers sooner than the line could carry the reply, and no coarser.
    void wireNs_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<qint64>("ns");
        QTest::newRow("29 bytes at 115200 8N1: 2517361.1 up")
            << 115200 << 0 << 1 << 29 << qint64(2'517'362);
        QTest::newRow("8 bytes at 9600 8E1: 9166666.7 up")
            << 9600 << 2 << 1 << 8 << qint64(9'166'667);
        QTest::newRow("24 bytes at 9600 8N1: exact") << 9600 << 0 << 1 << 24 << qint64(25'000'000);
        QTest::newRow("one byte at 1200 8N2") << 1200 << 0 << 2 << 1 << qint64(9'166'667);
        QTest::newRow("no rate") << 0 << 0 << 1 << 29 << qint64(0);
    }
    void wireNs()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, bytes);
        QFETCH(qint64, ns);
        QCOMPARE(LineTiming(baud, 8, parity, stopBits).wireNs(bytes), ns);
    }

    // Seven data bits and odd, mark or space parity count as any parity bit does.
    void otherFramings_data()
    {
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("bits");
        QTest::newRow("7E1") << 7 << 2 << 1 << 10;
        QTest::newRow("7N2") << 7 << 0 << 2 << 10;
        QTest::newRow("8O2") << 8 << 1 << 2 << 12;
        QTest::newRow("8 mark 1") << 8 << 3 << 1 << 11;
        QTest::newRow("5N1") << 5 << 0 << 1 << 7;
    }
    void otherFramings()
    {
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, bits);
        QCOMPARE(LineTiming::bitsPerChar(dataBits, parity, stopBits), bits);
        QCOMPARE(LineTiming(9600, dataBits, parity, stopBits).bitsPerChar(), bits);
    }
};

QTEST_APPLESS_MAIN(tst_LineTiming)
#include "tst_LineTiming.moc"
