#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "sim/SimBus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Several simulated modules on one line: who answers, what two at one address do to the line,
// and what a listening tap hears.
class tst_SimBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void overlap_data();
    void overlap();
    void aBusAndItsTap();
    void controlPerModule();
};

namespace {

QByteArray frame(const char* hex) { return AppendCRC(QByteArray::fromHex(hex)); }

// One end of a pseudo-terminal as a serial port opens it: raw, 9600 8N1.
class End {
public:
    explicit End(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio {};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~End() { ::close(m_fd); }
    bool isOpen() const { return m_fd >= 0; }
    void write(const QByteArray& b) { QCOMPARE(::write(m_fd, b.constData(), b.size()), b.size()); }
    // Reads until want bytes came or ms passed, running the event loop that serves the bus.
    QByteArray read(int want, int ms = 3000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < want && t.elapsed() < ms) {
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, int(n));
            else
                QTest::qWait(2);
        }
        return got;
    }

private:
    int m_fd = -1;
};

QByteArray readId(quint8 station)
{
    return frame(QByteArray::number(station, 16).rightJustified(2, '0') + "0300210001");
}

} // namespace

void tst_SimBus::layout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("addresses"); // empty: refused
    QTest::addColumn<uint>("seed");
    QTest::newRow("four with a seed") << "1,2,5,5@seed7"
                                      << "1,2,5,5" << 7u;
    QTest::newRow("one, no seed") << "247"
                                  << "247" << 0u;
    QTest::newRow("address 0 is no module's") << "0,1"
                                              << "" << 0u;
    QTest::newRow("above the last station") << "248"
                                            << "" << 0u;
    QTest::newRow("not a number") << "1,x"
                                  << "" << 0u;
    QTest::newRow("empty entry") << "1,,2"
                                 << "" << 0u;
    QTest::newRow("seed without its word") << "1@7"
                                           << "" << 0u;
    QTest::newRow("seed not a number") << "1@seedx"
                                       << "" << 0u;
}

void tst_SimBus::layout()
{
    QFETCH(QString, text);
    QFETCH(QString, addresses);
    QFETCH(uint, seed);
    SimBus::Layout s;
    QString why;
    const bool ok = SimBus::parseLayout(text, &s, &why);
    QCOMPARE(ok, !addresses.isEmpty());
    if (!ok) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QStringList got;
    for (quint8 a : s.addresses)
        got << QString::number(a);
    QCOMPARE(got.join(','), addresses);
    QCOMPARE(s.seed, quint32(seed));
}

void tst_SimBus::overlap_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    // The same reply from two units is damaged as much as two different ones: the second
    // transceiver starts a few bit times later.
    QTest::newRow("identical replies") << frame("0503020439") << frame("0503020439");
    QTest::newRow("different identifiers") << frame("0503020439") << frame("050302f15d");
    QTest::newRow("exception against a reply") << frame("058302") << frame("0503020001");
    QTest::newRow("identical long replies")
        << frame("05030a007300010105000c0002") << frame("05030a007300010105000c0002");
}

void tst_SimBus::overlap()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QCOMPARE(SimBus::overlap({ a }), a);
    const QByteArray wire = SimBus::overlap({ a, b });
    QVERIFY(wire.size() >= qMax(a.size(), b.size()));
    QVERIFY2(!CheckCRC(wire, int(wire.size())), wire.toHex(' ').constData());
    QVERIFY(!CheckCRC(wire.left(a.size()), int(a.size())));
    // The line is low wherever either drives a zero: the wreck has no 1 bit that the first
    // reply lacks in its own time.
    for (int i = 0; i < a.size(); ++i)
        QCOMPARE(quint8(wire[i]) & ~quint8(a[i]), 0);
}

void tst_SimBus::aBusAndItsTap()
{
    QTemporaryDir dir;
    SimBus::Layout layout;
    layout.addresses = { 1, 5, 5 };
    layout.seed = 11;
    SimBus bus(layout, {});
    QString error;
    QVERIFY2(bus.open(&error), qPrintable(error));
    QVERIFY2(bus.openTap(dir.filePath("tap"), &error), qPrintable(error));
    End tap(dir.filePath("tap"));
    End tool(bus.devicePath());
    QVERIFY(tap.isOpen() && tool.isOpen());

    // One module at the address: its own reply, whole.
    tool.write(readId(1));
    const QByteArray one = tool.read(7);
    QCOMPARE(one.size(), 7);
    QVERIFY(CheckCRC(one, 7));
    QCOMPARE(quint16(wordValue(quint8(one[3]), quint8(one[4]))),
        bus.module(0).reg(RegisterMap::RegRandomId));
    // The tap carried the request, then the reply.
    QCOMPARE(tap.read(15), readId(1) + one);

    // Two at one address: bytes arrive, no frame survives.
    tool.write(readId(5));
    const QByteArray two = tool.read(8, 500);
    QVERIFY(two.size() >= 7);
    QVERIFY(!CheckCRC(two, int(two.size())));
    QVERIFY(!CheckCRC(two.left(7), 7));
    QCOMPARE(tap.read(8 + int(two.size())), readId(5) + two);

    // Nobody at 9: the tap hears only the request.
    tool.write(readId(9));
    QVERIFY(tool.read(1, 300).isEmpty());
    QCOMPARE(tap.read(9, 300), readId(9));

    // What a listener writes on the tap reaches no module and is counted.
    QCOMPARE(bus.bytesFromTap(), 0);
    tap.write(readId(1));
    QTRY_COMPARE(bus.bytesFromTap(), qint64(8));
    QVERIFY(tool.read(1, 300).isEmpty());
}

void tst_SimBus::controlPerModule()
{
    SimBus::Layout layout;
    layout.addresses = { 1, 5, 5 };
    layout.seed = 11;
    SimBus bus(layout, {});
    QString error;
    QVERIFY2(bus.open(&error), qPrintable(error));
    SimBusControl control(bus, [](const QString& t, SimLink::Fault* f) {
        f->kind = t == QLatin1String("badcrc") ? SimLink::Fault::BadCrc : SimLink::Fault::None;
        return f->kind != SimLink::Fault::None;
    });
    End tool(bus.devicePath());

    // One of the two out: the other answers cleanly.
    QCOMPARE(control.command("remove 3"), QString("ok removed 3"));
    tool.write(readId(5));
    QByteArray r = tool.read(7);
    QVERIFY(CheckCRC(r, int(r.size())));
    QCOMPARE(quint16(wordValue(quint8(r[3]), quint8(r[4]))),
        bus.module(1).reg(RegisterMap::RegRandomId));

    // A fault is module 2's alone.
    QVERIFY(control.command("fault 2 badcrc").startsWith("ok"));
    tool.write(readId(1));
    QVERIFY(CheckCRC(tool.read(7), 7));
    tool.write(readId(5));
    r = tool.read(7);
    QCOMPARE(r.size(), 7);
    QVERIFY(!CheckCRC(r, 7));

    // Moved to another address, module 3 answers there alone.
    QVERIFY(
        control.command("insert 3 --address 9 --seed 4").startsWith("ok inserted 3 at address 9"));
    tool.write(readId(9));
    r = tool.read(7);
    QVERIFY(CheckCRC(r, int(r.size())));
    QCOMPARE(quint16(wordValue(quint8(r[3]), quint8(r[4]))),
        bus.module(2).reg(RegisterMap::RegRandomId));
    QVERIFY(control.command("status").contains("3: address 9 in"));

    for (const char* bad :
        { "remove 4", "remove 0", "fault 1 nonsense", "insert 1 --baud 7", "frobnicate 1" })
        QVERIFY2(control.command(bad).startsWith("error"), bad);
}

QTEST_GUILESS_MAIN(tst_SimBus)
#include "tst_SimBus.moc"
