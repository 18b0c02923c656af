/*
 * Drives the serial-server dialog against an ini file in a temporary directory and checks what
 * ends up in its Ports group. The fixture rewrites that file before every test, and the dialog,
 * the port map and the two helpers then work on the same QSettings object, so a change made
 * through one is seen by the others. Each test builds its own dialog, acts through its methods or
 * its named child widgets, and compares settings, listed entries, error text and the count of
 * change signals.
 */
#include "Language.h"
#include "NetPortsDialog.h"
#include "serial/PortMap.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The Ports group of a settings file, "COM2=/dev/two COM20=..." in key order.
QString pins(QSettings& s)
{
    // Writes out pending changes and takes in any made to the file, so the string reflects the
    // stored state.
    s.sync();
    QStringList out;
    s.beginGroup(QStringLiteral("Ports"));
    const QStringList keys = s.childKeys();
    for (const QString& k : keys)
        out << k + QLatin1Char('=') + s.value(k).toString();
    // The dialog holds this same object: a group left open would put "Ports/" before every key it
    // used afterwards.
    s.endGroup();
    return out.join(QLatin1Char(' '));
}

// The lowest number the port map leaves free: what a new entry must take.
int lowestFree(QSettings& s)
{
    // Asks the port map rather than the Ports group alone, so whatever else the map counts as
    // taken is skipped too. With 2, 20 and 21 taken the answer is 1.
    const QList<int> taken = PortMap::fromSystem(&s).numbers();
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        if (!taken.contains(n))
            return n;
    // Ports start at 1, so 0 can only mean that every number is taken.
    return 0;
}

} // namespace

class tst_NetPortsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void listsOnlyServers();
    void addTakesLowestFreeNumber();
    void refusedEndpoints_data();
    void refusedEndpoints();
    void refusalsSpeakTheWindowsLanguage_data();
    void refusalsSpeakTheWindowsLanguage();
    void editAndRemoveTheSelected();
    void noFreeNumber();

private:
    // Declared before the settings: members are destroyed in reverse order, so QSettings does its
    // last write while the directory still exists.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};

// Qt Test calls this before each test function and again before each data row, so no row sees what
// another one stored.
void tst_NetPortsDialog::init()
{
    QFile::remove(m_dir.filePath("zk73tool.conf"));
    m_settings = std::make_unique<QSettings>(m_dir.filePath("zk73tool.conf"), QSettings::IniFormat);
    // A device path, not a server: it must stay out of the dialog's list, yet its number is still
    // taken.
    m_settings->setValue("Ports/COM2", "/dev/two");
    m_settings->setValue("Ports/COM20", "rfc2217://192.0.2.7:2217");
    m_settings->setValue("Ports/COM21", "tcp://h\n:1");
    // A key outside the Ports group, there to show that adding an entry leaves other settings
    // alone.
    m_settings->setValue("Config/Baudrate", "5");
}

void tst_NetPortsDialog::listsOnlyServers()
{
    NetPortsDialog d(m_settings.get());
    // entries() gives the stored text with its real newline; only the table cell shows it escaped.
    QCOMPARE(d.entries(), QStringList({ "COM20=rfc2217://192.0.2.7:2217", "COM21=tcp://h\n:1" }));
    auto* table = d.findChild<QTableWidget*>("tablePorts");
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("COM20"));
    // A malformed entry stays listed, so that it can be mended, on one line.
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("tcp://h\\x0A:1"));
}

void tst_NetPortsDialog::addTakesLowestFreeNumber()
{
    NetPortsDialog d(m_settings.get());
    QSignalSpy changed(&d, &NetPortsDialog::portsChanged);
    const int expected = lowestFree(*m_settings);
    QVERIFY(expected != 2 && expected != 20 && expected != 21);

    // Through the dialog's own controls, written as a user might.
    auto* text = d.findChild<QLineEdit*>("txtEndpoint");
    // Blanks around the text and an upper-case scheme: the stored value must come out trimmed,
    // with the scheme in lower case.
    text->setText(QStringLiteral("  RFC2217://[::1]:4001 "));
    d.findChild<QPushButton*>("cmdAdd")->click();
    QCOMPARE(changed.size(), 1);
    QVERIFY(d.error().isEmpty());
    QCOMPARE(m_settings->value(QStringLiteral("Ports/COM%1").arg(expected)).toString(),
        QStringLiteral("rfc2217://[::1]:4001"));
    QVERIFY(d.entries().contains(QStringLiteral("COM%1=rfc2217://[::1]:4001").arg(expected)));
    // The port map now lists it, and the next one goes to the next free number.
    QCOMPARE(PortMap::fromSystem(m_settings.get()).device(expected),
        QStringLiteral("rfc2217://[::1]:4001"));
    QVERIFY(d.addEndpoint(QStringLiteral("tcp://127.0.0.1:4002")));
    // Two numbers have been filled since, so if the first was 1 the next were 3 and then 4.
    QCOMPARE(lowestFree(*m_settings) > expected, true);
    // A gateway is a port of the window too: the sio layer speaks MBAP to it.
    QVERIFY2(d.addEndpoint(QStringLiteral("MODBUS-TCP://192.0.2.9:502")), qPrintable(d.error()));
    // The leading "=" ties the match to the start of the value, which must be in lower case and
    // listed once.
    QVERIFY(d.entries().filter(QStringLiteral("=modbus-tcp://192.0.2.9:502")).size() == 1);
    QCOMPARE(m_settings->value("Config/Baudrate").toString(), QStringLiteral("5"));
}

void tst_NetPortsDialog::refusedEndpoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("no port") << "rfc2217://192.0.2.9"
                             << "地址无效: 没有端口 (主机:端口)";
    QTest::newRow("port 0") << "tcp://192.0.2.9:0"
                            << "地址无效: 端口 0 不在 1~65535 之内";
    QTest::newRow("unknown scheme") << "udp://192.0.2.9:1"
                                    << "未知的协议 'udp'";
    QTest::newRow("path part") << "tcp://192.0.2.9:1/x"
                               << "路径";
    QTest::newRow("a device, not a server") << "/dev/ttyUSB0"
                                            << "串口服务器";
    // Relies on the COM20 entry from init(): only the case of the scheme differs, so it counts as
    // the same server.
    QTest::newRow("already listed, spelled otherwise") << "RFC2217://192.0.2.7:2217"
                                                       << "已是 COM20";
    QTest::newRow("empty") << ""
                           << "地址为空";
}

void tst_NetPortsDialog::refusedEndpoints()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    NetPortsDialog d(m_settings.get());
    QSignalSpy changed(&d, &NetPortsDialog::portsChanged);
    // Snapshot of the whole group, compared after both refusals: neither may write anything or
    // emit portsChanged.
    const QString before = pins(*m_settings);
    QVERIFY(!d.addEndpoint(text));
    QVERIFY2(d.error().contains(says), qPrintable(d.error()));
    QCOMPARE(d.findChild<QLabel*>("lblError")->text(), d.error());
    // Editing to it is refused the same way.
    d.selectPort(21);
    // COM21 is the one selected, so in the duplicate row COM20 is still another entry and the
    // refusal holds for an edit as well.
    QVERIFY(!d.editSelected(text));
    QVERIFY2(d.error().contains(says), qPrintable(d.error()));
    QCOMPARE(pins(*m_settings), before);
    QCOMPARE(changed.size(), 0);
}

void tst_NetPortsDialog::refusalsSpeakTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says"); // the whole message
    QTest::newRow("zh no port") << "zh"
                                << "tcp://192.0.2.9"
                                << "地址无效: 没有端口 (主机:端口)";
    QTest::newRow("en no port") << "en"
                                << "tcp://192.0.2.9"
                                << "Invalid address: no port (HOST:PORT)";
    // A long text is quoted once, shortened to 40 characters.
    const QString host = QStringLiteral("tcp://%1:1").arg(QString(10000, QLatin1Char('h')));
    // 26 + 1 + 13 = 40 characters, the ellipsis counted as one.
    const QString quoted
        = QString(26, QLatin1Char('h')) + QChar(0x2026) + QString(13, QLatin1Char('h'));
    QTest::newRow("zh 10 kB host")
        << "zh" << host << QStringLiteral("地址无效: %1 不是主机名").arg(quoted);
    QTest::newRow("en 10 kB host")
        << "en" << host << QStringLiteral("Invalid address: %1 is not a host name").arg(quoted);
}

void tst_NetPortsDialog::refusalsSpeakTheWindowsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, says);
    // Created before the dialog and destroyed after it, so the dialog lives wholly under the
    // chosen language.
    const Language::Translation translation(language);
    QCOMPARE(translation.code(), language);
    NetPortsDialog d(m_settings.get());
    QVERIFY(!d.addEndpoint(text));
    QCOMPARE(d.error(), says);
    // With the host cut to 40 characters the longest message here is the English one, 17 + 40 + 19
    // = 76; the uncut host alone would be 10000.
    QVERIFY(d.error().size() < 100);
}

void tst_NetPortsDialog::editAndRemoveTheSelected()
{
    // A key in lower case: it is listed as COM30, but an edit must write back to "com30" and not
    // add a second key beside it.
    m_settings->setValue("Ports/com30", "tcp://192.0.2.30:4001");
    NetPortsDialog d(m_settings.get());
    QSignalSpy changed(&d, &NetPortsDialog::portsChanged);
    QVERIFY(!d.editSelected(QStringLiteral("tcp://127.0.0.1:1"))); // nothing selected
    d.selectPort(21);
    // The edit field holds the raw text, newline included, unlike the escaped table cell.
    QCOMPARE(d.findChild<QLineEdit*>("txtEndpoint")->text(), QStringLiteral("tcp://h\n:1"));
    // An entry keeps its own spelling for itself: re-saving it is no duplicate of itself.
    QVERIFY(d.editSelected(QStringLiteral("TCP://[::1]:4001")));
    QCOMPARE(m_settings->value("Ports/COM21").toString(), QStringLiteral("tcp://[::1]:4001"));
    d.selectPort(30);
    QVERIFY(d.editSelected(QStringLiteral("rfc2217://192.0.2.30:4001")));
    d.selectPort(20);
    d.findChild<QPushButton*>("cmdRemove")->click();
    // Two edits and one removal; the refused edit and the selections emit nothing.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(pins(*m_settings),
        QStringLiteral("COM2=/dev/two COM21=tcp://[::1]:4001 com30=rfc2217://192.0.2.30:4001"));
    QCOMPARE(
        d.entries(), QStringList({ "COM21=tcp://[::1]:4001", "COM30=rfc2217://192.0.2.30:4001" }));
}

void tst_NetPortsDialog::noFreeNumber()
{
    // Overwrites the three entries from init() too, so every number holds a server and the list is
    // exactly MaxPort long. Each gets its own TCP port, 1000 + n, to avoid duplicates.
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        m_settings->setValue(QStringLiteral("Ports/COM%1").arg(n),
            QStringLiteral("tcp://192.0.2.1:%1").arg(1000 + n));
    NetPortsDialog d(m_settings.get());
    QCOMPARE(d.entries().size(), PortMap::MaxPort);
    // Port 9 lies below 1001, the lowest one used above, so the address is new and only the lack
    // of a number can refuse it.
    QVERIFY(!d.addEndpoint(QStringLiteral("tcp://192.0.2.1:9")));
    QVERIFY2(d.error().contains(QStringLiteral("没有空闲")), qPrintable(d.error()));
    // 1000 + 100: the refused add has not overwritten an existing entry.
    QCOMPARE(m_settings->value("Ports/COM100").toString(), QStringLiteral("tcp://192.0.2.1:1100"));
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(tst_NetPortsDialog)
#include "tst_NetPortsDialog.moc"
