// Whatever arrives after a request, the framing must say what the bytes are without ever taking
// a wrong frame: a whole reply is exactly as long as it announces, has its CRC, comes from the
// station asked (any, for address 0) with the function asked, and an exception code a slave
// sends. Judged byte by byte as the bytes come: once damaged, no later byte mends it, and a byte
// after a whole reply makes it damaged.
//
// Input: the first byte picks the request, the rest is what came back; it is judged as it came
// and, so that whole frames are reached without guessing a CRC, with its CRC appended.
#include "device/RtuFraming.h"
#include "protocol/FrameCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

ModbusRequest pick(quint8 b)
{
    const quint8 station = (b & 0x03) == 0 ? 0 : (b & 0x03) == 1 ? 1 : 247;
    switch ((b >> 2) % 4) {
    case 0:
        return ModbusRequest::readRegisters(station, 0x0028, 1 + (b >> 4));
    case 1:
        return ModbusRequest::readRegisters(station, 0x0000, 125);
    case 2:
        return ModbusRequest::writeRegister(station, 0x001E, 0x012C);
    default:
        return ModbusRequest::writeRegisters(station, 0x00DC, QVector<quint16>(12, 0x10));
    }
}

void judgeAll(const ModbusRequest& request, const QByteArray& received)
{
    using V = RtuFraming::Verdict;
    V::State before = V::Incomplete;
    for (int n = 1; n <= received.size(); ++n) {
        const QByteArray part = received.left(n);
        const V v = RtuFraming::judge(request, part);
        if (before == V::Damaged || before == V::Whole)
            check(v.state == V::Damaged);
        if (v.state == V::Whole) {
            check(v.expected == n && CheckCRC(part, n));
            check(request.station == 0 || quint8(part[0]) == request.station);
            const quint8 f = quint8(part[1]);
            check((f & 0x7F) == request.function);
            if (f & 0x80) {
                check(v.result.kind == ModbusResult::Exception && n == 5);
                check(v.result.exceptionCode >= 1 && v.result.exceptionCode <= 0x0B);
            } else {
                check(v.result.kind == ModbusResult::Reply);
                check(n == RtuFraming::replyLength(request));
                if (request.function == 0x03)
                    check(v.result.registers().size() == request.registerCount());
            }
        }
        if (v.state == V::Incomplete)
            check(v.expected == 0 ? n < 3 : n < v.expected);
        before = v.state;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const ModbusRequest request = pick(data[0]);
    const QByteArray received(reinterpret_cast<const char*>(data + 1), int(size - 1));
    judgeAll(request, received);
    judgeAll(request, AppendCRC(received));
    return 0;
}
