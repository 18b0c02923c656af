// The main window end to end: offscreen, its backend mapping COM3 to a simulated module, COM12 to
// a pseudo-terminal the test plays and COM5 to a device that does not exist.
#include "SimulatedPort.h"
#include "frmMain.h"

#include "protocol/FrameCodec.h"
#include "serial/PortMap.h"
#include "serial/PortWatch.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"
#include "support/PtyPair.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// None of these numbers is a list position: with the usual map COM3 stands at position 0 and COM12
// at position 1, so a window that mixed up position and port number would open the wrong port and
// fail here.
constexpr int ModulePort = 3;
constexpr int PtyPort = 12;
constexpr int MissingPort = 5;
// Named per process: the serial port's lock file goes by the device's base name, and another test
// process holding that lock would turn "cannot open" into a refusal.
QString missingDevice()
{
    return QStringLiteral("/nonexistent/ttyZK%1").arg(QCoreApplication::applicationPid());
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and once per data row. A test
// makes its window as a local, so the window is gone before cleanup() takes away the backend, the
// pseudo-terminal and the settings it used.
class tst_frmMain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadListsOpenablePortsWithDevices();
    // QtTest pairs a slot with its _data slot by name alone: rename one without the other and the
    // rows are no longer found, so QFETCH has nothing to fetch.
    void loadWithoutPorts_data();
    void loadWithoutPorts();
    void layout();
    void fonts_data();
    void fonts();
    void openAndClose_data();
    void openAndClose();
    void rememberedAcrossWindows();
    void rememberedGarbage_data();
    void rememberedGarbage();
    void rememberedLineAddressChannel_data();
    void rememberedLineAddressChannel();
    void firstStartOnSimulatedModule();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();
    void portListFollowsDevices();
    void relistCutShortByAnOpen();
    void listedDevicesKeepTheirNumbers();
    void monitorPane();
    void requestAndReplyWithModule();
    void unreadableFrameTextRefused();
    void portClosedRefusesRequest();
    void replyTakenUpAfterLastOnComm_data();
    void replyTakenUpAfterLastOnComm();
    void badReplyDropped_data();
    void badReplyDropped();
    void farEndLost();

private:
    // Settings and port map must be in place before this call, because the window reads both while
    // it is constructed. Tests that need other values therefore write them first.
    std::unique_ptr<frmMain> makeWindow();
    void openPort(frmMain& w, int port, const QString& baud);
    template <typename T> static T* child(frmMain& w, const char* name)
    {
        return WindowDriver::child<T>(w, name);
    }
    // True for a panel in the open state, false for one in the closed state, and the opposite of
    // the port's own state when the two disagree, so that a caller expecting the port's state
    // fails.
    static bool panelOpen(frmMain& w);

    // Declared in the order init() fills them. The simulated backend is given the path of the
    // pseudo-terminal, so m_pty has to exist before m_sim.
    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<SimPort> m_sim;
    std::unique_ptr<WindowDriver::Messages> m_messages;
};

void tst_frmMain::initTestCase()
{
    // As the program names itself; message boxes without a title carry this name.
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
}

void tst_frmMain::init()
{
    // Each test gets a settings store of its own.
    m_config = std::make_unique<WindowDriver::SettingsDir>();
    QVERIFY(m_config->isValid());

    m_pty = std::make_unique<PtyPair>();
    // A failed QVERIFY returns from init() at once and leaves the later members null; QtTest then
    // skips the test function.
    QVERIFY(m_pty->isOpen());
    QMap<int, QString> others;
    others.insert(PtyPort, m_pty->slavePath());
    others.insert(MissingPort, missingDevice());
    // The module's own port is passed by number, the other two through the map. The window learns
    // its ports from this backend's map, which is why several tests replace it through
    // sio().setPortMap().
    m_sim = std::make_unique<SimPort>(ModulePort, 1234, SimLineParams {}, others);
    QVERIFY2(m_sim->isOpen(), qPrintable(m_sim->error()));

    // Set up before a window exists, so a box shown during construction is recorded too;
    // loadWithoutPorts() relies on that.
    m_messages = std::make_unique<WindowDriver::Messages>();
}

void tst_frmMain::cleanup()
{
    // Taken down in the reverse order of init(). reset() on an empty pointer does nothing, so this
    // also works after init() stopped early or after openFailureSaysWhy() dropped m_pty itself.
    m_messages.reset();
    m_sim.reset();
    m_pty.reset();
    m_config.reset();
}

std::unique_ptr<frmMain> tst_frmMain::makeWindow() { return std::make_unique<frmMain>(); }

// The port is given by its COM number, not by its position in the list. An empty baud stands for
// no rate chosen, a case openAndClose() covers.
void tst_frmMain::openPort(frmMain& w, int port, const QString& baud)
{
    WindowDriver::openPort(w, port, baud);
}

bool tst_frmMain::panelOpen(frmMain& w)
{
    // Checks the whole panel against one state; a mixed panel counts as neither.
    const bool open = w.oComm->PortOpen();
    // True when the whole group is enabled at once. Command1 is part of it although the window
    // keeps it hidden: hiding a widget does not change its enabled flag, so it can still be
    // checked.
    const bool closedControls = child<QComboBox>(w, "ComboPort")->isEnabled()
        && child<QPushButton>(w, "cmdOpenPort")->isEnabled()
        && child<QComboBox>(w, "Combt")->isEnabled() && child<QComboBox>(w, "StopBit")->isEnabled()
        && child<QComboBox>(w, "Parity")->isEnabled()
        && child<QPushButton>(w, "Command1")->isEnabled();
    const bool closeEnabled = child<QPushButton>(w, "cmdClosePort")->isEnabled();
    if (open && !closedControls && closeEnabled)
        return true;
    if (!open && closedControls && !closeEnabled)
        return false;
    // Example: the port is closed but cmdClosePort is still enabled. Neither branch above matches,
    // the result is true, and a test that verifies !panelOpen() fails with this warning in its
    // log.
    qWarning("port panel out of step with the port (open=%d)", open);
    return !open;
}

void tst_frmMain::loadListsOpenablePortsWithDevices()
{
    auto w = makeWindow();
    auto* ports = child<QComboBox>(*w, "ComboPort");
    // COM5 is in the map too, but its device does not open, so two of the three mapped ports are
    // listed, in the order of their numbers.
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM3"));
    QCOMPARE(ports->itemText(1), QStringLiteral("COM12"));
    QCOMPARE(
        ports->itemData(1, Qt::ToolTipRole).toString(), m_sim->sio().portMap().toolTip(PtyPort));
    QVERIFY(m_messages->texts.isEmpty());

    // One entry for the device that would not open, none for those that did.
    const QString text = w->monitorText();
    const QString entry = QStringLiteral("COM5 (%1): %2\r\n")
                              .arg(missingDevice(), QSerialPortSio::openErrorText(false));
    QCOMPARE(text.count(entry), 1);
    QVERIFY(!text.contains(QStringLiteral("COM3 (")));
    QVERIFY(!text.contains(QStringLiteral("COM12 (")));

    // Choosing the second listed port opens port 12, not port 2.
    openPort(*w, PtyPort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    QCOMPARE(w->oComm->PortNo(), PtyPort);
    // Read at the pseudo-terminal's side, so it shows that the chosen rate reached the right
    // device and not just the window's own state.
    QCOMPARE(m_pty->baudRate(), 9600);
}

void tst_frmMain::loadWithoutPorts_data()
{
    QTest::addColumn<bool>("known");
    QTest::newRow("no device known") << false;
    QTest::newRow("a device known that will not open") << true;
}

void tst_frmMain::loadWithoutPorts()
{
    QFETCH(bool, known);
    // Both rows end with an empty list. The difference is that a map with COM5 in it gives the
    // monitor a device to name, while an empty map gives it nothing.
    m_sim->sio().setPortMap(
        known ? PortMap::build({ { MissingPort, missingDevice() } }, {}) : PortMap());
    auto w = makeWindow();
    // The device is named as well as the box shown.
    QCOMPARE(w->monitorText().count(QStringLiteral("COM5 (")), known ? 1 : 0);
    QCOMPARE(m_messages->texts.size(), 1);
    QCOMPARE(m_messages->titles[0], QStringLiteral("警告"));
    QCOMPARE(m_messages->texts[0], QStringLiteral("未发现串口!"));
    QCOMPARE(child<QComboBox>(*w, "ComboPort")->count(), 0);
    // The box count was compared before this click, so the click is judged by the state of port
    // and panel alone.
    QTest::mouseClick(child<QPushButton>(*w, "cmdOpenPort"), Qt::LeftButton);
    QVERIFY(!w->oComm->PortOpen());
    QVERIFY(!panelOpen(*w));
}

void tst_frmMain::layout()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->size(), QSize(645, 600));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(w->windowTitle().endsWith(QStringLiteral(" V1.0")));
    QVERIFY(w->windowTitle().contains(QStringLiteral(ZK73_MAKER_URL).toUpper()));

    // Every shown control lies inside its parent, so inside the fixed client area.
    const auto widgets = w->findChildren<QWidget*>();
    for (QWidget* c : widgets) {
        QWidget* parent = c->parentWidget();
        // Child controls and those in a group box are measured. The inner parts of composite
        // widgets, such as the viewport of the monitor pane, have other parents and are skipped.
        // isHidden() tells whether a control was hidden itself, whereas isVisible() would also
        // depend on its parents.
        if (c->isHidden() || (parent != w.get() && !qobject_cast<QGroupBox*>(parent)))
            continue;
        // geometry() is relative to the parent, so the parent's area has to start at 0,0 for the
        // comparison, wherever the parent itself lies.
        QVERIFY2(
            QRect(QPoint(), parent->size()).contains(c->geometry()), qPrintable(c->objectName()));
    }
    QVERIFY(child<QPushButton>(*w, "Command1")->isHidden());

    // The two buttons in the free space under the ID frame; the module view opens at any time.
    auto* moduleView = child<QPushButton>(*w, "cmdModuleView");
    QCOMPARE(moduleView->geometry(), QRect(16, 416, 177, 26));
    QCOMPARE(moduleView->text(), QStringLiteral("全部通道…"));
    QVERIFY(moduleView->isEnabled());
    auto* detect = child<QPushButton>(*w, "cmdDetect");
    QCOMPARE(detect->geometry(), QRect(16, 448, 177, 26));
    QCOMPARE(detect->text(), QStringLiteral("自动查找"));
    QVERIFY(detect->isVisible());
    // childAt() gives the topmost child at a point, so this fails when another control covers the
    // middle of the button, even if the button's own geometry is right.
    for (QPushButton* b : { moduleView, detect })
        QCOMPARE(w->childAt(b->geometry().center()), b);

    // Buttons placed over another control's edge are drawn on top of it.
    for (const char* name : { "Command12", "Command23" }) {
        QWidget* b = child<QWidget>(*w, name);
        QCOMPARE(w->childAt(b->geometry().center()), b);
    }
}

void tst_frmMain::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("points");
    QTest::addRow("title") << "Label5" << 27.75;
    QTest::addRow("frame caption") << "Frame3" << 10.5;
    // A Qt widget without a font of its own takes its parent's. Inside a frame with a 10.5 point
    // caption this field would shrink to 10.5, so 14.25 shows that its font was set separately.
    QTest::addRow("field inside a frame keeps the window size") << "CH1" << 14.25;
    QTest::addRow("button inside a frame keeps the window size") << "Command8" << 14.25;
    QTest::addRow("port list") << "ComboPort" << 9.0;
    QTest::addRow("line settings") << "Parity" << 10.5;
    QTest::addRow("set all CH inside a frame") << "Command13" << 9.0;
    QTest::addRow("monitor") << "txtMonitor" << 9.0;
    QTest::addRow("detection button") << "cmdDetect" << 10.5;
    QTest::addRow("module view button") << "cmdModuleView" << 10.5;
}

void tst_frmMain::fonts()
{
    QFETCH(QString, name);
    QFETCH(double, points);
    auto w = makeWindow();
    QWidget* c = w->findChild<QWidget*>(name);
    QVERIFY(c);
    // Compared as a fraction: sizes such as 27.75 or 14.25 have no exact whole-number form, so
    // pointSize() could not tell them from their neighbours.
    QCOMPARE(c->font().pointSizeF(), points);
    // value(0) yields an empty string when no family is set, so the test fails with a readable
    // comparison instead of an index assertion.
    QCOMPARE(c->font().families().value(0), QStringLiteral("SimSun"));
}

void tst_frmMain::openAndClose_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("opens");
    QTest::addRow("9600 opens") << "9600" << true;
    QTest::addRow("115200 opens") << "115200" << true;
    // The rate is offered in the list but the open fails, which separates a refused open from the
    // next row, where there is no rate to try.
    QTest::addRow("43000 is refused") << "43000" << false;
    QTest::addRow("no rate selected") << "" << false;
}

void tst_frmMain::openAndClose()
{
    QFETCH(QString, baud);
    QFETCH(bool, opens);
    auto w = makeWindow();
    QVERIFY(!panelOpen(*w));
    openPort(*w, ModulePort, baud);
    QCOMPARE(w->oComm->PortOpen(), opens);
    QCOMPARE(panelOpen(*w), opens);
    QSettings settings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
    // Stored whether or not it opened, but an open click without a rate does nothing at all.
    QCOMPARE(settings.contains(QStringLiteral("Config/Baudrate")), !baud.isEmpty());

    // In the rows that did not open, the close button is disabled and the click has no effect. The
    // checks below therefore hold for every row: closed port, closed panel.
    QTest::mouseClick(child<QPushButton>(*w, "cmdClosePort"), Qt::LeftButton);
    QVERIFY(!w->oComm->PortOpen());
    QVERIFY(!panelOpen(*w));
}

void tst_frmMain::rememberedAcrossWindows()
{
    {
        // This window lives in a block of its own, so it is destroyed, with its port closed,
        // before the second one reads the settings and opens the same device.
        auto w = makeWindow();
        // Positions, not values: position 1 of StopBit reads back below as "2" and position 2 of
        // Parity as "Even".
        child<QComboBox>(*w, "StopBit")->setCurrentIndex(1);
        child<QComboBox>(*w, "Parity")->setCurrentIndex(2);
        openPort(*w, PtyPort, QStringLiteral("19200"));
        QVERIFY(w->oComm->PortOpen());
        // Typed and chosen after the open: kept as they change.
        child<QLineEdit>(*w, "Slaveaddr")->clear();
        // The field starts with 0 on a first start, so it is emptied first; otherwise the typed 7
        // would join what is already there.
        QTest::keyClicks(child<QLineEdit>(*w, "Slaveaddr"), QStringLiteral("7"));
        // Positions count from 0 and channel names from 1, hence CH5 in the second window.
        child<QComboBox>(*w, "CHx")->setCurrentIndex(4);
    }
    QVERIFY(!m_sim->sio().isPseudoTerminal(PtyPort)); // the first window closed the port
    auto w = makeWindow();
    QCOMPARE(child<QComboBox>(*w, "ComboPort")->currentText(), QStringLiteral("COM12"));
    QCOMPARE(child<QComboBox>(*w, "Combt")->currentText(), QStringLiteral("19200"));
    QCOMPARE(child<QComboBox>(*w, "StopBit")->currentText(), QStringLiteral("2"));
    QCOMPARE(child<QComboBox>(*w, "Parity")->currentText(), QStringLiteral("Even"));
    QCOMPARE(child<QLineEdit>(*w, "Slaveaddr")->text(), QStringLiteral("7"));
    QCOMPARE(child<QComboBox>(*w, "CHx")->currentText(), QStringLiteral("CH5"));
    // And they are what the next open uses.
    openPort(*w, PtyPort, QStringLiteral("19200"));
    QVERIFY(w->oComm->PortOpen());
    // These are the codes that belong to the texts "2" and "Even" compared above. Together with
    // the check on the pseudo-terminal they show that restored values take effect and are not
    // merely displayed.
    QCOMPARE(w->oComm->StopBitsCode(), 0x04);
    QCOMPARE(w->oComm->ParityCode(), 0x18);
    QVERIFY(m_pty->twoStopBits());
}

void tst_frmMain::rememberedGarbage_data()
{
    QTest::addColumn<QVariant>("comPort");
    QTest::addColumn<QVariant>("baudrate");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("baudText");
    // An invalid QVariant means that the key is not written at all, as on a first start.
    const QVariant missing;
    QTest::addRow("missing: first port, factory rate") << missing << missing << 0 << "9600";
    // The settings hold list positions: 1 is COM12, the second of the two listed ports, and 10 is
    // the place of 57600 in the rate list.
    QTest::addRow("valid positions") << QVariant("1") << QVariant("10") << 1 << "57600";
    // The two lists differ here. A port number outside the list selects nothing (-1), since
    // another port would be a wrong guess at the device, while a rate outside its list falls back
    // to 9600.
    QTest::addRow("beyond the lists") << QVariant("2") << QVariant("12") << -1 << "9600";
    QTest::addRow("negative") << QVariant("-1") << QVariant("-3") << -1 << "9600";
    // The first value is too large even for 64 bits. The second is 2 to the power of 32, which cut
    // down to 32 bits would become 0 and pass for a valid position.
    QTest::addRow("huge") << QVariant("99999999999999999999") << QVariant("4294967296") << -1
                          << "9600";
    // Text that is no whole number is treated like a missing key, so the first port is chosen,
    // unlike a whole number out of range, which leaves the port list without a selection.
    QTest::addRow("not numbers count as missing")
        << QVariant("COM3") << QVariant("9600bps") << 0 << "9600";
    QTest::addRow("fractions count as missing")
        << QVariant("1.5") << QVariant("5.0") << 0 << "9600";
    QTest::addRow("empty counts as missing") << QVariant("") << QVariant(" ") << 0 << "9600";
}

void tst_frmMain::rememberedGarbage()
{
    QFETCH(QVariant, comPort);
    QFETCH(QVariant, baudrate);
    QFETCH(int, portIndex);
    QFETCH(QString, baudText);
    {
        // The block ends the life of this QSettings, whose destructor writes pending changes out,
        // before the window is made and reads them.
        QSettings settings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
        if (comPort.isValid())
            settings.setValue(QStringLiteral("Config/ComPort"), comPort);
        if (baudrate.isValid())
            settings.setValue(QStringLiteral("Config/Baudrate"), baudrate);
    }
    auto w = makeWindow();
    QCOMPARE(child<QComboBox>(*w, "ComboPort")->currentIndex(), portIndex);
    QCOMPARE(child<QComboBox>(*w, "Combt")->currentText(), baudText);
}

void tst_frmMain::rememberedLineAddressChannel_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("control");
    // A list shows as "#position:text", so "#1:2" is position 1 reading "2" and "#-1:" is no
    // selection. A text field shows as its plain text.
    QTest::addColumn<QString>("state"); // WindowDriver::fieldState after load

    // One valid value and the first-start state for each key. The loop below makes eight rows of
    // each, so the four keys give 32. The control is named separately because Channel is shown in
    // CHx.
    struct Key {
        const char* key;
        const char* control;
        const char* valid;
        const char* validState;
        const char* initial; // as a first start has it
    };
    const Key keys[] = {
        { "StopBit", "StopBit", "1", "#1:2", "#0:1" },
        { "Parity", "Parity", "2", "#2:Even", "#0:None" },
        { "Slaveaddr", "Slaveaddr", "247", "247", "0" },
        { "Channel", "CHx", "11", "#11:CH12", "#-1:" },
    };
    for (const Key& k : keys) {
        const QString initial = QString::fromUtf8(k.initial);
        QTest::addRow("%s valid", k.key) << k.key << QVariant(k.valid) << k.control << k.validState;
        QTest::addRow("%s missing", k.key) << k.key << QVariant() << k.control << initial;
        QTest::addRow("%s text", k.key) << k.key << QVariant("CH3 ODD") << k.control << initial;
        // The address goes up to 247, so 248 is the first one refused. For the lists 12 is used:
        // CHx ends at position 11, and the other two refuse 12 as well. Comparing with a
        // QByteArray compares the characters; two plain char pointers would compare addresses.
        QTest::addRow("%s one past the end", k.key)
            << k.key << QVariant(k.key == QByteArray("Slaveaddr") ? "248" : "12") << k.control
            << initial;
        QTest::addRow("%s huge", k.key)
            << k.key << QVariant("99999999999999999999") << k.control << initial;
        QTest::addRow("%s negative", k.key) << k.key << QVariant("-1") << k.control << initial;
        QTest::addRow("%s fraction", k.key) << k.key << QVariant("1.5") << k.control << initial;
        // The length is passed explicitly because the bytes contain a zero, at which a plain C
        // string would end.
        QTest::addRow("%s binary", k.key)
            << k.key << QVariant(QByteArray("\x01\x00\xff", 3)) << k.control << initial;
    }
}

void tst_frmMain::rememberedLineAddressChannel()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, control);
    QFETCH(QString, state);
    // Without a value nothing is written, and the fresh store made by init() stands for a first
    // start.
    if (value.isValid()) {
        QSettings settings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
        settings.setValue(QStringLiteral("Config/") + key, value);
    }
    auto w = makeWindow();
    QCOMPARE(WindowDriver::fieldState(*w, control), state);
}

// A first start with --simulate: a dead on-board port comes first, the module's pseudo-terminal
// after it; with nothing remembered the window starts on the module at its factory rate.
void tst_frmMain::firstStartOnSimulatedModule()
{
    // A backend of its own, with number 1 taken by a pseudo-terminal that opens but never answers,
    // so the module has to get another number.
    QSerialPortSio sio(PortMap::build({ { 1, m_pty->slavePath() } }, {}));
    SioBackend* previous = installedSioBackend();
    setSioBackend(&sio);
    // Puts the earlier backend back even when a failed QVERIFY returns early. Locals are destroyed
    // in reverse order: first the window, then the simulated port, then this object, and sio last,
    // so the installed pointer never refers to a destroyed backend.
    struct Restore {
        SioBackend* backend;
        ~Restore() { setSioBackend(backend); }
    } restore { previous };
    SimulatedPort simulated;
    QString error;
    const int port = simulated.start(sio, &error);
    // With number 1 taken, the lowest free number is 2. Any other result counts as a failure, with
    // the text from start() as the message.
    QVERIFY2(port == 2, qPrintable(error));

    // The number is handed to the constructor as the port to start on. Without that the first
    // entry, the silent COM1, would be selected.
    frmMain w(nullptr, port);
    auto* ports = child<QComboBox>(w, "ComboPort");
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
    QVERIFY(ports->itemData(1, Qt::ToolTipRole).toString().contains(QStringLiteral("模拟模块")));
    QVERIFY(!ports->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("模拟模块")));
    QCOMPARE(child<QComboBox>(w, "Combt")->currentText(), QStringLiteral("9600"));

    // Neither port nor rate is touched before this click, so the reply below proves that the
    // starting selection alone is enough to talk to the module.
    QTest::mouseClick(child<QPushButton>(w, "cmdOpenPort"), Qt::LeftButton);
    QVERIFY(w.oComm->PortOpen());
    QCOMPARE(w.oComm->PortNo(), 2);
    QVERIFY(WindowDriver::clickAndAwaitReply(w, QStringLiteral("Command25")));
    QVERIFY(!child<QLineEdit>(w, "NtcTemp")->text().trimmed().isEmpty());
    QVERIFY(m_messages->texts.isEmpty());
}

void tst_frmMain::openFailureSaysWhy_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("spoil"); // what happens to the pseudo-terminal first
    QTest::addColumn<QString>("entry");
    QTest::addRow("busy device") << PtyPort << "9600"
                                 << "hold"
                                 << "COM12: 无法打开 (设备忙)";
    QTest::addRow("missing device") << PtyPort << "9600"
                                    << "remove"
                                    << "COM12: 无法打开 (设备不存在)";
    // The module's device is in order in this row and the next; the rate is what prevents the
    // open, and the entry has to say so rather than blame the device.
    QTest::addRow("56000") << ModulePort << "56000"
                           << ""
                           << "COM3: PC端不支持56000波特率";
    QTest::addRow("43000") << ModulePort << "43000"
                           << ""
                           << "COM3: PC端不支持43000波特率";
}

void tst_frmMain::openFailureSaysWhy()
{
    QFETCH(int, port);
    QFETCH(QString, baud);
    QFETCH(QString, spoil);
    QFETCH(QString, entry);
    auto w = makeWindow();
    // Declared at function level so that it keeps the device occupied until the test ends; within
    // the branch it would let go before the open is tried.
    QSerialPort holder;
    // The device is spoiled after the window was made, while COM12 is already listed. A device
    // missing from the start would not be in the list and could not be chosen.
    if (spoil == QLatin1String("hold")) {
        holder.setPortName(m_pty->slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
    } else if (spoil == QLatin1String("remove")) {
        // Closing the pseudo-terminal takes its device path away. The backend's map still names
        // it, so the open fails on a path that no longer exists.
        m_pty.reset();
    }
    const QString before = w->monitorText();
    openPort(*w, port, baud);
    QVERIFY(!w->oComm->PortOpen());
    QVERIFY(!panelOpen(*w));
    // The whole text is compared, so exactly one entry may have been added and nothing before it
    // may have changed.
    QCOMPARE(w->monitorText(), before + entry + QStringLiteral("\r\n"));
    QVERIFY(m_messages->texts.isEmpty());
}

void tst_frmMain::portListFollowsDevices()
{
    // COM7 is pinned to a link that comes and goes.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path does not exist yet. COM7 is thus known to the map from the start but not listed
    // until the link is made.
    const QString link = dir.filePath(QStringLiteral("ttyZK7"));
    m_sim->sio().setPortMap(PortMap::build(
        { { ModulePort, m_sim->link().devicePath() }, { PtyPort, m_pty->slavePath() },
            { MissingPort, missingDevice() }, { 7, link } },
        {}));
    auto w = makeWindow();
    auto* ports = child<QComboBox>(*w, "ComboPort");
    auto items = [ports] {
        QStringList list;
        for (int i = 0; i < ports->count(); ++i)
            list << ports->itemText(i);
        return list;
    };
    QCOMPARE(items(), QStringList({ "COM3", "COM12" }));
    ports->setCurrentIndex(1);
    QStringList entries;
    // Connected after the window has loaded, so the list holds what later changes add and not the
    // entries of the load.
    connect(w.get(), &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });
    // Two full intervals and some slack, so that at least one look falls into the wait wherever in
    // its interval the watch stands. A test for "nothing happened" needs this, as there is no
    // event to wait for.
    const int settle = 2 * PortWatch::IntervalMs + 500;

    PtyPair device;
    QVERIFY(device.isOpen());
    QVERIFY(QFile::link(device.slavePath(), link));
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("发现串口 COM7") }, 5000);
    // COM7 is inserted by number and pushes COM12 from position 1 to 2, so keeping the old
    // position would have selected COM7.
    QCOMPARE(items(), QStringList({ "COM3", "COM7", "COM12" }));
    QCOMPARE(ports->itemData(1, Qt::ToolTipRole).toString(), m_sim->sio().portMap().toolTip(7));
    QCOMPARE(ports->currentText(), QStringLiteral("COM12")); // the selection follows its device

    entries.clear();
    // Removes the link, not the pseudo-terminal behind it, so the same device can come back below.
    QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("串口已移除 COM7") }, 5000);
    QCOMPARE(items(), QStringList({ "COM3", "COM12" }));
    QCOMPARE(ports->currentText(), QStringLiteral("COM12"));

    // A device that comes and goes between two looks leaves no trace.
    entries.clear();
    // Making and removing the link follow each other without returning to the event loop, so a
    // timed look cannot fall between them.
    QVERIFY(QFile::link(device.slavePath(), link));
    QVERIFY(QFile::remove(link));
    QTest::qWait(settle);
    QCOMPARE(entries, QStringList());
    QCOMPARE(items(), QStringList({ "COM3", "COM12" }));

    // While the port is open nothing is looked at; the change shows once it is closed.
    openPort(*w, ModulePort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    QVERIFY(!w->portWatch()->isActive());
    QVERIFY(QFile::link(device.slavePath(), link));
    QTest::qWait(settle);
    QCOMPARE(entries, QStringList());
    QTest::mouseClick(child<QPushButton>(*w, "cmdClosePort"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("发现串口 COM7") }, 5000);
    QCOMPARE(items(), QStringList({ "COM3", "COM7", "COM12" }));
    // Opening COM3 above made it the selected port, and the relisting keeps it selected.
    QCOMPARE(ports->currentText(), QStringLiteral("COM3"));

    // The new entry is a port like the others.
    openPort(*w, 7, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    QCOMPARE(w->oComm->PortNo(), 7);
}

// The ports a change brought are tried from the event loop; an open click before that comes
// first (the port it opens is not tried, so not closed under it), and the list catches up once the
// port is closed again.
void tst_frmMain::relistCutShortByAnOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyZK7"));
    m_sim->sio().setPortMap(PortMap::build({ { ModulePort, m_sim->link().devicePath() },
                                               { PtyPort, m_pty->slavePath() }, { 7, link } },
        {}));
    auto w = makeWindow();
    auto* ports = child<QComboBox>(*w, "ComboPort");
    QCOMPARE(ports->count(), 2);
    QStringList entries;
    connect(w.get(), &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });
    PtyPair device;
    QVERIFY(device.isOpen());
    QVERIFY(QFile::link(device.slavePath(), link));

    // The watch sees the device; before the event loop runs, the module's port is opened.
    QVERIFY(w->portWatch()->check());
    openPort(*w, ModulePort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    // Gives the waiting relisting time to run. It must find the port open and leave port, list and
    // monitor as they are.
    QTest::qWait(300);
    QVERIFY(w->oComm->PortOpen());
    QCOMPARE(entries, QStringList());
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->currentText(), QStringLiteral("COM%1").arg(ModulePort));

    // The open port still answers: nothing closed it under the window.
    w->PendingCmd = 2;
    w->SendCmdText(QStringLiteral("01 03 00 2A 00 01"));
    QTRY_VERIFY_WITH_TIMEOUT(
        w->monitorText().contains(QStringLiteral("接收: \r\n01 03 02 ")), 5000);

    entries.clear();
    QTest::mouseClick(child<QPushButton>(*w, "cmdClosePort"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("发现串口 COM7") }, 5000);
    QCOMPARE(ports->count(), 3);
    QCOMPARE(ports->findText(QStringLiteral("COM7")), 1);
    QCOMPARE(ports->currentText(), QStringLiteral("COM%1").arg(ModulePort));
}

// Devices the system lists (an adapter plugged in) take the lowest free numbers and keep them
// while others come and go.
void tst_frmMain::listedDevicesKeepTheirNumbers()
{
    PtyPair first, second;
    QVERIFY(first.isOpen() && second.isOpen());
    // The watch asks for this list through a lambda that holds a reference to it, so changing the
    // list here acts like plugging and unplugging. It is declared before the window and therefore
    // outlives the watch.
    QList<PortMap::Entry> listed;
    auto device = [](const PtyPair& p, const char* description) {
        PortMap::Entry e;
        e.device = p.slavePath();
        e.description = QString::fromLatin1(description);
        return e;
    };
    auto w = makeWindow();
    w->portWatch()->setLister([&] { return listed; });
    // Takes the new, still empty list as the starting point; otherwise the switch from the
    // machine's real devices could itself show up as a change.
    w->portWatch()->resetBaseline();
    auto* ports = child<QComboBox>(*w, "ComboPort");
    QStringList entries;
    connect(w.get(), &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });

    listed << device(first, "USB A");
    // 3, 5 and 12 are pinned by the map, so the lowest free number is 1, and the second adapter
    // gets 2.
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("发现串口 COM1") }, 5000);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(),
        QStringLiteral("COM1: %1 (USB A)").arg(first.slavePath()));
    ports->setCurrentIndex(0);

    entries.clear();
    listed << device(second, "USB B");
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("发现串口 COM2") }, 5000);
    entries.clear();
    // Removes the first adapter. Numbering afresh would now turn the second one into COM1, which
    // the checks below rule out.
    listed.removeFirst();
    QTRY_COMPARE_WITH_TIMEOUT(entries, QStringList { QStringLiteral("串口已移除 COM1") }, 5000);
    // The second adapter is still COM2; the selected one went, so nothing is selected.
    QCOMPARE(m_sim->sio().portMap().device(2), second.slavePath());
    QCOMPARE(ports->findText(QStringLiteral("COM2")), 0);
    QCOMPARE(ports->currentIndex(), -1);
    // COM2, COM3 and COM12 remain.
    QCOMPARE(ports->count(), 3);
}

void tst_frmMain::monitorPane()
{
    auto w = makeWindow();
    auto* pane = child<QPlainTextEdit>(*w, "txtMonitor");
    QVERIFY(w->monitorText().startsWith(QStringLiteral("本软件不支持43000波特率\r\n")));
    QVERIFY(!pane->isReadOnly());

    QTest::mouseClick(child<QPushButton>(*w, "Command23"), Qt::LeftButton);
    // Clearing leaves a single space rather than an empty pane, and the next entry is joined to
    // it, as the comparison below shows.
    QCOMPARE(w->monitorText(), QStringLiteral(" "));
    w->AddMonitor(QStringLiteral("发送: \r\n01 02"));
    // AddMonitor() ends the entry with a line break. Texts are compared through monitorText(),
    // which has "\r\n" line ends, whereas QPlainTextEdit itself returns plain "\n".
    QCOMPARE(w->monitorText(), QStringLiteral(" 发送: \r\n01 02\r\n"));

    // The newest entry is in view and the caret follows it.
    w->show();
    for (int i = 0; i < 50; ++i)
        w->AddMonitor(QStringLiteral("entry %1").arg(i));
    // Guards the next comparison: if the entries fitted into the pane, value and maximum would
    // both be 0 and prove nothing.
    QVERIFY(pane->verticalScrollBar()->maximum() > 0);
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());
    QVERIFY(pane->textCursor().atEnd());
}

void tst_frmMain::requestAndReplyWithModule()
{
    auto w = makeWindow();
    openPort(*w, ModulePort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    // Both spies are in place before the request goes out, so that neither the request nor a quick
    // reply is missed.
    QSignalSpy requests(&m_sim->link(), &SimLink::requestReceived);
    QSignalSpy entries(w.get(), &frmMain::monitorEntryAdded);

    w->PendingCmd = 2;
    w->SendCmdText(QStringLiteral("01 03 00 2A 00 01"));
    // SendCmdText() takes the frame without its checksum and appends it: six bytes are passed,
    // eight are sent, with A5 C2 at the end.
    QVERIFY(w->monitorText().endsWith(QStringLiteral("发送: \r\n01 03 00 2A 00 01 A5 C2\r\n")));
    QVERIFY(requests.wait(5000));
    QCOMPARE(requests[0][0].toByteArray(), QByteArray::fromHex("0103002A0001A5C2"));

    // The first entry is the request as sent, the second the reply.
    QTRY_COMPARE_WITH_TIMEOUT(entries.size(), 2, 5000);
    const QString reply = entries[1][0].toString();
    QVERIFY2(reply.startsWith(QStringLiteral("接收: \r\n01 03 02 ")), qPrintable(reply));
    // Address, function code, byte count 02, two data bytes and two checksum bytes make seven.
    QCOMPARE(w->RxData.size(), 7);
    QVERIFY(CheckCRC(w->RxData, 7));
    // The heading before the bytes is six characters long: two for the word, colon, space, "\r"
    // and "\n".
    QCOMPARE(GetHEXString(w->RxData), reply.mid(6));
    QVERIFY(m_messages->texts.isEmpty());
}

void tst_frmMain::unreadableFrameTextRefused()
{
    auto w = makeWindow();
    openPort(*w, PtyPort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    const QString before = w->monitorText();
    // No bytes at all, a pair that is not hexadecimal, and a group of three digits that does not
    // fit one byte.
    for (const QString& text : { QString(), QStringLiteral("01 GG 00"), QStringLiteral("01 100") })
        w->SendCmdText(text);
    // Leaves time for bytes to arrive at the pseudo-terminal, so that the empty read means nothing
    // was sent and not that it was read too soon.
    QTest::qWait(200);
    QCOMPARE(m_pty->readAvailable(), QByteArray());
    QCOMPARE(w->monitorText(), before);
    QVERIFY(m_messages->texts.isEmpty());
}

void tst_frmMain::portClosedRefusesRequest()
{
    auto w = makeWindow();
    const QString before = w->monitorText();
    w->SendCmdText(QStringLiteral("01 03 00 2A 00 01"));
    QCOMPARE(m_messages->texts.size(), 1);
    QCOMPARE(m_messages->texts[0], QStringLiteral("串口未打开!"));
    QCOMPARE(m_messages->titles[0], QStringLiteral("zk73tool"));
    // The refusal comes before the monitor entry, so the pane never shows a request as sent that
    // did not leave.
    QCOMPARE(w->monitorText(), before);
}

void tst_frmMain::replyTakenUpAfterLastOnComm_data()
{
    QTest::addColumn<int>("secondOnCommAfterMs");
    QTest::addRow("one OnComm") << -1;
    // 150 ms lies within the 300 ms wait, so the parse is still pending when the second signal
    // comes. It then counts from there and takes place about 450 ms after the first signal.
    QTest::addRow("a second OnComm postpones the parse") << 150;
}

void tst_frmMain::replyTakenUpAfterLastOnComm()
{
    QFETCH(int, secondOnCommAfterMs);
    auto w = makeWindow();
    openPort(*w, PtyPort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    QSignalSpy onComm(w->oComm, &cComm::OnComm);
    QSignalSpy entries(w.get(), &frmMain::monitorEntryAdded);
    w->PendingCmd = 2;

    const QByteArray reply = AppendCRC(QByteArray::fromHex("01030200EB"));
    QVERIFY(m_pty->write(reply));
    QVERIFY(onComm.wait(5000));
    QElapsedTimer sinceLast;
    // Started just after the signal, so slightly later than the window's own wait. 5 % off 300 ms
    // is 285, and the limit of 280 leaves the rest for this delay.
    sinceLast.start();
    if (secondOnCommAfterMs >= 0) {
        QTest::qWait(secondOnCommAfterMs);
        QVERIFY(entries.isEmpty());
        // Emitted by hand without new bytes: the signal alone has to restart the wait, and the
        // reply gathered so far must survive it.
        Q_EMIT w->oComm->OnComm();
        sinceLast.restart();
    }
    QTRY_COMPARE_WITH_TIMEOUT(entries.size(), 1, 5000);
    // 300 ms after the latest OnComm; a coarse timer may fire up to 5 % early.
    QVERIFY2(sinceLast.elapsed() >= 280, qPrintable(QString::number(sinceLast.elapsed())));
    QCOMPARE(entries[0][0].toString(), QStringLiteral("接收: \r\n") + GetHEXString(reply));
}

void tst_frmMain::badReplyDropped_data()
{
    const QByteArray good = AppendCRC(QByteArray::fromHex("01030200EB"));
    QByteArray changed = good;
    // Changes a data byte, EB to EC, and keeps the checksum made for the old one, so length and
    // header are right and the checksum alone gives the error away.
    changed[4] = char(0xEC);
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("one byte changed") << changed;
    QTest::addRow("one byte") << QByteArray::fromHex("01");
    // 14 bytes that arrive within one wait are judged as a single frame. They are not split into
    // two replies, although each half would pass alone.
    QTest::addRow("two replies gathered together") << good + good;
}

void tst_frmMain::badReplyDropped()
{
    QFETCH(QByteArray, bytes);
    auto w = makeWindow();
    openPort(*w, PtyPort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    // A dropped reply leaves no monitor entry to wait for, so the timer's own signal marks the
    // moment the bytes are taken up.
    QSignalSpy ticks(w->Timer1, &QTimer::timeout);
    QSignalSpy entries(w.get(), &frmMain::monitorEntryAdded);
    w->PendingCmd = 2;

    QVERIFY(m_pty->write(bytes));
    QVERIFY(ticks.wait(5000));
    QTest::qWait(50);
    QVERIFY(entries.isEmpty());
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(w->RxData, bytes); // taken up and dropped, not left for the next reply
}

void tst_frmMain::farEndLost()
{
    auto w = makeWindow();
    openPort(*w, ModulePort, QStringLiteral("9600"));
    QVERIFY(w->oComm->PortOpen());
    m_sim->link().closeFarEnd();
    QTRY_VERIFY_WITH_TIMEOUT(!w->oComm->PortOpen(), 5000);
    // Gives a second notice time to appear; the count below accepts exactly one.
    QTest::qWait(300);
    QCOMPARE(w->monitorText().count(QStringLiteral("串口已断开\r\n")), 1);
    QVERIFY(!panelOpen(*w));
}

// The test class is defined in a .cpp file, so the moc output for its Q_OBJECT has to be included
// at the end, or the program does not link.
QTEST_MAIN(tst_frmMain)
#include "tst_frmMain.moc"
