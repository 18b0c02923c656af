#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Conversions between frame text ("01 03 00 2A 00 01") and frame bytes, the Modbus RTU
// CRC-16, and the decoding of 16-bit register values. Pure functions, no state.

// Frame text to bytes. Leading and trailing blanks are ignored and runs of the delimiter count
// as one. Each piece must be one or two hexadecimal digits (either case). An empty text gives
// an empty frame; so does any piece that is not a number 00..FF, so that a caller can refuse
// to send a frame it could not read instead of sending an invented byte.
QByteArray GetByteArrForHexString(
    const QString& inHexString, const QString& Delimiter = QStringLiteral(" "));

// Bytes to frame text: two upper-case digits per byte, single blanks between.
QString GetHEXString(const QByteArray& bData);

// CRC-16/MODBUS of the first Nums bytes of Data (clamped to its size).
void GetCRC(const QByteArray& Data, int Nums, quint8& crcL, quint8& crcH);
quint16 GetCRC(const QByteArray& Data, int Nums);

// True when the last two of the first Nums bytes are the CRC (low byte first) of those before.
bool CheckCRC(const QByteArray& Data, int Nums);

// The frame lengthened by its CRC, low byte first.
QByteArray AppendCRC(const QByteArray& frame);

// Two upper-case hex digits of the low eight bits of n rounded half to even (two's complement
// for negative numbers): 1 -> "01", 300 -> "2C", -128 -> "80". Any finite n is accepted.
QString HexPair(double n);

// Signed 16-bit value from its high byte a and low byte B.
void byte_to_Integer(double& Nums, quint8 a, quint8 B);

// Unsigned 16-bit value from its high and low byte.
inline int wordValue(quint8 hi, quint8 lo) { return hi * 256 + lo; }

// Shortest decimal text of value / 10 with a point and no trailing zeros: 235 -> "23.5",
// 250 -> "25", -12 -> "-1.2".
QString tenthsText(int value);
