#include "protocol/FrameExplainer.h"

#include "protocol/FrameCodec.h"
#include "protocol/ParamCommands.h"

namespace FrameExplainer {

namespace {

    using Kind = Explanation::Kind;
    using Value = Explanation::Value;
    using ModuleParams::Param;

    Explanation about(Kind kind, const Param& p, int channel)
    {
        Explanation e;
        e.kind = kind;
        e.param = p.id;
        e.reg = p.reg;
        e.firstChannel = e.lastChannel = channel;
        return e;
    }

    // A list parameter's entry for a register value (its low byte), as the window's list has it.
    void setListValue(Explanation& e, const Param& p, quint16 code)
    {
        const QList<ModuleParams::Item>& items = ModuleParams::items(p);
        const ModuleParams::Item* item = ModuleParams::itemByCode(p, code & 0xFF);
        if (item) {
            e.value = Value::Item;
            e.item = int(item - items.constData());
        } else {
            e.value = Value::Unknown;
            e.unknownCode = quint8(code);
        }
    }

    std::optional<quint16> wordAt(const QByteArray& frame, int i)
    {
        if (i + 1 >= frame.size())
            return std::nullopt;
        return quint16(wordValue(quint8(frame.at(i)), quint8(frame.at(i + 1))));
    }

    // The echo of a single or an all-channel write: the register, and the value or the count.
    Explanation writeEcho(const QByteArray& reply)
    {
        const quint8 function = quint8(reply.at(1));
        const auto reg = wordAt(reply, 2);
        const auto word = wordAt(reply, 4);
        // Eight bytes with the CRC; only then are register and value the module's.
        if ((function != 0x06 && function != 0x10) || reply.size() < 8 || !reg || !word)
            return {};
        int channel = -1;
        const Param* p = ModuleParams::atRegister(*reg, &channel);
        if (!p) {
            Explanation e;
            e.kind = Kind::Confirmed;
            e.reg = *reg;
            return e;
        }
        if (function == 0x06) {
            // The written value as the window's field for it reads it back.
            Explanation e = about(Kind::Confirmed, *p, channel);
            if (p->form == ModuleParams::Form::List)
                setListValue(e, *p, *word);
            else {
                e.value = Value::Number;
                e.number = ModuleParams::numberText(*p, *word);
            }
            return e;
        }
        Explanation e = about(Kind::Confirmed, *p, -1);
        if (channel >= 0 && *word > 0) {
            e.firstChannel = channel;
            e.lastChannel = qMax(channel, channel + *word - 1);
        }
        return e;
    }

    // The channel that the request read, when it read this parameter of a channel.
    int channelOf(const Param& p, const QByteArray& request)
    {
        const auto reg = wordAt(request, 2);
        if (p.scope != ModuleParams::Scope::Channel || request.size() < 4
            || quint8(request.at(1)) != 0x03 || !reg)
            return -1;
        int channel = -1;
        const Param* read = ModuleParams::atRegister(*reg, &channel);
        // By id: each translation unit has its own copy of the table.
        return read && read->id == p.id ? channel : -1;
    }

} // namespace

Explanation explain(int pendingCode, const QByteArray& request, const QByteArray& reply)
{
    if (reply.size() < 2)
        return {};
    if (ParamCommands::isException(reply)) {
        Explanation e;
        e.kind = Kind::Exception;
        if (reply.size() >= 5)
            e.exceptionCode = quint8(reply.at(2));
        return e;
    }
    if (pendingCode == 0)
        return writeEcho(reply);
    const Param* p = ParamCommands::paramOfCode(pendingCode);
    if (!p)
        return {};
    const int channel = channelOf(*p, request);
    const ParamCommands::ReplyEffect effect = ParamCommands::decodeReply(pendingCode, reply);
    const auto byte4 = reply.size() > 6 ? std::optional<quint8>(quint8(reply.at(4))) : std::nullopt;
    Explanation e = about(Kind::Reading, *p, channel);
    switch (effect.kind) {
    case ParamCommands::ReplyEffect::SetText: {
        if (effect.broken) {
            e.value = Value::Broken;
            return e;
        }
        e.value = Value::Number;
        e.number = effect.text;
        // A temperature has its unit.
        e.degrees = p->brokenMark;
        return e;
    }
    case ParamCommands::ReplyEffect::Select:
        if (effect.index >= 0 && effect.index < ModuleParams::items(*p).size()) {
            e.value = Value::Item;
            e.item = effect.index;
        } else {
            e.value = Value::Unknown;
            e.unknownCode = byte4.value_or(0);
        }
        return e;
    case ParamCommands::ReplyEffect::ResetDone:
        e.kind = Kind::Confirmed;
        return e;
    case ParamCommands::ReplyEffect::None:
        break;
    }
    if (pendingCode == 7) {
        e.kind = Kind::NotConfirmed;
        return e;
    }
    // A list value that has no entry leaves its field as it was; it is named all the same.
    if (byte4) {
        e.value = Value::Unknown;
        e.unknownCode = *byte4;
        return e;
    }
    Explanation shortReply;
    shortReply.kind = Kind::TooShort;
    return shortReply;
}

} // namespace FrameExplainer
