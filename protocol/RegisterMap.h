#pragma once

#include <QtGlobal>

// The module's holding registers as the tool, the command-line program and the simulated module
// all use them. Per-channel registers are a base plus the channel index 0..11.
namespace RegisterMap {

constexpr int ChannelCount = 12;

// Per channel.
constexpr quint16 RegTemperature = 0x0028; // signed tenths of a degree, read only
constexpr quint16 RegSensorType = 0x00DC; // type code, see SensorTypes
constexpr quint16 RegOffset = 0x01F4; // signed tenths
constexpr quint16 RegChannelEnable = 0x0258; // 0 off, 1 on
constexpr quint16 RegB = 0x05F0; // 16-bit pattern, shown unsigned
constexpr quint16 RegK = 0x0604; // unsigned
constexpr quint16 RegResistance = 0x0668; // unsigned, read only

// Module.
constexpr quint16 RegStationAddress = 0x001E;
constexpr quint16 RegBaud = 0x001F; // position in ModuleBauds
constexpr quint16 RegModuleTemperature = 0x0020; // signed tenths, read only
constexpr quint16 RegRandomId = 0x0021; // read only
constexpr quint16 RegStopBits = 0x0022; // 0 "1.0", 1 "1.5", 2 "2.0"
constexpr quint16 RegParity = 0x0023; // 0 none, 1 odd, 2 even
constexpr quint16 RegRestart = 0x0025; // write RestartGuard to restart
constexpr quint16 RegResetComm = 0x0109; // write ResetGuard within 2 s of a start

// Identification block read by the detection probe (00 03 00 00 00 05).
constexpr quint16 RegIdentFirst = 0x0000;
constexpr int IdentCount = 5;

// The module acts on a restart or a reset only when these exact values are written.
constexpr quint16 RestartGuard = 0x5AA5;
constexpr quint16 ResetGuard = 0xA55A;

// A temperature register holding this value reports a broken or missing sensor.
constexpr int BrokenSensor = -2048;

struct SensorType {
    const char* name;
    quint8 code;
};

// List position = index in this table.
constexpr SensorType SensorTypes[] = {
    { "PT100", 0x00 },
    { "PT1000", 0x01 },
    { "K", 0x10 },
    { "J", 0x11 },
    { "R", 0x12 },
    { "S", 0x13 },
    { "T", 0x14 },
    { "E", 0x15 },
    { "B", 0x16 },
    { "N", 0x17 },
    { "+-100mV", 0x23 },
    { "RES", 0x1E },
    { "NTC", 0x1F },
};
constexpr int SensorTypeCount = int(sizeof(SensorTypes) / sizeof(SensorTypes[0]));

// List position to type code; -1 when the position is not in the table.
constexpr int ListIndex_to_type(int position)
{
    return position >= 0 && position < SensorTypeCount ? SensorTypes[position].code : -1;
}

// Type code to list position; -1 (no selection) for a code not in the table.
constexpr int type_to_ListIndex(int code)
{
    for (int i = 0; i < SensorTypeCount; ++i)
        if (SensorTypes[i].code == code)
            return i;
    return -1;
}

// The module's own baud rate register: position -> rate; 0 where the module has none.
constexpr int ModuleBauds[]
    = { 0, 0, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200 };
constexpr int ModuleBaudCount = int(sizeof(ModuleBauds) / sizeof(ModuleBauds[0]));
// The tool cannot use 43000, so a selection of it turns into 9600.
constexpr int ModuleBaudUnsupported = 8;
constexpr int ModuleBaudFallback = 5;

constexpr const char* StopBitNames[] = { "1.0", "1.5", "2.0" };
constexpr const char* ParityNames[] = { "NONE", "ODD", "EVEN" };

} // namespace RegisterMap
