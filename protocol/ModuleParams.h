#pragma once

#include "protocol/RegisterMap.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The module's parameters as one table: where each lives, whether it is the module's or a
// channel's, whether it can be read and written, how its register value reads, what the module
// takes, and the names the window and zk73ctl give it. The window's command rows, zk73ctl, the
// simulated module and its help all read this table, so they cannot disagree about the module.
// What a window field accepts as typed is its button's business (ParamCommands), not this.
namespace ModuleParams {

enum class Id : quint8 {
    // Per channel.
    Temperature,
    Offset,
    K,
    B,
    Resistance,
    SensorType,
    Enable,
    // The module's.
    ModuleTemperature,
    StationAddress,
    Baud,
    StopBits,
    Parity,
    RandomId,
    // Write-only commands: the module acts only on its guard value.
    Restart,
    ResetComm,
};

enum class Scope : quint8 { Channel, Module };

enum class Access : quint8 { Read, ReadWrite, Write };

enum class Form : quint8 {
    Tenths, // signed tenths: 235 is 23.5
    Whole, // unsigned whole number
    Pattern, // typed signed or unsigned, kept as its 16-bit pattern, read unsigned
    List, // one of the parameter's items; only the register's low byte is read
    Guard, // the one value lo (== hi) makes the module act
};

struct Param {
    Id id;
    const char* name; // zk73ctl's name
    const char* field; // objectName of the window's field, "" when it has none
    quint16 reg; // the register; for a channel parameter, channel 1's
    Scope scope;
    Access access;
    Form form;
    // What the module takes: for Tenths the signed register value, for Whole the unsigned one,
    // for Pattern what may be typed (every 16-bit pattern is taken), for a Guard the guard. A List
    // takes the codes of its items that are not Refused.
    long long lo, hi;
    int itemCount; // a List's items
    bool brokenMark; // BrokenSensor reads as a broken sensor, not as a number

    constexpr bool readable() const { return access != Access::Write; }
    constexpr bool writable() const { return access != Access::Read; }
    constexpr int registers() const
    {
        return scope == Scope::Channel ? RegisterMap::ChannelCount : 1;
    }
};

namespace detail {
    using namespace RegisterMap;
    constexpr auto Ch = Scope::Channel;
    constexpr auto Mod = Scope::Module;
    constexpr auto R = Access::Read;
    constexpr auto RW = Access::ReadWrite;
    constexpr auto W = Access::Write;
} // namespace detail

// clang-format off
constexpr Param Params[] = {
    // id                   zk73ctl               window field      register                        scope        access      form           takes                              items                      broken
    { Id::Temperature,       "temperature",        "CH1",            detail::RegTemperature,       detail::Ch,  detail::R,  Form::Tenths,  -32768, 32767,                      0,                         true },
    { Id::Offset,            "offset",             "just1",          detail::RegOffset,            detail::Ch,  detail::RW, Form::Tenths,  -32768, 32767,                      0,                         false },
    { Id::K,                 "k",                  "Array_Rp",       detail::RegK,                 detail::Ch,  detail::RW, Form::Whole,   0, 65535,                           0,                         false },
    { Id::B,                 "b",                  "Array_Bx",       detail::RegB,                 detail::Ch,  detail::RW, Form::Pattern, -32768, 65535,                      0,                         false },
    { Id::Resistance,        "resistance",         "resistance",     detail::RegResistance,        detail::Ch,  detail::R,  Form::Whole,   0, 65535,                           0,                         false },
    { Id::SensorType,        "type",               "Array_type_CH1", detail::RegSensorType,        detail::Ch,  detail::RW, Form::List,    0, 0,                               detail::SensorTypeCount,   false },
    { Id::Enable,            "enable",             "CH_EN",          detail::RegChannelEnable,     detail::Ch,  detail::RW, Form::List,    0, 0,                               2,                         false },
    { Id::ModuleTemperature, "module-temperature", "NtcTemp",        detail::RegModuleTemperature, detail::Mod, detail::R,  Form::Tenths,  -32768, 32767,                      0,                         true },
    { Id::StationAddress,    "address",            "fhGPRSaddr",     detail::RegStationAddress,    detail::Mod, detail::RW, Form::Whole,   1, 247,                             0,                         false },
    { Id::Baud,              "baud",               "bt",             detail::RegBaud,              detail::Mod, detail::RW, Form::List,    0, 0,                               detail::ModuleBaudCount,   false },
    { Id::StopBits,          "stop-bits",          "usart_stop",     detail::RegStopBits,          detail::Mod, detail::RW, Form::List,    0, 0,                               3,                         false },
    { Id::Parity,            "parity",             "usart_PS",       detail::RegParity,            detail::Mod, detail::RW, Form::List,    0, 0,                               3,                         false },
    { Id::RandomId,          "id",                 "random_ID",      detail::RegRandomId,          detail::Mod, detail::R,  Form::Whole,   0, 65535,                           0,                         false },
    { Id::Restart,           "restart",            "",               detail::RegRestart,           detail::Mod, detail::W,  Form::Guard,   detail::RestartGuard, detail::RestartGuard, 0,                     false },
    { Id::ResetComm,         "reset-comm",         "",               detail::RegResetComm,         detail::Mod, detail::W,  Form::Guard,   detail::ResetGuard, detail::ResetGuard, 0,                         false },
};
// clang-format on
constexpr int ParamCount = int(sizeof(Params) / sizeof(Params[0]));

constexpr const Param& param(Id id) { return Params[int(id)]; }

// How the tool may use one item of a list.
enum class ItemUse : quint8 {
    Usable,
    PcCannotFollow, // the module takes it, but no PC port here runs so: the module is lost
    NotOffered, // the module takes it, but the tool never chooses it (43000)
    Refused, // a place in the window's list that the module does not take ("不支持")
};

struct Item {
    quint16 code; // the register value
    QString text; // as the window's list shows it, in Chinese (shownText: in the window's language)
    QString name; // as zk73ctl reads and prints it
    ItemUse use;
    QStringList aliases; // other spellings zk73ctl reads ("1" for "on")
};

// A List parameter's items in the window's list order (position = index); empty for the others.
const QList<Item>& items(const Param& p);
// An item's text in the language of the translation installed.
QString shownText(const Item& item);
// The item whose code is `code`, or nullptr.
const Item* itemByCode(const Param& p, quint16 code);

// The parameter zk73ctl names `name`, or nullptr.
const Param* find(const QString& name);

// The parameter that owns register `reg`, or nullptr; *channel gets 0..11 for a channel
// parameter, -1 for a module one.
const Param* atRegister(quint16 reg, int* channel = nullptr);

// Registers the module serves: every parameter's and the identification block's.
bool isServed(quint16 reg);
bool isWritable(quint16 reg);
// Whether the module takes `value` into register `reg` (which must be writable).
bool accepts(quint16 reg, quint16 value);
bool accepts(const Param& p, quint16 value);

// A register value as zk73ctl prints it ("23.5", "error", "PT100", "on", "9600") and as a saved
// configuration holds it (numbers as JSON numbers, names and "error" as strings). List values are
// read by their low byte, as the window reads them.
QString valueText(const Param& p, quint16 raw);
QJsonValue jsonValue(const Param& p, quint16 raw);

struct Parsed {
    std::optional<quint16> raw;
    QString expected; // what would have been taken, when raw is empty
};

// Text or a JSON value to the register value, taken only when it is exactly a value the module
// takes: a number its form cannot hold as given (k 1.5, offset 1.25) is refused, not rounded, and
// so is an item the tool never chooses. Read-only parameters read as they are shown.
Parsed parseText(const Param& p, const QString& text);
Parsed parseJson(const Param& p, const QJsonValue& value);

// The rates the window offers for the PC's port, in its list order.
constexpr int PortRates[]
    = { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200 };
// The rates a detection run probes: the port rates but those the tool never chooses.
QList<int> detectionRates();

// Detection's probe: the identification block read at address 0, which any module answers.
constexpr quint8 ProbeAddress = 0;
QByteArray probeFrame(); // CRC included

} // namespace ModuleParams
