#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Carries RTU frames to a Modbus TCP gateway and its replies back, for a caller that speaks RTU
// (the sio layer under cComm): each RTU request goes out as an MBAP request (unit id = the
// frame's station address, the CRC dropped), and each MBAP reply comes back as the RTU frame
// the gateway's line would have carried, CRC added. Only the reply to the latest request is
// handed on: one that answers an earlier, given-up request is dropped, so it can never be taken
// for the answer to the next one.
class MbapBridge {
public:
    // The MBAP request for one RTU frame (station, function, data, CRC), with the next
    // transaction id; empty, and nothing counted as asked, when the frame is too short or its
    // CRC is bad (a line's module would not answer it either).
    QByteArray request(const QByteArray& rtu);

    // Bytes from the gateway, in any pieces. Whole replies to the latest request become RTU
    // frames that take() hands over; the rest is dropped.
    void received(const QByteArray& bytes);
    bool hasData() const { return !m_out.isEmpty(); }
    QByteArray take(int max);

    // Replies dropped: to an earlier request, or after a header that is no MBAP header.
    int dropped() const { return m_dropped; }

    // The pure steps, also for tests.
    struct Adu {
        quint16 transaction = 0;
        quint8 unit = 0;
        QByteArray pdu;
    };
    static QByteArray toMbap(quint16 transaction, const QByteArray& rtu);
    // Takes the first whole ADU from the front of `buffer`; nullopt while it is not whole. A
    // header that cannot be MBAP (protocol id not 0, length out of 2..254) empties the buffer
    // and sets *broken: the rest of the stream cannot be framed.
    static std::optional<Adu> takeAdu(QByteArray& buffer, bool* broken);
    static QByteArray toRtu(const Adu& adu);

private:
    QByteArray m_in;
    QByteArray m_out;
    quint16 m_transaction = 0;
    bool m_asked = false; // a request went out whose reply has not come
    int m_dropped = 0;
};
