#include "protocol/FrameExplainer.h"

#include "protocol/FrameCodec.h"
#include "protocol/ModbusException.h"
#include "protocol/ModuleParams.h"
#include "protocol/ParamCommands.h"

#include <QCoreApplication>

#include <optional>

namespace FrameExplainer {

namespace {

    using ModuleParams::Id;
    using ModuleParams::Param;

    QString tr(const char* text) { return QCoreApplication::translate("FrameExplainer", text); }

    QString nameOf(const Param& p, int channel)
    {
        const QString name = tr(p.explained);
        return channel >= 0 ? QStringLiteral("CH%1 ").arg(channel + 1) + name : name;
    }

    QString unknownValue(quint8 value) { return tr("未知 (0x%1)").arg(HexPair(value)); }

    // A list parameter's entry for a register value, as the window's list shows it.
    QString listValue(const Param& p, quint16 code)
    {
        const ModuleParams::Item* item = ModuleParams::itemByCode(p, code & 0xFF);
        return item ? ModuleParams::shownText(*item) : unknownValue(quint8(code));
    }

    // A written value as the window's field for it reads it back.
    QString writtenValue(const Param& p, quint16 raw)
    {
        return p.form == ModuleParams::Form::List ? listValue(p, raw)
                                                  : ModuleParams::numberText(p, raw);
    }

    QString confirmed(const QString& what, const QString& value)
    {
        return value.isEmpty() ? tr("%1 写入确认").arg(what)
                               : tr("%1 写入确认 %2").arg(what, value);
    }

    std::optional<quint16> wordAt(const QByteArray& frame, int i)
    {
        if (i + 1 >= frame.size())
            return std::nullopt;
        return quint16(wordValue(quint8(frame.at(i)), quint8(frame.at(i + 1))));
    }

    // The echo of a single or an all-channel write: the register, and the value or the count.
    QString writeEcho(const QByteArray& reply)
    {
        const quint8 function = quint8(reply.at(1));
        const auto reg = wordAt(reply, 2);
        const auto word = wordAt(reply, 4);
        // Eight bytes with the CRC; only then are register and value the module's.
        if ((function != 0x06 && function != 0x10) || reply.size() < 8 || !reg || !word)
            return QString();
        int channel = -1;
        const Param* p = ModuleParams::atRegister(*reg, &channel);
        if (!p)
            return confirmed(
                QStringLiteral("0x%1").arg(*reg, 4, 16, QLatin1Char('0')).toUpper(), QString());
        if (function == 0x06)
            return confirmed(nameOf(*p, channel), writtenValue(*p, *word));
        const int last = channel + *word;
        QString what = nameOf(*p, -1);
        if (channel >= 0 && *word > 0)
            what = (last - 1 > channel ? QStringLiteral("CH%1~CH%2 ").arg(channel + 1).arg(last)
                                       : QStringLiteral("CH%1 ").arg(channel + 1))
                + what;
        return confirmed(what, QString());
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

QString explain(int pendingCode, const QByteArray& request, const QByteArray& reply)
{
    const QString indent = QStringLiteral("  ");
    if (reply.size() < 2)
        return QString();
    if (ParamCommands::isException(reply)) {
        const QString name
            = reply.size() >= 5 ? ModbusException::name(quint8(reply.at(2))) : QString();
        return indent + tr("异常: %1").arg(name).trimmed();
    }
    if (pendingCode == 0) {
        const QString echo = writeEcho(reply);
        return echo.isEmpty() ? QString() : indent + echo;
    }
    const Param* p = ParamCommands::paramOfCode(pendingCode);
    if (!p)
        return QString();
    const QString name = nameOf(*p, channelOf(*p, request));
    const ParamCommands::ReplyEffect effect = ParamCommands::decodeReply(pendingCode, reply);
    const auto byte4 = reply.size() > 6 ? std::optional<quint8>(quint8(reply.at(4))) : std::nullopt;
    switch (effect.kind) {
    case ParamCommands::ReplyEffect::SetText: {
        QString value = effect.text;
        // A temperature has its unit, unless the sensor is reported broken.
        const auto raw = wordAt(reply, 3);
        if (p->brokenMark && raw && !ModuleParams::isBroken(*p, *raw))
            value += QLatin1Char(' ') + tr("℃");
        return indent + name + QStringLiteral(" = ") + value;
    }
    case ParamCommands::ReplyEffect::Select: {
        const QList<ModuleParams::Item>& items = ModuleParams::items(*p);
        const QString value = effect.index >= 0 && effect.index < items.size()
            ? ModuleParams::shownText(items.at(effect.index))
            : unknownValue(byte4.value_or(0));
        return indent + name + QStringLiteral(" = ") + value;
    }
    case ParamCommands::ReplyEffect::ResetDone:
        return indent + confirmed(name, QString());
    case ParamCommands::ReplyEffect::None:
        break;
    }
    if (pendingCode == 7)
        return indent + tr("%1 未确认").arg(name);
    // A list value that has no entry leaves its field as it was; it is named all the same.
    if (byte4)
        return indent + name + QStringLiteral(" = ") + unknownValue(*byte4);
    return indent + tr("应答不完整");
}

} // namespace FrameExplainer
