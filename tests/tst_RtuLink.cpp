// The RTU link's timing against a scripted far end: when a request may go out after bytes came,
// and which frames are never taken for the answer. The far end records when each request was
// written and when each byte was handed over, so the checks are orderings and lower bounds, which
// a slow machine only widens.

#include "device/ModbusClient.h"
#include "device/RtuFraming.h"
#include "device/RtuLink.h"
#include "protocol/FrameCodec.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(ModbusResult)

namespace {

// A far end that answers each request with what `script` says: frames and the delay after the
// write at which each is handed over.
class ScriptedLine : public QIODevice {
public:
    struct Push {
        int afterMs;
        QByteArray bytes;
    };
    std::function<QList<Push>(const QByteArray& request, int index)> script;
    QElapsedTimer clock;
    QList<qint64> writesNs; // when each request was written
    QList<QByteArray> requests;
    qint64 lastPushNs = -1; // when the last byte was handed over
    QList<qint64> pushesNs; // when each push was handed over, in order

    ScriptedLine()
    {
        clock.start();
        open(QIODevice::ReadWrite);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    void push(const QByteArray& bytes, int afterMs)
    {
        QTimer::singleShot(afterMs, Qt::PreciseTimer, this, [this, bytes]() {
            m_in += bytes;
            lastPushNs = clock.nsecsElapsed();
            pushesNs << lastPushNs;
            Q_EMIT readyRead();
        });
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_in.size());
        memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char* data, qint64 len) override
    {
        const QByteArray request(data, int(len));
        writesNs << clock.nsecsElapsed();
        requests << request;
        if (script)
            for (const Push& p : script(request, int(requests.size()) - 1))
                push(p.bytes, p.afterMs);
        return len;
    }

private:
    QByteArray m_in;
};

// A link over the far end, on a line that keeps its rate or one that passes bytes at once.
class TestLink : public RtuLink {
public:
    TestLink(QIODevice* device, bool paced)
        : RtuLink(device)
        , m_paced(paced)
    {
    }

protected:
    bool pacesLine() const override { return m_paced; }

private:
    bool m_paced;
};

QByteArray readReply(quint8 station, quint16 value)
{
    QByteArray r;
    r.append(char(station));
    r.append(char(0x03));
    r.append(char(2));
    r.append(char(value >> 8));
    r.append(char(value & 0xFF));
    return AppendCRC(r);
}

using Pushes = QList<ScriptedLine::Push>;

ModbusTiming timing(int retries = 0)
{
    ModbusTiming t;
    t.allowanceMs = 300;
    t.noReplyRetries = retries;
    t.badReplyRetries = retries;
    t.ambiguousRetries = retries;
    return t;
}

ModbusResult runOne(ModbusClient& client, const ModbusRequest& request, const ModbusTiming& t)
{
    QSignalSpy spy(&client, &ModbusClient::finished);
    client.send(request, t);
    if (!spy.wait(10000))
        return {};
    return spy.first().at(1).value<ModbusResult>();
}

} // namespace

Q_DECLARE_METATYPE(Pushes)

class tst_RtuLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<ModbusResult>(); }

    void frameThatBeganBeforeTheRequestLeftIsNotTaken_data()
    {
        QTest::addColumn<bool>("paced");
        QTest::addColumn<int>("value"); // the value taken
        QTest::addColumn<int>("sendings");
        // At 1200 baud the request is 67 ms on the wire: a frame handed over at once began
        // before it had left, on a line that keeps its rate. The frame after it came while the
        // reply was awaited by another, so either may be another exchange's: the read is asked
        // again.
        QTest::newRow("serial port") << true << 0x3333 << 2;
        // A pseudo-terminal passes the answer at once: the first whole frame is it, and the next
        // comes long after the reply was taken.
        QTest::newRow("pseudo-terminal") << false << 0x1111 << 1;
    }
    void frameThatBeganBeforeTheRequestLeftIsNotTaken()
    {
        QFETCH(bool, paced);
        QFETCH(int, value);
        QFETCH(int, sendings);
        ScriptedLine line;
        line.script = [](const QByteArray&, int index) {
            if (index > 0)
                return QList<ScriptedLine::Push> { { 250, readReply(1, 0x3333) } };
            return QList<ScriptedLine::Push> { { 0, readReply(1, 0x1111) },
                { 250, readReply(1, 0x2222) } };
        };
        TestLink link(&line, paced);
        LineFormat f;
        f.baud = 1200;
        link.setLine(f);
        ModbusClient client(&link);
        QSignalSpy dropped(&link, &ModbusLink::discarded);
        const ModbusResult r
            = runOne(client, ModbusRequest::readRegisters(1, 0x0604, 1), timing(1));
        QCOMPARE(int(r.kind), int(ModbusResult::Reply));
        QCOMPARE(r.registers(), QVector<quint16> { quint16(value) });
        QCOMPARE(int(line.requests.size()), sendings);
        if (paced) {
            QVERIFY(dropped.size() >= 1);
            QCOMPARE(dropped[0][0].toByteArray(), readReply(1, 0x1111));
        }
    }

    void nextRequestWaitsForQuietAfterTheLastByte()
    {
        // The reply is taken once the line has stayed quiet for a frame gap after it; a tail of
        // it that comes later still is dropped. The next request goes out no sooner than a frame
        // gap after the last byte, and the tail is reported dropped, not taken.
        ScriptedLine line;
        line.script = [](const QByteArray& request, int index) {
            const quint16 v = quint16(0x1000 + index);
            if (index == 0)
                return QList<ScriptedLine::Push> { { 2, readReply(1, v) },
                    { 30, QByteArray(3, '\x55') } };
            Q_UNUSED(request);
            return QList<ScriptedLine::Push> { { 2, readReply(1, v) } };
        };
        TestLink link(&line, false);
        ModbusClient client(&link);
        QSignalSpy dropped(&link, &ModbusLink::discarded);
        QCOMPARE(runOne(client, ModbusRequest::readRegisters(1, 0x0604, 1), timing()).registers(),
            QVector<quint16> { 0x1000 });
        QTRY_COMPARE(dropped.size(), 1);
        const qint64 tailNs = line.lastPushNs;
        QCOMPARE(runOne(client, ModbusRequest::readRegisters(1, 0x01F4, 1), timing()).registers(),
            QVector<quint16> { 0x1001 });
        QCOMPARE(int(line.writesNs.size()), 2);
        QVERIFY(line.writesNs[1] - tailNs >= link.frameGapNs());
        QCOMPARE(dropped[0][0].toByteArray(), QByteArray(3, '\x55'));
    }

    void exchangeIsTakenOnlyWhenUnambiguous_data()
    {
        // At 1200 baud (a frame gap of 32 ms) on a pseudo-terminal. Earlier reads of the same
        // shape, answered after `earlierMs` each, show the module's answer times; then the
        // request under test meets `pushes` at its first sending, and a clean reply at 150 ms
        // (value 0x2222) at any later one.
        QTest::addColumn<QList<int>>("earlierMs");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<bool>("write");
        QTest::addColumn<Pushes>("pushes");
        QTest::addColumn<int>("kind"); // how the request ends
        QTest::addColumn<int>("value"); // the value taken (reads)
        QTest::addColumn<int>("sendings");

        const int reply = ModbusResult::Reply, bad = ModbusResult::BadReply;
        const QByteArray stale = readReply(1, 0x0BAD), own = readReply(1, 0x1111);
        QTest::newRow("a clean reply")
            << QList<int> {} << false << false << Pushes { { 2, own } } << reply << 0x1111 << 1;
        QTest::newRow("the reply, then another frame within the gap: asked again")
            << QList<int> {} << false << false << Pushes { { 2, own }, { 15, stale } } << reply
            << 0x2222 << 2;
        QTest::newRow("another frame, then the reply: asked again")
            << QList<int> {} << false << false << Pushes { { 2, stale }, { 15, own } } << reply
            << 0x2222 << 2;
        // Answers seen between 5 and 150 ms: a frame at 5 ms may be another's while the real
        // answer is still due, long after a frame gap.
        QTest::newRow("another frame, then the reply within the spread seen: asked again")
            << QList<int> { 5, 150 } << false << false << Pushes { { 5, stale }, { 80, own } }
            << reply << 0x2222 << 2;
        QTest::newRow("one reply within the spread seen: taken")
            << QList<int> { 5, 150 } << false << false << Pushes { { 80, own } } << reply << 0x1111
            << 1;
        // A frame that could not answer the request says nothing about the reply.
        QTest::newRow("the reply, then another station's: taken")
            << QList<int> {} << false << false
            << Pushes { { 2, own }, { 15, readReply(2, 0x0BAD) } } << reply << 0x1111 << 1;
        // A write's echo names its register and value or count: the same echo twice confirms the
        // same write, and an echo of another write is no answer to this one. But an echo that
        // began before the request had left (on a serial port) is an earlier write's, and the
        // echo after it may be that one's too: the write may have acted or not, so it is neither
        // taken as confirmed nor sent again.
        const QByteArray echo
            = RtuFraming::requestFrame(ModbusRequest::writeRegister(1, 0x01F4, 7));
        QTest::newRow("a write's echo twice: confirmed")
            << QList<int> {} << false << true << Pushes { { 2, echo }, { 15, echo } } << reply << 0
            << 1;
        QTest::newRow("a write's echo, then another write's: confirmed")
            << QList<int> {} << false << true
            << Pushes { { 2, echo },
                   { 15, RtuFraming::requestFrame(ModbusRequest::writeRegister(1, 0x01F5, 7)) } }
            << reply << 0 << 1;
        QTest::newRow("an echo before the write had left, then its echo: unconfirmed, sent once")
            << QList<int> {} << true << true << Pushes { { 2, echo }, { 150, echo } } << bad << 0
            << 1;
        QTest::newRow("a write's clean echo: confirmed")
            << QList<int> {} << false << true << Pushes { { 2, echo } } << reply << 0 << 1;
    }
    void exchangeIsTakenOnlyWhenUnambiguous()
    {
        QFETCH(QList<int>, earlierMs);
        QFETCH(bool, paced);
        QFETCH(bool, write);
        QFETCH(Pushes, pushes);
        QFETCH(int, kind);
        QFETCH(int, value);
        QFETCH(int, sendings);
        const int earlier = int(earlierMs.size());
        ScriptedLine line;
        line.script = [&](const QByteArray& request, int index) {
            if (index < earlier)
                return Pushes { { earlierMs[index], readReply(1, quint16(index)) } };
            if (index == earlier)
                return pushes;
            const QByteArray clean = write ? request : readReply(1, 0x2222);
            return Pushes { { 150, clean } };
        };
        TestLink link(&line, paced);
        LineFormat f;
        f.baud = 1200;
        link.setLine(f);
        ModbusClient client(&link);
        for (int i = 0; i < earlier; ++i)
            QCOMPARE(
                runOne(client, ModbusRequest::readRegisters(1, quint16(0x0604 + i), 1), timing())
                    .registers(),
                QVector<quint16> { quint16(i) });
        const ModbusRequest request = write ? ModbusRequest::writeRegister(1, 0x01F4, 7)
                                            : ModbusRequest::readRegisters(1, 0x01F4, 1);
        const ModbusResult r = runOne(client, request, timing(2));
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(int(line.requests.size()) - earlier, sendings);
        if (kind == ModbusResult::BadReply)
            QVERIFY2(r.ambiguous, qPrintable(r.detail));
        if (!write && kind == ModbusResult::Reply)
            QCOMPARE(r.registers(), QVector<quint16> { quint16(value) });
    }

    void frameGapIsThreeAndAHalfCharactersAtLeast175Microseconds_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<qint64>("gapNs");
        QTest::newRow("9600 8N1") << 9600 << int(QSerialPort::NoParity) << qint64(3'645'833);
        QTest::newRow("1200 8E1") << 1200 << int(QSerialPort::EvenParity) << qint64(32'083'333);
        QTest::newRow("19200 8N1") << 19200 << int(QSerialPort::NoParity) << qint64(1'822'916);
        QTest::newRow("115200: the floor")
            << 115200 << int(QSerialPort::NoParity) << qint64(1'750'000);
    }
    void frameGapIsThreeAndAHalfCharactersAtLeast175Microseconds()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(qint64, gapNs);
        ScriptedLine line;
        TestLink link(&line, false);
        LineFormat f;
        f.baud = baud;
        f.parity = QSerialPort::Parity(parity);
        link.setLine(f);
        QVERIFY2(
            qAbs(link.frameGapNs() - gapNs) < 1000, qPrintable(QString::number(link.frameGapNs())));
    }

    void afterATimeOutADifferentRequestWaitsOutTheLateReply()
    {
        // The first request's reply comes 400 ms late, after its time-out; the retry is answered
        // at once. The late reply then has the shape of the next request's answer: it must be
        // dropped, and the next request go out only once the line has been quiet for as long as
        // the first took.
        ScriptedLine line;
        line.script = [](const QByteArray&, int index) {
            if (index == 0)
                return QList<ScriptedLine::Push> { { 400, readReply(1, 0x0BAD) } };
            return QList<ScriptedLine::Push> { { 2, readReply(1, quint16(0x1000 + index)) } };
        };
        TestLink link(&line, false);
        ModbusClient client(&link);
        QSignalSpy dropped(&link, &ModbusLink::discarded);
        ModbusTiming t = timing(1);
        t.allowanceMs = 200;
        QCOMPARE(runOne(client, ModbusRequest::readRegisters(1, 0x0604, 1), t).registers(),
            QVector<quint16> { 0x1001 });
        const ModbusResult second = runOne(client, ModbusRequest::readRegisters(1, 0x01F4, 1), t);
        QCOMPARE(second.registers(), QVector<quint16> { 0x1002 });
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped[0][0].toByteArray(), readReply(1, 0x0BAD));
        QCOMPARE(int(line.writesNs.size()), 3);
        // Pushes in order: the retry's reply, the late one, the second request's reply. The first
        // request took at least from its sending to the retry's reply; the line had to be quiet
        // that long, and a frame gap more, after the late reply.
        QCOMPARE(int(line.pushesNs.size()), 3);
        const qint64 tookNs = line.pushesNs[0] - line.writesNs[0];
        QVERIFY(line.writesNs[2] - line.pushesNs[1] >= tookNs + link.frameGapNs());
    }

    void aReplyAtAnotherLineSettlesWhatWentUnansweredAtTheFirst()
    {
        // A probe goes unanswered at 1200 bit/s; at 9600 8N2 the same probe is answered. A module
        // answers at one line only, so the different request that follows (the address register,
        // whose answer a late reply to the first probe could pass for) goes out after the frame
        // gap, not after waiting out the first probe's time. At the first line it would wait.
        QFETCH(bool, otherLine);
        ScriptedLine line;
        line.script = [](const QByteArray&, int index) {
            if (index == 0)
                return QList<ScriptedLine::Push> {};
            return QList<ScriptedLine::Push> { { 2, readReply(0, quint16(0x1000 + index)) } };
        };
        TestLink link(&line, false);
        ModbusClient client(&link);
        link.setLine({ 1200, QSerialPort::NoParity, QSerialPort::OneStop });
        ModbusTiming t = timing();
        t.allowanceMs = 1500;
        const ModbusRequest probe = ModbusRequest::readRegisters(0, 0x0000, 1);
        QCOMPARE(runOne(client, probe, t).kind, ModbusResult::NoReply);
        if (otherLine)
            link.setLine({ 9600, QSerialPort::NoParity, QSerialPort::TwoStop });
        QVERIFY(runOne(client, probe, t).ok());
        QVERIFY(runOne(client, ModbusRequest::readRegisters(0, 0x001E, 1), t).ok());
        QCOMPARE(int(line.writesNs.size()), 3);
        const qint64 firstTookNs = line.writesNs[1] - line.writesNs[0];
        const qint64 waitedNs = line.writesNs[2] - line.pushesNs[0];
        QVERIFY(waitedNs >= link.frameGapNs());
        if (otherLine)
            QVERIFY2(waitedNs < firstTookNs / 2, qPrintable(QString::number(waitedNs)));
        else
            QVERIFY(waitedNs >= firstTookNs);
    }
    void aReplyAtAnotherLineSettlesWhatWentUnansweredAtTheFirst_data()
    {
        QTest::addColumn<bool>("otherLine");
        QTest::newRow("the same line: waits") << false;
        QTest::newRow("another line: settled") << true;
    }
};

QTEST_GUILESS_MAIN(tst_RtuLink)
#include "tst_RtuLink.moc"
