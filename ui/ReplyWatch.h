#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <functional>

class LineOwner;
class QTimer;
class cComm;

// The silence after a button's request: when no reply has been applied within 1 s after the
// request's last byte plus the wire time of the reply it expects, an entry says so ("无应答", or
// "应答无效" when bytes came but no valid frame), and the button's exchange gives the line back.
// Only an entry: what the window awaits and shows stays as it is. Detection runs' frames are
// never watched. What each watched request came to is signalled, for the line's health.
class ReplyWatch : public QObject {
    Q_OBJECT
public:
    // comm: the window's serial port object (made after the watch); replyTimer: the window's
    // reply timer, running while a reply waits for its parse; report: adds a monitor entry.
    ReplyWatch(std::function<cComm*()> comm, QTimer* replyTimer, LineOwner* line,
        std::function<void(const QString&)> report, QObject* parent);

    // A request's frame has gone out.
    void startReplyDeadline(const QByteArray& frame);
    // Nothing more is owed: a reply was applied, the port closed or was lost, or the line went
    // to another holder.
    void stop();
    // A valid reply to the watched request was applied: stops the watch.
    void replyTaken(const QByteArray& reply);
    // Bytes came (an OnComm of the port).
    void bytesCame();
    bool isActive() const;

Q_SIGNALS:
    // A watched request went out.
    void requestWent(const QByteArray& frame);
    // Its valid reply (an exception reply when exception) ended responseNs after the request's
    // frame was handed to the port: the last bytes before the reply was taken up.
    void answered(bool exception, qint64 responseNs);
    // The watch ran out without a valid reply; bytesCame tells damage from silence.
    void unanswered(bool bytesCame);

private:
    void replyDeadlinePassed();

    std::function<cComm*()> m_comm;
    QTimer* m_replyTimer;
    LineOwner* m_line;
    std::function<void(const QString&)> m_report;
    QTimer* m_replyDeadline = nullptr;
    bool m_bytesSinceRequest = false;
    QElapsedTimer m_sentAt;
    qint64 m_lastBytesNs = 0; // after m_sentAt
    int m_replyRechecks = 0;
};
