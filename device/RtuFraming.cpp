/*
 * Builds the request frame and classifies the bytes received for it so far. The functions keep no
 * state: a caller passes the whole buffer to judge() again as it grows, and gets Incomplete until
 * the length derived from the first bytes is reached. Length, CRC and content are then checked in
 * that order, so a result is filled in only for a frame that passed them all.
 */
#include "device/RtuFraming.h"

#include "protocol/FrameCodec.h"

namespace RtuFraming {

namespace {

    // Codes above it are no exception a slave sends: such a reply is damaged.
    constexpr int HighestExceptionCode = 0x0B;

    QString hex2(int v)
    {
        return QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }

    Verdict damaged(int expected, const QString& why)
    {
        Verdict v;
        v.state = Verdict::Damaged;
        v.expected = expected;
        v.why = why;
        return v;
    }

} // namespace

QByteArray requestFrame(const ModbusRequest& request)
{
    QByteArray frame;
    frame.append(char(request.station));
    frame.append(char(request.function));
    frame.append(request.data);
    return AppendCRC(frame);
}

int replyLength(const ModbusRequest& request)
{
    // Station, function, byte count and two CRC bytes make five, plus two per register: 9 bytes
    // for 2 registers.
    if (request.function == 0x03)
        return 5 + 2 * request.registerCount();
    return 8; // 0x06 and 0x10 answer six bytes before the CRC
}

Verdict judge(const ModbusRequest& request, const QByteArray& received)
{
    Verdict v;
    // A default Verdict is Incomplete with expected 0, meaning the length is not known yet.
    if (received.isEmpty())
        return v;
    const quint8 station = quint8(received[0]);
    if (request.station != 0 && station != request.station)
        return damaged(0, QStringLiteral("a frame from station %1").arg(station));
    if (received.size() < 2)
        return v;
    const quint8 function = quint8(received[1]);
    int length = 0;
    // An exception repeats the function with its top bit set, 0x83 for 0x03, and is five bytes
    // long whatever was asked.
    if (function == (request.function | 0x80)) {
        length = 5;
    } else if (function == request.function) {
        if (function == 0x03) {
            if (received.size() < 3)
                return v;
            const int count = quint8(received[2]);
            // Checked before the length is derived from it, so a corrupt count cannot make the
            // caller wait for bytes that never come.
            if (count != 2 * request.registerCount())
                return damaged(0,
                    QStringLiteral("a byte count of %1 for %2 registers")
                        .arg(count)
                        .arg(request.registerCount()));
            length = 5 + count;
        } else {
            length = 8;
        }
    } else {
        return damaged(0,
            QStringLiteral("function %1 in reply to %2")
                .arg(hex2(function), hex2(request.function)));
    }
    // Set before the size check, so that an Incomplete verdict tells the caller how many bytes are
    // missing.
    v.expected = length;
    if (received.size() < length)
        return v;
    if (received.size() > length)
        return damaged(length,
            QStringLiteral("%1 bytes where the frame announces %2")
                .arg(received.size())
                .arg(length));
    if (!CheckCRC(received, length))
        return damaged(length, QStringLiteral("a bad CRC"));
    // Drops station, function and CRC; a read's data therefore still begins with its byte count.
    const QByteArray data = received.mid(2, length - 4);
    if (function & 0x80) {
        const int code = quint8(data[0]);
        if (code < 1 || code > HighestExceptionCode)
            return damaged(length,
                QStringLiteral("exception code %1, beyond %2")
                    .arg(hex2(code), hex2(HighestExceptionCode)));
        v.state = Verdict::Whole;
        v.result.kind = ModbusResult::Exception;
        v.result.exceptionCode = quint8(code);
        v.result.data = data;
        v.result.replyFrame = received;
        return v;
    }
    // A write is answered by its own start: the register and the value or the count.
    if ((function == 0x06 && data != request.data)
        || (function == 0x10 && data != request.data.left(4)))
        return damaged(length, QStringLiteral("an echo that differs from the write"));
    v.state = Verdict::Whole;
    v.result.kind = ModbusResult::Reply;
    v.result.data = data;
    v.result.replyFrame = received;
    return v;
}

} // namespace RtuFraming
