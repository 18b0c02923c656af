#pragma once

#include <QByteArray>
#include <QtGlobal>

// Framing of a Modbus TCP stream by its MBAP headers: transaction id, protocol id (0), length
// (of what follows it: the unit id and the PDU), unit id. Pure bytes in, a verdict out; the link
// keeps the bytes and the request in flight.
namespace MbapFraming {

constexpr int HeaderBytes = 7; // transaction, protocol, length (2 each), unit id
// The largest PDU Modbus allows, plus the unit id the length counts too.
constexpr int MaxLength = 254;

struct Front {
    enum State {
        Incomplete, // too few bytes yet for the header, or for the length it announces
        Whole, // an ADU of `size` bytes starts the stream
        Unframable, // no header to go by: the rest of the stream cannot be framed
    } state
        = Incomplete;
    quint16 transaction = 0; // Whole and Incomplete once the header is there
    int size = 0; // Whole: the ADU's bytes, header included
};

// What the front of a received stream holds.
Front front(const QByteArray& stream);

} // namespace MbapFraming
