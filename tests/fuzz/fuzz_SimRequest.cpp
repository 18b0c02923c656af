// The simulated module must answer any request within Modbus rules, whatever a test or a user's
// tool sends it: no reply, or one frame with a good CRC from its own station address, carrying
// the request's function (bit 7 set for an exception with code 01..03). It must keep serving:
// after any sequence, a read of the identification block gets its normal reply.
//
// Input: a sequence of requests, each a length byte then that many bytes; a length byte with
// bit 7 set means "append the CRC", so that well-formed frames are reached without guessing one.
#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "sim/SimModule.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void checkReply(const QByteArray& request, const QByteArray& reply, quint8 address)
{
    if (reply.isEmpty())
        return;
    check(request.size() >= 4 && CheckCRC(request, int(request.size())));
    check(reply.size() >= 5 && CheckCRC(reply, int(reply.size())));
    // The reply names the station that was asked (0 is answered as 0).
    check(reply.at(0) == request.at(0));
    check(quint8(request.at(0)) == 0 || quint8(request.at(0)) == address);
    const quint8 fn = quint8(request.at(1));
    const quint8 rf = quint8(reply.at(1));
    if (rf & 0x80) {
        check((rf & 0x7F) == (fn & 0x7F) && reply.size() == 5);
        check(reply.at(2) >= 1 && reply.at(2) <= 3);
        return;
    }
    check(rf == fn);
    if (fn == 0x03) {
        const int count = quint8(request.at(4)) << 8 | quint8(request.at(5));
        check(quint8(reply.at(2)) == 2 * count && reply.size() == 5 + 2 * count);
    } else if (fn == 0x06) {
        check(reply == request);
    } else if (fn == 0x10) {
        check(reply.size() == 8 && reply.left(6) == request.left(6));
    } else {
        check(false); // any other function is answered with exception 01
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SimModule module(1, {}, 42);
    qint64 now = 0;
    size_t at = 0;
    while (at < size) {
        const bool withCrc = data[at] & 0x80;
        const size_t len = qMin<size_t>(data[at] & 0x7F, size - at - 1);
        ++at;
        QByteArray request(reinterpret_cast<const char*>(data + at), int(len));
        at += len;
        if (withCrc)
            request = AppendCRC(request);
        const quint8 address = module.address();
        checkReply(request, module.handle(request, now), address);
        now += 700; // a few requests fall inside the reset window, later ones outside it
    }

    // Still serving, at whatever station address the requests left it.
    const quint8 address = module.address();
    QByteArray ident = QByteArray::fromHex("000300000005");
    ident[0] = char(address);
    ident = AppendCRC(ident);
    const QByteArray reply = module.handle(ident, now);
    check(reply.size() == 5 + 2 * RegisterMap::IdentCount && CheckCRC(reply, int(reply.size())));
    check(quint8(reply.at(0)) == address && reply.at(1) == 0x03);
    check((quint8(reply.at(3)) << 8 | quint8(reply.at(4))) == SimModule::ModelCode);
    return 0;
}
