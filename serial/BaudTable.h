#pragma once

// Baud rate <-> the serial library's baud index (the index is the row number).
namespace BaudTable {

constexpr int Rates[] = { 50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2400, 4800, 7200, 9600,
    19200, 38400, 57600, 115200, 230400, 460800, 921600 };
constexpr int Count = int(sizeof(Rates) / sizeof(Rates[0]));

// Index of a rate, or -1 when the table has no such rate (43000, 56000).
constexpr int indexOf(int baud)
{
    for (int i = 0; i < Count; ++i)
        if (Rates[i] == baud)
            return i;
    return -1;
}

// Rate of an index, or 0 for an index outside the table.
constexpr int rateOf(int index) { return index >= 0 && index < Count ? Rates[index] : 0; }

} // namespace BaudTable
