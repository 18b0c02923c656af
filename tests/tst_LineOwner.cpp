// Who may have the main window's line when, and what the window's buttons may do meanwhile.
#include "LineOwner.h"

#include <QSignalSpy>
#include <QTest>

using Holder = LineOwner::Holder;
using Port = LineOwner::Port;
using State = LineOwner::State;

// Holder and Port travel through the data columns, and Holder is also read back from recorded
// signal arguments with value<Holder>().
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(Port)

class tst_LineOwner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void request_data();
    void request();
    void takingOverAnExchange();
    void enables_data();
    void enables();
    void stateFollowsThePort();
};

// Before: the line's holder (ModuleView needs the port open to get there, Station closed).
void tst_LineOwner::request_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<bool>("detecting");
    QTest::addColumn<Holder>("before");
    QTest::addColumn<Holder>("asker");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("reason");

    // The placeholder takes the name of the window that has the line, so a refusal tells the user
    // which one to close.
    const QString busy = QStringLiteral("串口正被%1使用");
    QTest::newRow("exchange on a closed port: its own message says so")
        << Port::Closed << false << Holder::None << Holder::Exchange << true << QString();
    QTest::newRow("exchange on an open port")
        << Port::Open << false << Holder::None << Holder::Exchange << true << QString();
    QTest::newRow("exchange while connecting")
        << Port::Opening << false << Holder::None << Holder::Exchange << false
        << QStringLiteral("串口正在连接");
    QTest::newRow("exchange during detection")
        << Port::Open << true << Holder::None << Holder::Exchange << false
        << QStringLiteral("正在自动查找, 请稍候");
    QTest::newRow("exchange under the module view")
        << Port::Open << false << Holder::ModuleView << Holder::Exchange << false
        << busy.arg(QStringLiteral("全部通道"));
    QTest::newRow("exchange under the station")
        << Port::Closed << false << Holder::Station << Holder::Exchange << false
        << busy.arg(QStringLiteral("产线工位"));
    QTest::newRow("view on an open port")
        << Port::Open << false << Holder::None << Holder::ModuleView << true << QString();
    QTest::newRow("view on a closed port")
        << Port::Closed << false << Holder::None << Holder::ModuleView << false
        << QStringLiteral("串口未打开");
    QTest::newRow("view during detection")
        << Port::Open << true << Holder::None << Holder::ModuleView << false
        << QStringLiteral("正在自动查找, 请稍候");
    // Two reasons to refuse apply here, a closed port and another holder. The holder is the one
    // reported.
    QTest::newRow("view under the station")
        << Port::Closed << false << Holder::Station << Holder::ModuleView << false
        << busy.arg(QStringLiteral("产线工位"));
    // Asking again is granted but changes nothing, so request() expects no holderChanged for this
    // row.
    QTest::newRow("view asking again keeps it")
        << Port::Open << false << Holder::ModuleView << Holder::ModuleView << true << QString();
    QTest::newRow("station on a closed port")
        << Port::Closed << false << Holder::None << Holder::Station << true << QString();
    QTest::newRow("station on an open port: the window closes it first")
        << Port::Open << false << Holder::None << Holder::Station << false
        << QStringLiteral("请先关闭串口");
    QTest::newRow("station while connecting")
        << Port::Opening << false << Holder::None << Holder::Station << false
        << QStringLiteral("串口正在连接");
    // Detection refuses the station even at a moment when the port is closed, which alone would
    // have let it in.
    QTest::newRow("station during detection")
        << Port::Closed << true << Holder::None << Holder::Station << false
        << QStringLiteral("正在自动查找, 请稍候");
    // As with the view under the station, the holder is named before the port's state: the reason
    // is not the request to close the port.
    QTest::newRow("station under the module view")
        << Port::Open << false << Holder::ModuleView << Holder::Station << false
        << busy.arg(QStringLiteral("全部通道"));
}

void tst_LineOwner::request()
{
    QFETCH(Port, port);
    QFETCH(bool, detecting);
    QFETCH(Holder, before);
    QFETCH(Holder, asker);
    QFETCH(bool, granted);
    QFETCH(QString, reason);

    // The first holder must be granted under a port state that suits it: closed for the station,
    // open for the others. The row's own port state is set only afterwards.
    Port now = before == Holder::Station ? Port::Closed : Port::Open;
    // The owner asks for the port's state through this function, so changing the local variable is
    // all it takes to move the port.
    LineOwner owner([&now] { return now; });
    if (before != Holder::None)
        QVERIFY(owner.request(before));
    now = port;
    if (detecting)
        QVERIFY(owner.beginDetection());
    // Created after the setup, so the signals of the first holder's request are not counted.
    QSignalSpy changed(&owner, &LineOwner::holderChanged);
    const LineOwner::Lease lease = owner.request(asker);
    QCOMPARE(lease.granted, granted);
    QCOMPARE(lease.reason, reason);
    QCOMPARE(owner.holder(), granted ? asker : before);
    // One signal for a real change of holder, none for a refusal or a repeated request.
    QCOMPARE(changed.count(), granted && asker != before ? 1 : 0);
    // Lent outranks the port's state: an exchange granted on a closed port also reads as Lent, not
    // Closed.
    if (granted)
        QCOMPARE(owner.state(), State::Lent);
    // Only the holder gives the line back.
    const Holder other = owner.holder() == Holder::Station ? Holder::ModuleView : Holder::Station;
    // If the request was refused and nobody holds the line, this releases a line that is free,
    // which must leave it free.
    owner.release(other);
    QCOMPARE(owner.holder(), granted ? asker : before);
    owner.release(owner.holder());
    QCOMPARE(owner.holder(), Holder::None);
}

// A button's exchange locks nothing: the view takes the line over it, detection ends it; but
// detection is refused while a window has the line.
void tst_LineOwner::takingOverAnExchange()
{
    LineOwner owner([] { return Port::Open; });
    QVERIFY(owner.request(Holder::Exchange));
    QSignalSpy changed(&owner, &LineOwner::holderChanged);
    QVERIFY(owner.request(Holder::ModuleView));
    // The takeover is a single change from Exchange to ModuleView, new holder first in the
    // arguments, with no step through None between them.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<Holder>(), Holder::ModuleView);
    QCOMPARE(changed[0][1].value<Holder>(), Holder::Exchange);
    const LineOwner::Lease refused = owner.beginDetection();
    QVERIFY(!refused);
    QCOMPARE(refused.reason, QStringLiteral("串口正被全部通道使用"));
    QVERIFY(!owner.detecting());
    owner.release(Holder::ModuleView);

    QVERIFY(owner.request(Holder::Exchange));
    QSignalSpy detection(&owner, &LineOwner::detectingChanged);
    QVERIFY(owner.beginDetection());
    // Starting detection drops the exchange's hold by itself; no release() comes before it.
    QCOMPARE(owner.holder(), Holder::None);
    QCOMPARE(owner.state(), State::Detecting);
    QVERIFY(!owner.beginDetection());
    owner.endDetection();
    owner.endDetection();
    // One signal for the start and one for the first end. The refused second start and the
    // repeated end add none.
    QCOMPARE(detection.count(), 2);
    // The exchange that detection ended does not get the line back: the state would be Lent if it
    // did.
    QCOMPARE(owner.state(), State::Open);
}

void tst_LineOwner::enables_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<bool>("detecting");
    QTest::addColumn<Holder>("holder");
    // portList, openPort, closePort, lineSettings, detect, params
    QTest::addColumn<QString>("expected");

    QTest::newRow("closed") << Port::Closed << false << Holder::None << "110111";
    QTest::newRow("opening") << Port::Opening << false << Holder::None << "000111";
    // Reads as closePort, lineSettings and params on, the rest off. The next row expects the same
    // string, since a waiting exchange locks no button.
    QTest::newRow("open") << Port::Open << false << Holder::None << "001101";
    QTest::newRow("open, a button awaits its reply")
        << Port::Open << false << Holder::Exchange << "001101";
    QTest::newRow("detecting, a port of the run opening")
        << Port::Opening << true << Holder::None << "100000";
    // Nothing is left on here, while the row before still has portList on: the port's state
    // matters during detection too.
    QTest::newRow("detecting, a port of the run open")
        << Port::Open << true << Holder::None << "000000";
    QTest::newRow("open, lent to the module view")
        << Port::Open << false << Holder::ModuleView << "000100";
    // The station leaves portList and lineSettings on; the module view, lent an open port, leaves
    // lineSettings alone.
    QTest::newRow("closed, lent to the station")
        << Port::Closed << false << Holder::Station << "100100";
}

void tst_LineOwner::enables()
{
    QFETCH(Port, port);
    QFETCH(bool, detecting);
    QFETCH(Holder, holder);
    QFETCH(QString, expected);
    // Called without an owner: the result depends on these three arguments alone, so combinations
    // can be tried without bringing an owner into them.
    const LineOwner::Enables e = LineOwner::enables(port, detecting, holder);
    QString got;
    // The order must match the one given for the expected column. Comparing whole strings shows
    // all six flags when a row fails.
    for (bool b : { e.portList, e.openPort, e.closePort, e.lineSettings, e.detect, e.params })
        got += b ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, expected);
}

void tst_LineOwner::stateFollowsThePort()
{
    Port now = Port::Closed;
    LineOwner owner([&now] { return now; });
    QCOMPARE(owner.state(), State::Closed);
    // No call tells the owner about the change. It must ask for the port's state each time, since
    // a remembered one would fail the next comparison.
    now = Port::Opening;
    QCOMPARE(owner.state(), State::Opening);
    now = Port::Open;
    QCOMPARE(owner.state(), State::Open);
    QVERIFY(owner.request(Holder::Exchange));
    QCOMPARE(owner.state(), State::Lent);
}

QTEST_GUILESS_MAIN(tst_LineOwner)
#include "tst_LineOwner.moc"
