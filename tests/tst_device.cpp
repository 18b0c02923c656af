// The device library in-process: the Modbus client over a link to the simulated module on a
// pseudo-terminal and over a QIODevice pair that plays faults the module never makes; the scan
// job over several pseudo-terminals at once.

#include "device/CommLink.h"
#include "device/ModbusClient.h"
#include "device/RtuFraming.h"
#include "device/RtuLink.h"
#include "device/ScanJob.h"
#include "device/SerialLink.h"
#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include "serial/cComm.h"
#include "support/PtyPair.h"
#include "support/SimPort.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace RegisterMap;

// Lets these types travel in a QVariant, which both the test data columns and the arguments
// recorded by QSignalSpy rely on.
Q_DECLARE_METATYPE(ModbusResult)
Q_DECLARE_METATYPE(ModbusRequest)
Q_DECLARE_METATYPE(LinkOpenError)
Q_DECLARE_METATYPE(ScanPlan::Delivery)

namespace {

// What goes wrong with the reply. The simulated module plays those it knows on a real
// pseudo-terminal; FakeLine plays every one.
enum class Fault {
    None,
    Silence,
    BadCrc,
    CutShort,
    NoiseBefore,
    TwoReplies,
    Exception,
    LostMidReply,
    Split,
    // This and the next two have no counterpart in simFault(), so they are played by FakeLine
    // alone.
    OtherStation,
    LongerThanAnnounced,
    ByteCountDisagrees,
    ExceptionBeyondB,
};

// The far end of a QIODevice pair: answers each request written to it with the simulated
// module's reply, spoilt by the fault given.
class FakeLine : public QIODevice {
public:
    FakeLine()
        : module(1, {}, 99)
    {
        // Opened on construction, so a link can be put on it without an open step of its own.
        open(QIODevice::ReadWrite);
    }
    // Marks the device as a stream: there is no position or size, and readData() hands out bytes
    // in order of arrival.
    bool isSequential() const override { return true; }
    // The base class may hold bytes it has already taken into its own buffer; leaving its count
    // out would report too few.
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }

    SimModule module;
    // Applies to the next reply only, since answer() sets it back to None.
    Fault fault = Fault::None;
    // Filled at the moment of writing, before any reply, so requests that get no answer are
    // counted too.
    QList<QByteArray> requests;

protected:
    // Hands out at most max bytes and keeps the rest: with 5 waiting and max 2, two are copied and
    // three stay. Returning 0 means nothing is there yet, not that the stream has ended.
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_in.size());
        memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, int(n));
        return n;
    }
    // Takes each write as one complete request. The bytes are copied because the pointer is valid
    // only during the call, and the answer comes 2 ms later so that readyRead() is never raised
    // from inside the sender's write.
    qint64 writeData(const char* data, qint64 len) override
    {
        const QByteArray request(data, int(len));
        requests << request;
        QTimer::singleShot(2, this, [this, request]() { answer(request); });
        return len;
    }

private:
    // Delivery goes through the event loop even with no delay. With this object as the timer's
    // context, a piece still pending when the line is destroyed is not delivered.
    void push(const QByteArray& bytes, int afterMs = 0)
    {
        QTimer::singleShot(afterMs, this, [this, bytes]() {
            // LostMidReply closes the line, and a piece that comes due after that must not appear
            // on a closed device.
            if (!isOpen())
                return;
            m_in += bytes;
            Q_EMIT readyRead();
        });
    }
    void answer(const QByteArray& request)
    {
        QByteArray reply = module.handle(request, 0);
        // Copied and cleared before the reply is made, so a retry gets a good answer. The retry
        // tests depend on this: the second request succeeds.
        const Fault f = fault;
        fault = Fault::None; // the next request is answered well
        // Gives an altered body a valid checksum again, so the client has to find the intended
        // defect and cannot stop at the CRC.
        auto withCrc = [](QByteArray body) { return AppendCRC(body); };
        switch (f) {
        case Fault::None:
            return push(reply);
        case Fault::Silence:
            return;
        case Fault::BadCrc:
            // XOR with a non-zero value always changes the byte, so the checksum cannot match by
            // chance.
            reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x5A);
            return push(reply);
        case Fault::CutShort:
            return push(reply.left(4));
        case Fault::NoiseBefore:
            // The two stray bytes put the reply's own start at offset 2, so what is read as
            // station and function is wrong.
            return push(QByteArray::fromHex("7FFE") + reply);
        case Fault::TwoReplies:
            return push(reply + reply);
        case Fault::Exception:
            return push(SimModule::exceptionReply(quint8(request[0]), quint8(request[1]), 2));
        case Fault::LostMidReply:
            // Three bytes arrive first and the line closes 20 ms later, well within the 300 ms
            // allowance, so the loss ends the request and not the timeout.
            push(reply.left(3));
            QTimer::singleShot(20, this, [this]() { close(); });
            return;
        case Fault::Split:
            // For a read of 12 registers the reply has 3 + 24 + 2 = 29 bytes, which arrive as 2,
            // then 3 after 30 ms, then 24 after 60 ms.
            push(reply.left(2));
            push(reply.mid(2, 3), 30);
            push(reply.mid(5), 60);
            return;
        case Fault::OtherStation:
            // Station 1 becomes 2, the number the expected detail text names. The old checksum is
            // cut off and worked out anew.
            reply[0] = char(quint8(request[0]) + 1);
            return push(withCrc(reply.left(reply.size() - 2)));
        case Fault::LongerThanAnnounced:
            // The reply to a single write is 8 bytes long, so this makes 9 where the frame
            // announces 8.
            return push(reply + QByteArray(1, '\0'));
        case Fault::ByteCountDisagrees:
            // Twelve registers give a byte count of 24, raised here to 26. Two zero bytes are
            // added as well, so the frame agrees with its own count and only disagrees with the
            // request.
            reply[2] = char(quint8(reply[2]) + 2);
            return push(withCrc(reply.left(reply.size() - 2) + QByteArray(2, '\0')));
        case Fault::ExceptionBeyondB:
            return push(SimModule::exceptionReply(quint8(request[0]), quint8(request[1]), 0x0C));
        }
    }

    // Bytes that have arrived at this end and have not been read yet.
    QByteArray m_in;
};

// The simulated module's own way of making the fault, where it has one.
std::optional<SimLink::Fault> simFault(Fault f)
{
    using K = SimLink::Fault;
    // An empty result means the simulated module cannot play the fault; addRequestRows() drops
    // such rows for the pseudo-terminal.
    switch (f) {
    case Fault::None:
        return K {};
    case Fault::Silence:
        return K { K::NoReply, 0, 0 };
    case Fault::BadCrc:
        return K { K::BadCrc, 0, 0 };
    case Fault::CutShort:
        return K { K::Split, 2, 1500 }; // the second half far too late
    case Fault::NoiseBefore:
        return K { K::Noise, 2, 0 };
    case Fault::TwoReplies:
        return K { K::Double, 0, 0 };
    case Fault::Exception:
        return K { K::Exception, 2, 0 };
    case Fault::LostMidReply:
        return K { K::CutOff, 3, 0 };
    case Fault::Split:
        return K { K::Split, 3, 30 };
    case Fault::ExceptionBeyondB:
        return K { K::Exception, 0x0C, 0 };
    default:
        return std::nullopt;
    }
}

// Timing for a single attempt: with both retry counts at 0 the first outcome is the final one, and
// the number of requests on the line stays exactly 1.
ModbusTiming once(int allowanceMs = 300)
{
    ModbusTiming t;
    t.allowanceMs = allowanceMs;
    t.noReplyRetries = 0;
    t.badReplyRetries = 0;
    return t;
}

} // namespace

// The private helpers hold what the two transport tests share, so the same table of faults and the
// same checks run over FakeLine and over a pseudo-terminal.
class tst_device : public QObject {
    Q_OBJECT

    void addRequestRows(bool onPty)
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<ModbusRequest>("request");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("detail");
        const ModbusRequest read = ModbusRequest::readRegisters(1, RegTemperature, 12);
        const ModbusRequest write = ModbusRequest::writeRegister(1, RegK + 2, 4321);
        const ModbusRequest block
            = ModbusRequest::writeRegisters(1, RegSensorType, QVector<quint16>(12, 0x10));
        // Station 0 is used here as an ordinary address: the module answers it and the client
        // waits for that answer.
        const ModbusRequest atZero = ModbusRequest::readRegisters(0, RegStationAddress, 1);
        // The detail is a fragment the result's text must contain, not the full message.
        struct Row {
            const char* name;
            Fault fault;
            ModbusRequest request;
            ModbusResult::Kind kind;
            bool lost;
            const char* detail;
        };
        const Row rows[] = {
            { "read", Fault::None, read, ModbusResult::Reply, false, "" },
            { "write one", Fault::None, write, ModbusResult::Reply, false, "" },
            { "write twelve", Fault::None, block, ModbusResult::Reply, false, "" },
            { "address 0 like any other", Fault::None, atZero, ModbusResult::Reply, false, "" },
            { "split reply", Fault::Split, read, ModbusResult::Reply, false, "" },
            { "silence", Fault::Silence, read, ModbusResult::NoReply, false, "" },
            { "bad CRC", Fault::BadCrc, read, ModbusResult::BadReply, false, "CRC" },
            { "cut short", Fault::CutShort, read, ModbusResult::BadReply, false, "cut short" },
            { "noise before", Fault::NoiseBefore, read, ModbusResult::BadReply, false, "" },
            { "two replies together", Fault::TwoReplies, read, ModbusResult::BadReply, false,
                "announces" },
            { "exception", Fault::Exception, write, ModbusResult::Exception, false, "" },
            { "lost mid-reply", Fault::LostMidReply, read, ModbusResult::NoReply, true, "" },
            { "reply for another station", Fault::OtherStation, read, ModbusResult::BadReply, false,
                "station 2" },
            { "longer than announced", Fault::LongerThanAnnounced, write, ModbusResult::BadReply,
                false, "announces 8" },
            { "byte count disagrees with the request", Fault::ByteCountDisagrees, read,
                ModbusResult::BadReply, false, "byte count of 26 for 12" },
            { "exception code beyond 0B", Fault::ExceptionBeyondB, read, ModbusResult::BadReply,
                false, "beyond 0B" },
        };
        for (const Row& r : rows) {
            // Leaving the row out here is what allows overPseudoTerminal() to use the result of
            // simFault() without testing it.
            if (onPty && !simFault(r.fault))
                continue;
            QTest::newRow(r.name) << int(r.fault) << r.request << int(r.kind) << r.lost
                                  << QString::fromLatin1(r.detail);
        }
    }

    // Sends the request once and checks that exactly one finished of the right kind comes, and
    // not from within send().
    void checkOneFinished(ModbusClient& client, const ModbusRequest& request, int kind, bool lost,
        const QString& detail)
    {
        QSignalSpy spy(&client, &ModbusClient::finished);
        const quint64 id = client.send(request, once());
        // The caller needs the id before the result arrives, otherwise it could not tell which
        // request has finished.
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait(5000));
        // A second finished for the same request would come within the allowance.
        QTest::qWait(400);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].value<quint64>(), id);
        const ModbusResult r = spy[0][1].value<ModbusResult>();
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.lost, lost);
        QVERIFY2(r.detail.contains(detail), qPrintable(r.detail));
        // Both fault sources send exception code 2 in the rows that expect this kind.
        if (kind == ModbusResult::Exception)
            QCOMPARE(int(r.exceptionCode), 2);
        // Only a read reply carries registers; the replies to writes do not bring values back.
        if (kind == ModbusResult::Reply && request.function == 0x03)
            QCOMPARE(int(r.registers().size()), request.registerCount());
    }

private Q_SLOTS:
    // Registered at run time before any spy is made, so that signal arguments of these types can
    // be recorded.
    void initTestCase()
    {
        qRegisterMetaType<ModbusResult>();
        qRegisterMetaType<ModbusRequest>();
    }

    void overQIODevice_data() { addRequestRows(false); }
    void overQIODevice()
    {
        QFETCH(int, fault);
        QFETCH(ModbusRequest, request);
        QFETCH(int, kind);
        QFETCH(bool, lost);
        QFETCH(QString, detail);
        FakeLine line;
        line.fault = Fault(fault);
        RtuLink link(&line);
        ModbusClient client(&link);
        QSignalSpy lostSpy(&client, &ModbusClient::lost);
        checkOneFinished(client, request, kind, lost, detail);
        QCOMPARE(lostSpy.count(), lost ? 1 : 0);
        // One request and no more, since once() allows no retry, and byte for byte the frame that
        // the framing code builds.
        QCOMPARE(int(line.requests.size()), 1);
        QCOMPARE(line.requests[0], RtuFraming::requestFrame(request));
    }

    void overPseudoTerminal_data() { addRequestRows(true); }
    void overPseudoTerminal()
    {
        QFETCH(int, fault);
        QFETCH(ModbusRequest, request);
        QFETCH(int, kind);
        QFETCH(bool, lost);
        QFETCH(QString, detail);
        SimModule module(1, {}, 7);
        SimLink sim(module);
        QVERIFY(sim.open());
        QList<QByteArray> requests;
        connect(&sim, &SimLink::requestReceived, this,
            [&requests](const QByteArray& f) { requests << f; });
        // The optional holds a value for every row that gets here, because addRequestRows(true)
        // skipped the others.
        const SimLink::Fault f = *simFault(Fault(fault));
        if (f.kind != SimLink::Fault::None)
            sim.injectFault(f);
        SerialLink link(sim.devicePath(), LineFormat {});
        ModbusClient client(&link);
        QSignalSpy opened(&link, &ModbusLink::opened);
        link.open();
        // The opening is reported through the event loop; requests are sent only after it.
        QVERIFY(opened.wait(2000));
        checkOneFinished(client, request, kind, lost, detail);
        QCOMPARE(int(requests.size()), 1);
        QCOMPARE(requests[0], RtuFraming::requestFrame(request));
        if (!lost) {
            // The link is ready for the next request at once.
            QSignalSpy spy(&client, &ModbusClient::finished);
            // Goes out on the same link without reopening it, so bytes left from the faulty
            // exchange must not be taken for this reply.
            client.send(ModbusRequest::readRegisters(1, RegRandomId, 1), once());
            QVERIFY(spy.wait(2000));
            QVERIFY(spy[0][1].value<ModbusResult>().ok());
        }
    }

    void wholeReplyIsTakenAtOnce()
    {
        // With a long allowance the reply still ends the request the moment it is whole: the
        // frame is told by its length, not by the silence after it.
        FakeLine line;
        line.fault = Fault::Split;
        RtuLink link(&line);
        ModbusClient client(&link);
        QSignalSpy spy(&client, &ModbusClient::finished);
        // The allowance is 60 s but the test waits only 5 s. The last piece comes about 60 ms
        // after the first, so a client that waited for silence would miss the limit.
        client.send(ModbusRequest::readRegisters(1, RegTemperature, 12), once(60000));
        QVERIFY(spy.wait(5000));
        QVERIFY(spy[0][1].value<ModbusResult>().ok());
    }

    void retriesFollowTheTiming_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("noReplyRetries");
        QTest::addColumn<int>("badReplyRetries");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("sent");
        // The two counts are independent. One silent reply with noReplyRetries at 1 gives two
        // requests, the second answered well; the next row shows that badReplyRetries does not
        // help against silence.
        QTest::newRow("silence asked again")
            << int(Fault::Silence) << 1 << 0 << int(ModbusResult::Reply) << 2;
        QTest::newRow("silence not asked again")
            << int(Fault::Silence) << 0 << 1 << int(ModbusResult::NoReply) << 1;
        QTest::newRow("damaged asked once more")
            << int(Fault::BadCrc) << 0 << 1 << int(ModbusResult::Reply) << 2;
        QTest::newRow("damaged not asked again")
            << int(Fault::BadCrc) << 1 << 0 << int(ModbusResult::BadReply) << 1;
        // Sent once although both counts allow two more attempts: the module has replied, and
        // asking again is not called for.
        QTest::newRow("an exception is an answer")
            << int(Fault::Exception) << 2 << 2 << int(ModbusResult::Exception) << 1;
    }
    void retriesFollowTheTiming()
    {
        QFETCH(int, fault);
        QFETCH(int, noReplyRetries);
        QFETCH(int, badReplyRetries);
        QFETCH(int, kind);
        QFETCH(int, sent);
        FakeLine line;
        line.fault = Fault(fault);
        RtuLink link(&line);
        ModbusClient client(&link);
        ModbusTiming t = once(150);
        t.noReplyRetries = noReplyRetries;
        t.badReplyRetries = badReplyRetries;
        QSignalSpy spy(&client, &ModbusClient::finished);
        client.send(ModbusRequest::writeRegister(1, RegK, 7), t);
        QVERIFY(spy.wait(5000));
        QCOMPARE(int(spy[0][1].value<ModbusResult>().kind), kind);
        QCOMPARE(int(line.requests.size()), sent);
    }

    void queuedRequestsEndInOrderAndAllEndWhenLost()
    {
        FakeLine line;
        RtuLink link(&line);
        ModbusClient client(&link);
        QSignalSpy spy(&client, &ModbusClient::finished);
        QSignalSpy lostSpy(&client, &ModbusClient::lost);
        const quint64 a = client.send(ModbusRequest::readRegisters(1, RegK, 1), once());
        // Sent while the first request is still under way, so it waits in the client's queue until
        // that one has ended.
        const quint64 b = client.send(ModbusRequest::writeRegister(1, RegK, 9), once());
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].value<quint64>(), a);
        QCOMPARE(spy[1][0].value<quint64>(), b);
        // The write did reach the module; its finished signal was not merely reported.
        QCOMPARE(line.module.reg(RegK), quint16(9));

        // Lost in the middle of the first of three: all three end, lost, before lost() comes.
        line.fault = Fault::LostMidReply;
        spy.clear();
        // Records the order across two signals: 0 for a finished request, 1 for the loss. Separate
        // spies could give the counts but not which came first.
        QList<int> order;
        connect(&client, &ModbusClient::finished, this, [&order]() { order << 0; });
        connect(&client, &ModbusClient::lost, this, [&order]() { order << 1; });
        for (int i = 0; i < 3; ++i)
            client.send(ModbusRequest::readRegisters(1, RegK, 1), once());
        QVERIFY(lostSpy.wait(3000));
        QCOMPARE(spy.count(), 3);
        for (const auto& call : spy)
            QVERIFY(call[1].value<ModbusResult>().lost);
        QCOMPARE(order, (QList<int> { 0, 0, 0, 1 }));
        // After the loss, a request ends as lost without touching the device.
        const int written = int(line.requests.size());
        QVERIFY(spy.wait(100) || spy.count() == 3);
        client.send(ModbusRequest::readRegisters(1, RegK, 1), once());
        // The result still comes through finished, as for any request, so a caller needs no
        // separate path for a link that is already lost.
        QTRY_COMPARE(spy.count(), 4);
        QVERIFY(spy[3][1].value<ModbusResult>().lost);
        QCOMPARE(int(line.requests.size()), written);
    }
    // The last column counts log entries: the request is always one, and the reply adds a second
    // if its frame was accepted. An exception is a valid frame and is logged; a reply with a bad
    // checksum is not.
    void overTheWindowsPort_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("entries");
        QTest::newRow("reply logged as the buttons log theirs")
            << int(SimLink::Fault::None) << int(ModbusResult::Reply) << 2;
        QTest::newRow("bad CRC: only the request logged")
            << int(SimLink::Fault::BadCrc) << int(ModbusResult::BadReply) << 1;
        QTest::newRow("exception")
            << int(SimLink::Fault::Exception) << int(ModbusResult::Exception) << 2;
    }
    void overTheWindowsPort()
    {
        QFETCH(int, fault);
        QFETCH(int, kind);
        QFETCH(int, entries);
        SimPort sim(1, 5);
        QVERIFY2(sim.isOpen(), qPrintable(sim.error()));
        // The 2 is the exception code for the row that uses one, the same as in the other tests.
        if (fault != SimLink::Fault::None)
            sim.link().injectFault({ SimLink::Fault::Kind(fault), 2, 0 });
        // Declared before comm so that it is destroyed after the object that borrows it.
        QTimer poll;
        cComm comm;
        comm.InitObject(&poll);
        // The window's port is opened first and the link is then laid over it; the link does not
        // choose the device itself.
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::OpenOk));
        CommLink link(&comm, LineFormat {});
        QSignalSpy monitor(&link, &CommLink::monitorEntry);
        QSignalSpy opened(&link, &ModbusLink::opened);
        link.open();
        QVERIFY(opened.wait(2000));
        ModbusClient client(&link);
        const ModbusRequest request = ModbusRequest::readRegisters(1, RegRandomId, 1);
        QSignalSpy spy(&client, &ModbusClient::finished);
        client.send(request, once());
        QVERIFY(spy.wait(3000));
        // Leaves time for a second finished signal or a late log entry, either of which would
        // break the counts below.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
        const ModbusResult r = spy[0][1].value<ModbusResult>();
        QCOMPARE(int(r.kind), kind);
        if (r.ok())
            QCOMPARE(r.registers(), QVector<quint16> { sim.module().reg(RegRandomId) });
        QCOMPARE(monitor.count(), entries);
        // An entry is a heading, a line break and the frame in hex. The request is logged first,
        // under the heading for sent data, and the reply second, under the one for received data.
        QCOMPARE(monitor[0][0].toString(),
            QStringLiteral("发送: \r\n") + GetHEXString(RtuFraming::requestFrame(request)));
        if (entries > 1)
            QCOMPARE(monitor[1][0].toString(),
                QStringLiteral("接收: \r\n") + GetHEXString(r.replyFrame));

        // The far end goes away: the window's port reports it, the link and the client follow.
        QSignalSpy lost(&client, &ModbusClient::lost);
        sim.link().closeFarEnd();
        QVERIFY(lost.wait(3000));
        QVERIFY(!link.isOpen());
    }

    // An empty address list makes the scan probe at address 0 and learn the module's own address
    // from the reply: the first row finds a module at 7 that way.
    void scanFindsTheModule_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("address");
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("framing");
        const QList<int> probe;
        const int none = SimLink::Fault::None;
        QTest::newRow("probe at address 0, last rate") << 38400 << 1 << 7 << probe << none << "8N1";
        QTest::newRow("addresses, the last one")
            << 9600 << 1 << 5 << QList<int> { 3, 4, 5 } << none << "8N1";
        // The module uses 8N2 at 19200, so the 8N1 pass over the rates finds nothing and the find
        // comes from the framing tried afterwards.
        QTest::newRow("two stop bits after 8N1 on every rate")
            << 19200 << 2 << 1 << probe << none << "8N2";
        // An exception reply has a valid frame, which is enough to show that a module is there.
        QTest::newRow("an exception means a module")
            << 9600 << 1 << 1 << QList<int> { 1 } << int(SimLink::Fault::Exception) << "8N1";
        QTest::newRow("a damaged reply is asked once more")
            << 9600 << 1 << 2 << probe << int(SimLink::Fault::BadCrc) << "8N1";
    }
    void scanFindsTheModule()
    {
        QFETCH(int, baud);
        QFETCH(int, stopBits);
        QFETCH(int, address);
        QFETCH(QList<int>, addresses);
        QFETCH(int, fault);
        QFETCH(QString, framing);
        // The module gets line settings of its own, and the scan has to arrive at the same ones to
        // be heard.
        SimModule module(quint8(address), SimLineParams { baud, 0, stopBits }, 3);
        SimLink sim(module);
        QVERIFY(sim.open());
        if (fault != SimLink::Fault::None)
            sim.injectFault({ SimLink::Fault::Kind(fault), 0, 0 });
        QList<QByteArray> heard;
        connect(
            &sim, &SimLink::requestReceived, this, [&heard](const QByteArray& f) { heard << f; });
        ScanPlan plan;
        plan.rates = { 9600, 19200, 38400 };
        plan.framings = ScanPlan::commonFramings();
        plan.addresses = addresses;
        ScanJob job({ { QStringLiteral("a"), sim.devicePath() } }, plan);
        QSignalSpy done(&job, &ScanJob::finished);
        job.start();
        QVERIFY(done.wait(20000));
        QCOMPARE(int(job.finds().size()), 1);
        const ScanFind f = job.finds().first();
        QCOMPARE(f.line.baud, baud);
        QCOMPARE(f.line.name(), framing);
        QCOMPARE(f.address, address);
        QCOMPARE(job.failedPorts(), 0);
        // The first probe reads 5 registers from register 0 at station 0: 00, 03, 0000, 0005. The
        // two checksum bytes after these six are left out of the comparison.
        if (addresses.isEmpty())
            QCOMPARE(heard.first().left(6), QByteArray::fromHex("000300000005"));
    }

    // The measured allowance: slow lines whose replies outlast their requests, and what a
    // damaged reply means once it has been asked again.
    void scanMeasuredAllowance_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("address");
        QTest::addColumn<QList<int>>("rates");
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<QList<int>>("faults");
        QTest::addColumn<int>("found"); // the address found; 0: none
        // Requests to the module's address (or 0) it heard; below 0: at least that many (silence
        // heard late is asked again).
        QTest::addColumn<int>("heard");
        // The line hands reply bytes over as they come, and the scan is told how it does.
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<ScanPlan::Delivery>("delivery");
        const QList<int> probe, none;
        const int bad = SimLink::Fault::BadCrc;
        const auto whole = ScanPlan::Delivery::Whole;
        const auto bytes = ScanPlan::Delivery::Bytes;
        const auto any = ScanPlan::Delivery::Auto; // a pseudo-terminal: whole
        QTest::newRow("probe at 300 after faster rates")
            << 300 << 4 << QList<int> { 1200, 600, 300 } << probe << none << 4 << 3 << false << any;
        // The scan asks at 1, 2 and 3, but the counter takes only requests to address 3 or 0, so
        // the expected number is 1.
        QTest::newRow("addresses at 1200")
            << 1200 << 3 << QList<int> { 1200 } << QList<int> { 1, 2, 3 } << none << 3 << 1 << false
            << any;
        // Both replies are damaged, yet something at that address did answer twice, and this
        // counts as a find. Two requests are heard: the first and its one repeat.
        QTest::newRow("damaged twice still means a module")
            << 9600 << 2 << QList<int> { 9600 } << QList<int> { 1, 2 } << QList<int> { bad, bad }
            << 2 << 2 << false << any;
        const int silent = SimLink::Fault::NoReply;
        // Here the repeat meets silence, so the first damaged reply is taken for noise and nothing
        // is found. The -2 asks for at least two requests.
        QTest::newRow("damaged, then silent: nothing there")
            << 9600 << 2 << QList<int> { 9600 } << QList<int> { 2 }
            << QList<int> { bad, silent, silent, silent, silent } << 0 << -2 << false << any;
        // Judged at the first character, a reply that trickles in is caught at its start and
        // waited for to its end: found at once, nothing asked twice.
        QTest::newRow("bytes: probe at 300 after faster rates")
            << 300 << 4 << QList<int> { 1200, 600, 300 } << probe << none << 4 << 3 << true
            << bytes;
        QTest::newRow("bytes: addresses at 1200")
            << 1200 << 3 << QList<int> { 1200 } << QList<int> { 1, 2, 3 } << none << 3 << 1 << true
            << bytes;
        QTest::newRow("bytes: damaged twice still means a module")
            << 9600 << 2 << QList<int> { 9600 } << QList<int> { 1, 2 } << QList<int> { bad, bad }
            << 2 << 2 << true << bytes;
        // Told bytes where the reply comes only whole, long after its first character's time:
        // the silence verdict falls before it, so the setting is what judges.
        QTest::newRow("bytes told on a line of whole replies at 300")
            << 300 << 4 << QList<int> { 300 } << probe << none << 0 << -1 << false << bytes;
        // Waiting for a whole reply also works when the bytes trickle in; the outcome equals that
        // of the Bytes row for the same module.
        QTest::newRow("whole rule on a trickling line")
            << 1200 << 3 << QList<int> { 1200 } << QList<int> { 1, 2, 3 } << none << 3 << 1 << true
            << whole;
    }
    void scanMeasuredAllowance()
    {
        QFETCH(int, baud);
        QFETCH(int, address);
        QFETCH(QList<int>, rates);
        QFETCH(QList<int>, addresses);
        QFETCH(QList<int>, faults);
        QFETCH(int, found);
        QFETCH(int, heard);
        QFETCH(bool, trickle);
        QFETCH(ScanPlan::Delivery, delivery);
        SimModule module(quint8(address), SimLineParams { baud, 0, 1 }, 3);
        SimLink sim(module);
        sim.setTrickle(trickle);
        QVERIFY(sim.open());
        // The faults are queued in list order, one for each reply; after the last one the module
        // answers normally.
        for (int f : faults)
            sim.injectFault({ SimLink::Fault::Kind(f), 0, 0 });
        int requests = 0;
        connect(&sim, &SimLink::requestReceived, this, [&requests, address](const QByteArray& f) {
            // Requests to other addresses on the list are heard by the module too and would
            // distort the count, so only its own address and the probe's 0 are taken.
            requests += f.startsWith(char(address)) || f.startsWith(char(0)) ? 1 : 0;
        });
        ScanPlan plan;
        // Guards the premise of the test: the default plan works out its own allowance. With a
        // fixed one, the rows for slow lines would test something else.
        QCOMPARE(plan.allowanceMs, ScanPlan::Measured);
        plan.rates = rates;
        plan.framings = { LineFormat {} };
        plan.addresses = addresses;
        plan.delivery = delivery;
        ScanJob job({ { QStringLiteral("a"), sim.devicePath() } }, plan);
        QSignalSpy done(&job, &ScanJob::finished);
        job.start();
        QVERIFY(done.wait(30000));
        // An empty result is turned into 0, which the data uses for "none".
        QCOMPARE(job.finds().isEmpty() ? 0 : job.finds().first().address, found);
        if (found)
            QCOMPARE(job.finds().first().line.baud, baud);
        // Requests at other rates never reach the module; at its own, each is heard once
        // (the probe's address steps included), a damaged reply asked once more.
        if (heard >= 0)
            QCOMPARE(requests, heard);
        else
            QVERIFY(requests >= -heard);
    }

    // How a local device hands replies over, as the scan tells it by itself.
    void scanTellsDelivery()
    {
        PtyPair pty;
        // A pseudo-terminal's far end decides; nothing that is no device either.
        QCOMPARE(ScanPlan::deliveryOf(pty.slavePath()), ScanPlan::Delivery::Whole);
        QCOMPARE(
            ScanPlan::deliveryOf(QStringLiteral("/nonexistent/tty")), ScanPlan::Delivery::Whole);
        // A UART of the serial driver, where the system has one.
        const QDir ttys(QStringLiteral("/sys/class/tty"));
        // Only an entry with both a device link in sysfs and a node under /dev is checked, and the
        // first one is enough. On a system without such a port the loop ends with nothing
        // compared.
        for (const QString& name : ttys.entryList({ QStringLiteral("ttyS*") })) {
            if (QFileInfo::exists(ttys.filePath(name + QStringLiteral("/device")))
                && QFileInfo::exists(QStringLiteral("/dev/") + name)) {
                QCOMPARE(ScanPlan::deliveryOf(QStringLiteral("/dev/") + name),
                    ScanPlan::Delivery::Bytes);
                return;
            }
        }
    }

    void scanAllPortsAtOnce()
    {
        // A module, a port nothing answers on, and a port that cannot open, in one scan.
        SimModule module(9, SimLineParams { 19200, 0, 1 }, 3);
        SimLink sim(module);
        QVERIFY(sim.open());
        PtyPair silentA, silentB;
        QVERIFY(silentA.isOpen() && silentB.isOpen());
        ScanPlan plan;
        plan.rates = { 9600, 19200 };
        plan.framings = { LineFormat {} };
        // Fixed, not measured, because the check below depends on it: its limit of 900 ms is
        // shorter than this wait. Ports scanned one after the other could not both have been
        // probed by then.
        plan.allowanceMs = 1000;
        ScanJob job({ { "silent a", silentA.slavePath() }, { "module", sim.devicePath() },
                        { "missing", QStringLiteral("/nonexistent/tty") },
                        { "silent b", silentB.slavePath() } },
            plan);
        QSignalSpy failed(&job, &ScanJob::portFailed);
        QSignalSpy done(&job, &ScanJob::finished);
        job.start();
        // Every port has its first probe before any has waited out its silence.
        QByteArray a, b;
        // Each pass appends what both ports have received and then tests the sizes, so bytes read
        // in an earlier pass are kept.
        QTRY_VERIFY_WITH_TIMEOUT(
            (a += silentA.readAvailable(), b += silentB.readAvailable(), a.size() && b.size()),
            900);
        // One request is 8 bytes: station, function, two for the start, two for the count and two
        // for the checksum. Exactly one has been sent so far.
        QCOMPARE(int(a.size()), 8);
        QCOMPARE(int(b.size()), 8);
        QVERIFY(done.wait(10000));
        QCOMPARE(int(job.finds().size()), 1);
        // Ports are reported by their position in the list given to the job, counted from 0: the
        // module is entry 1 and the missing device entry 2.
        QCOMPARE(job.finds()[0].port, 1);
        QCOMPARE(job.finds()[0].line.baud, 19200);
        QCOMPARE(job.finds()[0].address, 9);
        // A port that cannot be opened is reported once and does not stop the scan of the others.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toInt(), 2);
        QCOMPARE(job.failedPorts(), 1);
        // The silent ports heard one probe per rate, none asked again.
        a += silentA.readAvailable();
        // Two rates, one framing and no retry after silence: 2 x 8 = 16 bytes over the whole scan.
        QCOMPARE(int(a.size()), 2 * 8);
    }
};

QTEST_GUILESS_MAIN(tst_device)
#include "tst_device.moc"
