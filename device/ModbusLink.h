#pragma once

#include "device/LineFormat.h"
#include "device/ModbusTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Why a link did not open.
struct LinkOpenError {
    enum Kind {
        NoDevice, // nothing to open: no device has this name or number
        NotSerial, // the path is no serial device (a file, a FIFO, /dev/null); never opened
        InUse, // another program holds the port
        Refused, // the system refused; why says how
    };
    Kind kind = Refused;
    QString why;
};

// One way to a module's line: a serial device, the window's open port, a network endpoint.
// It carries one request at a time, once, and tells what came back; retries and queueing are the
// client's. Every outcome is a signal that comes from the event loop, never within the call that
// caused it.
class ModbusLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the transport; ends in opened() or openFailed(). An open link stays as it is.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Sends the request once; ends in exactly one answered(), unless lost() comes first.
    // Only while no exchange is running.
    virtual void exchange(const ModbusRequest& request, const ModbusTiming& timing) = 0;
    virtual bool isBusy() const = 0;

    // The line's format. Where the link sets the line (a serial device, a remote port through
    // RFC 2217) it applies it; where the line is another's (a raw serial server, a gateway) it is
    // only what the timing assumes.
    virtual void setLine(const LineFormat& line) { m_line = line; }
    virtual LineFormat line() const { return m_line; }
    // Whether setLine() reaches the line: false when its rate and framing are another's.
    virtual bool setsLine() const { return true; }
    // Bytes this link received and dropped unread since it was made: replies that came too late
    // or too early to be the answer, frames of another transaction, the tail of a doubled reply.
    quint64 discardedBytes() const { return m_discardedBytes; }
    // Whether the last format set was taken (an adapter may refuse a rate).
    virtual bool lineTaken() const { return true; }
    // The format this link can hold for the one asked.
    virtual LineFormat effective(const LineFormat& line) const { return line; }

Q_SIGNALS:
    void opened();
    void openFailed(const LinkOpenError& error);
    // The open goes on trying after a first refusal that may pass (a serial server still busy
    // with its last client); said once per open, before opened() or openFailed().
    void openRetrying(const QString& why);
    void answered(const ModbusResult& result);
    // The transport went away while open; it is closed now, a running exchange is dropped.
    void lost(const QString& why);
    // Every request frame as it goes out and every reply frame (whole or not) as it was taken,
    // for a monitor.
    void frameSent(const QByteArray& frame);
    void frameReceived(const QByteArray& frame);
    // Bytes received that belong to no request in flight; dropped, never taken as an answer.
    void discarded(const QByteArray& bytes);

protected:
    void noteDiscarded(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        m_discardedBytes += quint64(bytes.size());
        Q_EMIT discarded(bytes);
    }

private:
    LineFormat m_line;
    quint64 m_discardedBytes = 0;
};
