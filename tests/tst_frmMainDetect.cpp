// Detection from the main window: offscreen, its backend mapping COM1 to a simulated module
// (station address 7) and COM2 to a pseudo-terminal that never answers.
#include "frmMain.h"

#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "protocol/ParamCommands.h"
#include "protocol/RegisterMap.h"
#include "serial/cComm.h"
#include "support/PtyPair.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

class tst_frmMainDetect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void run_data();
    void run();
    void contextMenuFollowsCommand1();
    void runOwnsThePort();
    void lostPortDuringRunLeavesPanelToTheRun();

private:
    template <typename T> static T* child(frmMain& w, const char* name)
    {
        return WindowDriver::child<T>(w, name);
    }
    static QAction* autoDetectAction(frmMain& w);
    // Open and close buttons, line settings and every parameter button disabled.
    static bool panelLocked(frmMain& w);
    void startBackend(bool withPorts);

    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<WindowDriver::Messages> m_messages;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<SimPort> m_sim;
};

void tst_frmMainDetect::init()
{
    m_config = std::make_unique<WindowDriver::SettingsDir>();
    QVERIFY(m_config->isValid());
    m_messages = std::make_unique<WindowDriver::Messages>();
}

void tst_frmMainDetect::cleanup()
{
    m_sim.reset();
    m_pty.reset();
    m_messages.reset();
    m_config.reset();
}

void tst_frmMainDetect::startBackend(bool withPorts)
{
    // Without ports the module is there but pinned nowhere.
    QMap<int, QString> others;
    if (withPorts) {
        m_pty = std::make_unique<PtyPair>();
        QVERIFY(m_pty->isOpen());
        others.insert(2, m_pty->slavePath());
    }
    m_sim = std::make_unique<SimPort>(withPorts ? 1 : 0, 99, SimLineParams { 300, 0, 1 }, others);
    QVERIFY2(m_sim->isOpen(), qPrintable(m_sim->error()));
    // The probe goes to station 0, which every module answers; the address is the module's own.
    m_sim->module().setReg(RegisterMap::RegStationAddress, 7);
    m_sim->module().restart(0);
}

bool tst_frmMainDetect::panelLocked(frmMain& w)
{
    bool locked = !child<QPushButton>(w, "cmdOpenPort")->isEnabled()
        && !child<QPushButton>(w, "cmdClosePort")->isEnabled();
    for (const char* name : { "Combt", "StopBit", "Parity" })
        locked = locked && !child<QComboBox>(w, name)->isEnabled();
    for (const ParamCommands::Command& c : ParamCommands::Commands)
        locked = locked && !child<QPushButton>(w, c.button)->isEnabled();
    return locked;
}

QAction* tst_frmMainDetect::autoDetectAction(frmMain& w)
{
    for (QAction* a : child<QGroupBox>(w, "Frame1")->actions())
        if (a->text() == QStringLiteral("自动查找"))
            return a;
    return nullptr;
}

void tst_frmMainDetect::run_data()
{
    QTest::addColumn<bool>("module");
    QTest::addColumn<int>("addressFault"); // what spoils the reply to the address read
    QTest::newRow("module at 300 on COM1") << true << int(SimLink::Fault::None);
    QTest::newRow("address read unanswered") << true << int(SimLink::Fault::NoReply);
    QTest::newRow("address read with a bad CRC") << true << int(SimLink::Fault::BadCrc);
    QTest::newRow("no port at all") << false << int(SimLink::Fault::None);
}

void tst_frmMainDetect::run()
{
    QFETCH(bool, module);
    QFETCH(int, addressFault);
    startBackend(module);
    // The probe's reply first, then the address read's.
    m_sim->link().injectFault({});
    m_sim->link().injectFault({ SimLink::Fault::Kind(addressFault), 0, 0 });
    frmMain w;
    auto* ports = child<QComboBox>(w, "ComboPort");
    auto* rates = child<QComboBox>(w, "Combt");
    auto* command1 = child<QPushButton>(w, "Command1");
    if (module)
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM2")));
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    child<QComboBox>(w, "bt")->setCurrentIndex(3);
    child<QLineEdit>(w, "CH1")->setText(QStringLiteral("23.5"));
    const int portBefore = ports->currentIndex();
    const QString textBefore = w.monitorText();

    QStringList entries;
    QList<bool> command1Enabled;
    QList<bool> locked;
    connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) {
        entries << text;
        command1Enabled << command1->isEnabled();
        locked << panelLocked(w);
    });
    QVERIFY(command1->isEnabled());
    QVERIFY(!panelLocked(w));
    QSignalSpy requests(&m_sim->link(), &SimLink::requestReceived);
    command1->click();
    // Connected after the window's tick handler and the engine's: on every tick but the last the
    // engine's restart has outlasted the window's stop.
    QList<bool> timerRunning;
    connect(w.Timer1, &QTimer::timeout, [&] { timerRunning << w.Timer1->isActive(); });
    QCOMPARE(w.PendingCmd, -1);
    QCOMPARE(child<QLineEdit>(w, "CH1")->text(), QStringLiteral(" "));
    QCOMPARE(child<QLineEdit>(w, "just1")->text(), QStringLiteral(" "));
    QCOMPARE(child<QLineEdit>(w, "fhGPRSaddr")->text(), QStringLiteral(" "));
    QCOMPARE(child<QComboBox>(w, "bt")->currentIndex(), 0);
    // Connected after the window's handler: the engine must outlive its own AllOK.
    QPointer<cAutoComm> engine = w.findChild<cAutoComm*>();
    QVERIFY(engine);
    bool aliveAfterAllOK = false;
    connect(engine, &cAutoComm::AllOK, [&] { aliveAfterAllOK = !engine.isNull(); });
    // A run that found a module ends with its station address, one that found none says so.
    const bool addressRead = addressFault == int(SimLink::Fault::None);
    const QString last = !module ? QStringLiteral("未找到模块")
        : addressRead            ? QStringLiteral("站地址 = 7")
                                 : QStringLiteral("站地址: 无应答");
    QVERIFY(QTest::qWaitFor([&] { return entries.contains(last); }, 15000));
    QVERIFY(aliveAfterAllOK);

    QStringList expected;
    if (module) {
        QByteArray reply = QByteArray::fromHex("00030A");
        for (quint16 r = 0; r < 5; ++r)
            reply.append(char(m_sim->module().reg(r) >> 8))
                .append(char(m_sim->module().reg(r) & 0xFF));
        expected << QStringLiteral("开始检测: COM-1, 波特率 = 300")
                 << QStringLiteral("收到: \r\n    ") + GetHEXString(AppendCRC(reply))
                 << QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯正常");
    } else {
        for (int p = 1; p <= 16; ++p)
            expected << QStringLiteral("开始检测: COM-%1, 波特率 = 300").arg(p)
                     << QStringLiteral("完成检测: COM-%1, 波特率 = 300, 通讯超时").arg(p);
    }
    expected << QStringLiteral("检测完成!") << last;
    QCOMPARE(entries, expected);
    QCOMPARE(w.monitorText(), textBefore + expected.join(QStringLiteral("\r\n")) + "\r\n");

    QCOMPARE(command1Enabled, QList<bool>(expected.size(), false));
    QCOMPARE(locked, QList<bool>(expected.size(), true));
    QVERIFY(command1->isEnabled());
    QVERIFY(!panelLocked(w));
    QCOMPARE(child<QLineEdit>(w, "Slaveaddr")->text(),
        module && addressRead ? QStringLiteral("7") : QStringLiteral("0"));
    if (module) {
        // The probe, then the station address register read at station 0.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1][0].toByteArray(), AppendCRC(QByteArray::fromHex("0003001E0001")));
    }
    QVERIFY(timerRunning.size() > 1);
    QCOMPARE(timerRunning.indexOf(false), timerRunning.size() - 1);
    QVERIFY(!w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 300);
    if (module) {
        QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
        QCOMPARE(rates->currentText(), QStringLiteral("300"));
    } else {
        QCOMPARE(ports->currentIndex(), portBefore);
        QCOMPARE(rates->currentText(), QStringLiteral("9600"));
    }
    QVERIFY(!w.oComm->PortOpen());
    QCOMPARE(w.PendingCmd, -1);
    // The engine is gone once its last event has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.findChildren<cAutoComm*>().isEmpty());
}

void tst_frmMainDetect::contextMenuFollowsCommand1()
{
    startBackend(true);
    frmMain w;
    auto* command1 = child<QPushButton>(w, "Command1");
    QAction* action = autoDetectAction(w);
    QVERIFY(action);
    QCOMPARE(child<QGroupBox>(w, "Frame1")->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(command1->isHidden());

    QVERIFY(command1->isEnabled());
    QVERIFY(action->isEnabled());
    auto* ports = child<QComboBox>(w, "ComboPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM2")));
    QTest::mouseClick(child<QPushButton>(w, "cmdOpenPort"), Qt::LeftButton);
    QVERIFY(w.oComm->PortOpen());
    QVERIFY(!command1->isEnabled());
    QVERIFY(!action->isEnabled());
    // Disabled, the entry starts nothing.
    action->trigger();
    QCOMPARE(w.PendingCmd, 0);
    QTest::mouseClick(child<QPushButton>(w, "cmdClosePort"), Qt::LeftButton);
    QVERIFY(action->isEnabled());

    QStringList entries;
    connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });
    action->trigger();
    QCOMPARE(w.PendingCmd, -1);
    QVERIFY(!action->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return entries.contains(QStringLiteral("站地址 = 7")); }, 15000));
    QCOMPARE(entries.first(), QStringLiteral("开始检测: COM-1, 波特率 = 300"));
    QVERIFY(action->isEnabled());
}

void tst_frmMainDetect::runOwnsThePort()
{
    startBackend(true);
    frmMain w;
    auto* detect = child<QPushButton>(w, "cmdDetect");
    auto* command1 = child<QPushButton>(w, "Command1");
    QCOMPARE(detect->toolTip(), QStringLiteral("请先关闭串口"));
    QVERIFY(!detect->isHidden());
    child<QComboBox>(w, "CHx")->setCurrentIndex(0);
    child<QLineEdit>(w, "NtcTemp")->setText(QStringLiteral("x"));
    child<QLineEdit>(w, "CH1")->setText(QStringLiteral("y"));

    // The button under the ID frame follows Command1: no run while the port is open.
    auto* ports = child<QComboBox>(w, "ComboPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM2")));
    QTest::mouseClick(child<QPushButton>(w, "cmdOpenPort"), Qt::LeftButton);
    QVERIFY(w.oComm->PortOpen());
    QVERIFY(!command1->isEnabled());
    QVERIFY(!detect->isEnabled());
    QTest::mouseClick(child<QPushButton>(w, "cmdClosePort"), Qt::LeftButton);
    QVERIFY(detect->isEnabled());

    QStringList entries;
    connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) { entries << text; });
    // Every way a click can be made in code, while the engine waits for the module's reply on
    // its own open port: a click, and the clicked signal itself.
    bool clicked = false;
    bool portOpenByRun = false;
    auto clickAll = [&] {
        portOpenByRun = w.oComm->PortOpen();
        for (const char* name :
            { "Command25", "Command8", "Command20", "cmdOpenPort", "cmdClosePort", "cmdDetect" }) {
            auto* b = child<QPushButton>(w, name);
            b->click();
            Q_EMIT b->clicked(false);
        }
        clicked = true;
    };
    connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) {
        if (text == QStringLiteral("开始检测: COM-1, 波特率 = 300"))
            QTimer::singleShot(20, &w, clickAll);
    });
    QTest::mouseClick(detect, Qt::LeftButton);
    QCOMPARE(w.PendingCmd, -1);
    QVERIFY(!detect->isEnabled());

    QVERIFY(QTest::qWaitFor([&] { return entries.contains(QStringLiteral("站地址 = 7")); }, 15000));
    QVERIFY(clicked);
    QVERIFY(portOpenByRun);
    // Nothing was sent for a button and no reply of the scan was taken as a field's value.
    QCOMPARE(entries.filter(QStringLiteral("发送:")), QStringList());
    QCOMPARE(w.PendingCmd, -1);
    QCOMPARE(child<QLineEdit>(w, "NtcTemp")->text(), QStringLiteral("x"));
    QCOMPARE(child<QLineEdit>(w, "CH1")->text(), QStringLiteral(" "));
    QCOMPARE(child<QLineEdit>(w, "fhGPRSaddr")->text(), QStringLiteral(" "));
    // The run found the module at the first probe and was not restarted by the clicks.
    QCOMPARE(entries.filter(QStringLiteral("开始检测")).size(), 1);
    QVERIFY(entries.contains(QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯正常")));
    QCOMPARE(entries.count(QStringLiteral("检测完成!")), 1);
    // The port is closed and the panel says so.
    QVERIFY(!w.oComm->PortOpen());
    QVERIFY(child<QPushButton>(w, "cmdOpenPort")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "cmdClosePort")->isEnabled());
    QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
    QCOMPARE(child<QComboBox>(w, "Combt")->currentText(), QStringLiteral("300"));
    QCOMPARE(child<QLineEdit>(w, "Slaveaddr")->text(), QStringLiteral("7"));

    // Afterwards the found settings work at once.
    QTest::mouseClick(child<QPushButton>(w, "cmdOpenPort"), Qt::LeftButton);
    QVERIFY(w.oComm->PortOpen());
    QVERIFY(WindowDriver::clickAndAwaitReply(w, QStringLiteral("Command25")));
}

void tst_frmMainDetect::lostPortDuringRunLeavesPanelToTheRun()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isOpen());
    m_sim = std::make_unique<SimPort>(
        0, 99, SimLineParams {}, QMap<int, QString> { { 1, m_pty->slavePath() } });
    frmMain w;
    auto* command1 = child<QPushButton>(w, "Command1");
    QStringList entries;
    QList<bool> command1Enabled;
    connect(&w, &frmMain::monitorEntryAdded, [&](const QString& text) {
        entries << text;
        command1Enabled << command1->isEnabled();
    });
    // The far end goes away once the first probe has reached it, while COM1 waits for a reply.
    QTimer farEnd;
    connect(&farEnd, &QTimer::timeout, [&] {
        if (m_pty->isOpen() && !m_pty->readAvailable().isEmpty())
            m_pty->closeMaster();
    });
    farEnd.start(5);
    command1->click();
    QVERIFY(QTest::qWaitFor([&] { return entries.contains(QStringLiteral("检测完成!")); }, 10000));
    QVERIFY2(!entries.contains(QStringLiteral("串口已断开")), qPrintable(entries.join('|')));
    QVERIFY(entries.contains(QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯超时")));
    // The lost port is given up at once, not probed at its other rates.
    QVERIFY(!entries.contains(QStringLiteral("开始检测: COM-1, 波特率 = 600")));
    QCOMPARE(command1Enabled, QList<bool>(entries.size(), false));
    QVERIFY(command1->isEnabled());
}

QTEST_MAIN(tst_frmMainDetect)
#include "tst_frmMainDetect.moc"
