/*
 * Runs the census dialog, the bus monitor and the main window's port menu against simulated buses,
 * and checks the texts and table cells they show. The census works on a bus in a separate process,
 * reached through a link in a temporary folder. The monitor reads a tap on a bus inside the test,
 * while the test itself writes requests to that bus as another master. The menu test drives the
 * whole main window, with its serial layer mapped to a simulated device. The windows work on the
 * test's event loop, so each result is waited for with a time limit.
 */
#include "BusCensusDialog.h"
#include "BusMonitorWindow.h"
#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "serial/QSerialPortSio.h"
#include "sim/SimBus.h"
#include "support/WindowDriver.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// The window's census and bus monitor against a simulated bus: what they list and show. With
// ZK73_SCREENSHOTS=DIR set, each window is saved there as a picture to look at.
class tst_BusWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void censusListsTheBus();
    void monitorShowsWhatAnotherMasterAsks();
    void portMenuOffersBoth();
};

namespace {

// Does nothing when the variable is unset or empty. The result of saving is not looked at, so a
// picture never decides a test.
void screenshot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("ZK73_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

// A QTableWidget has no item for a cell that was never filled, and item() is null there. Both that
// and an empty item read as an empty string.
QString cell(QTableWidget* t, int row, int col)
{
    return t->item(row, col) ? t->item(row, col)->text() : QString();
}

} // namespace

// The simulator prints the modules' IDs, and the table must show the same ones, so no ID is
// written into the test.
void tst_BusWindows::censusListsTheBus()
{
    // The bus in a process of its own, as a real one is: the census's silences are judged on
    // this event loop, which must not also have to serve the modules.
    QTemporaryDir dir;
    // Declared after dir and before the dialog: when a check fails and the function returns, the
    // dialog goes first, then QProcess kills the simulator, then the folder with the link is
    // removed.
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zk73sim"),
        { QStringLiteral("--bus"), QStringLiteral("1,5,5,9@seed21"), QStringLiteral("--link"),
            dir.filePath(QStringLiteral("bus")) });
    QVERIFY(sim.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 10000);
    const QString ready = QString::fromUtf8(sim.readLine());
    // Only the IDs at addresses 1 and 9 are captured. The two modules at 5 must be in the line,
    // but their IDs are not compared with anything.
    const QRegularExpression ids(
        QStringLiteral("bus 1:(0x[0-9a-f]{4}),5:0x[0-9a-f]{4},5:0x[0-9a-f]{4},9:(0x[0-9a-f]{4})"));
    const auto m = ids.match(ready);
    QVERIFY2(m.hasMatch(), qPrintable(ready));

    BusCensusDialog dialog(QStringLiteral("COM3"), dir.filePath(QStringLiteral("bus")), 9600);
    dialog.findChild<QLineEdit*>(QStringLiteral("censusAddresses"))
        ->setText(QStringLiteral("1-12"));
    dialog.show();
    // Connected before the census starts, so that its end cannot be missed. The dialog must still
    // be running after startCensus() returns; the rest happens while wait() runs the event loop.
    QSignalSpy done(&dialog, &BusCensusDialog::censusFinished);
    dialog.startCensus();
    QVERIFY(dialog.isRunning());
    QVERIFY(done.wait(60000));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("censusTable"));
    // Four modules make three rows, for addresses 1, 5 and 9, because the two at 5 share one.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell(table, 0, 1), QStringLiteral("1"));
    QCOMPARE(cell(table, 0, 4), m.captured(1));
    QCOMPARE(cell(table, 0, 6), QStringLiteral("12"));
    QCOMPARE(cell(table, 1, 1), QStringLiteral("5"));
    // Two modules answer at address 5, so the ID cell stays empty and the remark in column 7 says
    // that there are two.
    QVERIFY(cell(table, 1, 4).isEmpty());
    QVERIFY2(cell(table, 1, 7).contains(QStringLiteral("两个模块")), qPrintable(cell(table, 1, 7)));
    QCOMPARE(cell(table, 2, 4), m.captured(2));
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("censusProgress"))->text().contains("3"));
    screenshot(&dialog, "census");
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
}

// The window only listens here: both requests are written by the test through a second opening of
// the bus device.
void tst_BusWindows::monitorShowsWhatAnotherMasterAsks()
{
    QTemporaryDir dir;
    SimBus::Layout layout;
    layout.addresses = { 1, 4 };
    layout.seed = 8;
    SimBus bus(layout, {});
    QString error;
    QVERIFY2(bus.open(&error), qPrintable(error));
    QVERIFY2(bus.openTap(dir.filePath("tap"), &error), qPrintable(error));
    BusMonitorWindow window(QStringLiteral("COM4"), dir.filePath("tap"), 9600);
    window.show();
    QVERIFY(window.startListening());

    // Another master on the bus: raw requests, as a PLC sends them.
    const int fd
        = ::open(QFile::encodeName(bus.devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    // Raw mode keeps the terminal layer from echoing, translating line ends or taking a byte such
    // as 0x03 for an interrupt character, which would spoil binary frames.
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    QSignalSpy shown(&window, &BusMonitorWindow::exchangeShown);
    // Station 1, function 3, twelve registers from 0x0028: one for each of the channels CH1 to
    // CH12 checked below.
    const QByteArray temps = AppendCRC(QByteArray::fromHex("0103002800 0c"));
    // Station 7, one register from 0x0021. The layout has modules at 1 and 4 only, so this request
    // gets no reply.
    const QByteArray nobody = AppendCRC(QByteArray::fromHex("0703002100 01"));
    QCOMPARE(::write(fd, temps.constData(), temps.size()), temps.size());
    // The second request is sent only after the first exchange is shown, so the two cannot run
    // together on the line.
    QVERIFY(shown.wait(5000));
    QCOMPARE(::write(fd, nobody.constData(), nobody.size()), nobody.size());
    // A request nobody answers ends in its time-out (1 s).
    QTRY_COMPARE_WITH_TIMEOUT(window.exchangesShown(), 2, 10000);
    ::close(fd);

    const QString text
        = window.findChild<QPlainTextEdit*>(QStringLiteral("monitorText"))->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("CH1 实时温度 = ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("CH12 实时温度 = 错误")));
    QVERIFY(text.contains(QStringLiteral("站7")));
    QVERIFY(text.contains(QStringLiteral("无应答")));
    auto* stats = window.findChild<QTableWidget*>(QStringLiteral("monitorStats"));
    // One row for each station that was asked: 1 and 7. Module 4 is on the bus but was never
    // addressed, so it has none.
    QCOMPARE(stats->rowCount(), 2);
    QCOMPARE(cell(stats, 0, 0), QStringLiteral("1"));
    QCOMPARE(cell(stats, 0, 2), QStringLiteral("1"));
    QCOMPARE(cell(stats, 1, 0), QStringLiteral("7"));
    QCOMPARE(cell(stats, 1, 3), QStringLiteral("1"));
    screenshot(&window, "monitor");
    window.stopListening();
    QVERIFY(!window.isListening());
}

void tst_BusWindows::portMenuOffersBoth()
{
    // Set up before the main window is made, so that the window finds its settings in the
    // temporary folder and not in the user's own.
    WindowDriver::SettingsDir config;
    QVERIFY(config.isValid());
    WindowDriver::Messages messages;
    SimBus::Layout layout;
    layout.addresses = { 1 };
    SimBus bus(layout, {});
    QString error;
    QVERIFY2(bus.open(&error), qPrintable(error));
    QSerialPortSio sio(PortMap::build({ { 3, bus.devicePath() } }, {}));
    // The block below ends the window's life before the backend is taken away again, and sio, a
    // local, outlives both.
    setSioBackend(&sio);
    {
        frmMain w;
        w.show();
        auto* frame = w.findChild<QWidget*>(QStringLiteral("Frame1"));
        QStringList texts;
        for (QAction* a : frame->actions())
            texts << a->text();
        // The two entries come after the panel's own; nothing of it moves.
        QCOMPARE(texts,
            (QStringList { QStringLiteral("自动查找"), QStringLiteral("网络串口…"),
                QStringLiteral("总线巡检…"), QStringLiteral("总线监听") }));
        auto* census = w.findChild<QAction*>(QStringLiteral("actBusCensus"));
        auto* listen = w.findChild<QAction*>(QStringLiteral("actBusMonitor"));
        QVERIFY(census->isEnabled() && listen->isEnabled());
        QMenu menu;
        menu.addActions(frame->actions());
        menu.show();
        screenshot(&menu, "portmenu");
        // An open port is the window's: the bus is not taken from under it.
        QVERIFY(WindowDriver::openPort(w, 3, QStringLiteral("9600")));
        QVERIFY(!census->isEnabled() && !listen->isEnabled());
        WindowDriver::child<QPushButton>(w, "cmdClosePort")->click();
        QVERIFY(census->isEnabled() && listen->isEnabled());
        listen->trigger();
        // Found as a child of the main window, and already listening: the menu entry alone starts
        // it.
        auto* monitor = w.findChild<BusMonitorWindow*>();
        QVERIFY(monitor);
        QVERIFY(monitor->isListening());
        screenshot(&w, "mainwindow");
        monitor->close();
    }
    setSioBackend(nullptr);
}

QTEST_MAIN(tst_BusWindows)
#include "tst_BusWindows.moc"
