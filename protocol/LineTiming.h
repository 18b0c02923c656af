#pragma once

#include <QtGlobal>

// How long characters take on an asynchronous serial line, and the silence that ends a Modbus
// RTU frame. The one place this arithmetic is written: the links, the scan, the simulated module
// and the benchmarks all time the wire with it.
class LineTiming {
public:
    // The shortest frame gap: at high rates 3.5 characters are less than a slave can tell apart.
    static constexpr qint64 MinFrameGapNs = 1'750'000;

    // parity: 0 none, anything else one parity bit; stopBits 1 or 2.
    LineTiming(qint32 baud, int dataBits, int parity, int stopBits)
        : m_baud(baud)
        , m_bits(bitsPerChar(dataBits, parity, stopBits))
    {
    }

    // Start bit, the data bits, the parity bit if any, one or two stop bits.
    static constexpr int bitsPerChar(int dataBits, int parity, int stopBits)
    {
        return 1 + dataBits + (parity != 0 ? 1 : 0) + (stopBits == 2 ? 2 : 1);
    }

    qint32 baud() const { return m_baud; }
    int bitsPerChar() const { return m_bits; }

    // One character's time, truncated to the nanosecond; 0 without a rate.
    qint64 charNs() const;
    // `bytes` characters in milliseconds: exact, and rounded up.
    double wireMs(double bytes) const;
    int wireTimeMs(int bytes) const;
    // `bytes` characters in nanoseconds, rounded up: what a timer finer than 1 ms waits.
    qint64 wireNs(int bytes) const;
    // The silence that ends a frame: 3.5 characters, at least MinFrameGapNs; and in milliseconds,
    // rounded up.
    qint64 frameGapNs() const;
    int frameGapMs() const;

private:
    qint32 m_baud;
    int m_bits;
};
