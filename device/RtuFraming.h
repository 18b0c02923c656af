#pragma once

#include "device/ModbusTypes.h"

#include <QByteArray>
#include <QString>

// Modbus RTU frames of the requests the client sends, and the judgement of the bytes that come
// back: a reply is told by the length its own first bytes announce, so it is taken the moment it
// is whole. Pure functions, for every link that carries RTU frames.
namespace RtuFraming {

// The request with its CRC, low byte first.
QByteArray requestFrame(const ModbusRequest& request);

// Bytes of the normal reply to the request.
int replyLength(const ModbusRequest& request);

struct Verdict {
    enum State {
        Incomplete, // a valid start; more bytes are due
        Whole, // a valid reply or exception; result says which
        Damaged, // these bytes can no longer become a valid reply; why says what is wrong
    };
    State state = Incomplete;
    int expected = 0; // the frame's length once its first bytes tell it, else 0
    ModbusResult result; // Reply or Exception when Whole
    QString why;
};

// What the bytes received so far for this request are. A request to address 0 takes a reply from
// any station (one module on the line answers it); any other wants its own station back.
Verdict judge(const ModbusRequest& request, const QByteArray& received);

} // namespace RtuFraming
