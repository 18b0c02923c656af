// Whatever is typed or pasted into a number field is either refused or gives exactly the value
// typed, inside the field's range.
#include "protocol/NumberEntry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const auto value = NumberEntry::parse(text);
    if (value && !std::isfinite(*value))
        abort();
    struct Range {
        long long lo, hi;
    };
    for (const Range r : { Range { 0, 255 }, Range { 0, 65535 }, Range { -32768, 65535 } }) {
        const auto whole = NumberEntry::wholeInRange(text, r.lo, r.hi);
        if (whole && (*whole < r.lo || *whole > r.hi))
            abort();
        if (whole && !value)
            abort();
        // Taken only as typed: never a rounded value.
        if (whole && double(*whole) != *value)
            abort();
    }
    const auto tenths = NumberEntry::tenthsInRange(text, -32768, 32767);
    if (tenths && (*tenths < -32768 || *tenths > 32767))
        abort();
    if (tenths && std::abs(*value * 10.0 - double(*tenths)) > 1e-6)
        abort();
    return 0;
}
