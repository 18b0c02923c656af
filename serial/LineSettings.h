#pragma once

#include <QtGlobal>

// A serial line's settings. parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits 1 or 2.
struct LineSettings {
    qint32 baud = 9600;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 1;
    bool operator==(const LineSettings& o) const
    {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity
            && stopBits == o.stopBits;
    }
    bool operator!=(const LineSettings& o) const { return !(*this == o); }
};
