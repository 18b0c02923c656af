// What the window reads at load that it did not write itself: a settings file edited by hand,
// copied from elsewhere or damaged, and Ports entries that point at anything but a serial port.
// The window must come up in a clear state, and open nothing that is not a terminal device.
#include "frmMain.h"

#include "serial/PortMap.h"
#include "serial/PortWatch.h"
#include "serial/cComm.h"
#include "support/PtyPair.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Tells whether anyone opened a path (its target, for a link) since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_ok = m_fd >= 0
            && inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_ok; }
    bool opened() const
    {
        alignas(inotify_event) char buf[4096];
        return ::read(m_fd, buf, sizeof buf) > 0;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace

class tst_HostileInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void damagedSettingsFile_data();
    void damagedSettingsFile();
    void portPointsAtNonTerminal_data();
    void portPointsAtNonTerminal();
    void hundredPorts();
    void hundredPortsComeAndGo();

private:
    // The window over the port map that the settings file gives.
    void load();
    void openAndReadK(int port);
    QComboBox* combo(const char* name) const
    {
        return w->findChild<QComboBox*>(QLatin1String(name));
    }
    QStringList monitorLines() const { return w->monitorText().split(QStringLiteral("\r\n")); }

    std::unique_ptr<WindowDriver::SettingsDir> config;
    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<SimPort> sim; // pinned nowhere: the settings file names its device
    std::unique_ptr<WindowDriver::Messages> messages;
    std::unique_ptr<frmMain> w;
};

void tst_HostileInput::init()
{
    config = std::make_unique<WindowDriver::SettingsDir>();
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(config->isValid() && files->isValid());
    QVERIFY(QDir(config->path()).mkpath(QStringLiteral("zk73tool")));
    sim = std::make_unique<SimPort>(0, 5);
    QVERIFY2(sim->isOpen(), qPrintable(sim->error()));
    sim->link().setLineEmulation(false);
    messages = std::make_unique<WindowDriver::Messages>();
}

void tst_HostileInput::cleanup()
{
    w.reset();
    messages.reset();
    sim.reset();
    files.reset();
    config.reset();
}

void tst_HostileInput::load()
{
    sim->sio().setPortMap(PortMap::fromSystem());
    w = std::make_unique<frmMain>();
}

void tst_HostileInput::openAndReadK(int port)
{
    // The selected port at 9600 reaches the module: CH1's K value comes back.
    combo("Combt")->setCurrentIndex(combo("Combt")->findText(QStringLiteral("9600")));
    w->findChild<QPushButton*>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY(w->oComm->PortOpen());
    QCOMPARE(w->oComm->PortNo(), port);
    combo("CHx")->setCurrentIndex(0);
    w->findChild<QLineEdit*>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    w->findChild<QPushButton*>(QStringLiteral("Command9"))->click();
    auto* k = w->findChild<QLineEdit*>(QStringLiteral("Array_Rp"));
    QTRY_COMPARE_WITH_TIMEOUT(k->text(), QStringLiteral("10000"), 10000);
}

void tst_HostileInput::damagedSettingsFile_data()
{
    QTest::addColumn<QByteArray>("config"); // the [Config] and [Ports] lines after COM1's pin
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("baudText");

    // Not whole numbers count as missing (the first port, 9600); whole numbers that are no
    // position give no port and 9600. The other remembered settings are spoilt alongside and
    // leave their controls as a first start has them.
    QTest::addRow("binary bytes") << QByteArray(
        "[Config]\nComPort=\x01\xff\xfe\x80\x1b[2J\n"
        "Baudrate=\x7f\xc3\x28\nStopBit=\x01\xff\nParity=\x80\n"
        "Slaveaddr=\xfe\x1b[2J\nChannel=\x03\x04\n")
                                  << 0 << "9600";
    static const char nul[] = "[Config]\nComPort=0\\0\nBaudrate=5\0junk\n";
    QTest::addRow("NUL inside a number") << QByteArray(nul, sizeof nul - 1) << 0 << "9600";
    QTest::addRow("huge and negative") << QByteArray(
        "[Config]\nComPort=-2147483649\nBaudrate=99999999999999999999999\n"
        "StopBit=4294967297\nParity=99999999999999999999\nSlaveaddr=256\n"
        "Channel=2147483648\n") << -1 << "9600";
    QTest::addRow("plain negative") << QByteArray(
        "[Config]\nComPort=-1\nBaudrate=-3\nStopBit=-1\nParity=-2\nSlaveaddr=-7\n"
        "Channel=-1\n") << -1 << "9600";
    QTest::addRow("a megabyte of digits")
        << (QByteArray("[Config]\nComPort=") + QByteArray(1 << 20, '7') + "\nBaudrate=1e400\n")
        << -1 << "9600";
    // QSettings turns these back into values of other types.
    QTest::addRow("serialized values")
        << QByteArray("[Config]\nComPort=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\xffgarbage)\n"
                      "Baudrate=@ByteArray(5)\nStopBit=@ByteArray(\\0\\x01)\nParity=1.5\n"
                      "Slaveaddr=seven\nChannel=CH3\n")
        << 0 << "9600";
    QTest::addRow("lists and groups")
        << QByteArray("[Config]\nComPort=1, 2, 3\nBaudrate/x=5\nStopBit=1, 1\nParity/x=1\n"
                      "Slaveaddr=7, 8\nChannel/x=3\n")
        << 0 << "9600";
    QTest::addRow("port numbers outside 1..100 and odd keys")
        << QByteArray("[Ports]\nCOM0=/dev/null\nCOM101=/dev/null\nCOM-1=/dev/null\nCOM01=/dev/"
                      "null\nCOM%20%31=/dev/null\nCOM99999999999999999999=/dev/null\n"
                      "COM2=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\xff)\nCOM3=1, 2\n")
        << 0 << "9600";
}

void tst_HostileInput::damagedSettingsFile()
{
    QFETCH(QByteArray, config);
    QFETCH(int, portIndex);
    QFETCH(QString, baudText);
    QFile file(this->config->path() + QStringLiteral("/zk73tool/zk73tool.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Ports]\nCOM1=" + QFile::encodeName(sim->link().devicePath()) + "\n" + config);
    file.close();

    load();
    QVERIFY(messages->texts.isEmpty());
    auto* ports = combo("ComboPort");
    QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ports->currentIndex(), portIndex);
    QCOMPARE(combo("Combt")->currentText(), baudText);
    QCOMPARE(combo("StopBit")->currentIndex(), 0);
    QCOMPARE(combo("Parity")->currentIndex(), 0);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Slaveaddr"))->text(), QStringLiteral("0"));
    QCOMPARE(combo("CHx")->currentIndex(), -1);
    for (int i = 0; i < ports->count(); ++i) {
        const int n = ports->itemText(i).mid(3).toInt();
        QVERIFY2(n >= 1 && n <= PortMap::MaxPort, qPrintable(ports->itemText(i)));
    }
    // No key outside COM1..COM100 pinned a device (it would be named at load).
    QVERIFY(!w->monitorText().contains(QStringLiteral("/dev/null")));

    // The window works from that state: port 1 at the remembered or fallback rate.
    ports->setCurrentIndex(0);
    w->findChild<QPushButton*>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY(w->oComm->PortOpen());
    QCOMPARE(w->oComm->PortNo(), 1);
}

void tst_HostileInput::portPointsAtNonTerminal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name"); // under the test's own directory
    QTest::addColumn<QString>("reason"); // the monitor entry's reason; empty: listed and usable

    const QString notTty = QSerialPortSio::notATerminalText();
    QTest::addRow("directory") << "dir"
                               << "a dir" << notTty;
    QTest::addRow("regular file") << "file"
                                  << "plain.txt" << notTty;
    QTest::addRow("/dev/null") << "null"
                               << "" << notTty;
    QTest::addRow("character device of our own, no terminal") << "chardev"
                                                              << "null copy" << notTty;
    QTest::addRow("FIFO") << "fifo"
                          << "pipe" << notTty;
    QTest::addRow("link to a FIFO") << "fifo-link"
                                    << "pipe link" << notTty;
    QTest::addRow("file named with a line break") << "file"
                                                  << "x\nCOM9 (ttyUSB0): 无法打开" << notTty;
    QTest::addRow("nothing there") << "missing"
                                   << "gone" << QSerialPortSio::openErrorText(false);
    QTest::addRow("terminal at a path with spaces") << "tty-link"
                                                    << "my serial port"
                                                    << "";
    QTest::addRow("terminal at a path with a line break") << "tty-link"
                                                          << "tty\nline"
                                                          << "";
}

void tst_HostileInput::portPointsAtNonTerminal()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path
        = kind == QLatin1String("null") ? QStringLiteral("/dev/null") : files->filePath(name);
    const QByteArray native = QFile::encodeName(path);
    const QByteArray fifo = QFile::encodeName(files->filePath(QStringLiteral("the fifo")));
    if (kind == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("file"))
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (kind == QLatin1String("fifo-link"))
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0
            && ::symlink(fifo.constData(), native.constData()) == 0);
    else if (kind == QLatin1String("tty-link"))
        QVERIFY(sim->link().makeLink(path, nullptr));
    // The null device under a node of its own, so that an open of it is seen (opens of
    // /dev/null by other processes would blur a watch on that one).
    bool watchable = kind != QLatin1String("null") && kind != QLatin1String("missing");
    if (kind == QLatin1String("chardev")
        && ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        qWarning("mknod refused (%s): the row checks the monitor entry only", strerror(errno));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        watchable = false;
    }
    // One port that always opens, so that the list is never empty whatever the machine's own
    // ports are doing (another program may hold them while this runs).
    {
        QSettings settings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
        settings.setValue(QStringLiteral("Ports/COM5"), path);
        settings.setValue(QStringLiteral("Ports/COM6"), sim->link().devicePath());
        settings.setValue(QStringLiteral("Config/ComPort"), QStringLiteral("0"));
    }
    std::unique_ptr<OpenWatch> watch;
    if (watchable) {
        watch = std::make_unique<OpenWatch>(path);
        QVERIFY(watch->isValid());
    }

    load();
    QVERIFY(messages->texts.isEmpty());
    auto* ports = combo("ComboPort");
    const int listed = ports->findText(QStringLiteral("COM5"));
    const QString shown = PortMap::displayName(path);
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    const QStringList lines = monitorLines();
    if (!reason.isEmpty()) {
        QCOMPARE(listed, -1);
        if (watch)
            QVERIFY2(!watch->opened(), "a path that is no terminal was opened");
        // One line, with the path as it is on disk but for its control characters.
        QCOMPARE(lines.count(QStringLiteral("COM5 (%1): %2").arg(shown, reason)), 1);
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith(QStringLiteral("COM9")), qPrintable(line));
        return;
    }

    // A real terminal behind an odd path is listed under its number and works.
    QVERIFY(listed >= 0);
    QCOMPARE(ports->itemData(listed, Qt::ToolTipRole).toString(), QStringLiteral("COM5: ") + shown);
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(QStringLiteral("COM5 (")), qPrintable(line));
    ports->setCurrentIndex(listed);
    openAndReadK(5);
}

// Every number taken: COM1..COM99 are terminals that answer nothing, COM100 the module.
void tst_HostileInput::hundredPorts()
{
    std::vector<std::unique_ptr<PtyPair>> ptys;
    {
        QSettings settings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
        for (int n = 1; n < PortMap::MaxPort; ++n) {
            ptys.push_back(std::make_unique<PtyPair>());
            QVERIFY(ptys.back()->isOpen());
            settings.setValue(QStringLiteral("Ports/COM%1").arg(n), ptys.back()->slavePath());
        }
        settings.setValue(QStringLiteral("Ports/COM100"), sim->link().devicePath());
        settings.setValue(QStringLiteral("Config/ComPort"), QStringLiteral("99"));
    }
    load();
    QVERIFY(messages->texts.isEmpty());
    auto* ports = combo("ComboPort");
    QCOMPARE(ports->count(), PortMap::MaxPort);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ports->currentText(), QStringLiteral("COM100"));
    for (const QString& line : monitorLines())
        QVERIFY2(!line.startsWith(QStringLiteral("COM")), qPrintable(line));

    openAndReadK(100);
}

// Every number pinned to a link that is not there; a hundred devices then appear at once and go
// again at once, while the port is closed.
void tst_HostileInput::hundredPortsComeAndGo()
{
    QStringList links;
    {
        QSettings settings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
        for (int n = 1; n <= PortMap::MaxPort; ++n) {
            links << files->filePath(QStringLiteral("ttyZK%1").arg(n));
            settings.setValue(QStringLiteral("Ports/COM%1").arg(n), links.back());
        }
    }
    load();
    QCOMPARE(messages->texts, QStringList { QStringLiteral("未发现串口!") });
    auto* ports = combo("ComboPort");
    QCOMPARE(ports->count(), 0);
    auto entries = [this](const QString& prefix) {
        QStringList found;
        for (const QString& line : monitorLines())
            if (line.startsWith(prefix))
                found << line;
        return found;
    };

    std::vector<std::unique_ptr<PtyPair>> ptys;
    for (const QString& link : std::as_const(links)) {
        ptys.push_back(std::make_unique<PtyPair>());
        QVERIFY(ptys.back()->isOpen());
        QVERIFY(QFile::link(ptys.back()->slavePath(), link));
    }
    QTRY_COMPARE_WITH_TIMEOUT(entries(QStringLiteral("发现串口 ")).size(), PortMap::MaxPort, 20000);
    QCOMPARE(ports->count(), PortMap::MaxPort);
    for (int n = 1; n <= PortMap::MaxPort; ++n) {
        QCOMPARE(ports->itemText(n - 1), QStringLiteral("COM%1").arg(n));
        QCOMPARE(monitorLines().count(QStringLiteral("发现串口 COM%1").arg(n)), 1);
    }

    // Looking for changes opens nothing; the list stays as it is.
    {
        OpenWatch watch(links[41]);
        QVERIFY(watch.isValid());
        QVERIFY(w->portWatch()->isActive());
        QTest::qWait(2 * PortWatch::IntervalMs + 500);
        QVERIFY(!watch.opened());
        QCOMPARE(ports->count(), PortMap::MaxPort);
    }

    for (const QString& link : std::as_const(links))
        QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(
        entries(QStringLiteral("串口已移除 ")).size(), PortMap::MaxPort, 20000);
    QCOMPARE(ports->count(), 0);
    QCOMPARE(entries(QStringLiteral("发现串口 ")).size(), PortMap::MaxPort);
    // Only the load's box: an emptied list is said in the pane, not by another box.
    QCOMPARE(messages->texts.size(), 1);
}

QTEST_MAIN(tst_HostileInput)
#include "tst_HostileInput.moc"
