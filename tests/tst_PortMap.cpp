/*
 * Checks how port numbers 1 to 100 are given to serial devices and server endpoints: pins from the
 * settings hold their numbers, listed devices fill the gaps, and a later listing must not move
 * what is already numbered. The _data slots fill tables, and the slot of the same name runs once
 * for each row. build() and relisted() compare whole maps through layout(), so a device that lands
 * on a wrong number shows up beside its neighbours. initTestCase() has to run before any slot that
 * opens the program's own store, because it moves that store into a temporary directory. The last
 * slots check the texts that name a port to the user.
 */
#include "serial/PortMap.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Pins = QMap<int, QString>;

namespace {

// An entry as a system listing would hand it over: never pinned, and without a port number of its
// own, since giving numbers is the map's work.
PortMap::Entry listed(const QString& device, const QString& description = QString())
{
    return PortMap::Entry { 0, device, description, false };
}

// "1=/dev/a 2=/dev/b": the whole map in one comparable text.
QString layout(const PortMap& map)
{
    // The star marks a pin, so a device on the right number but with the wrong origin still fails:
    // a pin of /dev/ttyP on 2 reads "2=/dev/ttyP*". entry(n) is used without a null check because
    // n comes from numbers().
    QStringList parts;
    for (int n : map.numbers())
        parts << QStringLiteral("%1=%2%3").arg(n).arg(
            map.device(n), map.entry(n)->pinned ? "*" : "");
    return parts.join(' ');
}

} // namespace

class tst_PortMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void build_data();
    void build();
    void pinThroughSymlinkHidesItsTarget();
    void settingsPins_data();
    void settingsPins();
    void programStoreIsDefault();
    void addTakesLowestFree();
    void byComNames_data();
    void byComNames();
    void relisted_data();
    void relisted();
    void toolTip_data();
    void toolTip();
    void label_data();
    void label();

private:
    // A member rather than a local, so that the directory exists until the last slot has run. It
    // is removed with the test object.
    QTemporaryDir m_config;
};

void tst_PortMap::initTestCase()
{
    // The program's own store, private to this test (others run beside it).
    QVERIFY(m_config.isValid());
    // Set before the first per-user QSettings is made, because Qt settles the path of that store
    // once and a later change could go unnoticed.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void tst_PortMap::build_data()
{
    QTest::addColumn<Pins>("pins");
    QTest::addColumn<QList<PortMap::Entry>>("devices");
    QTest::addColumn<QString>("expected");

    const QList<PortMap::Entry> ab { listed("/dev/ttyA"), listed("/dev/ttyB") };
    QTest::newRow("listed only, from 1") << Pins {} << ab << "1=/dev/ttyA 2=/dev/ttyB";
    // The pin holds 2, so the listed devices get 1, 3 and 4 in their order.
    QTest::newRow("pins first, listed fill the gaps")
        << Pins { { 2, "/dev/ttyP" } }
        << QList { listed("/dev/ttyA"), listed("/dev/ttyB"), listed("/dev/ttyC") }
        << "1=/dev/ttyA 2=/dev/ttyP* 3=/dev/ttyB 4=/dev/ttyC";
    // ttyB is already reachable as 5. Without the skip it would also appear as 2, and one device
    // would have two numbers.
    QTest::newRow("listed device a pin names is skipped")
        << Pins { { 5, "/dev/ttyB" } } << ab << "1=/dev/ttyA 5=/dev/ttyB*";
    // QMap is sorted by key, so the pin on 2 comes before the pin on 4 whatever the order written
    // here. The listed ttyB then finds itself pinned and takes no number either.
    QTest::newRow("device pinned twice keeps the lower number")
        << Pins { { 4, "/dev/ttyB" }, { 2, "/dev/ttyB" } } << ab << "1=/dev/ttyA 2=/dev/ttyB*";
    QTest::newRow("duplicate listed once")
        << Pins {} << QList { listed("/dev/ttyA"), listed("/dev/ttyA"), listed("/dev/ttyB") }
        << "1=/dev/ttyA 2=/dev/ttyB";
    // Numbers 0, 101 and -3 lie outside 1 to 100, and the pin on 4 names no device. None of them
    // may use up a number or drop a listed device.
    QTest::newRow("pins out of range or empty ignored")
        << Pins { { 0, "/dev/zero0" }, { 101, "/dev/x101" }, { -3, "/dev/neg" }, { 4, "" } } << ab
        << "1=/dev/ttyA 2=/dev/ttyB";
    // Compared as plain text, ttyUSB10 would come before ttyUSB2, since '1' sorts before '2'. The
    // digits have to be compared as one number.
    QTest::newRow("listed in location order, numbers as numbers")
        << Pins {}
        << QList { listed("/dev/ttyUSB10"), listed("/dev/ttyUSB2"), listed("/dev/ttyS0") }
        << "1=/dev/ttyS0 2=/dev/ttyUSB2 3=/dev/ttyUSB10";
    // The two pins differ only in the case of the scheme. The entry that stays, 7, keeps the
    // spelling it was pinned with.
    QTest::newRow("one server pinned twice, spelled two ways, keeps the lower number")
        << Pins { { 20, "rfc2217://[::1]:2217" }, { 7, "RFC2217://[::1]:2217" } } << ab
        << "1=/dev/ttyA 2=/dev/ttyB 7=RFC2217://[::1]:2217*";
    QTest::newRow("empty listed path ignored")
        << Pins {} << QList { listed(""), listed("/dev/ttyA") } << "1=/dev/ttyA";
    // With 100 pinned, 99 numbers are left for 120 devices: ttyM0 to ttyM98 get 1 to 99, and the
    // other 21 are dropped without touching the pin.
    QList<PortMap::Entry> many;
    for (int i = 0; i < 120; ++i)
        many << listed(QStringLiteral("/dev/ttyM%1").arg(i));
    QTest::newRow("more than 100 devices stop at 100")
        << Pins { { 100, "/dev/last" } } << many << [] {
               QStringList s;
               for (int i = 0; i < 99; ++i)
                   s << QStringLiteral("%1=/dev/ttyM%2").arg(i + 1).arg(i);
               return s.join(' ') + " 100=/dev/last*";
           }();
}

void tst_PortMap::build()
{
    QFETCH(Pins, pins);
    QFETCH(QList<PortMap::Entry>, devices);
    QFETCH(QString, expected);
    QCOMPARE(layout(PortMap::build(pins, devices)), expected);
}

void tst_PortMap::pinThroughSymlinkHidesItsTarget()
{
    QTemporaryDir dir;
    QFile device(dir.filePath("ttyUSB0"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    // The pin will name this link while the listing names the file behind it, so comparing the two
    // paths as text would not show that they are one device. An ordinary file can play the device
    // here.
    const QString link = dir.filePath("by-id-usb-adapter");
    QVERIFY(QFile::link(device.fileName(), link));

    const PortMap map = PortMap::build(Pins { { 3, link } },
        { listed(device.fileName(), "FT232R USB UART"), listed("/dev/ttyZ") });
    // Number 1 goes to ttyZ because the link's target counts as pinned already. The map still
    // answers with the link for 3, the path that was pinned, and not with the target.
    QCOMPARE(map.numbers(), (QList<int> { 1, 3 }));
    QCOMPARE(map.device(3), link);
    QCOMPARE(map.device(1), QStringLiteral("/dev/ttyZ"));
    // The pinned entry keeps what the system says about the adapter.
    QCOMPARE(map.entry(3)->description, QStringLiteral("FT232R USB UART"));
}

void tst_PortMap::settingsPins_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expectedPins");

    // COM100 is the upper edge of the range and still counts.
    QTest::newRow("plain pins") << QByteArray("[Ports]\nCOM3=/dev/pinned3\nCOM100=/dev/p100\n")
                                << "3=/dev/pinned3* 100=/dev/p100*";
    // Only COM6 is a pin. COM0 and COM101 are out of range, COMx, COM01, COM-1 and COM%201 (a
    // space before the 1 once decoded) are not plain port numbers, and COM99999999999 does not fit
    // an int. COM4 is empty, COM5 is a stored variant instead of text, QSettings reads the
    // unquoted comma of COM7 as a list, and PORT8 has the wrong prefix.
    QTest::newRow("garbage keys and values ignored")
        << QByteArray("[Ports]\nCOM0=/dev/a\nCOM101=/dev/b\nCOMx=/dev/c\nCOM01=/dev/d\n"
                      "COM-1=/dev/e\nCOM%201=/dev/f\nCOM4=\nCOM5=@Variant(\\0\\0\\0\\x7f)\n"
                      "COM7=a, b\nPORT8=/dev/g\nCOM99999999999=/dev/h\nCOM6=/dev/six\n")
        << "6=/dev/six*";
    QTest::newRow("serial servers beside devices") << QByteArray(
        "[Ports]\nCOM20=rfc2217://192.0.2.7:2217\nCOM21=tcp://[::1]:4001\n"
        "COM2=/dev/two\n") << "2=/dev/two* 20=rfc2217://192.0.2.7:2217* 21=tcp://[::1]:4001*";
    // The endpoint lacks its port. The map does not drop it, so the user still sees the pin and
    // learns the reason when opening it.
    QTest::newRow("a malformed endpoint stays, its open says why")
        << QByteArray("[Ports]\nCOM22=tcp://192.0.2.7\n") << "22=tcp://192.0.2.7*";
    // COM2 is a valid pin name, but in another group, so it must not be read.
    QTest::newRow("other groups are not pins")
        << QByteArray("[Config]\nCOM2=/dev/no\n[Ports]\nCOM9=/dev/nine\n") << "9=/dev/nine*";
    // The length is given because the first byte is a NUL, at which a plain C string would end.
    // Such a file gives no pins.
    QTest::newRow("not an ini file at all") << QByteArray("\x00\xff\x01[[[=\n\x80\x81", 10) << "";
}

void tst_PortMap::settingsPins()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expectedPins);
    QTemporaryDir dir;
    const QString path = dir.filePath("ports.conf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    // Closed before QSettings opens the path, so that the buffered bytes are in the file by then.
    f.close();
    QSettings settings(path, QSettings::IniFormat);

    const PortMap map = PortMap::fromSystem(&settings);
    // The machine running the test may have serial devices of its own, and these are in the map
    // too. Only pinned entries are compared, so the result does not depend on the hardware.
    QStringList pins;
    for (int n : map.numbers())
        if (map.entry(n)->pinned)
            pins << QStringLiteral("%1=%2*").arg(n).arg(map.device(n));
    QCOMPARE(pins.join(' '), expectedPins);
    // Devices the system lists fill numbers around the pins, never on them.
    for (int n : map.numbers())
        QVERIFY(!map.device(n).isEmpty());
}

void tst_PortMap::programStoreIsDefault()
{
    QSettings store(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
    // This also guards the write below: if the store were not in the temporary directory, QCOMPARE
    // would leave the slot before the user's own settings are changed.
    QCOMPARE(store.fileName(), m_config.filePath("zk73tool/zk73tool.conf"));
    store.setValue("Ports/COM42", "/dev/from-store");
    store.sync();
    // Without an argument fromSystem() reads the program's store. COM42 in the group Ports is the
    // same key as a line under [Ports] in the INI texts above.
    const PortMap map = PortMap::fromSystem();
    QCOMPARE(map.device(42), QStringLiteral("/dev/from-store"));
    QVERIFY(map.entry(42)->pinned);
}

void tst_PortMap::addTakesLowestFree()
{
    // The pins hold 1 and 3 and the listed device fills 2, so 4 is the lowest number left for
    // add().
    PortMap map = PortMap::build(Pins { { 1, "/dev/p1" }, { 3, "/dev/p3" } }, { listed("/dev/l") });
    QCOMPARE(map.numbers(), (QList<int> { 1, 2, 3 }));
    QCOMPARE(map.add("/dev/pts/7", "simulated module"), 4);
    QCOMPARE(map.device(4), QStringLiteral("/dev/pts/7"));
    QVERIFY(!map.entry(4)->pinned);

    // All 100 numbers are pinned. add() then answers 0, which is no port number, and leaves the
    // map at its size; entry(0) is null accordingly.
    Pins full;
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        full.insert(n, QStringLiteral("/dev/f%1").arg(n));
    PortMap fullMap = PortMap::build(full, {});
    QCOMPARE(fullMap.add("/dev/pts/8"), 0);
    QCOMPARE(fullMap.numbers().size(), PortMap::MaxPort);
    QVERIFY(!fullMap.entry(0));
}

// Windows' rule, a pure function: checked here like the others.
void tst_PortMap::byComNames_data()
{
    QTest::addColumn<Pins>("pins");
    QTest::addColumn<QList<PortMap::Entry>>("devices");
    QTest::addColumn<int>("number"); // looked at
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("added"); // the number add() then gives; 0: none

    // Under this rule a number exists without any device listed for it. Such a bare name still
    // counts as free, which is why add() gives 1.
    QTest::newRow("every number its COM name")
        << Pins {} << QList<PortMap::Entry> {} << 57 << "COM57"
        << "" << 1;
    QTest::newRow("listed port lends its description, add takes the next")
        << Pins {} << QList { listed("COM1", "Communications Port") } << 1 << "COM1"
        << "Communications Port" << 2;
    // The string is \\.\COM12 once the C++ escapes are resolved. It has to match number 12, and
    // the map still shows the short name.
    QTest::newRow("system location form matches")
        << Pins {} << QList { listed("\\\\.\\COM12", "USB Serial Port") } << 12 << "COM12"
        << "USB Serial Port" << 1;
    // The pin takes 1 and the listed COM2 takes 2, so add() gives 3. The pinned server has no
    // description to borrow from the listing.
    QTest::newRow("serial server pinned over a COM name")
        << Pins { { 1, "rfc2217://192.0.2.7:2217" } }
        << QList { listed("COM2", "Communications Port") } << 1 << "rfc2217://192.0.2.7:2217"
        << "" << 3;
    // The pin is passed over, so 3 falls back to its own COM name instead of a path that cannot be
    // opened here.
    QTest::newRow("device path pin means nothing here")
        << Pins { { 3, "/dev/ttyUSB0" } } << QList<PortMap::Entry> {} << 3 << "COM3"
        << "" << 1;
    // A listed port is not free, so with all of them listed add() has nothing to give and answers
    // 0.
    QList<PortMap::Entry> all;
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        all << listed(QStringLiteral("COM%1").arg(n), QStringLiteral("port"));
    QTest::newRow("every port listed: nothing left to add") << Pins {} << all << 100 << "COM100"
                                                            << "port" << 0;
}

void tst_PortMap::byComNames()
{
    QFETCH(Pins, pins);
    QFETCH(QList<PortMap::Entry>, devices);
    QFETCH(int, number);
    QFETCH(QString, device);
    QFETCH(QString, description);
    QFETCH(int, added);
    PortMap map = PortMap::byComNames(pins, devices);
    // Unlike build(), which leaves gaps, this map has an entry for each number from the start.
    QCOMPARE(map.numbers().size(), PortMap::MaxPort);
    QCOMPARE(map.device(number), device);
    QCOMPARE(map.entry(number)->description, description);
    // add() comes after the checks above because it changes the map: the endpoint replaces the
    // bare COM name on the number it returns.
    QCOMPARE(map.add(QStringLiteral("tcp://127.0.0.1:5000"), QStringLiteral("sim")), added);
    if (added > 0) {
        QCOMPARE(map.device(added), QStringLiteral("tcp://127.0.0.1:5000"));
        // A later look at the system's list keeps what was added.
        QCOMPARE(map.relisted({}).device(added), QStringLiteral("tcp://127.0.0.1:5000"));
    }
}

void tst_PortMap::relisted_data()
{
    QTest::addColumn<QStringList>("now"); // what the system lists after the change
    QTest::addColumn<QString>("expected");
    // Before: COM1 and COM3 pinned, /dev/ttyUSB0 listed as COM2, /dev/ttyUSB1 as COM4, a simulated
    // module added as COM5.
    QTest::addRow("nothing changed") << QStringList { "/dev/ttyUSB0",
        "/dev/ttyUSB1" } << "1=/dev/p1* 2=/dev/ttyUSB0 3=/dev/p3* 4=/dev/ttyUSB1 5=/dev/pts/9";
    QTest::addRow("the first adapter gone: the second keeps its number")
        << QStringList { "/dev/ttyUSB1" } << "1=/dev/p1* 3=/dev/p3* 4=/dev/ttyUSB1 5=/dev/pts/9";
    // ttyUSB0 is gone and frees 2. ttyACM0 gets it, while ttyUSB1 stays on 4 although a lower
    // number was free.
    QTest::addRow("a new adapter takes the lowest free number") << QStringList { "/dev/ttyUSB1",
        "/dev/ttyACM0" } << "1=/dev/p1* 2=/dev/ttyACM0 3=/dev/p3* 4=/dev/ttyUSB1 5=/dev/pts/9";
    // Devices known before keep 2 and 4 whatever their place in the list. Of the new ones ttyUSB2
    // gets 6 and ttyUSB10 gets 7, and /dev/p3 is already there as the pin on 3.
    QTest::addRow("new ones in location order, a pinned one not again")
        << QStringList { "/dev/ttyUSB10", "/dev/ttyUSB0", "/dev/p3", "/dev/ttyUSB1",
               "/dev/ttyUSB2" }
        << "1=/dev/p1* 2=/dev/ttyUSB0 3=/dev/p3* 4=/dev/ttyUSB1 5=/dev/pts/9 6=/dev/ttyUSB2 "
           "7=/dev/ttyUSB10";
    // Only listed devices can vanish with the listing. Pins and the module given to add() were
    // never taken from it, so they stay.
    QTest::addRow("all gone") << QStringList() << "1=/dev/p1* 3=/dev/p3* 5=/dev/pts/9";
}

void tst_PortMap::relisted()
{
    QFETCH(QStringList, now);
    QFETCH(QString, expected);
    PortMap map = PortMap::build(
        { { 1, "/dev/p1" }, { 3, "/dev/p3" } }, { listed("/dev/ttyUSB0"), listed("/dev/ttyUSB1") });
    // Checks the starting point the expected layouts rely on: 1 and 3 pinned, 2 and 4 listed, 5
    // added.
    QCOMPARE(map.add("/dev/pts/9"), 5);
    QList<PortMap::Entry> entries;
    for (const QString& d : std::as_const(now))
        entries << listed(d);
    QCOMPARE(layout(map.relisted(entries)), expected);
    // Twice the same list changes nothing more.
    QCOMPARE(layout(map.relisted(entries).relisted(entries)), expected);
}

void tst_PortMap::toolTip_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("with description") << 3 << "COM3: /dev/ttyUSB0 (FT232R USB UART)";
    QTest::newRow("without description") << 1 << "COM1: /dev/ttyS0";
    // Number 2 is free in this map: the listed ttyS0 takes 1 and the other listed device is
    // already pinned on 3. The tool tip is then empty.
    QTest::newRow("unknown number") << 2 << "";
    // Servers have no description from the system, so the brackets tell the kind of connection,
    // which follows from the scheme.
    QTest::newRow("RFC 2217 server")
        << 20 << "COM20: rfc2217://192.0.2.7:2217 (串口服务器, RFC 2217)";
    QTest::newRow("raw server") << 21 << "COM21: tcp://[::1]:4001 (串口服务器, 原始 TCP)";
    QTest::newRow("gateway") << 22 << "COM22: modbus-tcp://192.0.2.9:502 (Modbus TCP 网关)";
    // The pin holds a real line feed. It is shown as the four characters \x0A, so the text cannot
    // break into a second line.
    QTest::newRow("malformed, shown on one line") << 23 << "COM23: tcp://h\\x0A:1 (地址无效)";
    // A device that is called as its port (as on Windows) is not named twice.
    QTest::newRow("device named as its port") << 4 << "COM4";
}

void tst_PortMap::toolTip()
{
    QFETCH(int, number);
    QFETCH(QString, expected);
    // ttyUSB0 is both pinned and listed: the pin gives it number 3, the listing its description.
    const PortMap map
        = PortMap::build(Pins { { 3, "/dev/ttyUSB0" }, { 20, "rfc2217://192.0.2.7:2217" },
                             { 21, "tcp://[::1]:4001" }, { 22, "modbus-tcp://192.0.2.9:502" },
                             { 23, "tcp://h\n:1" }, { 4, "COM4" } },
            { listed("/dev/ttyS0"), listed("/dev/ttyUSB0", "FT232R USB UART") });
    QCOMPARE(map.toolTip(number), expected);
}

// A port as the monitor pane's messages name it: its number, and its device where that says more.
void tst_PortMap::label_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("device") << 3 << "COM3 (/dev/ttyUSB0)";
    QTest::newRow("server") << 20 << "COM20 (rfc2217://192.0.2.7:2217)";
    QTest::newRow("on one line") << 23 << "COM23 (tcp://h\\x0A:1)";
    QTest::newRow("device named as its port") << 4 << "COM4";
    // The pin is written "com5". It says no more than the number does, so the comparison ignores
    // case and the brackets are left out.
    QTest::newRow("the same, another case") << 5 << "COM5";
    // An unknown number still gets its COM name, since a message has to name the port; toolTip()
    // gives an empty text for the same number.
    QTest::newRow("unknown number") << 2 << "COM2";
}

void tst_PortMap::label()
{
    QFETCH(int, number);
    QFETCH(QString, expected);
    // Nothing is listed here, so 2 stays free for the row with the unknown number.
    const PortMap map
        = PortMap::build(Pins { { 3, "/dev/ttyUSB0" }, { 4, "COM4" }, { 5, "com5" },
                             { 20, "rfc2217://192.0.2.7:2217" }, { 23, "tcp://h\n:1" } },
            {});
    QCOMPARE(map.label(number), expected);
}

QTEST_GUILESS_MAIN(tst_PortMap)
#include "tst_PortMap.moc"
