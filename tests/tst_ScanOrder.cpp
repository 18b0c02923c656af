// Which nest takes which typed serial: scans against arrivals, asks and units that leave. A
// script is a line of steps: "a3" a unit arrives in nest 3, "q3" its run asks, "s:B001" a
// scan, "l3" the unit leaves; "?3" checks that nest 3 is the one marked for the next scan
// ("?0": the next unit to arrive). What was given comes out as "nest=serial" in order.
#include "station/ScanOrder.h"

#include <QtTest>

using Station::ScanOrder;

class tst_ScanOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serialsGoInArrivalOrder_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("unused");
        // The fault seen at a four-nest station: the runs ask in another order than the units
        // arrived, and the serials followed the asks.
        QTest::newRow("asks out of arrival order")
            << "a1 a3 a4 a2 q3 q4 q2 q1 ?1 s:B001 ?3 s:B002 ?4 s:B003 ?2 s:B004 ?0"
            << "1=B001 3=B002 4=B003 2=B004" << 0;
        QTest::newRow("scans before the asks wait for their unit")
            << "a2 a1 ?2 s:B001 ?1 s:B002 ?0 q1 q2"
            << "1=B002 2=B001" << 0;
        QTest::newRow("scans before any arrival go to the units as they arrive")
            << "?0 s:B001 s:B002 a4 a2 q2 q4"
            << "2=B002 4=B001" << 0;
        QTest::newRow("a unit that leaves before it asks hands its serial on")
            << "a1 a2 s:B001 ?2 l1 ?0 q2"
            << "2=B001" << 0;
        QTest::newRow("a unit that leaves keeps no place in the line") << "a1 a2 l1 ?2 s:B001 q2"
                                                                       << "2=B001" << 0;
        QTest::newRow("a refused serial: the unit asks again, in its arrival's place")
            << "a1 a2 q1 s:B001 q1 ?1 s:B002 ?2 s:B003 q2"
            << "1=B001 1=B002 2=B003" << 0;
        QTest::newRow("a serial kept for a later unit stays with it after a refused one")
            << "a1 a2 q1 s:B001 s:B002 q1 ?1 s:B003 q2"
            << "1=B001 1=B003 2=B002" << 0;
        QTest::newRow("the next unit in the same nest is a new arrival, last in the line")
            << "a1 a2 q1 s:B001 l1 a1 ?2 s:B002 ?1 s:B003 q1 q2"
            << "1=B001 1=B003 2=B002" << 0;
        QTest::newRow("serials nobody took are counted") << "a1 s:B001 s:B002 s:B003"
                                                         << "" << 3;
        QTest::newRow("a unit asking with nothing scanned waits") << "a1 a2 q2 q1 ?1"
                                                                  << "" << 0;
    }
    void serialsGoInArrivalOrder()
    {
        QFETCH(QString, script);
        QFETCH(QString, given);
        QFETCH(int, unused);
        ScanOrder order;
        QStringList out;
        const auto record = [&](const std::vector<ScanOrder::Given>& g) {
            for (const ScanOrder::Given& x : g)
                out << QStringLiteral("%1=%2").arg(x.nest).arg(x.serial);
        };
        for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QChar kind = step.front();
            const QString arg = step.mid(kind == QLatin1Char('s') ? 2 : 1);
            if (kind == QLatin1Char('a'))
                record(order.arrived(arg.toInt()));
            else if (kind == QLatin1Char('q'))
                record(order.asked(arg.toInt()));
            else if (kind == QLatin1Char('s'))
                record(order.scanned(arg));
            else if (kind == QLatin1Char('l'))
                record(order.left(arg.toInt()));
            else if (kind == QLatin1Char('?'))
                QVERIFY2(order.next() == arg.toInt(),
                    qPrintable(
                        QStringLiteral("at %1: next is nest %2").arg(step).arg(order.next())));
            else
                QFAIL(qPrintable(step));
        }
        QCOMPARE(out.join(QLatin1Char(' ')), given);
        QCOMPARE(order.unused(), unused);
    }
};

QTEST_APPLESS_MAIN(tst_ScanOrder)
#include "tst_ScanOrder.moc"
