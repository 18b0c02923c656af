#pragma once

#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// Every parameter button of the main window as data: which register it reads or writes, the
// reply code it awaits, the field it clears or takes its value from, which checks it makes and
// in which order. One interpreter (run) walks a row against a View, so the window only has to
// say how its widgets are read and written. The reply table works the same way (decodeReply).
namespace ParamCommands {

// The parameter fields, named as their widgets are.
enum class Field : quint8 {
    None,
    CH1,
    just1,
    Array_type_CH1,
    resistance,
    Array_Rp,
    bt,
    NtcTemp,
    Array_Bx,
    usart_stop,
    random_ID,
    fhGPRSaddr,
    usart_PS,
    CH_EN,
};

struct FieldInfo {
    Field field;
    const char* objectName;
    bool isList;
    int listSize; // entries of a list field, 0 for text fields
    const char* cleared; // what a cleared text field holds
};

constexpr FieldInfo Fields[] = {
    { Field::None, "", false, 0, "" },
    { Field::CH1, "CH1", false, 0, " " },
    { Field::just1, "just1", false, 0, " " },
    { Field::Array_type_CH1, "Array_type_CH1", true, RegisterMap::SensorTypeCount, "" },
    { Field::resistance, "resistance", false, 0, " " },
    { Field::Array_Rp, "Array_Rp", false, 0, " " },
    { Field::bt, "bt", true, RegisterMap::ModuleBaudCount, "" },
    { Field::NtcTemp, "NtcTemp", false, 0, "" },
    { Field::Array_Bx, "Array_Bx", false, 0, " " },
    { Field::usart_stop, "usart_stop", true, 3, "" },
    { Field::random_ID, "random_ID", false, 0, " " },
    { Field::fhGPRSaddr, "fhGPRSaddr", false, 0, " " },
    { Field::usart_PS, "usart_PS", true, 3, "" },
    { Field::CH_EN, "CH_EN", true, 2, "" },
};

constexpr const FieldInfo& fieldInfo(Field f) { return Fields[int(f)]; }

// One per button, in the order of the table below.
enum class Cmd : quint8 {
    // Reads.
    Command8,
    Command2,
    Command9,
    B_read,
    Command11,
    Command27,
    Command15,
    Command25,
    Command20,
    Command7,
    Command58,
    Command65,
    Command57,
    // Single-register writes.
    Command3,
    Command10,
    B_set,
    Command26,
    Command16,
    Command21,
    Command6,
    Command64,
    Command60,
    Command59,
    Command83,
    // The same value into all twelve channels.
    Command12,
    Command17,
    Command13,
    Command14,
};

enum class Access : quint8 { Read, Write, WriteAll };

// What a write of a list field needs selected: nothing checked, a type, any entry.
enum class Selection : quint8 { Unchecked, Type, Entry };

// When PendingCmd is set (and, for a read, its field cleared): before the checks or only once
// they have passed.
enum class Steps : quint8 { First, Then };

// Where a write takes its value from.
enum class Value : quint8 {
    None, // a read
    Tenths, // number in the field times ten, whole, within [lo, hi]
    Whole, // whole number in the field within [lo, hi], sent as its 16-bit pattern
    ListPosition, // the selected position of the field
    TypeCode, // the type code of the selected position
    RestartGuard,
    ResetGuard,
};

struct Command {
    Cmd id;
    const char* button; // objectName of the button
    Access access;
    ModuleParams::Id param; // the module parameter it reads or writes
    int pending; // PendingCmd
    Field field; // cleared by a read, source of a write
    Steps steps;
    Selection selection; // what the field must have selected, else nothing is sent
    Value value;
    long long lo, hi; // accepted range of a typed number: the button's, not the module's

    // The register, or the first one of a channel block.
    constexpr quint16 reg() const { return ModuleParams::param(param).reg; }
    // reg + channel, needs a channel selected; a write to all channels needs none.
    constexpr bool perChannel() const
    {
        return access != Access::WriteAll
            && ModuleParams::param(param).scope == ModuleParams::Scope::Channel;
    }
};

namespace detail {
    constexpr auto ChooseType = Selection::Type;
    constexpr auto Choose = Selection::Entry;
    constexpr auto NotChecked = Selection::Unchecked;
    using P = ModuleParams::Id;
    constexpr long long S16Lo = -32768, S16Hi = 32767, U16Hi = 65535;
    // A station address to give: the module takes no other (0 is any module's, never its own).
    constexpr long long StationLo = ModuleParams::FirstStation,
                        StationHi = ModuleParams::LastStation;
} // namespace detail

// clang-format off
constexpr Command Commands[] = {
    // id                button         access           parameter                      pend  field                  steps        selection           value                 range
    { Cmd::Command8,  "Command8",  Access::Read,     detail::P::Temperature,        2,  Field::CH1,            Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command2,  "Command2",  Access::Read,     detail::P::Offset,             5,  Field::just1,          Steps::Then,  detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command9,  "Command9",  Access::Read,     detail::P::K,                  3,  Field::Array_Rp,       Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::B_read,    "B_read",    Access::Read,     detail::P::B,                  4,  Field::Array_Bx,       Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command11, "Command11", Access::Read,     detail::P::Resistance,         6,  Field::resistance,     Steps::Then,  detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command27, "Command27", Access::Read,     detail::P::SensorType,         20, Field::Array_type_CH1, Steps::Then,  detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command15, "Command15", Access::Read,     detail::P::Enable,             21, Field::CH_EN,          Steps::Then,  detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command25, "Command25", Access::Read,     detail::P::ModuleTemperature,  8,  Field::NtcTemp,        Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command20, "Command20", Access::Read,     detail::P::StationAddress,     9,  Field::fhGPRSaddr,     Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command7,  "Command7",  Access::Read,     detail::P::Baud,               10, Field::bt,             Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command58, "Command58", Access::Read,     detail::P::RandomId,           30, Field::random_ID,      Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command65, "Command65", Access::Read,     detail::P::StopBits,           50, Field::usart_stop,     Steps::First, detail::NotChecked, Value::None,         0, 0 },
    { Cmd::Command57, "Command57", Access::Read,     detail::P::Parity,             51, Field::usart_PS,       Steps::First, detail::NotChecked, Value::None,         0, 0 },

    { Cmd::Command3,  "Command3",  Access::Write,    detail::P::Offset,             0,  Field::just1,          Steps::Then,  detail::NotChecked, Value::Tenths,       detail::S16Lo, detail::S16Hi },
    { Cmd::Command10, "Command10", Access::Write,    detail::P::K,                  0,  Field::Array_Rp,       Steps::Then,  detail::NotChecked, Value::Whole,        0, detail::U16Hi },
    { Cmd::B_set,     "B_set",     Access::Write,    detail::P::B,                  0,  Field::Array_Bx,       Steps::Then,  detail::NotChecked, Value::Whole,        detail::S16Lo, detail::U16Hi },
    { Cmd::Command26, "Command26", Access::Write,    detail::P::SensorType,         0,  Field::Array_type_CH1, Steps::First, detail::ChooseType, Value::TypeCode,     0, 0 },
    { Cmd::Command16, "Command16", Access::Write,    detail::P::Enable,             0,  Field::CH_EN,          Steps::First, detail::ChooseType, Value::ListPosition, 0, 0 },
    { Cmd::Command21, "Command21", Access::Write,    detail::P::StationAddress,     0,  Field::fhGPRSaddr,     Steps::First, detail::NotChecked, Value::Whole,        detail::StationLo, detail::StationHi },
    { Cmd::Command6,  "Command6",  Access::Write,    detail::P::Baud,               0,  Field::bt,             Steps::Then,  detail::Choose,     Value::ListPosition, 0, 0 },
    { Cmd::Command64, "Command64", Access::Write,    detail::P::StopBits,           0,  Field::usart_stop,     Steps::Then,  detail::Choose,     Value::ListPosition, 0, 0 },
    { Cmd::Command60, "Command60", Access::Write,    detail::P::Parity,             0,  Field::usart_PS,       Steps::Then,  detail::Choose,     Value::ListPosition, 0, 0 },
    { Cmd::Command59, "Command59", Access::Write,    detail::P::Restart,            0,  Field::None,           Steps::First, detail::NotChecked, Value::RestartGuard, 0, 0 },
    { Cmd::Command83, "Command83", Access::Write,    detail::P::ResetComm,          7,  Field::None,           Steps::First, detail::NotChecked, Value::ResetGuard,   0, 0 },

    { Cmd::Command12, "Command12", Access::WriteAll, detail::P::SensorType,         0,  Field::Array_type_CH1, Steps::First, detail::ChooseType, Value::TypeCode,     0, 0 },
    { Cmd::Command17, "Command17", Access::WriteAll, detail::P::Enable,             0,  Field::CH_EN,          Steps::First, detail::ChooseType, Value::ListPosition, 0, 0 },
    { Cmd::Command13, "Command13", Access::WriteAll, detail::P::K,                  0,  Field::Array_Rp,       Steps::First, detail::NotChecked, Value::Whole,        0, detail::U16Hi },
    { Cmd::Command14, "Command14", Access::WriteAll, detail::P::B,                  0,  Field::Array_Bx,       Steps::First, detail::NotChecked, Value::Whole,        detail::S16Lo, detail::U16Hi },
};
// clang-format on
constexpr int CommandCount = int(sizeof(Commands) / sizeof(Commands[0]));

constexpr const Command& command(Cmd id) { return Commands[int(id)]; }

// The station address typed in Slaveaddr: a module's own, or 0 (any module), and no more, so that
// nothing goes out to an address no module can have.
constexpr long long AddressLo = ModuleParams::AnyStation, AddressHi = ModuleParams::LastStation;

// The request as frame text without CRC, upper-case: "01 03 00 2A 00 01". A write-all request
// carries the value twelve times.
QString requestText(const Command& c, quint8 address, int channel, quint16 value = 0);

// Why a button sent nothing; the window words it.
struct Refusal {
    enum Reason : quint8 {
        NoChannel, // a channel parameter without CHx selected
        NoType, // Selection::Type not met
        NoEntry, // Selection::Entry not met
        BadNumber, // the typed number (or the station address) is not one the button takes
    } reason;
    bool tenths = false; // BadNumber: the field is typed in tenths
    long long lo = 0, hi = 0; // BadNumber: the range taken, tenths as register values
};

// What a command needs from the window and does to it.
class View {
public:
    virtual ~View() = default;
    virtual QString addressText() const = 0; // Slaveaddr
    virtual int channel() const = 0; // CHx position, -1 without selection
    virtual QString text(Field f) const = 0;
    virtual int selection(Field f) const = 0; // list position, -1 without selection
    virtual void clear(Field f) = 0;
    virtual void setPending(int code) = 0;
    virtual void refuse(const Refusal& why) = 0;
    virtual void send(const QString& frameText) = 0;
};

// Runs one button: its steps and checks in the row's order, then the request, or a refusal
// and nothing sent.
void run(Cmd id, View& view);

// The effect of a reply on the window under a PendingCmd code.
struct ReplyEffect {
    enum Kind { None, SetText, Select, ResetDone } kind = None;
    Field field = Field::None;
    QString text; // SetText: the number as the field shows it, empty when broken
    bool broken = false; // SetText: the broken-sensor code (the field shows the window's word)
    int index = -1; // Select; -1 removes the selection
};

// The parameter whose field a reply under PendingCmd `code` fills, or nullptr (0: a write).
const ModuleParams::Param* paramOfCode(int code);

// What a reply whose CRC has been checked does to the field its PendingCmd code awaits.
// Exception replies, replies that do not hold the needed bytes ahead of their CRC, and list values
// without a place in the list have no effect.
ReplyEffect decodeReply(int code, const QByteArray& reply);

// A reply whose function byte has bit 7 set.
bool isException(const QByteArray& reply);

// The exception code of an exception reply (its monitor entry); nullopt for any other reply, and
// for one too short to hold its code.
std::optional<quint8> exceptionCode(const QByteArray& reply);

// The position that a selection of bt turns into (43000 cannot be used by the tool).
constexpr int btPosition(int position)
{
    return position == RegisterMap::ModuleBaudUnsupported ? RegisterMap::ModuleBaudFallback
                                                          : position;
}

} // namespace ParamCommands
