#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// Every parameter zk73ctl knows by name: where it lives in the register map, whether it can be
// written, and how a register value is shown and typed. Values are shown as the window shows them
// and typed with the window's number rules and ranges, so a script and a technician agree.
namespace ParamCatalog {

enum class Form {
    Temperature, // signed tenths, -2048 is "error"
    Tenths, // signed tenths (offset)
    Unsigned, // 0..65535
    Pattern, // typed -32768..65535, stored as the 16-bit pattern, shown unsigned (B value)
    StationAddress, // 1..247
    SensorType, // type table names
    Enable, // off/on
    Baud, // rate from the module's baud list
    StopBits, // "1.0" "1.5" "2.0"
    Parity, // NONE ODD EVEN
};

struct Param {
    const char* name;
    quint16 reg; // first channel's register for per-channel parameters
    bool perChannel;
    bool writable;
    bool allChannels; // may be written to all twelve channels in one 0x10 frame
    Form form;
};

const QList<Param>& all();
const Param* find(const QString& name);
QList<const Param*> channelParams(); // in the order of all()
QList<const Param*> moduleParams();

// Register value to the text shown on stdout ("23.5", "error", "PT100", "on", "9600").
QString toText(const Param& p, quint16 raw);
// Register value to the dump's JSON value: numbers for numbers, strings for names and "error".
QJsonValue toJson(const Param& p, quint16 raw);

struct Parsed {
    std::optional<quint16> raw;
    QString expected; // what would have been accepted, for the message when raw is empty
};

// Typed text to the register value, or the accepted forms when the text is refused.
Parsed parse(const Param& p, const QString& text);
// A JSON value (number or string) to the register value, with the same rules as parse().
Parsed parseJson(const Param& p, const QJsonValue& value);

} // namespace ParamCatalog
