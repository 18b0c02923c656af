#include "SimFraming.h"

#include "protocol/FrameCodec.h"

namespace {

// Length a request must have, judged from its first bytes; 0 when its function is unknown,
// -1 when more bytes are needed to tell.
int expectedLength(const QByteArray& b, int at)
{
    if (b.size() - at < 2)
        return -1;
    switch (quint8(b[at + 1])) {
    case 0x03:
    case 0x06:
        return 8;
    case 0x10:
        return b.size() - at < 7 ? -1 : 9 + quint8(b[at + 6]);
    default:
        return 0;
    }
}

} // namespace

SimFraming::Found SimFraming::next(const QByteArray& bytes, bool silent)
{
    for (int at = 0; at + 4 <= bytes.size(); ++at) {
        const int len = expectedLength(bytes, at);
        if (len > 0 && at + len <= bytes.size() && CheckCRC(bytes.mid(at, len), len))
            return { at, len };
        if (silent && len == 0 && CheckCRC(bytes.mid(at), int(bytes.size() - at)))
            return { at, int(bytes.size() - at) };
    }
    return {};
}
