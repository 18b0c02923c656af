// Frame text from anywhere (a user's typing, a pasted log) must convert to a frame or to nothing,
// and every frame must survive the trip to text and back with its CRC intact.
#include "protocol/FrameCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(raw);
    const QByteArray frame = GetByteArrForHexString(text, QStringLiteral(" "));
    if (!frame.isEmpty() && GetByteArrForHexString(GetHEXString(frame)) != frame)
        abort();

    // The raw bytes as a frame: text round trip and CRC consistency.
    if (GetByteArrForHexString(GetHEXString(raw)) != raw)
        abort();
    const QByteArray framed = AppendCRC(raw);
    // A CRC needs at least one byte in front of it.
    if (!raw.isEmpty() && !CheckCRC(framed, int(framed.size())))
        abort();
    CheckCRC(raw, int(raw.size()));
    CheckCRC(raw, int(raw.size()) + 7);
    return 0;
}
