// The main window through a real serial server (ser2net, raw and RFC 2217) in front of the
// simulated module: the open in the background, a read and a write byte-exact in the monitor
// pane, a connection that goes, a refused endpoint, the detection run, and the network ports
// dialog's changes reaching the port list. Behind the simulated module's Modbus TCP gateway: the
// same cycle, the module view and detection.

#include "ModuleTableModel.h"
#include "ModuleView.h"
#include "NetPortsDialog.h"
#include "frmMain.h"
#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "serial/PortMap.h"
#include "serial/PortWatch.h"
#include "serial/cComm.h"
#include "sim/SimLink.h"
#include "sim/SimModbusTcpServer.h"
#include "sim/SimModule.h"
#include "support/Ser2net.h"
#include "support/ServedModule.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using WindowDriver::child;

namespace {

constexpr int NetPortNo = 3; // inside the detection run's ports 1..16

// Clicks 打开串口 on COM`port` at `baud` and waits for the background open to end.
bool openAndWait(frmMain& w, int port, const QString& baud, bool* pendingLocked = nullptr)
{
    auto* ports = child<QComboBox>(w, "ComboPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(port)));
    auto* rates = child<QComboBox>(w, "Combt");
    rates->setCurrentIndex(rates->findText(baud));
    QSignalSpy done(w.oComm, &cComm::OpenDone);
    child<QPushButton>(w, "cmdOpenPort")->click();
    if (pendingLocked)
        *pendingLocked = w.oComm->Opening() && !child<QPushButton>(w, "cmdOpenPort")->isEnabled()
            && !ports->isEnabled();
    return done.wait(6000) && w.oComm->PortOpen();
}

// The pane's last `n` entries.
QStringList lastEntries(const frmMain& w, int n)
{
    QStringList lines = w.monitorText().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.mid(qMax(0, int(lines.size()) - n));
}

// The simulated module behind its own Modbus TCP gateway, the only port: COM3.
struct Gateway {
    SimModule module;
    SimLink link { module };
    SimModbusTcpServer server { link, module.line() };
    std::unique_ptr<QSerialPortSio> sio;
    bool up = false;
    QString error;
    explicit Gateway(quint8 address = 1)
        : module(address, {}, 11)
    {
        up = link.open(&error) && server.listen(QHostAddress(QHostAddress::LocalHost), 0, &error);
        sio = std::make_unique<QSerialPortSio>(PortMap::build(
            { { NetPortNo, QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(server.port()) } }, {}));
        setSioBackend(sio.get());
    }
    ~Gateway() { setSioBackend(nullptr); }
};

} // namespace

class tst_frmMainNetwork : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<WindowDriver::Messages> m_messages;

private Q_SLOTS:
    void init()
    {
        m_config = std::make_unique<WindowDriver::SettingsDir>();
        QVERIFY(m_config->isValid());
        m_messages = std::make_unique<WindowDriver::Messages>();
    }
    void cleanup()
    {
        m_messages.reset();
        m_config.reset();
    }

    void readAndWriteThroughTheServer_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("raw") << int(Ser2net::Raw);
        QTest::newRow("rfc2217") << int(Ser2net::Rfc2217);
    }
    void readAndWriteThroughTheServer()
    {
        QFETCH(int, mode);
        ServedModule m { NetPortNo, 11, Ser2net::Mode(mode) };
        QVERIFY2(m.up, qPrintable(m.error));
        m.sim.module().setReg(RegisterMap::RegK, 0x1234);
        frmMain w;
        auto* ports = child<QComboBox>(w, "ComboPort");
        const int item = ports->findText(QStringLiteral("COM%1").arg(NetPortNo));
        QVERIFY(item >= 0);
        QVERIFY(ports->itemData(item, Qt::ToolTipRole).toString().contains(m.server.endpoint()));

        bool lockedWhileConnecting = false;
        QVERIFY(openAndWait(w, NetPortNo, QStringLiteral("9600"), &lockedWhileConnecting));
        QVERIFY(lockedWhileConnecting);
        // Open: the line stays as it was opened, as on a device.
        QVERIFY(!child<QComboBox>(w, "Combt")->isEnabled());
        QVERIFY(!ports->isEnabled());
        QVERIFY(child<QPushButton>(w, "cmdClosePort")->isEnabled());

        const QByteArray read = AppendCRC(QByteArray::fromHex("010306040001"));
        const QByteArray readReply = AppendCRC(QByteArray::fromHex("0103021234"));
        w.PendingCmd = 2;
        w.SendCmdText(QStringLiteral("01 03 06 04 00 01"));
        QVERIFY(QTest::qWaitFor([&] { return WindowDriver::receivedCount(w) == 1; }, 5000));
        QVERIFY2(w.monitorText().contains(QStringLiteral("发送: \r\n") + GetHEXString(read)),
            qPrintable(w.monitorText()));
        QVERIFY2(w.monitorText().contains(QStringLiteral("接收: \r\n") + GetHEXString(readReply)),
            qPrintable(w.monitorText()));

        const QByteArray write = AppendCRC(QByteArray::fromHex("01060605002A"));
        w.PendingCmd = 2;
        w.SendCmdText(QStringLiteral("01 06 06 05 00 2A"));
        QVERIFY(QTest::qWaitFor([&] { return WindowDriver::receivedCount(w) == 2; }, 5000));
        QVERIFY2(w.monitorText().endsWith(
                     QStringLiteral("接收: \r\n") + GetHEXString(write) + QStringLiteral("\r\n")),
            qPrintable(w.monitorText()));
        QCOMPARE(m.sim.module().reg(quint16(RegisterMap::RegK + 1)), quint16(0x2A));

        // The server goes: a lost port, the panel back in its closed state.
        m.server.stop();
        QVERIFY(QTest::qWaitFor([&] { return !w.oComm->PortOpen(); }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] { return w.monitorText().endsWith(QStringLiteral("串口已断开\r\n")); }, 2000));
        QVERIFY(child<QPushButton>(w, "cmdOpenPort")->isEnabled());
        QVERIFY(ports->isEnabled());
        QVERIFY(child<QComboBox>(w, "Combt")->isEnabled());
        QVERIFY(m_messages->texts.isEmpty());
    }

    void refusedEndpointSaysWhy()
    {
        SimPort sim(0, 12);
        QVERIFY(sim.isOpen());
        const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort());
        sim.sio().setPortMap(PortMap::build({ { NetPortNo, endpoint } }, {}));
        frmMain w;
        bool locked = false;
        QVERIFY(!openAndWait(w, NetPortNo, QStringLiteral("9600"), &locked));
        QVERIFY(locked);
        QCOMPARE(lastEntries(w, 1),
            QStringList { QStringLiteral("COM3 (%1): 无法连接 (连接被拒绝)").arg(endpoint) });
        QVERIFY(child<QPushButton>(w, "cmdOpenPort")->isEnabled());
        QVERIFY(child<QComboBox>(w, "ComboPort")->isEnabled());
        QVERIFY(child<QComboBox>(w, "Combt")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "cmdClosePort")->isEnabled());
    }

    // Through RFC 2217 each probe sets the remote rate, so the run finds the module's; through
    // a raw server it probes once and claims no rate.
    void detection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("moduleBaud");
        QTest::addColumn<QString>("rateAfter"); // Combt after the run, from "4800" before
        QTest::newRow("rfc2217 finds 19200") << int(Ser2net::Rfc2217) << 19200 << "19200";
        QTest::newRow("raw keeps the shown rate") << int(Ser2net::Raw) << 9600 << "4800";
    }
    void detection()
    {
        QFETCH(int, mode);
        QFETCH(int, moduleBaud);
        QFETCH(QString, rateAfter);
        ServedModule m { NetPortNo, 11, Ser2net::Mode(mode), { moduleBaud, 0, 1 } };
        QVERIFY2(m.up, qPrintable(m.error));
        m.sim.module().setReg(RegisterMap::RegStationAddress, 7);
        m.sim.module().restart(0);
        frmMain w;
        child<QComboBox>(w, "Combt")
            ->setCurrentIndex(child<QComboBox>(w, "Combt")->findText(QStringLiteral("4800")));
        QStringList entries;
        connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });
        child<QPushButton>(w, "cmdDetect")->click();
        QVERIFY2(
            QTest::qWaitFor([&] { return entries.contains(QStringLiteral("站地址 = 7")); }, 60000),
            qPrintable(entries.join('\n')));
        const QString found = mode == Ser2net::Rfc2217
            ? QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(moduleBaud)
            : QStringLiteral("完成检测: COM-3, 波特率 = 0, 通讯正常");
        QVERIFY2(entries.contains(found), qPrintable(entries.join('\n')));
        QCOMPARE(child<QComboBox>(w, "ComboPort")->currentText(), QStringLiteral("COM3"));
        QCOMPARE(child<QComboBox>(w, "Combt")->currentText(), rateAfter);
        QCOMPARE(child<QLineEdit>(w, "Slaveaddr")->text(), QStringLiteral("7"));
        QVERIFY(!w.oComm->PortOpen());
        QVERIFY(child<QPushButton>(w, "cmdOpenPort")->isEnabled());
    }

    // At a Modbus TCP gateway the window's cycle is the same: RTU frames in the pane, CRC and
    // all, a write confirmed by its echo, the tool tip naming the gateway.
    void readAndWriteThroughAGateway()
    {
        Gateway g;
        QVERIFY2(g.up, qPrintable(g.error));
        g.module.setReg(RegisterMap::RegK, 0x1234);
        frmMain w;
        auto* ports = child<QComboBox>(w, "ComboPort");
        const int item = ports->findText(QStringLiteral("COM%1").arg(NetPortNo));
        QVERIFY(item >= 0);
        QVERIFY(ports->itemData(item, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("Modbus TCP")));
        QVERIFY(openAndWait(w, NetPortNo, QStringLiteral("9600")));
        const QByteArray readReply = AppendCRC(QByteArray::fromHex("0103021234"));
        w.PendingCmd = 2;
        w.SendCmdText(QStringLiteral("01 03 06 04 00 01"));
        QVERIFY(QTest::qWaitFor([&] { return WindowDriver::receivedCount(w) == 1; }, 5000));
        QVERIFY2(w.monitorText().contains(QStringLiteral("接收: \r\n") + GetHEXString(readReply)),
            qPrintable(w.monitorText()));
        const QByteArray write = AppendCRC(QByteArray::fromHex("01060605002A"));
        w.PendingCmd = 2;
        w.SendCmdText(QStringLiteral("01 06 06 05 00 2A"));
        QVERIFY(QTest::qWaitFor([&] { return WindowDriver::receivedCount(w) == 2; }, 5000));
        QVERIFY2(w.monitorText().endsWith(
                     QStringLiteral("接收: \r\n") + GetHEXString(write) + QStringLiteral("\r\n")),
            qPrintable(w.monitorText()));
        QCOMPARE(g.module.reg(quint16(RegisterMap::RegK + 1)), quint16(0x2A));
        QVERIFY(m_messages->texts.isEmpty());

        // The module view reads everything over the same port.
        w.openModuleView();
        ModuleView* view = w.moduleView();
        QVERIFY(view);
        QSignalSpy done(view, &ModuleView::jobFinished);
        view->readAll();
        QVERIFY(done.wait(20000));
        QCOMPARE(view->statusText(), QStringLiteral("读取完成"));
        QCOMPARE(
            view->channelModel()->value(ModuleParams::Id::K, 0), std::optional<quint16>(0x1234));
    }

    // Detection at a gateway: one probe at its line finds the module and its address.
    void detectionAtAGateway()
    {
        Gateway g(7);
        QVERIFY2(g.up, qPrintable(g.error));
        frmMain w;
        QStringList entries;
        QSignalSpy probes(&g.link, &SimLink::requestReceived);
        connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });
        child<QPushButton>(w, "cmdDetect")->click();
        QVERIFY2(
            QTest::qWaitFor([&] { return entries.contains(QStringLiteral("站地址 = 7")); }, 60000),
            qPrintable(entries.join('\n')));
        QVERIFY2(entries.contains(QStringLiteral("完成检测: COM-3, 波特率 = 0, 通讯正常")),
            qPrintable(entries.join('\n')));
        // The probe and the read of the station address.
        QCOMPARE(probes.size(), 2);
        QCOMPARE(child<QLineEdit>(w, "Slaveaddr")->text(), QStringLiteral("7"));
    }

    // The dialog is in the port panel's context menu and in the port list's.
    void netPortsDialogReachesThePortList_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("port panel") << "Frame1";
        QTest::newRow("port list") << "ComboPort";
    }
    void netPortsDialogReachesThePortList()
    {
        QFETCH(QString, where);
        SimPort sim(0, 13);
        QVERIFY(sim.isOpen());
        // As --simulate does: the module added by the program, not pinned in the settings.
        PortMap map;
        QCOMPARE(map.add(sim.link().devicePath(), QStringLiteral("模拟模块")), 1);
        sim.sio().setPortMap(map);
        frmMain w;
        auto* ports = child<QComboBox>(w, "ComboPort");
        QCOMPARE(ports->count(), 1);
        auto* menuOwner = w.findChild<QWidget*>(where);
        QVERIFY(menuOwner);
        QCOMPARE(menuOwner->contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction* action = nullptr;
        for (QAction* a : menuOwner->actions())
            if (a->text() == QStringLiteral("网络串口…"))
                action = a;
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
        // Shown without a loop of its own: the window goes on.
        auto* dialog = w.findChild<NetPortsDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        dialog->addEndpoint(QStringLiteral("rfc2217://127.0.0.1:2217"));
        QCOMPARE(dialog->error(), QString());
        dialog->accept();
        // COM1 is the module's; the server takes the lowest number free.
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(1), QStringLiteral("COM2"));
        QVERIFY(ports->itemData(1, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("rfc2217://127.0.0.1:2217")));
        QCOMPARE(lastEntries(w, 1), QStringList { QStringLiteral("发现串口 COM2") });
        // The module added by the program kept its place, and nothing was opened.
        QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
        QVERIFY(!w.oComm->PortOpen() && !w.oComm->Opening());
        // A network pin is always there for the port watch: no change is seen.
        QVERIFY(!w.portWatch()->check());

        // While the port is open the dialog is not offered.
        QVERIFY(openAndWait(w, 1, QStringLiteral("9600")) || w.oComm->PortOpen());
        QVERIFY(!action->isEnabled());
    }
};

QTEST_MAIN(tst_frmMainNetwork)
#include "tst_frmMainNetwork.moc"
