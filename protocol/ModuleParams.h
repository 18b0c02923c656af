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
// takes, and the names zk73ctl and zk73sim give it; the window's words for it live in ui/. The
// window's command rows, zk73ctl, the simulated module and its help all read this table, so they
// cannot disagree about the module.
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
    // The names shown for it, as source texts of the translations that ui/ words it with: the
    // module view's column title (context "ModuleTableModel"), and its name in the monitor
    // pane's explanation lines (context "FrameExplainer"). A null title shows the zk73ctl name.
    const char* title;
    const char* explained;
    int column; // its column in the module view's table of its scope, -1 for none
    // zk73ctl's help line; "{range}" stands for the range the module takes, "{items}" for the
    // items zk73ctl reads, "\n" starts a continuation line. Null for a command (zk73ctl's own).
    const char* ctlHelp;
    const char* simHelp; // what zk73sim's register list calls it: "K values"

    constexpr bool readable() const { return access != Access::Write; }
    constexpr bool writable() const { return access != Access::Read; }
    // The module's own settings (address and line): written, they take effect at its restart.
    constexpr bool isLineSetting() const
    {
        return scope == Scope::Module && access == Access::ReadWrite;
    }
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
    //   module view title, explanation name, module view column,
    //   zk73ctl help, zk73sim's name
    { Id::Temperature,       "temperature",        "CH1",            detail::RegTemperature,       detail::Ch,  detail::R,  Form::Tenths,  -32768, 32767,                      0,                         true,
      QT_TRANSLATE_NOOP("ModuleTableModel", "实时温度(℃)"), QT_TRANSLATE_NOOP("FrameExplainer", "实时温度"), 0,
      "tenths of a degree: 23.5; 'error' for a broken sensor", "temperatures" },
    { Id::Offset,            "offset",             "just1",          detail::RegOffset,            detail::Ch,  detail::RW, Form::Tenths,  -32768, 32767,                      0,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "偏移值"), QT_TRANSLATE_NOOP("FrameExplainer", "偏移值"), 3,
      "{range} in steps of 0.1 (kept in tenths)", "offsets" },
    { Id::K,                 "k",                  "Array_Rp",       detail::RegK,                 detail::Ch,  detail::RW, Form::Whole,   0, 65535,                           0,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "K值"), QT_TRANSLATE_NOOP("FrameExplainer", "K值"), 4,
      "{range}, whole", "K values" },
    { Id::B,                 "b",                  "Array_Bx",       detail::RegB,                 detail::Ch,  detail::RW, Form::Pattern, -32768, 65535,                      0,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "B值"), QT_TRANSLATE_NOOP("FrameExplainer", "B值"), 5,
      "{range}, written as the 16-bit pattern, read unsigned", "B values" },
    { Id::Resistance,        "resistance",         "resistance",     detail::RegResistance,        detail::Ch,  detail::R,  Form::Whole,   0, 65535,                           0,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "电阻值"), QT_TRANSLATE_NOOP("FrameExplainer", "电阻值"), 6,
      "{range}", "resistances" },
    { Id::SensorType,        "type",               "Array_type_CH1", detail::RegSensorType,        detail::Ch,  detail::RW, Form::List,    0, 0,                               detail::SensorTypeCount,   false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "传感器类型"), QT_TRANSLATE_NOOP("FrameExplainer", "传感器类型"), 1,
      "{items}", "sensor types" },
    { Id::Enable,            "enable",             "CH_EN",          detail::RegChannelEnable,     detail::Ch,  detail::RW, Form::List,    0, 0,                               2,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "通道使能"), QT_TRANSLATE_NOOP("FrameExplainer", "通道使能"), 2,
      "on/off (also 1/0)", "channel enables" },
    { Id::ModuleTemperature, "module-temperature", "NtcTemp",        detail::RegModuleTemperature, detail::Mod, detail::R,  Form::Tenths,  -32768, 32767,                      0,                         true,
      QT_TRANSLATE_NOOP("ModuleTableModel", "模块温度"), QT_TRANSLATE_NOOP("FrameExplainer", "模块温度"), 4,
      "", "module temperature" },
    { Id::StationAddress,    "address",            "fhGPRSaddr",     detail::RegStationAddress,    detail::Mod, detail::RW, Form::Whole,   1, 247,                             0,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "站地址"), QT_TRANSLATE_NOOP("FrameExplainer", "站地址"), 0,
      "station address {range}", "station address" },
    { Id::Baud,              "baud",               "bt",             detail::RegBaud,              detail::Mod, detail::RW, Form::List,    0, 0,                               detail::ModuleBaudCount,   false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "波特率"), QT_TRANSLATE_NOOP("FrameExplainer", "波特率"), 1,
      "{items}\n(a module set to 43000 reads so; no PC port runs at it)", "baud position" },
    { Id::StopBits,          "stop-bits",          "usart_stop",     detail::RegStopBits,          detail::Mod, detail::RW, Form::List,    0, 0,                               3,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "停止位"), QT_TRANSLATE_NOOP("FrameExplainer", "停止位"), 2,
      "{items}", "stop bits" },
    { Id::Parity,            "parity",             "usart_PS",       detail::RegParity,            detail::Mod, detail::RW, Form::List,    0, 0,                               3,                         false,
      QT_TRANSLATE_NOOP("ModuleTableModel", "校验"), QT_TRANSLATE_NOOP("FrameExplainer", "校验"), 3,
      "{items}", "parity" },
    { Id::RandomId,          "id",                 "random_ID",      detail::RegRandomId,          detail::Mod, detail::R,  Form::Whole,   0, 65535,                           0,                         false,
      "ID", QT_TRANSLATE_NOOP("FrameExplainer", "随机ID"), 5,
      "random identifier", "random identifier" },
    { Id::Restart,           "restart",            "",               detail::RegRestart,           detail::Mod, detail::W,  Form::Guard,   detail::RestartGuard, detail::RestartGuard, 0,                     false,
      nullptr, QT_TRANSLATE_NOOP("FrameExplainer", "重启模块"), -1,
      nullptr, "restart" },
    { Id::ResetComm,         "reset-comm",         "",               detail::RegResetComm,         detail::Mod, detail::W,  Form::Guard,   detail::ResetGuard, detail::ResetGuard, 0,                         false,
      nullptr, QT_TRANSLATE_NOOP("FrameExplainer", "复位通信参数"), -1,
      nullptr, "reset of the line settings" },
};
// clang-format on
constexpr int ParamCount = int(sizeof(Params) / sizeof(Params[0]));

constexpr const Param& param(Id id) { return Params[int(id)]; }

// Station addresses: 0 reaches whichever module is on the line (it answers as its own); a
// module's own address is one the table takes.
constexpr int AnyStation = 0;
constexpr int FirstStation = int(param(Id::StationAddress).lo);
constexpr int LastStation = int(param(Id::StationAddress).hi);

// The parameters of one scope in the module view's column order.
QList<Id> viewColumns(Scope scope);

// How the tool may use one item of a list.
enum class ItemUse : quint8 {
    Usable,
    PcCannotFollow, // the module takes it, but no PC port here runs so: the module is lost
    NotOffered, // the module takes it, but the tool never chooses it (43000)
    Refused, // a place in the window's list that the module does not take
};

// What the window's list shows for an item: its name, or a word of the window's own.
enum class ItemWord : quint8 { Name, Off, On, Unsupported };

struct Item {
    quint16 code; // the register value
    QString name; // as zk73ctl reads and prints it
    ItemWord word; // as the window's list shows it
    ItemUse use;
    QStringList aliases; // other spellings zk73ctl reads ("1" for "on")
};

// A List parameter's items in the window's list order (position = index); empty for the others.
const QList<Item>& items(const Param& p);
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
// Whether a value read from the parameter's register is one the module can hold: a list's code
// (its low byte) is one of its items that the module takes, a number lies in the range it takes.
// Any other read is suspect, as a reply taken for another request's would be.
bool canHold(const Param& p, quint16 raw);

// The one reading of a number register: whether it holds the broken-sensor code (only where the
// parameter has it), the value it stands for (tenths divided; nullopt for a broken sensor, a list
// or a guard), and that value as the window writes it ("23.5", "-204.8", "65535"; empty when
// there is no value).
bool isBroken(const Param& p, quint16 raw);
std::optional<double> reading(const Param& p, quint16 raw);
QString numberText(const Param& p, quint16 raw);

// Whether the item at `position` of a list parameter is one the module takes but the PC cannot
// follow afterwards (baud 56000, 1.5 stop bits).
bool pcCannotFollow(const Param& p, int position);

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
