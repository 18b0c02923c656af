/*
 * Turns table rows into Modbus request text and replies into changes of the window. Compile-time
 * checks first hold the tables in order and in step with the module's parameters. At run time, run
 * takes one row, asks the View for what it needs, and ends in one send or one refuse. The two
 * directions share no state here: the pending code that run hands to the view is the code
 * decodeReply expects back, and it selects the rule by which the reply bytes are read.
 */
#include "protocol/ParamCommands.h"

#include "protocol/FrameCodec.h"
#include "protocol/NumberEntry.h"

namespace ParamCommands {

namespace {

    // Both lookups use the enum value as an array index without searching, so a row out of place
    // would make a button run another button's command. Such a row stops the build instead.
    constexpr bool tablesInOrder()
    {
        for (int i = 0; i < CommandCount; ++i)
            if (int(Commands[i].id) != i)
                return false;
        for (int i = 0; i < int(sizeof(Fields) / sizeof(Fields[0])); ++i)
            if (int(Fields[i].field) != i)
                return false;
        return true;
    }
    static_assert(tablesInOrder(), "command(Cmd) and fieldInfo(Field) index the tables by id");

    // Usable at compile time. The loop stops at the first difference or at the end of a, and the
    // last comparison decides: "bt" against "bt1" ends on the terminator against '1', so a mere
    // prefix is not equal.
    constexpr bool sameName(const char* a, const char* b)
    {
        while (*a && *a == *b)
            ++a, ++b;
        return *a == *b;
    }

    // Each row takes its field, its value and its list from the module's parameter it names.
    constexpr bool rowFitsItsParam(const Command& c)
    {
        using ModuleParams::Form;
        const ModuleParams::Param& p = ModuleParams::param(c.param);
        const FieldInfo& f = fieldInfo(c.field);
        if (!sameName(f.objectName, p.field))
            return false;
        if (f.isList && f.listSize != p.itemCount)
            return false;
        if (c.access == Access::Read)
            return p.readable() && c.value == Value::None;
        // A write to all channels fills consecutive registers from the parameter's first one,
        // which only makes sense for a parameter that has a register per channel.
        if (!p.writable()
            || (c.access == Access::WriteAll && p.scope != ModuleParams::Scope::Channel))
            return false;
        switch (c.value) {
        case Value::Tenths:
            return p.form == Form::Tenths;
        case Value::Whole:
            return p.form == Form::Whole || p.form == Form::Pattern;
        case Value::TypeCode:
            return c.param == ModuleParams::Id::SensorType;
        // The sensor type's register takes a type code, so a row that sent its bare list position
        // must not build.
        case Value::ListPosition:
            return p.form == Form::List && c.param != ModuleParams::Id::SensorType;
        case Value::RestartGuard:
            return c.param == ModuleParams::Id::Restart;
        case Value::ResetGuard:
            return c.param == ModuleParams::Id::ResetComm;
        // A write must name where its value comes from, so it ends in the false below.
        case Value::None:
            break;
        }
        return false;
    }

    constexpr bool rowsFitTheirParams()
    {
        for (const Command& c : Commands)
            if (!rowFitsItsParam(c))
                return false;
        return true;
    }
    static_assert(rowsFitTheirParams(), "a button's row disagrees with the module's parameter");

    // High byte first, as Modbus sends registers: 300 is 0x012C and gives "01 2C".
    QString word(quint16 v) { return HexPair(v >> 8) + QLatin1Char(' ') + HexPair(v & 0xFF); }

    Refusal badNumber(bool tenths, long long lo, long long hi)
    {
        Refusal r { Refusal::BadNumber };
        r.tenths = tenths;
        r.lo = lo;
        r.hi = hi;
        return r;
    }

    // The value to send, or nullopt after the view was told why there is none.
    std::optional<quint16> valueOf(const Command& c, View& view)
    {
        std::optional<long long> v;
        switch (c.value) {
        // Reads pass through here too; requestText ignores the value for them.
        case Value::None:
            return 0;
        case Value::RestartGuard:
            return RegisterMap::RestartGuard;
        case Value::ResetGuard:
            return RegisterMap::ResetGuard;
        // A selection of -1 would be cast to 65535. run has checked the selection before this
        // point, so a row that sends a position or type code needs a Selection other than
        // Unchecked.
        case Value::ListPosition:
            return quint16(view.selection(c.field));
        case Value::TypeCode:
            return quint16(RegisterMap::ListIndex_to_type(view.selection(c.field)));
        // "-0.5" becomes -5, lies within the offset's range, and leaves below as 0xFFFB.
        case Value::Tenths:
            v = NumberEntry::tenthsInRange(view.text(c.field), c.lo, c.hi);
            break;
        case Value::Whole:
            v = NumberEntry::wholeInRange(view.text(c.field), c.lo, c.hi);
            break;
        }
        if (!v) {
            view.refuse(badNumber(c.value == Value::Tenths, c.lo, c.hi));
            return std::nullopt;
        }
        // Negative numbers go as their two's complement.
        return quint16(*v & 0xFFFF);
    }

    bool selected(const Command& c, int position)
    {
        if (position < 0 || position >= fieldInfo(c.field).listSize)
            return false;
        return c.value != Value::TypeCode || RegisterMap::ListIndex_to_type(position) >= 0;
    }

} // namespace

QString requestText(const Command& c, quint8 address, int channel, quint16 value)
{
    // The channel counts from 0. It is left out for parameters without channels and for writes to
    // all, where it may be -1.
    const quint16 reg = quint16(c.reg() + (c.perChannel() ? channel : 0));
    QString text = HexPair(address);
    switch (c.access) {
    case Access::Read:
        text += QStringLiteral(" 03 ") + word(reg) + QStringLiteral(" 00 01");
        break;
    case Access::Write:
        text += QStringLiteral(" 06 ") + word(reg) + QLatin1Char(' ') + word(value);
        break;
    case Access::WriteAll:
        // Start register, register count, byte count, then the values: with twelve channels the
        // counts read "00 0C 18".
        text += QStringLiteral(" 10 ") + word(reg) + QLatin1Char(' ')
            + word(RegisterMap::ChannelCount) + QLatin1Char(' ')
            + HexPair(2 * RegisterMap::ChannelCount);
        for (int i = 0; i < RegisterMap::ChannelCount; ++i)
            text += QLatin1Char(' ') + word(value);
        break;
    }
    return text;
}

void run(Cmd id, View& view)
{
    const Command& c = command(id);
    // Only a read clears its field; a write still has to take its value from it. Most writes set
    // the pending code to 0, so no reply rule applies to their answer.
    auto steps = [&] {
        view.setPending(c.pending);
        if (c.access == Access::Read)
            view.clear(c.field);
    };

    // These rows change the pending code, and a read clears its field, even if a check below then
    // refuses the command.
    if (c.steps == Steps::First)
        steps();
    const int channel = view.channel();
    if (c.perChannel() && (channel < 0 || channel >= RegisterMap::ChannelCount)) {
        view.refuse({ Refusal::NoChannel });
        return;
    }
    if (c.selection != Selection::Unchecked && !selected(c, view.selection(c.field))) {
        view.refuse({ c.selection == Selection::Type ? Refusal::NoType : Refusal::NoEntry });
        return;
    }
    // Passed checks means channel and selection only. The typed number and the address are judged
    // later, so an address of "abc" is refused after the field was cleared.
    if (c.steps == Steps::Then)
        steps();

    const std::optional<quint16> value = valueOf(c, view);
    if (!value)
        return;
    // Checked last, so when both the value and the address are wrong, the value is the one
    // reported.
    const auto address = NumberEntry::wholeInRange(view.addressText(), AddressLo, AddressHi);
    if (!address) {
        view.refuse(badNumber(false, AddressLo, AddressHi));
        return;
    }
    view.send(requestText(c, quint8(*address), channel, *value));
}

namespace {

    enum class Shown : quint8 {
        Number, // bytes 3, 4 as the parameter reads them, or a broken sensor
        Position, // byte 4 is the list position
        TypePosition, // byte 4 is a type code; an unknown one removes the selection
        KnownTypePosition, // byte 4 is a type code; only a known one within the list is shown
        ResetAck, // bytes 4, 5 echo the reset guard
    };

    struct ReplyRule {
        int code;
        Field target;
        Shown shown;
    };

    // Code 0 has no row, so replies to ordinary writes change nothing. A Number row also needs a
    // command with the same pending code, because paramOfCode finds its parameter there.
    constexpr ReplyRule ReplyRules[] = {
        { 2, Field::CH1, Shown::Number },
        { 3, Field::Array_Rp, Shown::Number },
        { 4, Field::Array_Bx, Shown::Number },
        { 5, Field::just1, Shown::Number },
        { 6, Field::resistance, Shown::Number },
        { 7, Field::None, Shown::ResetAck },
        { 8, Field::NtcTemp, Shown::Number },
        { 9, Field::fhGPRSaddr, Shown::Number },
        { 10, Field::bt, Shown::Position },
        { 20, Field::Array_type_CH1, Shown::TypePosition },
        { 21, Field::CH_EN, Shown::KnownTypePosition },
        { 30, Field::random_ID, Shown::Number },
        { 50, Field::usart_stop, Shown::Position },
        { 51, Field::usart_PS, Shown::Position },
    };

    // Byte i of the reply, when it lies ahead of the CRC.
    std::optional<quint8> byteAt(const QByteArray& reply, int i)
    {
        // The last two bytes are the CRC. A seven-byte read reply yields bytes 0 to 4; asking for
        // byte 5 gives nullopt.
        if (i + 2 >= reply.size())
            return std::nullopt;
        return quint8(reply.at(i));
    }

} // namespace

const ModuleParams::Param* paramOfCode(int code)
{
    // Many writes carry code 0; without the test for it, the first of them would be returned as a
    // match.
    for (const Command& c : Commands)
        if (c.pending == code && code != 0)
            return &ModuleParams::param(c.param);
    return nullptr;
}

ReplyEffect decodeReply(int code, const QByteArray& reply)
{
    ReplyEffect effect;
    if (isException(reply))
        return effect;
    const ReplyRule* rule = nullptr;
    for (const ReplyRule& r : ReplyRules)
        if (r.code == code)
            rule = &r;
    if (!rule)
        return effect;

    // In a read reply, byte 2 is the byte count and bytes 3 and 4 hold the register. The echo of a
    // single write has the register number in 2 and 3 and the value in 4 and 5, hence the
    // different bytes for the reset.
    const auto b3 = byteAt(reply, 3);
    const auto b4 = byteAt(reply, 4);
    const auto b5 = byteAt(reply, 5);
    const int listSize = fieldInfo(rule->target).listSize;
    auto select = [&](int index) {
        effect.kind = ReplyEffect::Select;
        effect.field = rule->target;
        effect.index = index;
    };
    auto setText = [&](const QString& text, bool broken) {
        effect.kind = ReplyEffect::SetText;
        effect.field = rule->target;
        effect.text = text;
        effect.broken = broken;
    };

    switch (rule->shown) {
    case Shown::Number:
        if (const ModuleParams::Param* p = paramOfCode(code); p && b3 && b4) {
            const quint16 raw = quint16(wordValue(*b3, *b4));
            const bool broken = ModuleParams::isBroken(*p, raw);
            setText(broken ? QString() : ModuleParams::numberText(*p, raw), broken);
        }
        break;
    case Shown::Position:
        // With three entries, 0 to 2 are selected and a 3 leaves the field as it is. Only bt has
        // its position remapped.
        if (b4 && *b4 < listSize)
            select(rule->target == Field::bt ? btPosition(*b4) : *b4);
        break;
    case Shown::TypePosition:
        if (b4)
            select(RegisterMap::type_to_ListIndex(*b4));
        break;
    case Shown::KnownTypePosition:
        if (b4) {
            const int index = RegisterMap::type_to_ListIndex(*b4);
            if (index >= 0 && index < listSize)
                select(index);
        }
        break;
    case Shown::ResetAck:
        if (b4 && b5 && *b4 == (RegisterMap::ResetGuard >> 8)
            && *b5 == (RegisterMap::ResetGuard & 0xFF))
            effect.kind = ReplyEffect::ResetDone;
        break;
    }
    return effect;
}

bool isException(const QByteArray& reply)
{
    // A refused read (0x03) comes back as 0x83. The size test must come first, as at(1) needs two
    // bytes.
    return reply.size() >= 2 && (quint8(reply.at(1)) & 0x80);
}

std::optional<quint8> exceptionCode(const QByteArray& reply)
{
    if (!isException(reply))
        return std::nullopt;
    // A five-byte exception reply gives its byte 2; with four bytes that place already belongs to
    // the CRC.
    return byteAt(reply, 2);
}

} // namespace ParamCommands
