// A Modbus TCP stream from anywhere: each ADU taken from its front is what its header announces,
// within the sizes Modbus allows, and no verdict depends on where the stream was cut into reads.
#include "device/MbapFraming.h"

#include <cstdint>
#include <cstdlib>

namespace {

int be16(const QByteArray& b, int at) { return (quint8(b[at]) << 8) | quint8(b[at + 1]); }

bool same(const MbapFraming::Front& a, const MbapFraming::Front& b)
{
    return a.state == b.state && a.transaction == b.transaction && a.size == b.size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using MbapFraming::Front;
    if (size == 0)
        return 0;
    // The first byte says where reads are cut.
    const int step = 1 + data[0] % 16;
    QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    while (!rest.isEmpty()) {
        const Front f = MbapFraming::front(rest);
        if (f.state == Front::Whole) {
            if (f.size != 6 + be16(rest, 4) || f.size < MbapFraming::HeaderBytes + 1
                || f.size > 6 + MbapFraming::MaxLength || f.size > rest.size()
                || f.transaction != be16(rest, 0) || be16(rest, 2) != 0)
                abort();
        } else if (f.state == Front::Unframable) {
            if (rest.size() < MbapFraming::HeaderBytes
                || (be16(rest, 2) == 0 && be16(rest, 4) >= 2
                    && be16(rest, 4) <= MbapFraming::MaxLength))
                abort();
        } else if (rest.size() >= MbapFraming::HeaderBytes
            && (be16(rest, 2) != 0 || rest.size() >= 6 + be16(rest, 4))) {
            abort();
        }
        // What arrives read by read: until the verdict, nothing but Incomplete; from then on
        // the same verdict.
        bool decided = false;
        for (int n = 0; n <= rest.size(); n += step) {
            const Front partial = MbapFraming::front(rest.left(n));
            if (same(partial, f))
                decided = true;
            else if (decided || partial.state != Front::Incomplete)
                abort();
        }
        if (f.state != Front::Whole)
            break;
        rest.remove(0, f.size);
    }
    return 0;
}
