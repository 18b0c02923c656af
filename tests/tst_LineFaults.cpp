// Faults on the line, end to end: the window's buttons against the simulated module on a
// pseudo-terminal, with the module's link spoiling one reply. For each fault: what the field
// shows, what the monitor logs (the reply, or the report that none was applied in time), and that
// the next command is answered as if nothing had happened.
#include "frmMain.h"

#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "serial/PortMap.h"
#include "serial/cComm.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using Fault = SimLink::Fault;

namespace {

// The K value of every channel at the module's start, and the window's reply to reading it.
const QString StartK = QString::number(10000);
QString kReply(quint8 address = 1)
{
    QByteArray r = QByteArray::fromHex("0003022710");
    r[0] = char(address);
    return QStringLiteral("接收: \r\n") + GetHEXString(AppendCRC(r));
}

} // namespace

class tst_LineFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void faultOnTheLine_data();
    void faultOnTheLine();
    void exceptionForEveryCode_data();
    void exceptionForEveryCode();
    void lateReplyAppliedUnderNewCommand();
    void farEndLostMidReply();

private:
    QWidget* child(const QString& name) const { return w->findChild<QWidget*>(name); }
    QString state(const QString& name) const { return WindowDriver::fieldState(*w, name); }
    void click(const QString& name) { qobject_cast<QPushButton*>(child(name))->click(); }
    bool openPort() { return WindowDriver::openPort(*w, 1, QStringLiteral("9600")); }
    // Waits until at least `frames` frames were cut, then until the line stays quiet and the
    // window has taken up what came.
    bool settle(int frames);
    QTimer* replyDeadline() const { return w->findChild<QTimer*>(QStringLiteral("replyDeadline")); }
    // The next command after a fault: the K read of CH1, answered and shown as usual.
    void expectNormalExchange();

    QTemporaryDir m_config;
    std::unique_ptr<SimPort> sim;
    std::unique_ptr<WindowDriver::Messages> messages;
    std::unique_ptr<frmMain> w;
    std::unique_ptr<QSignalSpy> frames; // cComm::OnComm
    QStringList entries; // monitor entries since init()
};

void tst_LineFaults::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void tst_LineFaults::init()
{
    sim = std::make_unique<SimPort>(1, 11);
    QVERIFY2(sim->isOpen(), qPrintable(sim->error()));
    sim->link().setLineEmulation(false);
    messages = std::make_unique<WindowDriver::Messages>();
    w = std::make_unique<frmMain>();
    QVERIFY(openPort());
    qobject_cast<QLineEdit*>(child(QStringLiteral("Slaveaddr")))->setText(QStringLiteral("1"));
    qobject_cast<QComboBox*>(child(QStringLiteral("CHx")))->setCurrentIndex(0);
    entries.clear();
    connect(w.get(), &frmMain::monitorEntryAdded, this, [this](const QString& e) { entries << e; });
    frames = std::make_unique<QSignalSpy>(w->oComm, &cComm::OnComm);
    QVERIFY(messages->texts.isEmpty());
}

void tst_LineFaults::cleanup()
{
    frames.reset();
    w.reset();
    messages.reset();
    sim.reset();
}

bool tst_LineFaults::settle(int atLeast)
{
    // Generous bounds: the cycle takes about half a second, a flood a few, more under load.
    if (!QTest::qWaitFor([&] { return frames->size() >= atLeast; }, 15000))
        return false;
    for (int round = 0; round < 60; ++round) {
        const qsizetype seen = frames->size();
        QTest::qWait(400);
        if (frames->size() == seen && !w->Timer1->isActive() && !replyDeadline()->isActive())
            return true;
    }
    return false;
}

void tst_LineFaults::expectNormalExchange()
{
    const qsizetype before = entries.size();
    click(QStringLiteral("Command9"));
    QVERIFY(settle(int(frames->size()) + 1));
    QCOMPARE(state(QStringLiteral("Array_Rp")), StartK);
    QCOMPARE(entries.mid(before).size(), 2);
    QVERIFY(entries[before].startsWith(QStringLiteral("发送: ")));
    QCOMPARE(entries[before + 1], kReply());
}

void tst_LineFaults::faultOnTheLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("param2");
    QTest::addColumn<QString>("shown"); // Array_Rp after the reply
    QTest::addColumn<bool>("logged"); // the reply's "接收" entry
    QTest::addColumn<int>("taken"); // bytes that the window took up (and checked)
    QTest::addColumn<QString>("silence"); // the entry when no reply was applied in time

    const QString none, invalid = QStringLiteral("应答无效");
    QTest::addRow("clean reply") << int(Fault::None) << 0 << 0 << StartK << true << 7 << none;
    QTest::addRow("bad CRC") << int(Fault::BadCrc) << 0 << 0 << " " << false << 7 << invalid;
    QTest::addRow("no reply") << int(Fault::NoReply) << 0 << 0 << " " << false << 0
                              << QStringLiteral("无应答");
    QTest::addRow("split in 3 pieces 30 ms apart")
        << int(Fault::Split) << 3 << 30 << StartK << true << 7 << none;
    // The gap outlasts the silence cut and the parse after it: each half is checked alone.
    QTest::addRow("split across the silence cut")
        << int(Fault::Split) << 2 << 700 << " " << false << 3 << invalid;
    QTest::addRow("slow reply") << int(Fault::Delay) << 250 << 0 << StartK << true << 7 << none;
    QTest::addRow("noise before the reply")
        << int(Fault::Noise) << 3 << 0 << " " << false << 10 << invalid;
    QTest::addRow("two replies gathered together")
        << int(Fault::Double) << 0 << 0 << " " << false << 14 << invalid;
    // Beyond the receive buffer the bytes are dropped; the frame is still cut and checked.
    QTest::addRow("30000-byte flood")
        << int(Fault::Flood) << 30000 << 0 << " " << false << int(cComm::RxBufSize) << invalid;
}

void tst_LineFaults::faultOnTheLine()
{
    QFETCH(int, kind);
    QFETCH(int, param);
    QFETCH(int, param2);
    QFETCH(QString, shown);
    QFETCH(bool, logged);
    QFETCH(int, taken);
    QFETCH(QString, silence);

    sim->link().injectFault({ Fault::Kind(kind), param, param2 });
    click(QStringLiteral("Command9"));
    QCOMPARE(state(QStringLiteral("Array_Rp")), QStringLiteral(" "));
    QVERIFY(settle(taken > 0 ? 1 : 0));

    QCOMPARE(state(QStringLiteral("Array_Rp")), shown);
    QStringList expected { QStringLiteral("发送: \r\n")
        + GetHEXString(AppendCRC(QByteArray::fromHex("010306040001"))) };
    if (logged)
        expected << kReply();
    if (!silence.isEmpty())
        expected << silence;
    QCOMPARE(entries, expected);
    QCOMPARE(int(w->RxData.size()), taken);
    QVERIFY(messages->texts.isEmpty());
    QVERIFY(w->oComm->PortOpen());

    expectNormalExchange();
}

void tst_LineFaults::exceptionForEveryCode_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field"); // stays as the command left it; empty: none
    QTest::addColumn<int>("exception");
    QTest::addColumn<QString>("entry");

    struct Row {
        const char* button;
        int pending;
        const char* field;
        int exception;
        const char* entry;
    };
    // One row per PendingCmd code, the exception codes taking turns.
    const Row rows[] = {
        { "Command10", 0, "Array_Rp", 2, "02 非法数据地址" },
        { "Command8", 2, "CH1", 1, "01 非法功能" },
        { "Command9", 3, "Array_Rp", 2, "02 非法数据地址" },
        { "B_read", 4, "Array_Bx", 3, "03 非法数据值" },
        { "Command2", 5, "just1", 4, "04 从站设备故障" },
        { "Command11", 6, "resistance", 6, "06 从站设备忙" },
        { "Command83", 7, "", 3, "03 非法数据值" },
        { "Command25", 8, "NtcTemp", 11, "0B 网关目标设备响应失败" },
        { "Command20", 9, "fhGPRSaddr", 1, "01 非法功能" },
        { "Command7", 10, "bt", 2, "02 非法数据地址" },
        { "Command27", 20, "Array_type_CH1", 3, "03 非法数据值" },
        { "Command15", 21, "CH_EN", 4, "04 从站设备故障" },
        { "Command58", 30, "random_ID", 6, "06 从站设备忙" },
        { "Command65", 50, "usart_stop", 2, "02 非法数据地址" },
        { "Command57", 51, "usart_PS", 5, "05 未知异常" },
    };
    for (const Row& r : rows)
        QTest::addRow("code %d (%s)", r.pending, r.button)
            << QString::fromLatin1(r.button) << QString::fromLatin1(r.field) << r.exception
            << QString::fromUtf8(r.entry);
}

void tst_LineFaults::exceptionForEveryCode()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(int, exception);
    QFETCH(QString, entry);

    // A write's value is in place, and each list shows an entry the reply could overwrite.
    qobject_cast<QLineEdit*>(child(QStringLiteral("Array_Rp")))->setText(QStringLiteral("123"));
    sim->link().injectFault({ Fault::Exception, exception, 0 });
    click(button);
    const QString left = field.isEmpty() ? QString() : state(field);
    QVERIFY(settle(1));

    if (!field.isEmpty())
        QCOMPARE(state(field), left);
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries[0].startsWith(QStringLiteral("发送: ")));
    const QByteArray sent = GetByteArrForHexString(entries[0].mid(6), QStringLiteral(" "));
    QCOMPARE(entries[1],
        QStringLiteral("接收: \r\n")
            + GetHEXString(SimModule::exceptionReply(1, quint8(sent.at(1)), quint8(exception))));
    QCOMPARE(entries[2], QStringLiteral("异常响应: 异常码 ") + entry);
    // No "复位成功" for a refused reset.
    QVERIFY(messages->texts.isEmpty());

    entries.clear();
    expectNormalExchange();
}

void tst_LineFaults::lateReplyAppliedUnderNewCommand()
{
    // The K reply is still on its way when the random identifier is asked for (which goes
    // unanswered): the cycle applies what comes under the code that is pending by then.
    sim->link().injectFault({ Fault::Delay, 600, 0 });
    sim->link().injectFault({ Fault::NoReply, 0, 0 });
    click(QStringLiteral("Command9"));
    click(QStringLiteral("Command58"));
    QCOMPARE(w->PendingCmd, 30);
    QVERIFY(settle(1));

    QCOMPARE(state(QStringLiteral("Array_Rp")), QStringLiteral(" "));
    QCOMPARE(state(QStringLiteral("random_ID")), StartK);
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries[0].contains(QStringLiteral("01 03 06 04 00 01")));
    QVERIFY(entries[1].contains(QStringLiteral("01 03 00 21 00 01")));
    QCOMPARE(entries[2], kReply());

    expectNormalExchange();
}

void tst_LineFaults::farEndLostMidReply()
{
    sim->link().injectFault({ Fault::CutOff, 3, 0 });
    click(QStringLiteral("Command9"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->oComm->PortOpen(), 10000);
    QVERIFY(settle(0));

    QCOMPARE(state(QStringLiteral("Array_Rp")), QStringLiteral(" "));
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries[0].startsWith(QStringLiteral("发送: ")));
    QCOMPARE(entries[1], QStringLiteral("串口已断开"));
    QVERIFY(child(QStringLiteral("cmdOpenPort"))->isEnabled());
    QVERIFY(!child(QStringLiteral("cmdClosePort"))->isEnabled());

    // With the port gone a command says so and sends nothing.
    click(QStringLiteral("Command9"));
    QCOMPARE(messages->texts, QStringList { QStringLiteral("串口未打开!") });
    QCOMPARE(entries.size(), 2);

    // The module comes back on a new device under the same number; the window goes on.
    messages->clear();
    QVERIFY(sim->link().open());
    sim->sio().setPortMap(PortMap::build({ { 1, sim->link().devicePath() } }, {}));
    QVERIFY(openPort());
    entries.clear();
    expectNormalExchange();
    QVERIFY(messages->texts.isEmpty());
}

QTEST_MAIN(tst_LineFaults)
#include "tst_LineFaults.moc"
