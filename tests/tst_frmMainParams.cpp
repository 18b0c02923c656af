/*
 * Drives a frmMain window through its named widgets against a simulated module and checks four
 * things after each step: the field's state, PendingCmd, the recorded messages and the module's
 * registers. A fresh Fixture is built for each data row, so no window, port or module state passes
 * from one row to the next. Requests go out by button click. Where a reply is due, exchange()
 * waits for it, and where none may come the tests click and then look at the log or the line
 * counters. Register values are pinned or inspected directly in the module, so an error in the
 * window's coding and decoding cannot cancel itself out.
 */
#include "MonitorPane.h"
#include "frmMain.h"

#include "monitor/LineHealth.h"

#include "protocol/RegisterMap.h"
#include "serial/cComm.h"
#include "sim/SimLink.h"
#include "support/PtyPair.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The window with the simulated module on COM1 (a pseudo-terminal), port open, message boxes
// recorded instead of shown. COM2 is a line without a module.
struct Fixture {
    // Declared ahead of sim because sim's initializer takes slavePath() from it; members are
    // initialized in declaration order.
    PtyPair silent;
    SimPort sim { 1, 7, SimLineParams {}, { { 2, silent.slavePath() } } };
    // Refers into sim, so it is usable just as long as sim lives.
    SimModule& module = sim.module();
    WindowDriver::Messages messages;
    // Last member, hence destroyed first: the window goes while the message recorder, the
    // simulated port and the pseudo-terminals still exist.
    std::unique_ptr<frmMain> w;

    // Must succeed before any other member is used, since w is null until then. Returns false when
    // the simulated port did not open or the window could not open COM1.
    bool start()
    {
        if (!sim.isOpen())
            return false;
        sim.link().setLineEmulation(false);
        w = std::make_unique<frmMain>();
        const bool open = WindowDriver::openPort(*w, 1, QStringLiteral("9600"));
        // Drops whatever was recorded while the window was built and the port opened, so a test
        // can compare the whole message list with what its own clicks caused.
        messages.clear();
        return open;
    }

    QComboBox* combo(const char* name) const
    {
        return w->findChild<QComboBox*>(QLatin1String(name));
    }
    QLineEdit* edit(const char* name) const
    {
        return w->findChild<QLineEdit*>(QLatin1String(name));
    }
    void click(const QString& name) const
    {
        // QVERIFY2 returns from this helper alone: with an unknown name the test is marked as
        // failed, but the calling test function runs on to its next statement.
        auto* b = w->findChild<QPushButton*>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
    }

    // An edit gives its plain text, a list gives "#position:text". So "#1" passed to setState()
    // comes back as "#1:PT1000" for the sensor type, and an empty choice as "#-1:".
    QString state(const QString& name) const { return WindowDriver::fieldState(*w, name); }
    // "#n" selects position n, "@text" puts text into an editable list, "!text" types it there
    // and presses Enter, anything else is text.
    void setState(const QString& name, const QString& value) const
    {
        if (auto* e = w->findChild<QLineEdit*>(name)) {
            e->setText(value);
        } else if (auto* c = w->findChild<QComboBox*>(name)) {
            if (value.startsWith(QLatin1Char('@'))) {
                c->setEditText(value.mid(1));
            } else if (value.startsWith(QLatin1Char('!'))) {
                // Emptied first so that the typed characters are not appended to the text of the
                // current choice.
                c->setEditText(QString());
                QTest::keyClicks(c->lineEdit(), value.mid(1));
                QTest::keyClick(c->lineEdit(), Qt::Key_Return);
            } else {
                // Drops the first character without looking at it, so "#-1" becomes -1 and clears
                // the choice. A value without its prefix would lose a digit, and text that is no
                // number gives position 0.
                c->setCurrentIndex(value.mid(1).toInt());
            }
        }
    }

    // Counts the log's heading for sent telegrams. The colon belongs to the pattern: the line
    // summary also contains "发送 1", which must not be taken for a telegram.
    int sentCount() const { return int(w->monitorText().count(QStringLiteral("发送: "))); }

    // Clicks a button and waits until the window has taken up exactly one reply.
    bool exchange(const QString& button)
    {
        // The count is taken before the click and must rise by one, so a second reply taken up
        // during the wait makes this fail. An exception reply counts like any other, which
        // resetOutsideWindow() relies on.
        const int before = WindowDriver::receivedCount(*w);
        return WindowDriver::clickAndAwaitReply(*w, button)
            && WindowDriver::receivedCount(*w) == before + 1;
    }
};

// Qt Test runs the private slots as tests, calling each with the rows of its "_data" twin where
// there is one. init() and cleanup() run around every row, initTestCase() once before them all.
class tst_frmMainParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void nothingSent_data();
    void nothingSent();
    void readChannel3_data();
    void readChannel3();
    void writeAndReadBack_data();
    void writeAndReadBack();
    void setAllChannels();
    void btNever43000();
    void restart();
    void resetInsideWindow();
    void resetOutsideWindow();
    void unfollowableSettingAsked_data();
    void unfollowableSettingAsked();
    void channelChangeClearsReadValues();
    void moduleChangeClearsReadValues_data();
    void moduleChangeClearsReadValues();
    void lineHealthCounts_data();
    void lineHealthCounts();
    void lineHealthIsPerStation();

private:
    // Holds the settings for the whole run and is removed with its contents when the test object
    // is destroyed.
    QTemporaryDir m_config;
    // Valid from init() to cleanup().
    std::unique_ptr<Fixture> f;
};

void tst_frmMainParams::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Has to precede the first QSettings object, because Qt works out the user's settings
    // directory on first use and keeps it. On a Unix desktop the window's settings then land in
    // the temporary directory and not in the user's own.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void tst_frmMainParams::init()
{
    // The window remembers the address and the channel; each test starts from a first start.
    QSettings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"))
        .remove(QStringLiteral("Config"));
    // The temporary QSettings above is already destroyed here, which writes the removal out before
    // start() constructs a window that would load the old values.
    f = std::make_unique<Fixture>();
    QVERIFY(f->start());
}

// Without the reset, the next init() would build its new Fixture before the assignment dropped the
// old one, and two of them would exist at once.
void tst_frmMainParams::cleanup() { f.reset(); }

// Every path on which a button sends nothing: which steps still happened, and the one message.
void tst_frmMainParams::nothingSent_data()
{
    // A row reads: with this channel position (-1 is none) and station address, put "before" into
    // the field, click the button, then expect "after" in the field and "pending" in PendingCmd.
    // "after" is in the form state() returns, so a blanked edit is mostly a single space.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("pending"); // 99 means left as it was
    QTest::addColumn<QString>("message");

    const QString ch = QStringLiteral("请先选择通道");
    const QString type = QStringLiteral("请先选择类型\r\n");
    const QString choose = QStringLiteral("请先选择\r\n");
    // clang-format off
    // Reads that blank their field and set PendingCmd before the channel check...
    QTest::newRow("Command8 no channel")  << "Command8"  << -1 << "1" << "CH1"      << "7" << " " << 2 << ch;
    QTest::newRow("Command9 no channel")  << "Command9"  << -1 << "1" << "Array_Rp" << "7" << " " << 3 << ch;
    QTest::newRow("B_read no channel")    << "B_read"    << -1 << "1" << "Array_Bx" << "7" << " " << 4 << ch;
    // ...and those that do neither.
    QTest::newRow("Command2 no channel")  << "Command2"  << -1 << "1" << "just1"      << "7" << "7" << 99 << ch;
    QTest::newRow("Command11 no channel") << "Command11" << -1 << "1" << "resistance" << "7" << "7" << 99 << ch;
    // The choice itself is untouched; "after" differs from "before" just by the item text that
    // state() adds.
    QTest::newRow("Command27 no channel") << "Command27" << -1 << "1" << "Array_type_CH1" << "#1" << "#1:PT1000" << 99 << ch;
    QTest::newRow("Command15 no channel") << "Command15" << -1 << "1" << "CH_EN"    << "#1" << "#1:开启" << 99 << ch;
    QTest::newRow("Command3 no channel")  << "Command3"  << -1 << "1" << "just1"    << "1" << "1" << 99 << ch;
    QTest::newRow("Command10 no channel") << "Command10" << -1 << "1" << "Array_Rp" << "1" << "1" << 99 << ch;
    QTest::newRow("B_set no channel")     << "B_set"     << -1 << "1" << "Array_Bx" << "1" << "1" << 99 << ch;
    // Type and enable sets: PendingCmd first; without a channel only the channel is asked for.
    QTest::newRow("Command26 neither")    << "Command26" << -1 << "1" << "Array_type_CH1" << "#-1" << "#-1:" << 0 << ch;
    QTest::newRow("Command16 neither")    << "Command16" << -1 << "1" << "CH_EN" << "#-1" << "#-1:" << 0 << ch;
    QTest::newRow("Command26 no type")    << "Command26" << 2 << "1" << "Array_type_CH1" << "#-1" << "#-1:" << 0 << type;
    // Text set from code matches no item, so the position stays -1 and the button treats it as no
    // choice, although the list shows something.
    QTest::newRow("Command26 typed text") << "Command26" << 2 << "1" << "Array_type_CH1" << "@XYZ" << "#-1:XYZ" << 0 << type;
    // Enter is a case of its own: an editable QComboBox by default adds the entered text as a new
    // item and selects it. Expecting position -1 makes sure the list does not grow a type the
    // module has no code for.
    QTest::newRow("Command26 typed, Enter") << "Command26" << 2 << "1" << "Array_type_CH1" << "!XYZ" << "#-1:XYZ" << 0 << type;
    QTest::newRow("Command16 no state")   << "Command16" << 2 << "1" << "CH_EN" << "#-1" << "#-1:" << 0 << type;
    // The buttons that set all channels do not ask for a channel, so with neither chosen the
    // complaint is about the type, unlike the "neither" rows above.
    QTest::newRow("Command12 no type")    << "Command12" << -1 << "1" << "Array_type_CH1" << "#-1" << "#-1:" << 0 << type;
    QTest::newRow("Command17 no state")   << "Command17" << -1 << "1" << "CH_EN" << "#-1" << "#-1:" << 0 << type;
    QTest::newRow("Command6 no baud")     << "Command6"  << -1 << "1" << "bt" << "#-1" << "#-1:" << 99 << choose;
    // These placeholder items have a valid position, so a test for -1 alone would let them
    // through; they must be refused like an empty choice.
    QTest::newRow("Command6 unsupported") << "Command6"  << -1 << "1" << "bt" << "#0" << "#0:不支持" << 99 << choose;
    QTest::newRow("Command6 unsupported 2") << "Command6" << -1 << "1" << "bt" << "#1" << "#1:不支持" << 99 << choose;
    QTest::newRow("Command64 no stop")    << "Command64" << -1 << "1" << "usart_stop" << "#-1" << "#-1:" << 99 << choose;
    QTest::newRow("Command60 no parity")  << "Command60" << -1 << "1" << "usart_PS" << "#-1" << "#-1:" << 99 << choose;
    // Numbers that cannot be sent: the steps before still happen.
    QTest::newRow("Command2 bad address") << "Command2"  << 2 << "abc" << "just1" << "7" << " " << 5 << "请输入有效数值\r\n(0~247, 步长1)";
    // The module's own temperature needs no channel, so the address is the first thing to fail
    // here. Its field is blanked to an empty string, not to a space.
    QTest::newRow("Command25 address 256") << "Command25" << -1 << "256" << "NtcTemp" << "7" << "" << 8 << "请输入有效数值\r\n(0~247, 步长1)";
    // The limits are those of a signed 16-bit register in tenths: -32768 / 10 = -3276.8 and 32767
    // / 10 = 3276.7.
    QTest::newRow("Command3 bad offset")  << "Command3"  << 2 << "1" << "just1" << "abc" << "abc" << 0 << "请输入有效数值\r\n(-3276.8~3276.7, 步长0.1)";
    QTest::newRow("Command13 empty")      << "Command13" << -1 << "1" << "Array_Rp" << "" << "" << 0 << "请输入有效数值\r\n(0~65535, 步长1)";
    // The B range joins the signed and the unsigned reading of 16 bits: it starts at -32768 and
    // ends at 65535, so -32769 is the first value below it.
    QTest::newRow("Command14 too small")  << "Command14" << -1 << "1" << "Array_Bx" << "-32769" << "-32769" << 0 << "请输入有效数值\r\n(-32768~65535, 步长1)";
    QTest::newRow("Command21 too big")    << "Command21" << -1 << "1" << "fhGPRSaddr" << "70000" << "70000" << 0 << "请输入有效数值\r\n(1~247, 步长1)";
    // A station address the module would refuse (exception 03) never leaves the window.
    QTest::newRow("Command21 300")        << "Command21" << -1 << "1" << "fhGPRSaddr" << "300" << "300" << 0 << "请输入有效数值\r\n(1~247, 步长1)";
    // Zero is refused as a module's own address while the request address accepts 0~247; in
    // Modbus, 0 addresses all stations at once and cannot belong to one.
    QTest::newRow("Command21 0")          << "Command21" << -1 << "1" << "fhGPRSaddr" << "0" << "0" << 0 << "请输入有效数值\r\n(1~247, 步长1)";
    QTest::newRow("address 300")          << "Command8"  << 2 << "300" << "CH1" << "7" << " " << 2 << "请输入有效数值\r\n(0~247, 步长1)";
    // 247 is the last valid address, so 248 pins the upper edge.
    QTest::newRow("address 248")          << "Command8"  << 2 << "248" << "CH1" << "7" << " " << 2 << "请输入有效数值\r\n(0~247, 步长1)";
    // Finer than the register holds: refused as typed, not rounded to what the module would hold.
    QTest::newRow("Command3 1.25")        << "Command3"  << 2 << "1" << "just1" << "1.25" << "1.25" << 0 << "请输入有效数值\r\n(-3276.8~3276.7, 步长0.1)";
    // In tenths this would be 12.9, which is no whole register value; 1.20 in
    // writeAndReadBack_data() gives 12 and passes.
    QTest::newRow("Command3 1.29")        << "Command3"  << 2 << "1" << "just1" << "1.29" << "1.29" << 0 << "请输入有效数值\r\n(-3276.8~3276.7, 步长0.1)";
    QTest::newRow("Command10 1.5")        << "Command10" << 2 << "1" << "Array_Rp" << "1.5" << "1.5" << 0 << "请输入有效数值\r\n(0~65535, 步长1)";
    QTest::newRow("Command13 1.5")        << "Command13" << -1 << "1" << "Array_Rp" << "1.5" << "1.5" << 0 << "请输入有效数值\r\n(0~65535, 步长1)";
    QTest::newRow("B_set 2.5")            << "B_set"     << 2 << "1" << "Array_Bx" << "2.5" << "2.5" << 0 << "请输入有效数值\r\n(-32768~65535, 步长1)";
    QTest::newRow("Command14 2.5")        << "Command14" << -1 << "1" << "Array_Bx" << "2.5" << "2.5" << 0 << "请输入有效数值\r\n(-32768~65535, 步长1)";
    QTest::newRow("Command21 1.5")        << "Command21" << -1 << "1" << "fhGPRSaddr" << "1.5" << "1.5" << 0 << "请输入有效数值\r\n(1~247, 步长1)";
    QTest::newRow("address 1.5")          << "Command8"  << 2 << "1.5" << "CH1" << "7" << " " << 2 << "请输入有效数值\r\n(0~247, 步长1)";
    // clang-format on
}

void tst_frmMainParams::nothingSent()
{
    QFETCH(QString, button);
    QFETCH(int, channel);
    QFETCH(QString, address);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, pending);
    QFETCH(QString, message);

    f->combo("CHx")->setCurrentIndex(channel);
    // Set from code, which in Qt emits no textEdited signal, unlike the key clicks used where a
    // test is about typing.
    f->edit("Slaveaddr")->setText(address);
    f->setState(field, before);
    // 99 is a value none of the buttons in the table sets, so finding it afterwards shows that the
    // click left PendingCmd alone.
    f->w->PendingCmd = 99;
    f->click(button);
    // Comparing the whole list also catches a second message, for example one about the channel
    // followed by one about the type.
    QCOMPARE(f->messages.texts, QStringList { message });
    QCOMPARE(f->state(field), after);
    QCOMPARE(f->w->PendingCmd, pending);
    QCOMPARE(f->sentCount(), 0);
}

// Every read of CH3 against values pinned in the module.
void tst_frmMainParams::readChannel3_data()
{
    // The channel registers lie in blocks with one register per channel, so CH3 is the block's
    // start plus 2: the sensor types start at 0x00DC and CH3 is 0x00DE. The module's own
    // registers, 0x001E to 0x0023, do not depend on the channel.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("temperature")   << "Command8"  << 0x002A << 235    << "CH1"            << "23.5";
    // Signed tenths: 0xFFF4 is 65524, less 65536 gives -12, shown as -1.2.
    QTest::newRow("offset")        << "Command2"  << 0x01F6 << 0xFFF4 << "just1"          << "-1.2";
    QTest::newRow("K value")       << "Command9"  << 0x0606 << 65535  << "Array_Rp"       << "65535";
    // B is shown unsigned, so 0xFFFE appears as 65534 and not as -2, even though -2 may be entered
    // for it.
    QTest::newRow("B value")       << "B_read"    << 0x05F2 << 0xFFFE << "Array_Bx"       << "65534";
    QTest::newRow("resistance")    << "Command11" << 0x066A << 1234   << "resistance"     << "1234";
    // The register holds a type code, not the list position: 0x13 is position 5 here. The two are
    // not a fixed distance apart either, as 0x11 is position 3 but 0x1F is position 12.
    QTest::newRow("sensor type")   << "Command27" << 0x00DE << 0x13   << "Array_type_CH1" << "#5:S";
    QTest::newRow("enable")        << "Command15" << 0x025A << 1      << "CH_EN"          << "#1:开启";
    // 0xF800 is not shown as a number: read as signed tenths it would be -204.8, but the field has
    // to say "错误".
    QTest::newRow("module temp")   << "Command25" << 0x0020 << 0xF800 << "NtcTemp"        << "错误";
    QTest::newRow("station")       << "Command20" << 0x001E << 7      << "fhGPRSaddr"     << "7";
    // Code 8 selects position 8, which the list replaces with 9600 at position 5; btNever43000()
    // shows the same step without a module.
    QTest::newRow("baud 43000")    << "Command7"  << 0x001F << 8      << "bt"             << "#5:9600";
    QTest::newRow("random id")     << "Command58" << 0x0021 << 4242   << "random_ID"      << "4242";
    QTest::newRow("stop bits")     << "Command65" << 0x0022 << 2      << "usart_stop"     << "#2:2.0";
    QTest::newRow("parity")        << "Command57" << 0x0023 << 1      << "usart_PS"       << "#1:ODD";
    // clang-format on
}

void tst_frmMainParams::readChannel3()
{
    QFETCH(QString, button);
    QFETCH(int, reg);
    QFETCH(int, raw);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    // Put straight into the module, so the expected text rests on the window's decoding alone and
    // not on a write made by the window.
    f->module.setReg(quint16(reg), quint16(raw));
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->combo("CHx")->setCurrentIndex(2);
    QVERIFY(f->exchange(button));
    QCOMPARE(f->state(field), shown);
    QCOMPARE(f->messages.texts, QStringList());
}

// Each settable parameter of CH3: written, found in the module, read back into a blank field.
void tst_frmMainParams::writeAndReadBack_data()
{
    // "input" is what setState() enters, "raw" what the register must then hold, and "shown" what
    // the read button makes of it. "input" and "shown" differ where the register cannot keep the
    // form that was typed.
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("offset")      << "Command3"  << "Command2"  << "just1"          << "-12.8" << 0x01F6 << 0xFF80 << "-12.8";
    QTest::newRow("K value")     << "Command10" << "Command9"  << "Array_Rp"       << "40000" << 0x0606 << 40000  << "40000";
    // -2 is stored as 65536 - 2 = 65534 (0xFFFE) and comes back unsigned, so the field does not
    // return to what was typed.
    QTest::newRow("B value")     << "B_set"     << "B_read"    << "Array_Bx"       << "-2"    << 0x05F2 << 0xFFFE << "65534";
    QTest::newRow("sensor type") << "Command26" << "Command27" << "Array_type_CH1" << "#3"    << 0x00DE << 0x11   << "#3:J";
    // Typed text that equals an item counts as choosing it, in contrast to the XYZ rows of
    // nothingSent_data().
    QTest::newRow("typed type")  << "Command26" << "Command27" << "Array_type_CH1" << "@NTC"  << 0x00DE << 0x1F   << "#12:NTC";
    QTest::newRow("enable off")  << "Command16" << "Command15" << "CH_EN"          << "#0"    << 0x025A << 0      << "#0:关闭";
    // The read after the write still goes to station 1, since the new address takes effect with a
    // restart.
    QTest::newRow("station")     << "Command21" << "Command20" << "fhGPRSaddr"     << "17"    << 0x001E << 17     << "17";
    QTest::newRow("K as 12.0")   << "Command10" << "Command9"  << "Array_Rp"       << "12.0"  << 0x0606 << 12     << "12";
    // 1.20 * 10 = 12 fits exactly; the trailing zero is lost in the register and the read shows
    // 1.2.
    QTest::newRow("offset 1.20") << "Command3"  << "Command2"  << "just1"          << "1.20"  << 0x01F6 << 12     << "1.2";
    // For the rate, stop bits and parity the list position is itself the register value.
    QTest::newRow("baud")        << "Command6"  << "Command7"  << "bt"             << "#6"    << 0x001F << 6      << "#6:19200";
    QTest::newRow("stop bits")   << "Command64" << "Command65" << "usart_stop"     << "#2"    << 0x0022 << 2      << "#2:2.0";
    QTest::newRow("parity")      << "Command60" << "Command57" << "usart_PS"       << "#2"    << 0x0023 << 2      << "#2:EVEN";
    // clang-format on
}

void tst_frmMainParams::writeAndReadBack()
{
    QFETCH(QString, set);
    QFETCH(QString, read);
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(int, reg);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->combo("CHx")->setCurrentIndex(2);
    f->setState(field, input);
    // Kept to show that the write leaves the field alone: after "1.20" the field must still say
    // "1.20", and become "1.2" with the read that follows.
    const QString typed = f->state(field);
    QVERIFY(f->exchange(set));
    // With 0 pending no field is waiting for the reply, which is why the echo is not displayed.
    QCOMPARE(f->w->PendingCmd, 0);
    QCOMPARE(int(f->module.reg(quint16(reg))), raw);
    // The write's echo is logged, never applied.
    QCOMPARE(f->state(field), typed);
    QVERIFY(f->exchange(read));
    QCOMPARE(f->state(field), shown);
    QCOMPARE(f->messages.texts, QStringList());
}

void tst_frmMainParams::setAllChannels()
{
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    // No channel is chosen, as these four buttons must work without one.
    f->combo("CHx")->setCurrentIndex(-1);
    f->combo("Array_type_CH1")->setCurrentIndex(6); // T
    f->combo("CH_EN")->setCurrentIndex(0);
    f->edit("Array_Rp")->setText(QStringLiteral("50000"));
    f->edit("Array_Bx")->setText(QStringLiteral("-3"));
    // exchange() accepts one reply per click, so each button has to set its twelve registers with
    // a single request and not with one per channel.
    for (const char* button : { "Command12", "Command17", "Command13", "Command14" })
        QVERIFY(f->exchange(QLatin1String(button)));
    QCOMPARE(f->messages.texts, QStringList());
    // The type, enable, K and B registers of all twelve channels.
    for (int ch = 0; ch < 12; ++ch) {
        // Position 6 is stored as code 0x14; below, -3 is stored as 65536 - 3 = 0xFFFD.
        QCOMPARE(f->module.reg(quint16(0x00DC + ch)), quint16(0x14));
        QCOMPARE(f->module.reg(quint16(0x0258 + ch)), quint16(0));
        QCOMPARE(f->module.reg(quint16(0x0604 + ch)), quint16(50000));
        QCOMPARE(f->module.reg(quint16(0x05F0 + ch)), quint16(0xFFFD));
    }

    f->combo("CHx")->setCurrentIndex(1);
    QVERIFY(f->exchange(QStringLiteral("Command27")));
    QCOMPARE(f->state(QStringLiteral("Array_type_CH1")), QStringLiteral("#6:T"));
    // CH11 is register 0x05F0 + 10 = 0x05FA. Reading channels other than CH3 also checks that the
    // position is added to the block's start.
    f->combo("CHx")->setCurrentIndex(10);
    QVERIFY(f->exchange(QStringLiteral("B_read")));
    QCOMPARE(f->state(QStringLiteral("Array_Bx")), QStringLiteral("65533"));
}

void tst_frmMainParams::btNever43000()
{
    QComboBox* bt = f->combo("bt");
    // Choosing position 8 must end on another item, so code that sets the list from a register
    // cannot expect to find its own position there afterwards.
    bt->setCurrentIndex(8);
    QCOMPARE(bt->currentText(), QStringLiteral("9600"));
    // The neighbouring position stays where it was put, so the replacement applies to 8 and does
    // not spill over.
    bt->setCurrentIndex(7);
    QCOMPARE(bt->currentText(), QStringLiteral("38400"));
}

// The restart applies the station address written before it; its reply is only logged.
void tst_frmMainParams::restart()
{
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->edit("fhGPRSaddr")->setText(QStringLiteral("5"));
    QVERIFY(f->exchange(QStringLiteral("Command21")));
    // Writing the register alone does not move the module: it still answers at 1, and the restart
    // request has to go there.
    QCOMPARE(f->module.address(), quint8(1));
    QVERIFY(f->exchange(QStringLiteral("Command59")));
    QCOMPARE(f->module.address(), quint8(5));
    QCOMPARE(f->w->PendingCmd, 0);
    QCOMPARE(f->messages.texts, QStringList());

    f->module.setReg(0x0020, 312); // the module temperature
    // From here the module hears address 5 alone, so the reply to the next read shows that the new
    // address is really in use; 312 is in tenths and appears as 31.2.
    f->edit("Slaveaddr")->setText(QStringLiteral("5"));
    QVERIFY(f->exchange(QStringLiteral("Command25")));
    QCOMPARE(f->edit("NtcTemp")->text(), QStringLiteral("31.2"));
}

void tst_frmMainParams::resetInsideWindow()
{
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    // 9 differs from the address 1 that the reset restores, so the final address check cannot pass
    // unless the reset took place.
    f->edit("fhGPRSaddr")->setText(QStringLiteral("9"));
    QVERIFY(f->exchange(QStringLiteral("Command21")));
    QVERIFY(f->exchange(QStringLiteral("Command59")));
    QCOMPARE(f->module.address(), quint8(9));
    // The restart opened the module's 2 s window; the reset follows about half a second later.
    f->edit("Slaveaddr")->setText(QStringLiteral("9"));
    QVERIFY(f->exchange(QStringLiteral("Command83")));
    // The reset is a write with a pending number of its own: its reply has to bring up the
    // message, whereas the replies to other writes are just logged.
    QCOMPARE(f->w->PendingCmd, 7);
    QCOMPARE(f->messages.texts, QStringList { QStringLiteral("复位成功") });
    QCOMPARE(f->module.address(), quint8(1));
    QVERIFY(!f->w->monitorText().contains(QStringLiteral("异常响应")));
}

void tst_frmMainParams::resetOutsideWindow()
{
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    // Started before the restart is requested, so it runs slightly ahead of the module's 2 s
    // window, which opens on receipt of that request.
    QElapsedTimer since;
    since.start();
    QVERIFY(f->exchange(QStringLiteral("Command59")));
    // Waits for what is left of 2500 ms: if the exchange took 400 ms, another 2100 ms. The 500 ms
    // beyond the window cover the request's way to the module, and qMax() keeps a slow exchange
    // from giving a negative wait.
    QTest::qWait(qMax(0, 2500 - int(since.elapsed())));
    // Succeeds although the module refuses, because the exception reply is taken up as a reply.
    QVERIFY(f->exchange(QStringLiteral("Command83")));
    QCOMPARE(f->messages.texts, QStringList());
    // The refusal is logged as received, then named.
    QVERIFY2(f->w->monitorText().endsWith(QStringLiteral("\r\n异常响应: 异常码 03 非法数据值\r\n")),
        qPrintable(f->w->monitorText()));
    // Section -1 is the text after the last heading for received bytes, that is the latest reply:
    // station 01, function 06 with its top bit set to mark an exception (86), and exception code
    // 03.
    const QString last = f->w->monitorText().section(QStringLiteral("接收: \r\n"), -1);
    QVERIFY(last.startsWith(QStringLiteral("01 86 03")));
}

// Settings after which the PC could not reach the module once it restarts are sent only when
// the user says so.
void tst_frmMainParams::unfollowableSettingAsked_data()
{
    // "answer" is what the recorder replies to the question. In the rows where nothing may be
    // asked it is false, so a needless question would be declined and the expected exchange would
    // fail.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("reg");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    // clang-format off
    QTest::newRow("56000, No")  << "Command6"  << "bt"         << 9 << 0x001F << true  << false;
    QTest::newRow("56000, Yes") << "Command6"  << "bt"         << 9 << 0x001F << true  << true;
    QTest::newRow("1.5, No")    << "Command64" << "usart_stop" << 1 << 0x0022 << true  << false;
    QTest::newRow("1.5, Yes")   << "Command64" << "usart_stop" << 1 << 0x0022 << true  << true;
    QTest::newRow("57600")      << "Command6"  << "bt"         << 10 << 0x001F << false << false;
    QTest::newRow("2.0")        << "Command64" << "usart_stop" << 2 << 0x0022 << false << false;
    // clang-format on
}

void tst_frmMainParams::unfollowableSettingAsked()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(int, position);
    QFETCH(int, reg);
    QFETCH(bool, asked);
    QFETCH(bool, answer);

    // Read before the click, so the declined case compares with the module's real starting value
    // and needs no assumed default.
    const quint16 was = f->module.reg(quint16(reg));
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->setState(field, QStringLiteral("#%1").arg(position));
    f->messages.answer = answer;
    f->w->PendingCmd = 99;
    // Sent without a question, or after a Yes: 57600 gives !false, 56000 with Yes gives true,
    // 56000 with No gives false.
    const bool sent = !asked || answer;
    if (sent) {
        QVERIFY(f->exchange(button));
        QCOMPARE(int(f->module.reg(quint16(reg))), position);
        QCOMPARE(f->w->PendingCmd, 0);
    } else {
        f->click(button);
        // Leaves time for a request sent with a delay to show up in the log; checking right after
        // the click could miss it.
        QTest::qWait(300);
        QCOMPARE(f->sentCount(), 0);
        QCOMPARE(f->module.reg(quint16(reg)), was);
        // Still 99, so the question has to come before PendingCmd is set, and a No leaves no trace
        // of the command.
        QCOMPARE(f->w->PendingCmd, 99);
    }
    const QStringList question { QStringLiteral(
        "PC端不支持该设置, 重启模块后将无法通讯, 仍要设置吗?") };
    QCOMPARE(f->messages.questions, asked ? question : QStringList());
    QCOMPARE(f->messages.texts, QStringList());
}

// Values read for CH1 are gone once CH7 is chosen; what the user typed stays, and the module's
// own values do not belong to a channel.
void tst_frmMainParams::channelChangeClearsReadValues()
{
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->combo("CHx")->setCurrentIndex(0);
    // These reads cover both kinds of value: the first five belong to the channel, Command58 and
    // Command25 to the module.
    for (const char* read :
        { "Command8", "Command9", "Command27", "Command15", "Command11", "Command58", "Command25" })
        QVERIFY2(f->exchange(QLatin1String(read)), read);
    QCOMPARE(f->state(QStringLiteral("Array_Rp")), QStringLiteral("10000"));
    // Typed over a read value, and typed into fields that were never read.
    QTest::keyClicks(f->edit("resistance"), QStringLiteral("9"));
    // The 9 lands on top of the value read for CH1, which turns it into the user's text; from then
    // on the field must survive a channel change.
    const QString typedResistance = f->state(QStringLiteral("resistance"));
    f->edit("Array_Bx")->clear();
    // Typed by key clicks, since these emit textEdited as a real user's input does; setText()
    // would emit textChanged alone.
    QTest::keyClicks(f->edit("Array_Bx"), QStringLiteral("123"));
    f->edit("just1")->clear();
    QTest::keyClicks(f->edit("just1"), QStringLiteral("1.5"));
    const QString id = f->state(QStringLiteral("random_ID"));
    const QString ntc = f->state(QStringLiteral("NtcTemp"));
    // Guards the comparisons further down: if these fields were blank already, finding them
    // unchanged would prove nothing.
    QVERIFY(!id.trimmed().isEmpty() && !ntc.isEmpty());

    f->combo("CHx")->setCurrentIndex(6);
    QCOMPARE(f->state(QStringLiteral("CH1")), QStringLiteral(" "));
    QCOMPARE(f->state(QStringLiteral("Array_Rp")), QStringLiteral(" "));
    QCOMPARE(f->state(QStringLiteral("Array_type_CH1")), QStringLiteral("#-1:"));
    QCOMPARE(f->state(QStringLiteral("CH_EN")), QStringLiteral("#-1:"));
    QCOMPARE(f->state(QStringLiteral("resistance")), typedResistance);
    QCOMPARE(f->state(QStringLiteral("Array_Bx")), QStringLiteral("123"));
    QCOMPARE(f->state(QStringLiteral("just1")), QStringLiteral("1.5"));
    QCOMPARE(f->state(QStringLiteral("random_ID")), id);
    QCOMPARE(f->state(QStringLiteral("NtcTemp")), ntc);

    // The next read fills the field for the new channel, and the next change clears it again.
    QVERIFY(f->exchange(QStringLiteral("Command9")));
    // Shows that clearing did not leave the field cut off from reads, and puts a read value back
    // for the second change to remove.
    QCOMPARE(f->state(QStringLiteral("Array_Rp")), QStringLiteral("10000"));
    f->combo("CHx")->setCurrentIndex(0);
    QCOMPARE(f->state(QStringLiteral("Array_Rp")), QStringLiteral(" "));
}

// Values read from one module are gone once the line may lead to another: the port closed,
// another port opened, another station address, a detection run. What the user typed stays.
void tst_frmMainParams::moduleChangeClearsReadValues_data()
{
    // Names the branch taken in the test. "close", "COM2" and "detect" share a first step, closing
    // the port, and the last two then go on from there.
    QTest::addColumn<QString>("change");
    QTest::newRow("port closed") << "close";
    QTest::newRow("port lost") << "lost";
    QTest::newRow("another port opened") << "COM2";
    QTest::newRow("station address typed") << "address";
    QTest::newRow("detection run") << "detect";
}

void tst_frmMainParams::moduleChangeClearsReadValues()
{
    QFETCH(QString, change);
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->combo("CHx")->setCurrentIndex(0);
    // Gives Command20 a known address to read, so that the station field differs from its cleared
    // state before the change.
    f->module.setReg(RegisterMap::RegStationAddress, 1);
    // clang-format off
    const struct { const char* button; const char* field; QString cleared; } reads[] = {
        { "Command8",  "CH1",            QStringLiteral(" ") },
        { "Command9",  "Array_Rp",       QStringLiteral(" ") },
        { "B_read",    "Array_Bx",       QStringLiteral(" ") },
        { "Command11", "resistance",     QStringLiteral(" ") },
        { "Command27", "Array_type_CH1", QStringLiteral("#-1:") },
        { "Command15", "CH_EN",          QStringLiteral("#-1:") },
        { "Command25", "NtcTemp",        QString() },
        { "Command20", "fhGPRSaddr",     QStringLiteral(" ") },
        { "Command7",  "bt",             QStringLiteral("#-1:") },
        { "Command58", "random_ID",      QStringLiteral(" ") },
        { "Command65", "usart_stop",     QStringLiteral("#-1:") },
        { "Command57", "usart_PS",       QStringLiteral("#-1:") },
    };
    // clang-format on
    for (const auto& r : reads) {
        // "cleared" is the form a field has without a value: -1 for the lists, a space for most
        // edits and an empty string for NtcTemp.
        QVERIFY2(f->exchange(QLatin1String(r.button)), r.button);
        // Makes sure there is something to clear; otherwise a field that was blank from the start
        // would pass the check after the change.
        QVERIFY2(f->state(QLatin1String(r.field)) != r.cleared, r.field);
    }
    f->edit("just1")->clear();
    // Typed and never read, so it stands for the user's own input, which must outlive the change.
    QTest::keyClicks(f->edit("just1"), QStringLiteral("1.5"));

    if (change == QLatin1String("lost")) {
        f->sim.link().closeFarEnd();
        // The window has to notice the loss by itself, so this waits up to 10 s for the port to be
        // reported closed.
        QVERIFY(QTest::qWaitFor([&] { return !f->w->oComm->PortOpen(); }, 10000));
    } else if (change == QLatin1String("address")) {
        f->edit("Slaveaddr")->clear();
        // The module still answers at 1 and the port stays open; typing another address has to be
        // enough to drop the values.
        QTest::keyClicks(f->edit("Slaveaddr"), QStringLiteral("2"));
    } else {
        f->click(QStringLiteral("cmdClosePort"));
        QVERIFY(!f->w->oComm->PortOpen());
        if (change == QLatin1String("COM2")) {
            QVERIFY(WindowDriver::openPort(*f->w, 2, QStringLiteral("9600")));
        } else if (change == QLatin1String("detect")) {
            f->click(QStringLiteral("cmdDetect"));
            QVERIFY(f->w->detecting());
            // A run may try many settings that get no reply, hence the limit of two minutes. The
            // fields are compared once it has ended.
            QVERIFY(QTest::qWaitFor([&] { return !f->w->detecting(); }, 120000));
        }
    }
    const bool detected = change == QLatin1String("detect");
    for (const auto& r : reads) {
        // A run starts by choosing the module list's first rate and blanking the offset.
        if (detected && QLatin1String(r.field) == QLatin1String("bt"))
            QCOMPARE(f->state(QLatin1String(r.field)),
                QStringLiteral("#0:") + f->combo("bt")->itemText(0));
        else
            QCOMPARE(f->state(QLatin1String(r.field)), r.cleared);
    }
    // The typed offset survives every change but the detection run, which blanks this field itself
    // when it starts.
    QCOMPARE(
        f->state(QStringLiteral("just1")), detected ? QStringLiteral(" ") : QStringLiteral("1.5"));
}

// The moc include needs the complete class above it. Member functions defined further down are in
// the same translation unit, so their position after QTEST_MAIN does not matter.
QTEST_MAIN(tst_frmMainParams)
#include "tst_frmMainParams.moc"

// What each button request came to is counted for the module, shown in the pane on asking and
// saved after the pane's text.
void tst_frmMainParams::lineHealthCounts_data()
{
    // The kind is carried as an int because a test data column needs a type known to Qt's
    // meta-type system.
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<int>("damaged");
    QTest::addColumn<int>("exceptions");
    QTest::newRow("reply") << int(SimLink::Fault::None) << 1 << 0 << 0 << 0;
    QTest::newRow("silence") << int(SimLink::Fault::NoReply) << 0 << 1 << 0 << 0;
    QTest::newRow("damage") << int(SimLink::Fault::BadCrc) << 0 << 0 << 1 << 0;
    // An exception is a reply too, so it counts as answered and as an exception; silence and
    // damage leave "answered" at 0.
    QTest::newRow("exception") << int(SimLink::Fault::Exception) << 1 << 0 << 0 << 1;
}

void tst_frmMainParams::lineHealthCounts()
{
    QFETCH(int, fault);
    QFETCH(int, answered);
    QFETCH(int, timeouts);
    QFETCH(int, damaged);
    QFETCH(int, exceptions);

    LineHealth* health = f->w->lineHealth();
    QVERIFY(health);
    // Starting the window and opening the port must not count as requests, or the exact figures
    // below would be off.
    QCOMPARE(health->counts().sent, 0);
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->combo("CHx")->setCurrentIndex(2);
    // Without a fault nothing is injected, and the module replies normally.
    if (fault != SimLink::Fault::None) {
        SimLink::Fault x;
        x.kind = SimLink::Fault::Kind(fault);
        x.param = 2; // an exception's code
        f->sim.link().injectFault(x);
    }
    QElapsedTimer clock;
    clock.start();
    // Clicked directly and not through exchange(), which would fail in the rows where no usable
    // reply arrives.
    f->click(QStringLiteral("Command8"));
    // Used as the sign that the request's outcome is settled: the outcome counters are read right
    // after it. The long limit leaves room for the window's own reply timeout.
    QTRY_COMPARE_WITH_TIMEOUT(health->counts().requests, 1, 20000);
    const LineHealth::Counts c = health->counts();
    QCOMPARE(c.sent, 1);
    QCOMPARE(c.answered, answered);
    QCOMPARE(c.timeouts, timeouts);
    QCOMPARE(c.damaged, damaged);
    QCOMPARE(c.exceptions, exceptions);
    // Stays 0 in the silence and damage rows as well: a button's request is not repeated after it
    // fails.
    QCOMPARE(c.retries, 0);
    // Response times are taken for answered requests, exceptions included, and not for silence or
    // damage.
    QCOMPARE(c.timed, answered);
    // The response is timed to the reply's bytes, not to the parse 300 ms after them.
    if (answered) {
        QVERIFY(c.minNs > 0);
        // If the bytes came after 40 ms and were parsed at 340 ms, the clock now shows at least
        // 340 and the limit is at least 90: a time of 40 passes, a time taken at the parse would
        // not.
        QVERIFY2(c.maxNs < clock.nsecsElapsed() - 250'000'000LL, qPrintable(health->text()));
    }

    MonitorPane* pane = f->w->monitorPane();
    pane->healthAction()->trigger();
    const QStringList lines = f->w->monitorText().split(QStringLiteral("\r\n"));
    // The log ends with a line break, so the last piece of the split is empty and the summary is
    // the one before it.
    const QString summary = lines.at(lines.size() - 2);
    // Compared from the start, so text after the retry count is left open. For the silence row
    // this expects "应答 0/1, 无应答 1".
    QVERIFY2(summary.startsWith(QStringLiteral("线路: 发送 1, 应答 %1/1, 无应答 %2, 应答无效 %3, "
                                               "异常 %4, 重发 0")
                                    .arg(answered)
                                    .arg(timeouts)
                                    .arg(damaged)
                                    .arg(exceptions)),
        qPrintable(summary));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(pane->saveLog(path));
    QFile file(path);
    // Opened without the Text flag, so the "\r\n" line ends are compared as they stand in the
    // file.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    QVERIFY(saved.startsWith(f->w->monitorText()));
    // The summary appears twice in the file: once in the pane's text, where the action put it, and
    // once more after the separator.
    QVERIFY2(saved.endsWith(QStringLiteral("----\r\n") + summary + QStringLiteral("\r\n")),
        qPrintable(saved.right(200)));
}

// Requests to another address are another module's: the counts start again there.
void tst_frmMainParams::lineHealthIsPerStation()
{
    LineHealth* health = f->w->lineHealth();
    f->edit("Slaveaddr")->setText(QStringLiteral("1"));
    f->combo("CHx")->setCurrentIndex(2);
    // Two requests, so that the old count cannot be mistaken for the single request expected at
    // the other station.
    QVERIFY(f->exchange(QStringLiteral("Command8")));
    QVERIFY(f->exchange(QStringLiteral("Command8")));
    QCOMPARE(health->counts().answered, 2);
    // Nobody answers at 9: one silence, and nothing of station 1's counts.
    f->edit("Slaveaddr")->setText(QStringLiteral("9"));
    // exchange() would wait for a reply that does not come, hence the plain click.
    f->click(QStringLiteral("Command8"));
    // Two requests have been made to station 1, so a count of 1 is reached when the counts have
    // started again and the request to 9 has run into its timeout.
    QTRY_COMPARE_WITH_TIMEOUT(health->counts().requests, 1, 20000);
    QCOMPARE(health->counts().timeouts, 1);
    QCOMPARE(health->counts().answered, 0);
}
