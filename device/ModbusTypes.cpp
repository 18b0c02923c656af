/*
 * Builds the data bytes of the three requests, high byte first, and reads register numbers, counts
 * and values back out of such bytes.
 */
#include "device/ModbusTypes.h"

#include "protocol/FrameCodec.h"

namespace {

void appendWord(QByteArray& b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

} // namespace

ModbusRequest ModbusRequest::readRegisters(quint8 station, quint16 first, int count)
{
    ModbusRequest r { station, 0x03, {} };
    appendWord(r.data, first);
    appendWord(r.data, quint16(count));
    return r;
}

ModbusRequest ModbusRequest::writeRegister(quint8 station, quint16 reg, quint16 value)
{
    ModbusRequest r { station, 0x06, {} };
    appendWord(r.data, reg);
    appendWord(r.data, value);
    return r;
}

ModbusRequest ModbusRequest::writeRegisters(
    quint8 station, quint16 first, const QVector<quint16>& values)
{
    ModbusRequest r { station, 0x10, {} };
    appendWord(r.data, first);
    appendWord(r.data, quint16(values.size()));
    // The byte count is a single byte, so it can describe at most 127 registers; 3 values give 6.
    r.data.append(char(2 * values.size()));
    for (quint16 v : values)
        appendWord(r.data, v);
    return r;
}

quint16 ModbusRequest::firstRegister() const
{
    return data.size() >= 2 ? quint16(wordValue(quint8(data[0]), quint8(data[1]))) : 0;
}

int ModbusRequest::registerCount() const
{
    // In a 0x06 request the second word is the value written, not a count.
    if (function == 0x06)
        return 1;
    return data.size() >= 4 ? wordValue(quint8(data[2]), quint8(data[3])) : 0;
}

QVector<quint16> ModbusResult::registers() const
{
    QVector<quint16> values;
    // The first byte must match the bytes after it: 12 registers need data[0] = 24 and 25 bytes in
    // all. Anything else gives an empty list.
    if (kind != Reply || data.isEmpty() || data.size() != 1 + quint8(data[0]))
        return values;
    for (int i = 1; i + 1 < data.size(); i += 2)
        values << quint16(wordValue(quint8(data[i]), quint8(data[i + 1])));
    return values;
}
