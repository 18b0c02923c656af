#pragma once

#include "protocol/LineTiming.h"
#include "serial/LineSettings.h"

#include <QSerialPort>
#include <QString>

// The framing of a serial line: rate, parity and stop bits, eight data bits always.
struct LineFormat {
    int baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    // The settings a line is opened or set at.
    LineSettings settings() const;
    // The line's character and frame-gap times.
    LineTiming timing() const;
    // Start bit, eight data bits, the parity bit if any, one or two stop bits.
    int bitsPerByte() const { return timing().bitsPerChar(); }
    // Milliseconds on the wire for n bytes, rounded up.
    int wireTimeMs(int bytes) const { return timing().wireTimeMs(bytes); }
    // "8N1", "8E1", "8N2".
    QString name() const;
    // The framing named by "8N1", "8N2", "8E1", "8O1" (any case, 8 optional) at this rate;
    // false when the text names none.
    static bool fromName(const QString& text, LineFormat* format);

    bool operator==(const LineFormat& o) const
    {
        return baud == o.baud && parity == o.parity && stopBits == o.stopBits;
    }
    bool operator!=(const LineFormat& o) const { return !(*this == o); }
};
