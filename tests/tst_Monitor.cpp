/*
 * Runs the monitor's stages on hand-made byte strings and made-up clock values, so nothing here
 * opens a port or waits for real time. Raw bursts go to FrameCutter, while the pairing and
 * explanation tests build their Frame values directly and so do not depend on how bursts are cut.
 * Exchanges that come out of ExchangePairer are then counted by StationStats or put into words by
 * ExchangeText. The tests keep their cutter, pairer and writer as locals, so they share no state
 * and can run in any order.
 */
#include "monitor/ExchangePairer.h"
#include "monitor/ExchangeText.h"
#include "monitor/FrameCutter.h"
#include "monitor/PcapWriter.h"
#include "monitor/StationStats.h"
#include "protocol/FrameCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The passive monitor's logic: frames cut from what a listener hears, requests paired with their
// replies, the counts per station, the explanation, the pcap file.
class tst_Monitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the table by its name: split() runs once per row that split_data() adds. The
    // other _data slots work the same way.
    void split_data();
    void split();
    void silenceCuts();
    void pairing_data();
    void pairing();
    void explanation_data();
    void explanation();
    void pcapFile();
};

namespace {

// fromHex skips blanks, so spacing in the literals is free. The CRC adds two bytes: "0503020439"
// is 5 bytes here and 7 on the line. Damaged rows must call fromHex directly, as this helper would
// make them valid.
QByteArray f(const char* hex) { return AppendCRC(QByteArray::fromHex(hex)); }

constexpr qint64 Ms = 1'000'000;

using Frame = FrameCutter::Frame;
using Exchange = ExchangePairer::Exchange;

// The CRC flag is worked out from the bytes, so a damaged row needs no marking of its own. Each
// frame lasts 1 ms, well inside the 10 ms steps that pairing() uses.
Frame frame(const QByteArray& bytes, qint64 atMs, bool ok = true)
{
    Frame fr;
    fr.bytes = bytes;
    fr.startNs = atMs * Ms;
    fr.endNs = atMs * Ms + Ms;
    fr.crcOk = ok && CheckCRC(bytes, int(bytes.size()));
    return fr;
}

} // namespace

void tst_Monitor::split_data()
{
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<QString>("pieces"); // lengths, "!" after a damaged one
    const QByteArray read = f("0503002100 01");
    const QByteArray reply = f("0503020439");
    // The count byte 0x18 is 24: two bytes for each of 12 channels. With 3 bytes ahead and the CRC
    // behind, the reply is 29 bytes long.
    QByteArray temps = QByteArray::fromHex("010318");
    for (int ch = 0; ch < 12; ++ch)
        temps += QByteArray::fromHex(ch == 11 ? "f800" : "00eb");
    temps = AppendCRC(temps);
    QTest::newRow("one request") << read << "8";
    QTest::newRow("request and reply run together") << read + reply << "8 7";
    QTest::newRow("three frames, gaps blurred") << read + reply + read << "8 7 8";
    QTest::newRow("a long reply after its request") << f("0103002800 0c") + temps << "8 29";
    QTest::newRow("write echo pair") << f("010601f50064") + f("010601f50064") << "8 8";
    // The request is 7 bytes up to its byte count, 4 of data and 2 of CRC, 13 in all; the reply
    // repeats only address and quantity, which makes 8.
    QTest::newRow("block write and its reply")
        << f("011000dc0002040011 0011") + f("011000dc0002") << "13 8";
    QTest::newRow("exception reply after the request") << read + f("058302") << "8 5";
    QTest::newRow("damaged reply, then the next request")
        << read + QByteArray::fromHex("01020240020302ff") + read << "8 8! 8";
    QTest::newRow("noise ahead of a request") << QByteArray::fromHex("ffee") + read << "2! 8";
    QTest::newRow("only noise") << QByteArray::fromHex("0102030405060708090a") << "10!";
    // A short run of bytes inside a frame can have a good CRC by chance; a split there would
    // leave the rest a damaged piece, so the frame as a whole wins.
    QTest::newRow("unknown function ends its burst") << f("012b0e0100") << "7";
    QTest::newRow("unknown function then a request") << f("012b0e0100") + read << "7 8";
    QTest::newRow("reply torn off at the end") << read + reply.left(4) << "8 4!";
}

void tst_Monitor::split()
{
    QFETCH(QByteArray, burst);
    QFETCH(QString, pieces);
    QList<bool> ok;
    const QList<QByteArray> got = FrameCutter::split(burst, &ok);
    QStringList text;
    QByteArray joined;
    for (int i = 0; i < got.size(); ++i) {
        text << QString::number(got[i].size()) + (ok[i] ? "" : "!");
        joined += got[i];
        QCOMPARE(ok[i], CheckCRC(got[i], int(got[i].size())) && got[i].size() >= 4);
    }
    QCOMPARE(text.join(' '), pieces);
    // Damaged pieces are handed on too, so the pieces put end to end must give back the burst with
    // no byte lost or moved.
    QCOMPARE(joined, burst);
}

void tst_Monitor::silenceCuts()
{
    // 9600 baud: 3.5 characters are 4 ms.
    FrameCutter cutter(4 * Ms);
    const QByteArray read = f("0103002100 01");
    // A frame that arrives in pieces inside the gap is one frame.
    QVERIFY(cutter.feed(read.left(3), 0).isEmpty());
    QVERIFY(cutter.feed(read.mid(3), 2 * Ms).isEmpty());
    // Only 3 ms have passed since the last bytes at 2 ms. The gap counts from the latest feed, not
    // from the start of the burst, so the deadline is 2 + 4 = 6 ms and reaching it exactly is
    // enough.
    QVERIFY(cutter.idle(5 * Ms).isEmpty());
    QCOMPARE(cutter.burstDeadlineNs(), 6 * Ms);
    QList<Frame> got = cutter.idle(6 * Ms);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].bytes, read);
    QCOMPARE(got[0].startNs, 0);
    QCOMPARE(got[0].endNs, 2 * Ms);
    // Silence cuts even where the CRC could not: two damaged pieces stay two.
    QVERIFY(cutter.feed(QByteArray::fromHex("0102030405"), 10 * Ms).isEmpty());
    // The first piece's deadline was 14 ms, so feeding at 20 ms returns that piece and starts a
    // new burst, which stays inside until flush().
    got = cutter.feed(QByteArray::fromHex("060708090a"), 20 * Ms);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].bytes.size(), 5);
    QVERIFY(!got[0].crcOk);
    QCOMPARE(cutter.flush().size(), 1);
    // With nothing buffered there is no deadline, shown as -1.
    QCOMPARE(cutter.burstDeadlineNs(), -1);
}

void tst_Monitor::pairing_data()
{
    QTest::addColumn<QList<QByteArray>>("frames"); // 10 ms apart
    QTest::addColumn<QString>("exchanges"); // status@station, in order
    const QByteArray read5 = f("0503002100 01");
    const QByteArray read7 = f("0703002100 01");
    QTest::newRow("answered") << QList<QByteArray> { read5, f("0503020439") } << "answered@5";
    QTest::newRow("exception") << QList<QByteArray> { read5, f("058302") } << "exception@5";
    QTest::newRow("next request ends the wait")
        << QList<QByteArray> { read5, read7, f("0703020439") } << "timeout@5 answered@7";
    // The damaged bytes begin with 01, yet the exchange belongs to station 5: the station is taken
    // from the waiting request.
    QTest::newRow("damaged reply")
        << QList<QByteArray> { read5, QByteArray::fromHex("01020240020302ff") } << "damaged@5";
    QTest::newRow("another station's reply is not the answer")
        << QList<QByteArray> { read5, f("0703020439") } << "timeout@5 unpaired@7";
    // One register was asked for, so 2 data bytes are due; this reply has 4 and is not accepted
    // even though station and function match.
    QTest::newRow("a reply of the wrong length")
        << QList<QByteArray> { read5, f("050304043900 01") } << "timeout@5 unpaired@5";
    // Request and reply are the same bytes here, so only their order tells them apart.
    QTest::newRow("write echo") << QList<QByteArray> { f("050601f50064"), f("050601f50064") }
                                << "answered@5";
    QTest::newRow("block write") << QList<QByteArray> { f("051000dc0002040011 0011"),
        f("051000dc0002") } << "answered@5";
    QTest::newRow("heard mid-exchange: a reply first")
        << QList<QByteArray> { f("0503020439"), read5, f("0503020439") } << "unpaired@5 answered@5";
    QTest::newRow("no reply at the end") << QList<QByteArray> { read5 } << "timeout@5";
}

void tst_Monitor::pairing()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QString, exchanges);
    ExchangePairer pairer(500 * Ms);
    StationStats stats;
    QStringList got;
    QList<Exchange> all;
    qint64 t = 0;
    for (const QByteArray& b : frames) {
        // One frame can yield no exchange, one or two: a reply from the wrong station ends the
        // open request as a timeout and is itself reported as unpaired.
        all += pairer.take(frame(b, t));
        t += 10;
    }
    // A request still waiting after the last frame comes out only here. The rows are too short to
    // reach the 500 ms limit.
    all += pairer.flush();
    for (const Exchange& e : all) {
        got << ExchangeText::statusName(e.status) + "@" + QString::number(e.station());
        stats.add(e);
    }
    QCOMPARE(got.join(' '), exchanges);
    // Every request heard is counted once, every reply once.
    int requests = 0, replies = 0;
    for (const StationStats::Counters& c : stats.stations())
        requests += c.requests, replies += c.replies;
    int sent = 0;
    for (const QByteArray& b : frames)
        sent += ExchangePairer::isRequestForm(b) && CheckCRC(b, int(b.size())) ? 1 : 0;
    // Not an equality: a write echo has the form of a request, so "write echo" gives sent = 2 but
    // requests = 1.
    QVERIFY(requests <= sent);
    QCOMPARE(requests + replies, frames.size());
}

void tst_Monitor::explanation_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("a temperature")
        << f("0103002a0001") << f("010302 00eb") << QStringList { "CH3 实时温度 = 23.5 ℃" };
    QTest::newRow("a broken sensor")
        << f("010300330001") << f("010302 f800") << QStringList { "CH12 实时温度 = 错误" };
    // The value is signed: 0xff80 is -128, in tenths -12.8.
    QTest::newRow("an offset written")
        << f("010601f4ff80") << f("010601f4ff80") << QStringList { "CH1 偏移值 写入确认 -12.8" };
    QTest::newRow("the identification")
        << f("010300000003") << f("010306007301050 00c")
        << QStringList { "型号 = 0x0073", "固件版本 = 1.05", "通道数 = 12" };
    QTest::newRow("an exception") << f("010300240001") << f("018302")
                                  << QStringList { "异常: 非法数据地址" };
    // The reply holds only start address and quantity, so the types shown must come from the
    // request's data.
    QTest::newRow("two sensor types written")
        << f("011000dc0002040011 0011") << f("011000dc0002")
        << QStringList { "CH1 传感器类型 写入确认 J", "CH2 传感器类型 写入确认 J" };
}

void tst_Monitor::explanation()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    ExchangePairer pairer(500 * Ms);
    // A request alone yields nothing yet; the exchange is complete only with the reply.
    QVERIFY(pairer.take(frame(request, 0)).isEmpty());
    const QList<Exchange> e = pairer.take(frame(reply, 10));
    QCOMPARE(e.size(), 1);
    QCOMPARE(ExchangeText::explain(e[0]), lines);
    QCOMPARE(ExchangeText::json(e[0], 0).value("explain").toArray().size(), lines.size());
}

void tst_Monitor::pcapFile()
{
    QTemporaryDir dir;
    PcapWriter w;
    QString error;
    QVERIFY2(w.open(dir.filePath("x.pcap"), &error), qPrintable(error));
    const QByteArray a = f("0103002100 01"), b = f("0103020439");
    QVERIFY(w.write(a, 1'700'000'000'123'456));
    QVERIFY(w.write(b, 1'700'000'000'200'000));
    // Closed before the file is read back, so that no buffered bytes are missing.
    w.close();
    QFile file(dir.filePath("x.pcap"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray d = file.readAll();
    auto u32 = [&d](int at) { return qFromLittleEndian<quint32>(d.constData() + at); };
    // A 24-byte file header, then a 16-byte header before each frame: 24 + 16 + 8 + 16 + 7 = 71
    // bytes.
    QCOMPARE(d.size(), 24 + 16 + a.size() + 16 + b.size());
    QCOMPARE(u32(0), 0xA1B2C3D4u);
    QCOMPARE(u32(20), PcapWriter::LinkType);
    QCOMPARE(u32(24), 1'700'000'000u);
    // The time goes in as microseconds and is stored in two fields: 1700000000 seconds at 24 and
    // the remaining 123456 at 28.
    QCOMPARE(u32(28), 123'456u);
    QCOMPARE(u32(32), quint32(a.size()));
    QCOMPARE(d.mid(40, a.size()), a);
    // The second record starts at 40 + 8 = 48, so its microseconds are at 52 and its frame at 64.
    QCOMPARE(u32(40 + int(a.size()) + 4), 200'000u);
    QCOMPARE(d.mid(40 + int(a.size()) + 16), b);
}

// The guiless main creates no GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(tst_Monitor)
#include "tst_Monitor.moc"
