/*
 * Feeds tables of good and bad texts to Endpoint::parse and checks both what it returns and how it
 * words a refusal. A good text must give the expected kind, parts and canonical form, and that
 * form must parse to the same kind and form again. A bad text must give an invalid endpoint, an
 * English message holding the expected phrase, and a problem from which the English and window
 * wordings are rebuilt. Further slots check the escaping of control characters and the length of
 * messages about huge inputs. Rows share no state, so their order does not matter.
 */
#include "serial/Endpoint.h"

#include <QtTest>

class tst_Endpoint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with its table by name, X with X_data. Rename both together, or the
    // test runs without rows and its QFETCH calls find no data.
    void goodEndpoints_data();
    void goodEndpoints();
    void badEndpoints_data();
    void badEndpoints();
    void shownOnOneLine();
    void longInputIsQuotedShort_data();
    void longInputIsQuotedShort();
};

void tst_Endpoint::goodEndpoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // network port, or the COM number
    QTest::addColumn<QString>("canonical");

    // The host column is compared only for network rows and the port column only for network and
    // COM rows, so the empty hosts and the device rows' 0 are filler.
    QTest::newRow("COM1") << "COM1" << int(Endpoint::ComPort) << "" << 1 << "COM1";
    // Lower case is accepted but the canonical form is in capitals. 100 is the highest number
    // taken; COM101 is among the bad rows.
    QTest::newRow("com100 lower case")
        << "com100" << int(Endpoint::ComPort) << "" << 100 << "COM100";
    QTest::newRow("device path") << "/dev/serial/by-id/usb-FTDI_A1-if00" << int(Endpoint::Device)
                                 << "" << 0 << "/dev/serial/by-id/usb-FTDI_A1-if00";
    // Unescaped, the text is \\.\COM150. It counts as a device path, so the limit of 100 on COM
    // numbers does not apply to it.
    QTest::newRow("Windows device name")
        << "\\\\.\\COM150" << int(Endpoint::Device) << "" << 0 << "\\\\.\\COM150";
    QTest::newRow("tcp IPv4") << "tcp://192.0.2.7:4001" << int(Endpoint::Tcp) << "192.0.2.7" << 4001
                              << "tcp://192.0.2.7:4001";
    QTest::newRow("rfc2217 name") << "rfc2217://server-hall3.plant.example:2217"
                                  << int(Endpoint::Rfc2217) << "server-hall3.plant.example" << 2217
                                  << "rfc2217://server-hall3.plant.example:2217";
    // The brackets belong to the text and the canonical form, but host() gives the address without
    // them.
    QTest::newRow("modbus-tcp IPv6")
        << "modbus-tcp://[2001:db8::17]:502" << int(Endpoint::ModbusTcp) << "2001:db8::17" << 502
        << "modbus-tcp://[2001:db8::17]:502";
    QTest::newRow("IPv6 with IPv4 tail")
        << "tcp://[::ffff:192.0.2.7]:502" << int(Endpoint::Tcp) << "::ffff:192.0.2.7" << 502
        << "tcp://[::ffff:192.0.2.7]:502";
    QTest::newRow("loopback IPv6") << "rfc2217://[::1]:2217" << int(Endpoint::Rfc2217) << "::1"
                                   << 2217 << "rfc2217://[::1]:2217";
    QTest::newRow("scheme in capitals")
        << "TCP://localhost:1" << int(Endpoint::Tcp) << "localhost" << 1 << "tcp://localhost:1";
    QTest::newRow("highest port") << "tcp://h:65535" << int(Endpoint::Tcp) << "h" << 65535
                                  << "tcp://h:65535";
}

void tst_Endpoint::goodEndpoints()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, canonical);

    // Shown by the next check if parse refuses the text without writing a message. What error
    // holds after a success is not tested.
    QString error = QStringLiteral("untouched");
    const Endpoint e = Endpoint::parse(text, &error);
    QVERIFY2(e.isValid(), qPrintable(error));
    QCOMPARE(int(e.kind()), kind);
    QCOMPARE(e.toString(), canonical);
    if (e.isNetwork()) {
        QCOMPARE(e.host(), host);
        QCOMPARE(int(e.port()), port);
    } else if (kind == Endpoint::ComPort) {
        QCOMPARE(e.comNumber(), port);
    } else {
        // A device path must come back exactly as typed, with no change of case or separators.
        QCOMPARE(e.device(), text);
    }
    // The canonical form reads back as the same endpoint.
    const Endpoint again = Endpoint::parse(e.toString());
    QCOMPARE(int(again.kind()), kind);
    QCOMPARE(again.toString(), canonical);
}

void tst_Endpoint::badEndpoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says"); // a part of the message

    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("no port") << "tcp://192.0.2.7"
                             << "no port";
    QTest::newRow("colon without port") << "rfc2217://192.0.2.7:"
                                        << "no port";
    QTest::newRow("port 0") << "tcp://192.0.2.7:0"
                            << "outside 1-65535";
    // 65536 is one past what 16 bits hold and would wrap to 0 if narrowed before the range check.
    QTest::newRow("port 65536") << "tcp://192.0.2.7:65536"
                                << "outside 1-65535";
    QTest::newRow("port with sign") << "tcp://h:+80"
                                    << "not a number";
    // The value would be 80, which is in range, so the refusal has to come from the length of the
    // digits.
    QTest::newRow("port too long") << "tcp://h:0000080"
                                   << "not a number";
    QTest::newRow("unknown scheme") << "udp://192.0.2.7:502"
                                    << "unknown scheme 'udp'";
    QTest::newRow("scheme missing") << "192.0.2.7:502"
                                    << "no scheme";
    QTest::newRow("blank inside") << "tcp://192.0.2.7: 502"
                                  << "blank";
    QTest::newRow("leading blank") << " tcp://192.0.2.7:502"
                                   << "blank";
    QTest::newRow("line break") << "tcp://h:502\n"
                                << "control character";
    // The hex escape ends at the colon, which is not a hex digit, so the host is "h" followed by
    // ESC.
    QTest::newRow("escape") << "tcp://h\x1b:502"
                            << "control character";
    QTest::newRow("user name") << "tcp://admin@192.0.2.7:502"
                               << "user name";
    QTest::newRow("path") << "rfc2217://192.0.2.7:2217/ttyS0"
                          << "path";
    QTest::newRow("query") << "tcp://192.0.2.7:2217?x"
                           << "path";
    // Without brackets the final 502 could be the port or the last group of the address.
    QTest::newRow("bare IPv6") << "tcp://2001:db8::1:502"
                               << "brackets";
    QTest::newRow("bracket not closed") << "tcp://[::1:502"
                                        << "']'";
    QTest::newRow("not IPv6 in brackets") << "tcp://[192.0.2.7]:502"
                                          << "not an IPv6";
    QTest::newRow("IPv6 zone") << "tcp://[fe80::1%eth0]:502"
                               << "not an IPv6";
    QTest::newRow("IPv6 bad digit") << "tcp://[::g]:502"
                                    << "not an IPv6";
    QTest::newRow("IPv6 two gaps") << "tcp://[1::2::3]:502"
                                   << "not an IPv6";
    QTest::newRow("IPv6 nine groups") << "tcp://[1:2:3:4:5:6:7:8:9]:502"
                                      << "not an IPv6";
    QTest::newRow("IPv6 long group") << "tcp://[12345::1]:502"
                                     << "not an IPv6";
    QTest::newRow("IPv6 host name") << "tcp://[a:b.example]:502"
                                    << "not an IPv6";
    QTest::newRow("junk after bracket") << "tcp://[::1]x:502"
                                        << "after the address";
    QTest::newRow("IPv4 out of range") << "tcp://192.0.2.300:502"
                                       << "not an IPv4";
    QTest::newRow("IPv4 short") << "tcp://10.1:502"
                                << "not an IPv4";
    QTest::newRow("host with underscore") << "tcp://my_host:502"
                                          << "not a host name";
    // U+0663 is an Arabic-Indic digit. QChar::isDigit accepts it, so a host check built on that
    // instead of ASCII ranges would let this row through.
    QTest::newRow("host with non-ASCII digits")
        << QString::fromUtf8("tcp://h\u0663.example:502") << "not a host name";
    QTest::newRow("host label hyphen") << "tcp://-h.example:502"
                                       << "not a host name";
    QTest::newRow("no host") << "tcp://:502"
                             << "no host";
    QTest::newRow("nothing after scheme") << "rfc2217://"
                                          << "no host";
    QTest::newRow("COM0") << "COM0"
                          << "COM1 to COM100";
    QTest::newRow("COM101") << "COM101"
                            << "COM1 to COM100";
    // Read as a number this is 7, which is in range, so the leading zero has to be refused by
    // itself.
    QTest::newRow("COM leading zero") << "COM07"
                                      << "COM1 to COM100";
    QTest::newRow("COM alone") << "COM"
                               << "COM1 to COM100";
    QTest::newRow("relative path") << "ttyUSB0"
                                   << "not an endpoint";
}

void tst_Endpoint::badEndpoints()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    QString error;
    const Endpoint e = Endpoint::parse(text, &error);
    QVERIFY(!e.isValid());
    QCOMPARE(int(e.kind()), int(Endpoint::Invalid));
    QVERIFY2(error.contains(says), qPrintable(error));
    // The message can be shown on one line whatever the text held.
    QVERIFY(!error.contains(QLatin1Char('\n')) && !error.contains(QLatin1Char('\x1b')));
    // The window words the same problem in its own language (Chinese without a translation),
    // quoting the same part of the text.
    Endpoint::Problem problem;
    // Asking for the problem as well must not change the message.
    QString again;
    Endpoint::parse(text, &again, &problem);
    QCOMPARE(again, error);
    // The message is rebuilt from the problem alone, so Problem has to carry everything the
    // wording needs.
    QCOMPARE(Endpoint::englishText(problem), error);
    const QString words = Endpoint::windowText(problem);
    // One character from the CJK Unified Ideographs block is enough to pass.
    QVERIFY2(words.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
        qPrintable(words));
    QVERIFY(problem.subject.isEmpty() || words.contains(problem.subject));
}

void tst_Endpoint::shownOnOneLine()
{
    // Each control character becomes a visible backslash, x and two capital hex digits: a line
    // feed turns into the four characters \x0A.
    QCOMPARE(Endpoint::displayText(QStringLiteral("tcp://h\n:1\x1b")),
        QStringLiteral("tcp://h\\x0A:1\\x1B"));
    QCOMPARE(Endpoint::displayText(QStringLiteral("rfc2217://[::1]:2217")),
        QStringLiteral("rfc2217://[::1]:2217"));
}

void tst_Endpoint::longInputIsQuotedShort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    const QString tenK(10000, QLatin1Char('a'));
    QTest::newRow("host") << QStringLiteral("tcp://%1:502").arg(tenK) << "not a host name";
    QTest::newRow("port") << QStringLiteral("tcp://h:%1").arg(tenK) << "not a number";
    QTest::newRow("scheme") << QStringLiteral("%1://h:1").arg(tenK) << "unknown scheme";
    QTest::newRow("after the address")
        << QStringLiteral("tcp://[::1]%1:1").arg(tenK) << "after the address";
    QTest::newRow("IPv6") << QStringLiteral("tcp://[%1]:1").arg(tenK) << "not an IPv6";
    // 10,000 nines overflow every built-in integer type, yet the answer must still be the range
    // message.
    QTest::newRow("COM") << QStringLiteral("COM%1").arg(QString(10000, QLatin1Char('9')))
                         << "COM1 to COM100";
}

// A 10 kB text gives a message of a line, in both languages; the part it quotes is shortened.
void tst_Endpoint::longInputIsQuotedShort()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    QString error;
    Endpoint::Problem problem;
    QVERIFY(!Endpoint::parse(text, &error, &problem).isValid());
    QVERIFY2(error.contains(says), qPrintable(error));
    QVERIFY2(error.size() <= 120, qPrintable(error));
    QVERIFY(Endpoint::windowText(problem).size() <= 120);
    // The limit includes the ellipsis checked below, so the text kept from the input is shorter
    // than MaxQuoted.
    QVERIFY(problem.subject.size() <= Endpoint::MaxQuoted);
    if (!problem.subject.isEmpty()) {
        QVERIFY(problem.subject.startsWith(QStringLiteral("aaaa")));
        QVERIFY(problem.subject.contains(QChar(0x2026)));
    }
}

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Endpoint)
#include "tst_Endpoint.moc"
