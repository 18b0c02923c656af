/*
 * Judges the start of a received stream from its big-endian header fields and removes nothing, so
 * it can be asked again as bytes arrive.
 */
#include "device/MbapFraming.h"

namespace MbapFraming {

namespace {

    quint16 be16(const QByteArray& b, int at)
    {
        return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
    }

} // namespace

Front front(const QByteArray& stream)
{
    Front f;
    if (stream.size() < HeaderBytes)
        return f;
    f.transaction = be16(stream, 0);
    const quint16 protocol = be16(stream, 2);
    const int length = be16(stream, 4);
    // A length below 2 leaves no room for a function code.
    if (protocol != 0 || length < 2 || length > MaxLength) {
        f.state = Front::Unframable;
        return f;
    }
    // The unit id is counted in both HeaderBytes and length, hence the minus one: length 6 gives
    // 12 bytes.
    const int total = HeaderBytes - 1 + length;
    if (stream.size() < total)
        return f;
    f.state = Front::Whole;
    f.size = total;
    return f;
}

} // namespace MbapFraming
