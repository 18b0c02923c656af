#pragma once

#include "device/LineFormat.h"
#include "device/ModbusLink.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>

#include <functional>

class FineTimer;
class QIODevice;
class QTimer;

// Modbus RTU over any QIODevice: a reply is framed by the length its first bytes announce and
// taken the moment it is whole; bytes that cannot become the reply (noise, another station, a
// bad CRC, more than announced) make a bad reply once the line has gone quiet. The line format
// only sets the timing here.
//
// A reply carries nothing that names its request, so a late one looks like the answer to the
// next request of the same shape. The link therefore never sends while the line is busy: each
// request waits for a frame gap of silence after the last byte received, and bytes that come
// while no request is waiting for them are dropped (discarded()). After a request went
// unanswered at least once, its answer may still be on the way when a different request is due;
// see waitOrSend().
//
// Late frames that come at an arbitrary later moment (a doubled reply held up on the way) cannot
// be waited out. An exchange is therefore taken only when it is unambiguous: a reply that ends
// sooner than its request's answer can is dropped, and a whole reply is held until the latest the
// module was seen to answer one of its length, and a frame gap more. Another frame that could
// answer the request as well, while it is awaited or held, ends the exchange as an ambiguous bad
// reply (ModbusResult::ambiguous).
class RtuLink : public ModbusLink {
    Q_OBJECT
public:
    // The device is not owned and must be open for open() to succeed.
    explicit RtuLink(QIODevice* device, QObject* parent = nullptr);
    ~RtuLink() override;

    void setLine(const LineFormat& line) override;
    LineFormat line() const override { return m_line; }

    void open() override;
    void close() override;
    bool isOpen() const override;
    void exchange(const ModbusRequest& request, const ModbusTiming& timing) override;
    bool isBusy() const override { return m_busy; }

    // The silence that ends a frame, and that must follow the last byte received before the next
    // request goes out: 3.5 characters, at least 1.75 ms.
    qint64 frameGapNs() const;
    int frameGapMs() const; // rounded up

protected:
    explicit RtuLink(QObject* parent);
    void attach(QIODevice* device);
    QIODevice* device() const { return m_device; }
    // Drops whatever was received before a request.
    virtual void discardInput();
    // Whether the line carries bytes at its rate (a serial port): then no reply can begin before
    // the request's last byte has left. A pseudo-terminal, or a serial server whose rate is its
    // own, may pass the answer at once.
    virtual bool pacesLine() const { return false; }
    // Hands the request to the line at once where the device would write it only from the event
    // loop.
    virtual void pushOut() { }
    // The transport went away: stop at once, report it.
    void deviceLost(const QString& why);
    // Closes the device as this link's own doing (no loss reported); a later open may report
    // a new loss.
    void closeDevice();
    void resetLoss() { m_lostReported = false; }
    void finishLater(const ModbusResult& result);
    void signalLater(const std::function<void()>& f);

private:
    // A request that went unanswered at least once: a reply to it may still come.
    struct Outstanding {
        ModbusRequest request;
        qint64 latencyNs = 0; // from its first sending to the end of its last
        qint64 endNs = 0;
        LineFormat line; // at which it went out
    };
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }
    qint64 charNs() const;
    bool mayBeTakenFor(const ModbusRequest& late, const ModbusRequest& request) const;
    void waitOrSend();
    void send();
    void onReadyRead();
    void onDeadline();
    void finish(ModbusResult result);
    void stopExchange();
    void noteOutstanding(qint64 now);
    void onHoldEnd();
    void onFurtherBytes(const QByteArray& bytes, qint64 now, qint64 before);
    void endAmbiguous(const QString& why);
    // The part of a reply's time that is the module's: from the request's end, less the reply's
    // time on the wire where the line paces it.
    qint64 answerNs(int replyBytes, qint64 endNs) const;
    void noteAnswer(int replyBytes, qint64 ns);
    void forgetAnswers() { m_answers.clear(); }

    QPointer<QIODevice> m_device;
    LineFormat m_line;
    bool m_busy = false;
    bool m_gapWait = false; // a request is waiting for the line to be quiet
    ModbusRequest m_request;
    ModbusTiming m_timing;
    QByteArray m_received;
    QTimer* m_deadline = nullptr;
    FineTimer* m_gap = nullptr;
    FineTimer* m_hold = nullptr; // a whole reply waits for quiet before it is taken
    bool m_holding = false;
    ModbusResult m_held;
    qint64 m_heldAnswerNs = 0;
    qint64 m_holdFrom = 0; // when the held reply was whole
    qint64 m_holdUntilNs = 0;
    QByteArray m_further; // bytes received while a reply was held
    bool m_ambiguous = false; // a frame that cannot be this reply came while it was awaited
    QString m_ambiguity;
    // The module's recent answer times (answerNs()) by reply length, newest last.
    QMap<int, QList<qint64>> m_answers;
    QElapsedTimer m_clock;
    qint64 m_lastRxNs = -1; // when the last byte came, of any frame
    qint64 m_waitSinceNs = 0; // when the request began to wait for quiet
    qint64 m_earliestNs = 0; // the earliest a reply to the request in flight can begin
    qint64 m_frameStartNs = 0; // when the first byte of m_received came
    bool m_dropping = false; // the rest of a frame that began too early is coming
    // The sendings of one request in a row, while it goes unanswered (the client's retries).
    bool m_runOpen = false;
    bool m_runFailed = false; // one of them went unanswered
    ModbusRequest m_runRequest;
    qint64 m_runFirstNs = -1;
    qint64 m_lastEndNs = 0; // when the last exchange ended
    QList<Outstanding> m_outstanding; // at most one per station
    bool m_closing = false; // our own close, not a loss
    bool m_lostReported = false;
    quint64 m_generation = 0;
};
