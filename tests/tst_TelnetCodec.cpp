/*
 * Checks that a Telnet codec separates serial data from in-band commands, whatever the sizes of
 * the chunks it is fed. The table of streams gives the expected data and events for each case; the
 * events are turned into text first, so a mismatch prints readably. The other tests build the
 * outgoing direction and feed it back, and hold a subnegotiation open far beyond its size limit. A
 * codec keeps its parsing state between feeds, so each stream starts on a fresh one.
 */
#include "serial/TelnetCodec.h"

#include <QtTest>

using T = TelnetCodec;

namespace {

// Events as text, "DO 44", "SB 44 65 00 00 4B 00", for comparing.
QStringList describe(const QList<T::Event>& events)
{
    QStringList out;
    for (const T::Event& e : events) {
        // Whatever is none of the four negotiation verbs is printed as SB.
        const char* verb = e.verb == T::WILL ? "WILL"
            : e.verb == T::WONT              ? "WONT"
            : e.verb == T::DO                ? "DO"
            : e.verb == T::DONT              ? "DONT"
                                             : "SB";
        QString s = QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(e.option);
        // An SB without payload becomes just "SB 44", with no trailing space.
        if (e.verb == T::SB && !e.payload.isEmpty())
            s += QLatin1Char(' ') + QString::fromLatin1(e.payload.toHex(' ').toUpper());
        out << s;
    }
    return out;
}

} // namespace

class tst_TelnetCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitsDataFromCommands_data();
    void splitsDataFromCommands();
    void escapeRoundTrip();
    void endlessSubnegotiationIsBounded();
};

void tst_TelnetCodec::splitsDataFromCommands_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("plain data") << QByteArray::fromHex("010300000005")
                                << QByteArray::fromHex("010300000005") << QStringList();
    QTest::newRow("doubled 0xFF is one data byte")
        << QByteArray::fromHex("01FFFF02FFFF") << QByteArray::fromHex("01FF02FF") << QStringList();
    QTest::newRow("negotiation between data")
        << QByteArray::fromHex("AAFFFD2CBBFFFB00") << QByteArray::fromHex("AABB")
        << QStringList({ "DO 44", "WILL 0" });
    // FF FF inside the subnegotiation is one payload byte FF, not the start of its end; only FF F0
    // closes it, and CC after it is data again.
    QTest::newRow("confirmation with an escaped 0xFF in its value")
        << QByteArray::fromHex("FFFA2C6500FFFF4B00FFF0CC") << QByteArray::fromHex("CC")
        << QStringList({ "SB 44 65 00 FF 4B 00" });
    QTest::newRow("NOP and GA carry nothing")
        << QByteArray::fromHex("01FFF102FFF9") << QByteArray::fromHex("0102") << QStringList();
    QTest::newRow("as ser2net greets")
        << QByteArray::fromHex("FFFB03FFFD03FFFB01FFFE01FFFD00FFFB00FFFD2CFFFA2C6B00FFF0")
        << QByteArray()
        << QStringList(
               { "WILL 3", "DO 3", "WILL 1", "DONT 1", "DO 0", "WILL 0", "DO 44", "SB 44 6B 00" });
}

void tst_TelnetCodec::splitsDataFromCommands()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, events);
    // Whole, and cut at every place: a command split between two reads still counts once.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        T codec;
        QList<T::Event> got;
        QByteArray out = codec.feed(stream.left(cut), &got);
        // Both feeds share one list, so events must be appended to it, not replace what the first
        // part gave. At cut 0 and at the full size one part is empty, which must change nothing.
        out += codec.feed(stream.mid(cut), &got);
        QCOMPARE(out, data);
        QCOMPARE(describe(got), events);
    }
    // Byte by byte.
    T codec;
    QList<T::Event> got;
    QByteArray out;
    for (char c : stream)
        out += codec.feed(QByteArray(1, c), &got);
    QCOMPARE(out, data);
    QCOMPARE(describe(got), events);
}

void tst_TelnetCodec::escapeRoundTrip()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    all += QByteArray(3, char(0xFF));
    const QByteArray wire = T::escape(all);
    // Each 0xFF is doubled: one from the 0 to 255 run and three appended, so 259 bytes become 263.
    QCOMPARE(wire.size(), all.size() + 4);
    T codec;
    QList<T::Event> events;
    QCOMPARE(codec.feed(wire, &events), all);
    QVERIFY(events.isEmpty());
    // The payload's FF is doubled, and the closing FF F0 is not.
    QCOMPARE(T::subnegotiation(44, QByteArray::fromHex("01FF")),
        QByteArray::fromHex("FFFA2C01FFFFFFF0"));
}

void tst_TelnetCodec::endlessSubnegotiationIsBounded()
{
    T codec;
    QList<T::Event> events;
    const QByteArray start = QByteArray::fromHex("FFFA2C");
    // No end has come yet, so none of the 100000 bytes may leak out as data.
    QCOMPARE(codec.feed(start + QByteArray(100000, 'x'), &events), QByteArray());
    QCOMPARE(codec.feed(QByteArray::fromHex("FFF041"), &events), QByteArray("A"));
    QCOMPARE(events.size(), 1);
    // The excess is dropped, yet the event is still reported once, with its payload cut to the
    // limit.
    QCOMPARE(events.first().payload.size(), int(T::MaxPayload));
}

QTEST_GUILESS_MAIN(tst_TelnetCodec)
#include "tst_TelnetCodec.moc"
