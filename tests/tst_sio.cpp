/*
 * Checks the serial layer on pseudo-terminals: reading, opening, line settings, separate ports and
 * a far end that goes away. All tests but the last map the slave side of a PtyPair to a port
 * number in a PortMap and drive it through QSerialPortSio, while the other side plays the device.
 * Calls return zero or a count on success and a SIO_ code on failure. Received bytes come in
 * through Qt's event loop, so waiting for them means turning that loop. The last test uses FakeSio
 * to check which backend the free sio functions reach.
 */
#include "serial/BaudTable.h"
#include "serial/QSerialPortSio.h"
#include "serial/sio.h"
#include "support/FakeSio.h"
#include "support/PtyPair.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads what the layer hands over, letting Qt gather from the device in between.
QByteArray readUntil(QSerialPortSio& sio, int port, int size, int chunk = 64)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Gives up after 5 s and returns what came, so missing data shows as a failed compare and not
    // as a hang. An error code is treated like "nothing yet". With size 3 and chunk 3 the first
    // successful read ends the loop and leaves the other bytes in the layer.
    while (got.size() < size && t.elapsed() < 5000) {
        char buf[1024];
        const int n = sio.read(port, buf, qMin(chunk, int(sizeof buf)));
        if (n > 0)
            got.append(buf, n);
        else
            QTest::qWait(5);
    }
    return got;
}

} // namespace

class tst_sio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readNeverWaitsAndKeepsTheRest();
    void openFailures_data();
    void openFailures();
    void permissionRefusalSaysWhy();
    void pseudoTerminalLineSettings_data();
    void pseudoTerminalLineSettings();
    void portsAreIndependent();
    void farEndGoneIsLostOnce();
    void backendsInstallAndRestore();
};

void tst_sio::readNeverWaitsAndKeepsTheRest()
{
    PtyPair pty;
    QSerialPortSio sio(PortMap::build({ { 1, pty.slavePath() } }, {}));
    QCOMPARE(sio.open(1), 0);
    QVERIFY(sio.isPseudoTerminal(1));
    char buf[16];
    QCOMPARE(sio.read(1, buf, sizeof buf), 0);

    QVERIFY(pty.write("ABCDEFG"));
    QCOMPARE(readUntil(sio, 1, 3, 3), QByteArray("ABC"));
    // The rest was taken from Qt already; it comes without another pass of the event loop.
    QCOMPARE(sio.read(1, buf, 3), 3);
    QCOMPARE(QByteArray(buf, 3), QByteArray("DEF"));
    // Seven bytes less 3 + 3 leave one, and a request for sixteen returns just that one.
    QCOMPARE(sio.read(1, buf, sizeof buf), 1);
    QCOMPARE(buf[0], 'G');
    QCOMPARE(sio.read(1, buf, sizeof buf), 0);
    // A length of 0 is a parameter error, which keeps it apart from the 0 that means no data yet.
    QCOMPARE(sio.read(1, buf, 0), int(SIO_BADPARM));
    QCOMPARE(sio.close(1), 0);
    QCOMPARE(sio.read(1, buf, sizeof buf), int(SIO_BADPORT));
}

void tst_sio::openFailures_data()
{
    QTest::addColumn<QString>("device"); // "pty": the pair's slave, "file": a plain file
    QTest::addColumn<bool>("openTwice");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("opens") << "pty" << false << 0 << "";
    QTest::newRow("open here already") << "pty" << true << int(SIO_OPENFAIL) << "无法打开";
    QTest::newRow("number has no device") << "" << false << int(SIO_BADPORT) << "无法打开";
    QTest::newRow("pinned device missing")
        << "/dev/zk73-no-such-device" << false << int(SIO_BADPORT) << "无法打开";
    // As every COMn on Windows: a number the system gave and no device behind it is not named.
    QTest::newRow("unpinned device missing")
        << "listed:/dev/zk73-no-such-device" << false << int(SIO_BADPORT) << "";
    QTest::newRow("not a terminal") << "file" << false << int(SIO_OPENFAIL) << "不是串口设备";
}

void tst_sio::openFailures()
{
    QFETCH(QString, device);
    QFETCH(bool, openTwice);
    QFETCH(int, result);
    QFETCH(QString, error);
    PtyPair pty;
    QTemporaryFile file;
    QVERIFY(file.open());
    const QString path = device == "pty" ? pty.slavePath()
        : device == "file"               ? file.fileName()
                                         : device;
    // "listed:" puts the device in the map as the system's, after two pins: port 3 again.
    const QString listed = path.startsWith("listed:") ? path.mid(7) : QString();
    // Port 3 gets no device, a pinned one or a listed one. The same missing path is tried as a pin
    // and as a listed device, because only the pin's failure is expected to have a text.
    QSerialPortSio sio(path.isEmpty() ? PortMap()
            : listed.isEmpty()
            ? PortMap::build({ { 3, path } }, {})
            : PortMap::build({ { 1, "/dev/zk73-pin1" }, { 2, "/dev/zk73-pin2" } },
                { PortMap::Entry { 0, listed, QString(), false } }));

    if (openTwice)
        QCOMPARE(sio.open(3), 0);
    QCOMPARE(sio.open(3), result);
    QCOMPARE(sio.lastOpenError(3), error);
    if (openTwice) {
        // The caller cleans up after its refused open; the port stays with its holder.
        QCOMPARE(sio.close(3), 0);
        QVERIFY(pty.write("x"));
        QCOMPARE(readUntil(sio, 3, 1), QByteArray("x"));
        QCOMPARE(sio.close(3), 0);
        // Of the three closes, the first answers the refused open and leaves the port working, the
        // second really closes it, and this one finds nothing open.
        QCOMPARE(sio.close(3), int(SIO_BADPORT));
    }
}

void tst_sio::permissionRefusalSaysWhy()
{
    PtyPair pty;
    const QByteArray path = QFile::encodeName(pty.slavePath());
    QCOMPARE(::chmod(path.constData(), 0), 0);
    // Root opens anything, so the open is tried by a child without privileges.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child reports through its exit status: 0 for the right code and text, 1 for a wrong one,
    // 3 if it could not give up its privileges. The group is dropped first, since the right to do
    // so goes with the user. _exit skips the exit handlers and buffered output that fork copied
    // from the parent.
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        QSerialPortSio sio(PortMap::build({ { 3, pty.slavePath() } }, {}));
        const int result = sio.open(3);
        const bool said = sio.lastOpenError(3)
            == QStringLiteral("无法打开, 权限不足, 请把当前用户加入 dialout 组");
        ::_exit(result == SIO_OPENFAIL && said ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void tst_sio::pseudoTerminalLineSettings_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("twoStops");
    // In these modes 0x04 is the second stop bit and 0x18 covers the parity: both bits for even,
    // 0x08 for odd, none for no parity. 0x10 alone, as in 0x13, is refused.
    QTest::newRow("300 even, two stops") << 5 << 0x1F << 0 << true;
    QTest::newRow("115200 odd, one stop") << 16 << 0x0B << 0 << false;
    QTest::newRow("9600 none, one stop") << 12 << 0x03 << 0 << false;
    QTest::newRow("index outside the table")
        << BaudTable::Count << 0x03 << int(SIO_BADPARM) << false;
    QTest::newRow("parity bits that mean nothing") << 12 << 0x13 << int(SIO_BADPARM) << false;
}

void tst_sio::pseudoTerminalLineSettings()
{
    QFETCH(int, baudIndex);
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(bool, twoStops);
    PtyPair pty;
    QSerialPortSio sio(PortMap::build({ { 1, pty.slavePath() } }, {}));
    QCOMPARE(sio.open(1), 0);
    QCOMPARE(sio.ioctl(1, baudIndex, mode), result);
    if (result != 0)
        return;
    // Parity, DTR and RTS are taken without being applied; rate and stop bits reach the far end.
    QCOMPARE(sio.flowctrl(1, 0), 0);
    QCOMPARE(sio.dtr(1, 1), 0);
    QCOMPARE(sio.rts(1, 1), 0);
    // Asked on both sides: what the layer reports and what the terminal was really set to.
    QCOMPARE(sio.getbaud(1), long(BaudTable::rateOf(baudIndex)));
    QCOMPARE(pty.baudRate(), BaudTable::rateOf(baudIndex));
    QCOMPARE(pty.twoStopBits(), twoStops);
}

void tst_sio::portsAreIndependent()
{
    PtyPair a, b;
    QSerialPortSio sio;
    QVERIFY(sio.portMap().isEmpty());
    QCOMPARE(sio.portMap().add(a.slavePath()), 1);
    QCOMPARE(sio.portMap().add(b.slavePath()), 2);
    QCOMPARE(sio.open(1), 0);
    QCOMPARE(sio.open(2), 0);

    QCOMPARE(sio.setWriteTimeouts(1, 500), 0);
    QCOMPARE(sio.setWriteTimeouts(2, 700), 0);
    unsigned long ms = 0;
    QCOMPARE(sio.getWriteTimeouts(1, &ms), 0);
    QCOMPARE(ms, 500UL);
    QCOMPARE(sio.getWriteTimeouts(2, &ms), 0);
    QCOMPARE(ms, 700UL);
    QCOMPARE(sio.getWriteTimeouts(3, &ms), int(SIO_BADPORT));

    QCOMPARE(sio.write(2, "to-b", 4), 4);
    QCOMPARE(sio.write(3, "none", 4), int(SIO_BADPORT));
    QByteArray atB;
    // The expression is evaluated again at each try, so += gathers bytes that arrive in pieces.
    QTRY_COMPARE_WITH_TIMEOUT((atB += b.readAvailable()), QByteArray("to-b"), 5000);
    QCOMPARE(a.readAvailable(), QByteArray());

    // A new map leaves open ports alone; new opens go by it.
    sio.setPortMap(PortMap::build({ { 5, a.slavePath() } }, {}));
    QCOMPARE(sio.write(1, "to-a", 4), 4);
    QCOMPARE(sio.close(1), 0);
    // Port 1 worked until it was closed although the new map lacks it. Port 5 names the same
    // device and can open now that port 1 has let go of it.
    QCOMPARE(sio.open(1), int(SIO_BADPORT));
    QCOMPARE(sio.open(5), 0);
}

void tst_sio::farEndGoneIsLostOnce()
{
    PtyPair pty;
    QSerialPortSio sio(PortMap::build({ { 1, pty.slavePath() } }, {}));
    QCOMPARE(sio.open(1), 0);
    pty.closeMaster();
    char buf[16];
    int n = 0;
    QElapsedTimer t;
    t.start();
    while ((n = sio.read(1, buf, sizeof buf)) == 0 && t.elapsed() < 5000)
        QTest::qWait(5);
    QCOMPARE(n, int(SIO_LOST));
    // SIO_LOST comes once and takes the port with it; later calls get the answer for a port that
    // is not open.
    QCOMPARE(sio.read(1, buf, sizeof buf), int(SIO_BADPORT));
    QCOMPARE(sio.getbaud(1), long(SIO_BADPORT));
}

void tst_sio::backendsInstallAndRestore()
{
    QCOMPARE(installedSioBackend(), nullptr);
    {
        FakeSio outer;
        QCOMPARE(installedSioBackend(), &outer);
        {
            // A FakeSio installs itself when made and puts the one before it back when destroyed,
            // so their lifetimes have to nest, as these blocks make them do.
            FakeSio inner;
            inner.openable = { 3 };
            QCOMPARE(sio_open(3), 0);
            QCOMPARE(inner.callsNamed("open").size(), 1);
            QVERIFY(outer.calls.isEmpty());
        }
        QCOMPARE(sioBackend(), &outer);
        // The outer fake lists no port as openable, so this failure also shows that the call
        // reached it.
        QCOMPARE(sio_open(3), int(SIO_OPENFAIL));
        QCOMPARE(outer.lastOpenError(3), QStringLiteral("无法打开"));
    }
    QCOMPARE(installedSioBackend(), nullptr);
}

QTEST_GUILESS_MAIN(tst_sio)
#include "tst_sio.moc"
