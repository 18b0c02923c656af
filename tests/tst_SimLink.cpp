/*
 * Plays the master on one end of a pseudo-terminal while a SimLink answers for a simulated module
 * on the other, and checks the bytes, their timing and the link's state. Requests get their CRC
 * from frame() and go out through ToolEnd, or through QSerialPort where a rate has no termios
 * constant. Both ends share one thread, so the reading helpers never block and let the event loop
 * run while they wait. Tests that are not about speed or line settings switch line emulation off.
 */
#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Takes the frame as hex without its CRC and appends the two CRC bytes: "0103001E0001" becomes an
// 8-byte request.
QByteArray frame(const char* text) { return AppendCRC(QByteArray::fromHex(text)); }

// A rate not listed here silently becomes 115200, so rates such as 43000 must not be set through
// this function.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

// The tool's side of the line: the slave of the pseudo-terminal, opened and set up as a serial
// port would be.
class ToolEnd {
public:
    ToolEnd(const QString& path, int baud = 9600, bool twoStop = false)
    {
        // O_NOCTTY keeps the terminal from becoming the process's controlling one. O_NONBLOCK lets
        // drain() come back when nothing is waiting; a blocking read would stop the link too. A
        // failed open leaves m_fd at -1, which callers check with isOpen().
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0)
            setLine(baud, twoStop);
    }
    ~ToolEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Can be called again on an open line to change its rate. cfmakeraw selects eight data bits
    // without parity and turns off echo, line buffering and character translation, which would
    // garble binary frames. The result is therefore 8N1 or 8N2.
    void setLine(int baud, bool twoStop)
    {
        termios tio {};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, speedOf(baud));
        cfsetospeed(&tio, speedOf(baud));
        if (twoStop)
            tio.c_cflag |= CSTOPB;
        else
            tio.c_cflag &= ~tcflag_t(CSTOPB);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    // One call must take the whole frame; a partial write counts as a failure.
    bool write(const QByteArray& b)
    {
        return ::write(m_fd, b.constData(), size_t(b.size())) == ssize_t(b.size());
    }
    // Reads, running the event loop, until `want` bytes came or `ms` passed.
    QByteArray read(int want, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        // With ms 0 the loop body is never entered and the call only collects what is already
        // there, which the trickle test uses to poll. More than `want` bytes may be returned,
        // since nothing is cut off; the length checks in the tests rely on seeing the surplus.
        while (m_rx.size() < want && t.elapsed() < ms && !m_vanished) {
            drain();
            if (m_rx.size() < want)
                QTest::qWait(2);
        }
        drain();
        // Handing the buffer over also empties it, so the next read starts with new bytes only.
        return std::exchange(m_rx, {});
    }
    // Waits `ms` and answers what came meanwhile (for silence).
    QByteArray readAll(int ms)
    {
        QTest::qWait(ms);
        drain();
        return std::exchange(m_rx, {});
    }
    bool vanished() const { return m_vanished; }

private:
    // Empties the terminal's input into m_rx. EAGAIN means nothing more for now and EINTR is left
    // to the next call; neither counts as the far end being gone.
    void drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                m_rx.append(buf, int(n));
                continue;
            }
            // The far end gone reads as end-of-file or EIO.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                m_vanished = true;
            break;
        }
    }
    int m_fd = -1;
    QByteArray m_rx;
    // Never reset: once the far end is gone, read() stops waiting for bytes that cannot come.
    bool m_vanished = false;
};

// Reads one register, 0x001E, from station 1. The reply is 7 bytes: station, function, byte count
// 2, the value 0001 and two CRC bytes.
const QByteArray ReadAddress = frame("0103001E0001");
const QByteArray ReadAddressReply = frame("01030200"
                                          "01");

} // namespace

class tst_SimLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsCutFromTheStream_data();
    void requestsCutFromTheStream();
    void lineEmulation_data();
    void lineEmulation();
    void wireTime_data();
    void wireTime();
    void rateWithoutSpeedConstant_data();
    void rateWithoutSpeedConstant();
    void restartReplyGoesOutAtTheOldRate();
    void faults_data();
    void faults();
    void toolMayCloseAndReopen();
    void linkNeverReplacesAForeignPath();
    void trickleHandsBytesOverAtTheLinesPace_data();
    void trickleHandsBytesOverAtTheLinesPace();
};

void tst_SimLink::requestsCutFromTheStream_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("gapMs"); // pause between the chunks; 0: only pending events run
    QTest::addColumn<QByteArray>("replies");
    // Three times the silence, so that a slightly inexact timer still leaves a gap long enough to
    // end a request.
    const int pause = 3 * SimLink::SilenceMs;
    const QByteArray unknownFunction = frame("012B0E0100");

    QTest::newRow("one request") << QList<QByteArray> { ReadAddress } << 0 << ReadAddressReply;
    // The garbage holds 01 03, which looks like the start of a read request, so the link has to go
    // on searching after a false start.
    QTest::newRow("garbage glued to a request")
        << QList<QByteArray> { QByteArray::fromHex("FF0103AA") + ReadAddress } << 0
        << ReadAddressReply;
    QTest::newRow("garbage, silence, then a request")
        << QList<QByteArray> { QByteArray::fromHex("0110FFFF"), ReadAddress } << pause
        << ReadAddressReply;
    QTest::newRow("request in two writes close together")
        << QList<QByteArray> { ReadAddress.left(3), ReadAddress.mid(3) } << 2 << ReadAddressReply;
    // Same halves as the row before. After the long gap the first three bytes are dropped, and the
    // remaining five make no request of their own.
    QTest::newRow("silence inside a request ends it")
        << QList<QByteArray> { ReadAddress.left(3), ReadAddress.mid(3) } << pause << QByteArray();
    // The second reply carries 013B, decimal 315: the temperature the test stores in the module.
    QTest::newRow("two requests in one write")
        << QList<QByteArray> { ReadAddress + frame("010300200001") } << 0
        << ReadAddressReply + frame("010302013B");
    // The byte count 04 makes this request 7 + 4 + 2 = 13 bytes long, so the next one starts at
    // byte 14. The reply repeats only the start 01F4 and the count 0002.
    QTest::newRow("0x10 request cut by its byte count")
        << QList<QByteArray> { frame("011001F40002040001FFFF") + ReadAddress } << 0
        << frame("011001F40002") + ReadAddressReply;
    QTest::newRow("truncated request, then a whole one")
        << QList<QByteArray> { ReadAddress.left(5), ReadAddress } << pause << ReadAddressReply;
    // The reply's function is 2B with the top bit set, AB, followed by exception code 01.
    QTest::newRow("unknown function cut by silence")
        << QList<QByteArray> { unknownFunction } << 0 << frame("01AB01");
    // The last CRC byte is overwritten with 00. No silence separates the two frames, so the link
    // must get past the damaged one by its bytes alone.
    QTest::newRow("bad CRC then a good request")
        << QList<QByteArray> { frame("0103001E0002").left(7) + '\x00', ReadAddress } << 0
        << ReadAddressReply;
}

void tst_SimLink::requestsCutFromTheStream()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, gapMs);
    QFETCH(QByteArray, replies);
    SimModule module(1, {}, 1);
    module.setReg(RegisterMap::RegModuleTemperature, 315);
    SimLink link(module);
    link.setLineEmulation(false);
    QVERIFY(link.open());
    ToolEnd tool(link.devicePath());
    QVERIFY(tool.isOpen());
    QSignalSpy requests(&link, &SimLink::requestReceived);
    for (const QByteArray& c : chunks) {
        // Compares addresses, not contents, so that the pause falls only between chunks, even if
        // two were equal.
        if (&c != &chunks.first()) {
            if (gapMs > 0)
                QTest::qWait(gapMs);
            else
                QCoreApplication::processEvents(); // the link sees the first part alone
        }
        QVERIFY(tool.write(c));
    }
    QCOMPARE(tool.read(int(replies.size()), replies.isEmpty() ? 200 : 3000), replies);
    // The row without a reply must not signal a request either.
    QCOMPARE(requests.isEmpty(), replies.isEmpty());
    // Nothing more follows.
    QCOMPARE(tool.readAll(50), QByteArray());
}

void tst_SimLink::lineEmulation_data()
{
    QTest::addColumn<bool>("emulation");
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<int>("moduleStop");
    QTest::addColumn<int>("toolBaud");
    QTest::addColumn<bool>("toolTwoStop");
    QTest::addColumn<bool>("answered");
    // With emulation on, speed and stop bits must both match or the module stays silent. The last
    // row differs in both and is answered because emulation is off.
    QTest::newRow("matching 1200 8N1") << true << 1200 << 1 << 1200 << false << true;
    QTest::newRow("matching 2400 two stop bits") << true << 2400 << 2 << 2400 << true << true;
    QTest::newRow("wrong baud") << true << 1200 << 1 << 9600 << false << false;
    QTest::newRow("wrong stop bits") << true << 1200 << 1 << 1200 << true << false;
    QTest::newRow("module expects two stop bits") << true << 1200 << 2 << 1200 << false << false;
    QTest::newRow("emulation off ignores the line") << false << 1200 << 1 << 115200 << true << true;
}

void tst_SimLink::lineEmulation()
{
    QFETCH(bool, emulation);
    QFETCH(int, moduleBaud);
    QFETCH(int, moduleStop);
    QFETCH(int, toolBaud);
    QFETCH(bool, toolTwoStop);
    QFETCH(bool, answered);
    // The line settings are rate, parity and stop bits, in that order; parity 0 is none.
    SimModule module(1, { moduleBaud, 0, moduleStop }, 1);
    SimLink link(module);
    link.setLineEmulation(emulation);
    QVERIFY(link.open());
    ToolEnd tool(link.devicePath(), toolBaud, toolTwoStop);
    QVERIFY(tool.isOpen());

    // Twelve temperatures: a 29-byte reply, 242 ms on the wire at 1200 8N1.
    const QByteArray req = frame("010300280"
                                 "00C");
    QElapsedTimer t;
    t.start();
    QVERIFY(tool.write(req));
    // Silent rows listen for 600 ms, more than twice the reply's wire time at 1200, so a reply
    // that came after all would be caught.
    const QByteArray reply = answered ? tool.read(29) : tool.readAll(600);
    const qint64 elapsed = t.elapsed();
    if (!answered) {
        QCOMPARE(reply, QByteArray());
        return;
    }
    QCOMPARE(reply.size(), 29);
    QVERIFY(CheckCRC(reply, 29));
    // Only a lower bound is checked: a busy machine may deliver late, but a paced reply cannot be
    // early.
    if (emulation) {
        const int wire = SimLink::wireTimeMs(29, moduleBaud, 0, moduleStop);
        QVERIFY2(
            elapsed >= wire, qPrintable(QStringLiteral("%1 ms < %2 ms").arg(elapsed).arg(wire)));
    }
}

void tst_SimLink::wireTime_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("ms");
    // A byte takes a start bit, eight data bits, the parity bit if any, and the stop bits; the
    // time is rounded up to whole milliseconds. 8 bytes of 11 bits at 9600 last 9.17 ms and give
    // 10; 10 bytes of 12 bits last 12.5 ms and give 13.
    QTest::newRow("29 bytes 8N1 at 1200: 241.7 up") << 29 << 1200 << 0 << 1 << 242;
    QTest::newRow("8 bytes 8E1 at 9600: 11 bits") << 8 << 9600 << 2 << 1 << 10;
    QTest::newRow("8 bytes 8N2 at 9600: 11 bits") << 8 << 9600 << 0 << 2 << 10;
    QTest::newRow("10 bytes 8E2 at 9600: 12 bits") << 10 << 9600 << 2 << 2 << 13;
    // A rate of 0 must give 0 and not a division by zero.
    QTest::newRow("no rate") << 8 << 0 << 0 << 1 << 0;
}

void tst_SimLink::wireTime()
{
    QFETCH(int, bytes);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, ms);
    QCOMPARE(SimLink::wireTimeMs(bytes, baud, parity, stopBits), ms);
}

void tst_SimLink::rateWithoutSpeedConstant_data()
{
    QTest::addColumn<int>("moduleBaud");
    QTest::addColumn<int>("toolBaud");
    QTest::addColumn<bool>("answered");
    QTest::newRow("43000 set by the master") << 43000 << 43000 << true;
    QTest::newRow("56000 set by the master") << 56000 << 56000 << true;
    QTest::newRow("43000 module, master at 9600") << 43000 << 9600 << false;
    QTest::newRow("9600 module, master at 43000") << 9600 << 43000 << false;
}

// 43000 and 56000 have no termios speed constant; a master that sets them as custom rates is
// heard at them.
void tst_SimLink::rateWithoutSpeedConstant()
{
    QFETCH(int, moduleBaud);
    QFETCH(int, toolBaud);
    QFETCH(bool, answered);
    SimModule module(1, { moduleBaud, 0, 1 }, 1);
    SimLink link(module);
    QVERIFY(link.open());
    // ToolEnd will not do here, because speedOf() would turn 43000 into 115200.
    QSerialPort tool(link.devicePath());
    QVERIFY(tool.open(QIODevice::ReadWrite));
    QVERIFY(tool.setBaudRate(toolBaud));
    const QByteArray req = frame("010300210001");
    QVERIFY(tool.write(req) == req.size());
    QByteArray reply;
    const bool full = QTest::qWaitFor(
        [&] {
            reply += tool.readAll();
            // One register makes a 7-byte reply. Its value is not set by this test, so only the
            // length is checked.
            return reply.size() >= 7;
        },
        answered ? 3000 : 300);
    // Silent rows use up the full 300 ms, and the length check after this one also rules out a
    // partial reply.
    QCOMPARE(full, answered);
    QCOMPARE(reply.size(), answered ? 7 : 0);
}

void tst_SimLink::trickleHandsBytesOverAtTheLinesPace_data()
{
    QTest::addColumn<bool>("trickle");
    QTest::addColumn<int>("baud");
    QTest::newRow("whole at 1200") << false << 1200;
    QTest::newRow("byte by byte at 1200") << true << 1200;
    QTest::newRow("byte by byte at 2400") << true << 2400;
}

// With trickle the reply's bytes come spread over its time on the wire, and its last byte when a
// whole reply would; without, the reply comes in one piece. The twelve temperatures: 29 bytes.
void tst_SimLink::trickleHandsBytesOverAtTheLinesPace()
{
    QFETCH(bool, trickle);
    QFETCH(int, baud);
    SimModule module(1, { baud, 0, 1 }, 1);
    SimLink link(module);
    link.setTrickle(trickle);
    QVERIFY(link.open());
    ToolEnd tool(link.devicePath(), baud);
    QVERIFY(tool.isOpen());
    const QByteArray req = frame("01030028000C");
    // Station, function, byte count and two CRC bytes, plus two bytes for each of twelve
    // registers: 29.
    constexpr int ReplyBytes = 5 + 2 * 12;
    // Ten bits a byte in 8N1: 241.7 ms at 1200 and 120.8 ms at 2400.
    const double wireMs = ReplyBytes * 10 * 1000.0 / baud;
    QElapsedTimer clock;
    QVERIFY(tool.write(req));
    // The link only gets to run with the event loop, so it cannot have seen the request before the
    // clock starts.
    clock.start();
    QByteArray first;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Collects without waiting, while qWaitFor runs the event loop between tries. All
            // bytes present are taken, not just one, so an untrickled reply lands in `first` as a
            // whole, as the check at the end expects.
            first = tool.read(1, 0);
            return !first.isEmpty();
        },
        5000));
    const qint64 firstMs = clock.elapsed();
    QByteArray reply = first;
    QVERIFY(QTest::qWaitFor(
        [&] {
            reply += tool.read(ReplyBytes - int(reply.size()), 0);
            return reply.size() >= ReplyBytes;
        },
        5000));
    const qint64 lastMs = clock.elapsed();
    QCOMPARE(reply.size(), ReplyBytes);
    QVERIFY(CheckCRC(reply, int(reply.size())));
    // However late this side reads, the last byte cannot come before its time on the wire.
    QVERIFY2(lastMs >= wireMs, qPrintable(QString::number(lastMs)));
    if (trickle) {
        // The first byte is there long before the last (half the wire time would take a stall
        // of this side of more than half a second at 1200 to hide).
        QVERIFY2(lastMs - firstMs >= wireMs / 2,
            qPrintable(QStringLiteral("%1 %2").arg(firstMs).arg(lastMs)));
    } else {
        QCOMPARE(first.size(), ReplyBytes);
    }
}

// The new rate is first stored and takes effect with the restart. The tool still listens at 9600
// when the answer to the restart arrives, so an answer sent at 1200 would be lost to it.
void tst_SimLink::restartReplyGoesOutAtTheOldRate()
{
    SimModule module(1, { 9600, 0, 1 }, 1);
    SimLink link(module);
    QVERIFY(link.open());
    ToolEnd tool(link.devicePath(), 9600);
    QVERIFY(tool.isOpen());
    const QByteArray setBaud = frame("0106001F0002"); // 1200, pending
    const QByteArray restart = frame("010600255AA5");
    QVERIFY(tool.write(setBaud));
    // Function 06 is answered with a copy of the request, so the bytes sent are also the bytes
    // expected.
    QCOMPARE(tool.read(8), setBaud);
    QVERIFY(tool.write(restart));
    QCOMPARE(tool.read(8), restart);
    // The module is already at 1200 here, although the answer just read came at 9600.
    QCOMPARE(module.line().baud, 1200);

    // The old rate now gets silence; the new one is answered.
    QVERIFY(tool.write(ReadAddress));
    QCOMPARE(tool.readAll(300), QByteArray());
    // Changes the rate on the same open terminal; the link has to notice without a reopen.
    tool.setLine(1200, false);
    QVERIFY(tool.write(ReadAddress));
    QCOMPARE(tool.read(7), ReadAddressReply);
}

void tst_SimLink::faults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("param2");
    QTest::addColumn<int>("length"); // bytes the tool receives
    QTest::addColumn<QByteArray>("body"); // what they hold
    QTest::addColumn<bool>("crcGood");
    QTest::addColumn<int>("minDelayMs");
    QTest::addColumn<bool>("vanishes");
    const QByteArray r = ReadAddressReply;
    using F = SimLink::Fault;
    // `body` needs only to occur somewhere in what arrives, while `length` is exact and the CRC is
    // taken over everything received. Here the five bytes before the CRC are intact and only the
    // CRC is wrong.
    QTest::newRow("bad CRC") << int(F::BadCrc) << 0 << 0 << 7 << r.left(5) << false << 0 << false;
    QTest::newRow("no reply") << int(F::NoReply) << 0 << 0 << 0 << QByteArray() << false << 0
                              << false;
    QTest::newRow("delay") << int(F::Delay) << 300 << 0 << 7 << r << true << 300 << false;
    // Three pieces have two gaps between them, hence at least 2 x 150 = 300 ms.
    QTest::newRow("split in 3, 150 ms apart")
        << int(F::Split) << 3 << 150 << 7 << r << true << 300 << false;
    // 83 is function 03 with the top bit set, and 06 is the exception code passed as the
    // parameter.
    QTest::newRow("exception 06") << int(F::Exception) << 6 << 0 << 5 << frame("018306") << true
                                  << 0 << false;
    // Five bytes of noise and the 7-byte reply make 12. The reply itself is whole, but a CRC over
    // all 12 bytes fails.
    QTest::newRow("noise before") << int(F::Noise) << 5 << 0 << 12 << r << false << 0 << false;
    // An empty body is contained in anything, so only the number of bytes is checked.
    QTest::newRow("flood") << int(F::Flood) << 30000 << 0 << 30000 << QByteArray() << false << 0
                           << false;
    QTest::newRow("double") << int(F::Double) << 0 << 0 << 14 << r + r << false << 0 << false;
    // Three bytes arrive and then the far end disappears.
    QTest::newRow("cut off") << int(F::CutOff) << 3 << 0 << 3 << r.left(3) << false << 0 << true;
}

void tst_SimLink::faults()
{
    QFETCH(int, kind);
    QFETCH(int, param);
    QFETCH(int, param2);
    QFETCH(int, length);
    QFETCH(QByteArray, body);
    QFETCH(bool, crcGood);
    QFETCH(int, minDelayMs);
    QFETCH(bool, vanishes);
    SimModule module(1, {}, 1);
    SimLink link(module);
    link.setLineEmulation(false);
    QVERIFY(link.open());
    ToolEnd tool(link.devicePath());
    QVERIFY(tool.isOpen());
    // Queued before any request is sent; it waits for the next reply the module gives.
    link.injectFault({ SimLink::Fault::Kind(kind), param, param2 });
    QSignalSpy closed(&link, &SimLink::farEndClosed);

    // A request the module does not answer leaves the fault for the next one.
    QVERIFY(tool.write(frame("0203001E0001")));
    QCOMPARE(tool.readAll(3 * SimLink::SilenceMs), QByteArray());
    QCOMPARE(link.pendingFaults(), 1);

    QElapsedTimer t;
    t.start();
    QVERIFY(tool.write(ReadAddress));
    QByteArray got;
    // read(1) returns as soon as anything is there. Fewer than 7 bytes at that point prove the
    // reply was split, and the rest is then waited for.
    if (kind == SimLink::Fault::Split) {
        // The first piece comes alone.
        got = tool.read(1);
        QVERIFY(got.size() < 7);
        got += tool.read(7 - int(got.size()));
    } else {
        // read(0) would return at once, so a missing reply has to be listened for over a fixed
        // time.
        got = length ? tool.read(length) : tool.readAll(300);
    }
    QCOMPARE(got.size(), length);
    QVERIFY(got.contains(body));
    // The length test comes first, so the CRC check is never run on an empty reply, which counts
    // as not good.
    QCOMPARE(length > 0 && CheckCRC(got, int(got.size())), crcGood);
    QVERIFY(t.elapsed() >= minDelayMs);
    QCOMPARE(tool.readAll(50), QByteArray());
    // With the far end closed there is nobody left to ask again, so the checks after this block do
    // not apply.
    if (vanishes) {
        QVERIFY(tool.vanished());
        QCOMPARE(closed.size(), 1);
        return;
    }
    // The fault was used once; the next request gets the plain reply.
    QCOMPARE(link.pendingFaults(), 0);
    QVERIFY(tool.write(ReadAddress));
    QCOMPARE(tool.read(7), ReadAddressReply);
}

void tst_SimLink::toolMayCloseAndReopen()
{
    SimModule module(1, {}, 1);
    SimLink link(module);
    link.setLineEmulation(false);
    QVERIFY(link.open());
    // The tool closes its descriptor at the end of each round. The link has to outlive that and
    // answer on the same path the next time.
    for (int i = 0; i < 3; ++i) {
        ToolEnd tool(link.devicePath());
        QVERIFY(tool.isOpen());
        QVERIFY(tool.write(ReadAddress));
        QCOMPARE(tool.read(7), ReadAddressReply);
    }
    // The far end closing is seen by the tool.
    ToolEnd tool(link.devicePath());
    link.closeFarEnd();
    // The closing is only noticed when the tool reads, so this call is needed before vanished()
    // can tell.
    tool.readAll(10);
    QVERIFY(tool.vanished());
}

// `own` is free, `file` is an ordinary file and `other` is a symbolic link to it; makeLink() may
// succeed only on the first. The inner scopes matter, because the link removes its own path when
// it is destroyed and the checks after them look at what is left.
void tst_SimLink::linkNeverReplacesAForeignPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("own"));
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString other = dir.filePath(QStringLiteral("other"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    QVERIFY(QFile::link(file, other));

    SimModule module;
    {
        SimLink link(module);
        QVERIFY(link.open());
        QString error;
        QVERIFY(!link.makeLink(file, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!link.makeLink(other, &error));
        QVERIFY(link.makeLink(own, &error));
        QCOMPARE(QFile::symLinkTarget(own), link.devicePath());
        ToolEnd tool(own);
        QVERIFY(tool.isOpen());
    }
    // exists() follows a symbolic link and is also false for a dangling one, so isSymLink() is
    // needed to show that the link itself is gone.
    QVERIFY(!QFileInfo::exists(own) && !QFileInfo(own).isSymLink());
    QCOMPARE(QFile::symLinkTarget(other), file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep"));

    // A link someone put in place of ours after we made it is theirs: left alone.
    {
        SimLink link(module);
        QVERIFY(link.open());
        // The error pointer may be null.
        QVERIFY(link.makeLink(own, nullptr));
        QVERIFY(QFile::remove(own));
        QVERIFY(QFile::link(file, own));
    }
    // Looked at only after the SimLink is gone, since its clean-up is what could have removed the
    // replaced link.
    QCOMPARE(QFile::symLinkTarget(own), file);
}

// Sets up a core application without a GUI, which gives the tests their event loop and needs no
// display.
QTEST_GUILESS_MAIN(tst_SimLink)
#include "tst_SimLink.moc"
