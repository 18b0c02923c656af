#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One Modbus request as the client sends it: station address, function code and the bytes that
// follow the function code. Only 0x03, 0x06 and 0x10 are built here; the framing knows their
// replies' lengths.
struct ModbusRequest {
    quint8 station = 1;
    quint8 function = 0x03;
    QByteArray data;

    // 0x03 of count registers from first.
    static ModbusRequest readRegisters(quint8 station, quint16 first, int count);
    // 0x06.
    static ModbusRequest writeRegister(quint8 station, quint16 reg, quint16 value);
    // 0x10 of all values from first, in one frame.
    static ModbusRequest writeRegisters(
        quint8 station, quint16 first, const QVector<quint16>& values);

    quint16 firstRegister() const;
    int registerCount() const; // registers read or written

    bool operator==(const ModbusRequest& o) const
    {
        return station == o.station && function == o.function && data == o.data;
    }
    bool operator!=(const ModbusRequest& o) const { return !(*this == o); }
};

// How one request ends.
struct ModbusResult {
    enum Kind {
        Reply, // a whole, valid reply; data holds the bytes after the function code
        Exception, // a whole, valid exception reply; exceptionCode holds its code (1..0x0B)
        NoReply, // silence, or the link went away (lost)
        BadReply, // bytes came, but no valid reply: detail says what was wrong
    };
    Kind kind = NoReply;
    QByteArray data;
    quint8 exceptionCode = 0;
    bool lost = false; // NoReply because the link went away; detail holds the reason
    // BadReply because another frame came so near the reply that either may be another
    // exchange's: no value of it may be taken; detail says what came when.
    bool ambiguous = false;
    QString detail; // why a bad reply is bad, why the link was lost
    QByteArray replyFrame; // the bytes received, whole or not

    bool ok() const { return kind == Reply; }
    // The registers of a reply to 0x03, in order; empty for any other result.
    QVector<quint16> registers() const;
};

// How long a request may stay unanswered and how often it is sent again.
struct ModbusTiming {
    // Silence allowed before a request counts as unanswered, beyond the request's time on the
    // wire (and the reply's, with countReplyWire). Once a reply has begun, the same silence after
    // its last byte, beyond the time its missing bytes need, ends it as cut short.
    int allowanceMs = 500;
    // Commands count the allowance from the end of the reply's expected time on the wire, so a
    // slow line does not eat it; the scan counts it from the end of the request, as silence
    // means no module there.
    bool countReplyWire = true;
    int noReplyRetries = 2; // sendings again after silence
    int badReplyRetries = 2; // sendings again after a damaged reply
    // Sendings again of a read whose exchange was ambiguous (ModbusResult::ambiguous), on their
    // own count: a frame of another exchange that makes one ambiguous often damages the next
    // sending's reply too. An ambiguous write is never sent again.
    int ambiguousRetries = 2;
};
