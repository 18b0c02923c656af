/*
 * Tests cComm against two backends: a real pseudo-terminal whose master end plays the module, and
 * a scripted fake that records the library calls. Each fixture puts a backend, a borrowed QTimer
 * and a cComm together in an order that lets the comm object be destroyed first. A test opens a
 * port, then writes from the far end or pushes bytes into the fake, and spins the event loop until
 * a signal arrives. Checks on DataLen() come before GetData(), because reading takes the frame.
 * Spies are created before the bytes they wait for are sent.
 */
#include "serial/GetTickCount.h"
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/cComm.h"
#include "serial/sio.h"
#include "support/FakeSio.h"
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Ties the process-wide backend pointer to a scope. Clearing it in the destructor keeps the
// setting from outliving the backend it points to.
struct Installed {
    explicit Installed(SioBackend* backend) { setSioBackend(backend); }
    ~Installed() { setSioBackend(nullptr); }
};

// The pty's slave is COM1, COM2 names a device that does not exist; the test plays the module on
// the master side.
struct PtyFixture {
    // Member order matters here. The port map needs the slave path, so pty comes first;
    // destruction runs in reverse, so comm goes while its timer, the backend and the terminal
    // still exist.
    PtyPair pty;
    QSerialPortSio sio { PortMap::build(
        { { 1, pty.slavePath() }, { 2, QStringLiteral("/dev/zk73-no-such-device") } }, {}) };
    // Sits after sio so that the pointer is cleared before sio dies, and before comm so that
    // comm's destructor can still close its port through the backend.
    Installed installed { &sio };
    QTimer timer;
    cComm comm;
    PtyFixture() { comm.InitObject(&timer); }
};

// The library calls cComm makes, seen from a scripted backend.
struct FakeFixture {
    FakeSio sio;
    QTimer timer;
    cComm comm;
    FakeFixture()
    {
        // Ports 1 and 4 are the ones that can be opened; portList() expects exactly these two
        // back.
        sio.openable = { 1, 4 };
        comm.InitObject(&timer);
    }
};

// User plus system time of the whole process, with microseconds scaled to seconds. Only the
// difference between two readings is useful: 1.30 s after and 1.25 s before means 0.05 s spent
// between them.
double cpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Reads are left out because polling makes their number depend on timing, which would make an
// exact comparison of call sequences unstable.
QList<QByteArray> names(const QList<FakeSio::Call>& calls)
{
    QList<QByteArray> out;
    for (const auto& c : calls)
        if (c.name != "read")
            out << c.name;
    return out;
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds. The fixtures are locals of the
// slots, so each row starts with a fresh cComm and no settings from the row before.
class tst_cComm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openResult_data();
    void openResult();
    void secondOpenKeepsFirstPort();
    void frameInPiecesIsOneFrame();
    void staleBytesBeforeOpenAreDropped();
    void sendReachesFarEnd();
    void lineModeAndCallOrder_data();
    void lineModeAndCallOrder();
    void configurationFailure_data();
    void configurationFailure();
    void configurationWriteTimeout_data();
    void configurationWriteTimeout();
    void sendWriteTimeout_data();
    void sendWriteTimeout();
    void frameAcrossTickWrap_data();
    void frameAcrossTickWrap();
    void overflowKeepsBufferAndCutsFrame();
    void farEndGoneRaisesOnLostOnceAndIdles();
    void lostWhileGatheringStillCutsFrame();
    void portList_data();
    void portList();
    void destructionStopsTimerAndClosesPort();
};

void tst_cComm::openResult_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("twoStopsOnLine");

    QTest::newRow("9600 8N1 opens") << 1 << 9600 << 0 << 0 << int(cComm::OpenOk) << false;
    QTest::newRow("300, two stops, even parity opens")
        << 1 << 300 << 1 << 2 << int(cComm::OpenOk) << true;
    QTest::newRow("115200 odd opens") << 1 << 115200 << 0 << 1 << int(cComm::OpenOk) << false;
    QTest::newRow("43000 is not a table rate")
        << 1 << 43000 << 0 << 0 << int(cComm::BadBaud) << false;
    QTest::newRow("56000 is not a table rate")
        << 1 << 56000 << 0 << 0 << int(cComm::BadBaud) << false;
    QTest::newRow("missing device") << 2 << 9600 << 0 << 0 << int(cComm::OpenFailed) << false;
    // This row and the three after it use numbers that are not in the fixture's port map, so they
    // end in OpenFailed, the same code as a mapped device that is missing.
    QTest::newRow("number without device")
        << 9 << 9600 << 0 << 0 << int(cComm::OpenFailed) << false;
    QTest::newRow("port 0") << 0 << 9600 << 0 << 0 << int(cComm::OpenFailed) << false;
    QTest::newRow("port 101") << 101 << 9600 << 0 << 0 << int(cComm::OpenFailed) << false;
    QTest::newRow("negative port") << -1 << 9600 << 0 << 0 << int(cComm::OpenFailed) << false;
}

void tst_cComm::openResult()
{
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(int, result);
    QFETCH(bool, twoStopsOnLine);
    PtyFixture f;
    QVERIFY(f.pty.isOpen());

    QCOMPARE(f.comm.OpenComm(port, baud, stopBit, parity), result);
    QCOMPARE(f.comm.PortOpen(), result == cComm::OpenOk);
    // Polling runs exactly while a port is open; a refused open must not leave the timer going.
    QCOMPARE(f.timer.isActive(), result == cComm::OpenOk);
    // Holds after a failed open as well: the number asked for is kept, so PortNo() alone does not
    // tell that a port is open.
    QCOMPARE(f.comm.PortNo(), port);
    if (result == cComm::OpenOk) {
        // The far end reads the line settings from the shared terminal.
        QCOMPARE(f.pty.baudRate(), baud);
        QCOMPARE(f.pty.twoStopBits(), twoStopsOnLine);
    } else {
        // Nothing of ours holds the device: a later open at a good rate works.
        QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    }
}

void tst_cComm::secondOpenKeepsFirstPort()
{
    PtyFixture f;
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    // Every argument differs from the first open, so a refused call that stored any of them would
    // show in the getters below.
    QCOMPARE(f.comm.OpenComm(2, 300, 1, 2), int(cComm::AlreadyOpen));
    QCOMPARE(f.comm.PortNo(), 1);
    // 12 is the rate table's index for 9600, the rate of the first open, not for the 300 just
    // refused.
    QCOMPARE(f.comm.BaudIndex(), 12);
    QCOMPARE(f.comm.ParityCode(), 0);

    // Another object asking for the same device is refused, as by a busy port.
    cComm other;
    QCOMPARE(other.OpenComm(1, 9600, 0, 0), int(cComm::OpenFailed));

    // ...and the first port still works.
    QSignalSpy frames(&f.comm, &cComm::OnComm);
    QVERIFY(f.pty.write("\x01\x02\x03"));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
    QCOMPARE(f.comm.GetData(), QByteArray("\x01\x02\x03"));
}

void tst_cComm::frameInPiecesIsOneFrame()
{
    PtyFixture f;
    // Before anything arrived the buffer's first byte is 0.
    QCOMPARE(f.comm.GetData(), QByteArray(1, '\0'));
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    QSignalSpy frames(&f.comm, &cComm::OnComm);

    const QByteArray reply = QByteArray::fromHex("0103020064B9AF");
    QVERIFY(f.pty.write(reply.left(4)));
    // The pause is shorter than the silence that ends a frame, so the 4 bytes before it and the 3
    // after it must come out as one frame of 7.
    QTest::qWait(30);
    QVERIFY(f.pty.write(reply.mid(4)));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
    // Checked before GetData(), which takes the frame and sets the length back to 0, as the end of
    // this test shows.
    QCOMPARE(f.comm.DataLen(), 7);
    QVERIFY(f.comm.RxIdle());
    // Long enough for a second, false cut to show up if the same bytes were reported again.
    QTest::qWait(300);
    QCOMPARE(frames.count(), 1);
    QCOMPARE(f.comm.GetData(), reply);
    // Nothing new: one byte, the first of the last frame.
    QCOMPARE(f.comm.GetData(), QByteArray(1, '\x01'));
    QCOMPARE(f.comm.DataLen(), 0);
}

void tst_cComm::staleBytesBeforeOpenAreDropped()
{
    PtyFixture f;
    QVERIFY(f.pty.write("stale"));
    // The open discards what the terminal already holds. Without that the frame would read
    // "stalefresh".
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    QSignalSpy frames(&f.comm, &cComm::OnComm);
    QVERIFY(f.pty.write("fresh"));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
    QCOMPARE(f.comm.GetData(), QByteArray("fresh"));
}

void tst_cComm::sendReachesFarEnd()
{
    PtyFixture f;
    QCOMPARE(f.comm.OpenComm(1, 19200, 0, 2), int(cComm::OpenOk));
    QSignalSpy sent(&f.comm, &cComm::OnSend);
    const QByteArray frame = QByteArray::fromHex("0103002A0001A5C2");
    f.comm.SendData(frame);
    // No event loop runs between the call and this check, so OnSend has to be emitted from within
    // SendData().
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), frame);
    QByteArray far;
    // The macro evaluates its expression repeatedly, so each pass appends what has arrived since
    // the last one and a frame read in pieces still adds up.
    QTRY_COMPARE_WITH_TIMEOUT((far += f.pty.readAvailable()), frame, 5000);
}

void tst_cComm::lineModeAndCallOrder_data()
{
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("mode");
    // The mode is a set of bits: 0x03 in every row, 0x04 for two stops, 0x08 for odd and 0x18 for
    // even parity. Two stops with even parity give 0x03 | 0x04 | 0x18 = 0x1F.
    QTest::newRow("one stop, none") << 0 << 0 << 0x03;
    QTest::newRow("one stop, odd") << 0 << 1 << 0x0B;
    QTest::newRow("two stops, none") << 1 << 0 << 0x07;
    QTest::newRow("two stops, even") << 1 << 2 << 0x1F;
}

void tst_cComm::lineModeAndCallOrder()
{
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(int, mode);
    FakeFixture f;
    QCOMPARE(f.comm.OpenComm(4, 2400, stopBit, parity), int(cComm::OpenOk));
    // The whole sequence is pinned, including its order: line settings first, then the control
    // lines, then the rate is read back, because the write timeout is worked out from it.
    QCOMPARE(names(f.sio.calls),
        (QList<QByteArray> {
            "open", "ioctl", "flowctrl", "DTR", "RTS", "getbaud", "SetWriteTimeouts" }));
    for (const auto& c : std::as_const(f.sio.calls))
        QCOMPARE(c.port, 4);
    const auto ioctl = f.sio.callsNamed("ioctl").at(0);
    QCOMPARE(ioctl.a, 9L); // BaudTable index of 2400
    QCOMPARE(ioctl.b, long(mode));
    // Flow control is switched off, while DTR and RTS are both raised.
    QCOMPARE(f.sio.callsNamed("flowctrl").at(0).a, 0L);
    QCOMPARE(f.sio.callsNamed("DTR").at(0).a, 1L);
    QCOMPARE(f.sio.callsNamed("RTS").at(0).a, 1L);

    // Codes outside 0..1 / 0..2 keep what the last open chose.
    f.comm.CloseComm();
    // Emptied so that the first ioctl found below belongs to the second open.
    f.sio.calls.clear();
    QCOMPARE(f.comm.OpenComm(4, 2400, 7, -1), int(cComm::OpenOk));
    QCOMPARE(f.sio.callsNamed("ioctl").at(0).b, long(mode));
}

void tst_cComm::configurationFailure_data()
{
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<QList<QByteArray>>("expected");
    // A close follows even when the open itself fails, so every failure path ends with the same
    // call.
    QTest::newRow("open") << QByteArray("open") << QList<QByteArray> { "open", "close" };
    QTest::newRow("ioctl") << QByteArray("ioctl") << QList<QByteArray> { "open", "ioctl", "close" };
    QTest::newRow("flowctrl") << QByteArray("flowctrl")
                              << QList<QByteArray> { "open", "ioctl", "flowctrl", "close" };
    QTest::newRow("DTR") << QByteArray("DTR")
                         << QList<QByteArray> { "open", "ioctl", "flowctrl", "DTR", "close" };
    QTest::newRow("RTS") << QByteArray(
        "RTS") << QList<QByteArray> { "open", "ioctl", "flowctrl", "DTR", "RTS", "close" };
    // A port that cannot tell its rate gets no write timeout: the open fails.
    QTest::newRow("getbaud") << QByteArray("getbaud")
                             << QList<QByteArray> { "open", "ioctl", "flowctrl", "DTR", "RTS",
                                    "getbaud", "close" };
}

void tst_cComm::configurationFailure()
{
    QFETCH(QByteArray, failing);
    QFETCH(QList<QByteArray>, expected);
    FakeFixture f;
    // Makes the named call return an error; the steps after it must not run, and the port must be
    // closed again.
    f.sio.failing.insert(failing, SIO_BADPARM);
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenFailed));
    QCOMPARE(names(f.sio.calls), expected);
    QVERIFY(!f.comm.PortOpen());
    QVERIFY(!f.sio.isOpen(1));
    QVERIFY(!f.timer.isActive());
}

// The expected value is 1000 / baud rounded to whole milliseconds, at least 1, times 3, and 100
// unless that product is above 99. At 16 bit/s: 62.5 becomes 62, and 62 x 3 = 186.
void tst_cComm::configurationWriteTimeout_data()
{
    QTest::addColumn<long>("reportedBaud");
    QTest::addColumn<long>("timeout");
    QTest::newRow("300: 3 ms x 3 is under the 100 ms floor") << 300L << 100L;
    QTest::newRow("9600: 0 ms becomes 1, x 3, floor") << 9600L << 100L;
    QTest::newRow("30: 33 x 3 = 99 is not above 99") << 30L << 100L;
    QTest::newRow("10: 100 x 3") << 10L << 300L;
    QTest::newRow("16: 62.5 rounds to even 62, x 3") << 16L << 186L;
    QTest::newRow("24: 41.67 rounds to 42, x 3") << 24L << 126L;
}

void tst_cComm::configurationWriteTimeout()
{
    QFETCH(long, reportedBaud);
    QFETCH(long, timeout);
    FakeFixture f;
    f.sio.reportedBaud.insert(1, reportedBaud);
    // The rate opened is 300 in every row while the backend reports another in most, so the
    // results show that the reported rate is the one used.
    QCOMPARE(f.comm.OpenComm(1, 300, 0, 0), int(cComm::OpenOk));
    QCOMPARE(f.sio.callsNamed("SetWriteTimeouts").size(), 1);
    QCOMPARE(f.sio.writeTimeoutOf(1), (unsigned long)timeout);
}

// The expected value is 512 times the milliseconds per bit, never less than 1 ms a bit, rounded
// only at the end. At 300: 512 x 3.333 = 1706.67, so 1707. At 16 bit/s: 512 x 62.5 = 32000;
// rounding 62.5 to 62 first would give 31744.
void tst_cComm::sendWriteTimeout_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<long>("reportedBaud"); // 0: the rate opened
    QTest::addColumn<long>("timeout");
    QTest::newRow("300") << 300 << 0L << 1707L;
    QTest::newRow("600") << 600 << 0L << 853L;
    QTest::newRow("1200 is under 1 ms a bit") << 1200 << 0L << 512L;
    QTest::newRow("reported 1000: 1 ms a bit") << 1200 << 1000L << 512L;
    QTest::newRow("reported 999: just over 1 ms") << 1200 << 999L << 513L;
    QTest::newRow("9600") << 9600 << 0L << 512L;
    QTest::newRow("reported 16 bit/s") << 300 << 16L << 32000L;
}

void tst_cComm::sendWriteTimeout()
{
    QFETCH(int, baud);
    QFETCH(long, reportedBaud);
    QFETCH(long, timeout);
    FakeFixture f;
    if (reportedBaud)
        f.sio.reportedBaud.insert(1, reportedBaud);
    QCOMPARE(f.comm.OpenComm(1, baud, 0, 0), int(cComm::OpenOk));
    // A value that neither the open nor the send would work out, so that finding it again
    // afterwards proves the old timeout was read and restored.
    QCOMPARE(sio_SetWriteTimeouts(1, 4321), 0);
    f.sio.calls.clear();
    QSignalSpy sent(&f.comm, &cComm::OnSend);

    const QByteArray frame = QByteArray::fromHex("01060020000149C0");
    f.comm.SendData(frame);
    const auto sets = f.sio.callsNamed("SetWriteTimeouts");
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets.at(0).a, timeout);
    QCOMPARE(sets.at(1).a, 4321L);
    QCOMPARE(f.sio.writeTimeoutOf(1), 4321UL);
    // The write happens between the two, with the long timeout in force.
    QCOMPARE(names(f.sio.calls),
        (QList<QByteArray> {
            "GetWriteTimeouts", "getbaud", "SetWriteTimeouts", "write", "SetWriteTimeouts" }));
    QCOMPARE(f.sio.written(1), frame);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), frame);
}

// The tick count is an unsigned 32-bit number. The first two rows pass from 0xFFFFFFFF to 0 while
// the silence is being measured; the third passes 0x80000000, where a signed comparison would
// change its answer.
void tst_cComm::frameAcrossTickWrap_data()
{
    QTest::addColumn<quint32>("start");
    QTest::newRow("60 ms before the wrap") << quint32(0xFFFFFFFFu - 60);
    QTest::newRow("at the last count") << quint32(0xFFFFFFFFu);
    QTest::newRow("across the sign bit") << quint32(0x7FFFFFFFu - 40);
}

void tst_cComm::frameAcrossTickWrap()
{
    QFETCH(quint32, start);
    FakeFixture f;
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    QSignalSpy frames(&f.comm, &cComm::OnComm);
    // Set before the bytes are pushed, so their arrival is stamped just below the boundary and the
    // silence ends beyond it.
    setTickCountForTest(start);
    // Measures real time on its own clock, which the altered tick count does not affect.
    QElapsedTimer since;
    since.start();
    f.sio.pushRead(1, "\x11\x22\x33");
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
    // Cut only after real silence: neither at once nor never.
    QVERIFY2(since.elapsed() > 100, qPrintable(QString::number(since.elapsed())));
    QCOMPARE(f.comm.GetData(), QByteArray("\x11\x22\x33"));
}

void tst_cComm::overflowKeepsBufferAndCutsFrame()
{
    FakeFixture f;
    QCOMPARE(f.comm.OpenComm(1, 115200, 0, 0), int(cComm::OpenOk));
    QSignalSpy frames(&f.comm, &cComm::OnComm);
    QByteArray flood(30000, '\0');
    // The pattern repeats every 251 bytes, which does not line up with power-of-two block sizes,
    // so a lost or shifted block would change the content and not just the length.
    for (int i = 0; i < flood.size(); ++i)
        flood[i] = char(i % 251);
    f.sio.pushRead(1, flood);
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 20000);
    QTest::qWait(250);
    QCOMPARE(frames.count(), 1);
    // What did not fit is dropped: the first RxBufSize bytes stay as they came, and the flood
    // still counts as a single frame.
    QCOMPARE(f.comm.DataLen(), int(cComm::RxBufSize));
    QCOMPARE(f.comm.GetData(), flood.left(cComm::RxBufSize));

    // The next frame starts at the front again.
    f.sio.pushRead(1, "\x05\x06");
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 2, 5000);
    QCOMPARE(f.comm.GetData(), QByteArray("\x05\x06"));
}

void tst_cComm::farEndGoneRaisesOnLostOnceAndIdles()
{
    PtyFixture f;
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    QSignalSpy lost(&f.comm, &cComm::OnLost);
    QSignalSpy frames(&f.comm, &cComm::OnComm);
    f.pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QVERIFY(!f.comm.PortOpen());

    // A dead descriptor left open would keep the event loop busy at full speed.
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(1000);
    // CPU seconds per second of wall time: 0.05 s used in 1.0 s gives 0.05. A descriptor spinning
    // in the event loop would bring this close to 1.
    const double share = (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
    QVERIFY2(share < 0.2, qPrintable(QStringLiteral("CPU %1 of a core").arg(share)));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(frames.count(), 0);
    // Closing afterwards is harmless and raises nothing.
    f.comm.CloseComm();
    QCOMPARE(lost.count(), 1);
}

void tst_cComm::lostWhileGatheringStillCutsFrame()
{
    FakeFixture f;
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
    QSignalSpy lost(&f.comm, &cComm::OnLost);
    QSignalSpy frames(&f.comm, &cComm::OnComm);
    f.sio.pushRead(1, "\x01\x03\x02");
    // Waits until the bytes are gathered but the frame is not yet cut, so that the loss falls
    // exactly between the two.
    QTRY_COMPARE_WITH_TIMEOUT(f.comm.DataLen(), 3, 5000);
    f.sio.loseDevice(1);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 5000);
    QTest::qWait(200);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(f.comm.GetData(), QByteArray("\x01\x03\x02"));
    // The port can be opened again once the device is back.
    QCOMPARE(f.comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
}

void tst_cComm::portList_data()
{
    QTest::addColumn<int>("ownOpen"); // 0: none
    QTest::newRow("nothing open") << 0;
    QTest::newRow("own port open stays open") << 4;
}

void tst_cComm::portList()
{
    QFETCH(int, ownOpen);
    FakeFixture f;
    if (ownOpen)
        QCOMPARE(f.comm.OpenComm(ownOpen, 9600, 0, 0), int(cComm::OpenOk));
    f.sio.calls.clear();
    // The leftover 77 must be gone afterwards: the list is replaced, not added to.
    QVector<int> list { 77 };
    QCOMPARE(f.comm.GetComPortList(list), 2);
    QCOMPARE(list, (QVector<int> { 1, 4 }));
    // Every number tried is closed again, whether it opened or not.
    QList<int> closed, opened;
    for (const auto& c : f.sio.callsNamed("close"))
        closed << c.port;
    for (const auto& c : f.sio.callsNamed("open"))
        opened << c.port;
    QCOMPARE(closed, opened);
    // A port this object already has open is listed without being tried, which leaves 99 of the
    // 100 numbers; trying and closing it would end the running connection.
    QCOMPARE(opened.size(), ownOpen ? 99 : 100);
    QCOMPARE(f.sio.isOpen(4), ownOpen == 4);
    QVERIFY(!f.sio.isOpen(1));
    QCOMPARE(f.comm.PortOpen(), ownOpen != 0);
}

void tst_cComm::destructionStopsTimerAndClosesPort()
{
    FakeSio sio;
    sio.openable = { 1 };
    QTimer timer;
    {
        cComm comm;
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
        QVERIFY(timer.isActive());
        QVERIFY(sio.isOpen(1));
    }
    // Both outlive the inner scope, so what is seen here is the work of cComm's destructor alone.
    QVERIFY(!timer.isActive());
    QVERIFY(!sio.isOpen(1));
    // A timer dropped before its borrower leaves nothing dangling.
    auto* early = new QTimer;
    {
        cComm comm;
        comm.InitObject(early);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
        // The port is still open at this point, so the destructor that runs at the closing brace
        // finds its timer already gone and still has to close the port.
        delete early;
    }
    QVERIFY(!sio.isOpen(1));
}

// A QCoreApplication is enough for timers and signals. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_cComm)
#include "tst_cComm.moc"
