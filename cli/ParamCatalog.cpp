#include "cli/ParamCatalog.h"

#include "protocol/FrameCodec.h"
#include "protocol/NumberEntry.h"
#include "protocol/RegisterMap.h"

#include <QStringList>
#include <cmath>

namespace ParamCatalog {

using namespace RegisterMap;

const QList<Param>& all()
{
    static const QList<Param> params = {
        { "temperature", RegTemperature, true, false, false, Form::Temperature },
        { "offset", RegOffset, true, true, true, Form::Tenths },
        { "k", RegK, true, true, true, Form::Unsigned },
        { "b", RegB, true, true, true, Form::Pattern },
        { "resistance", RegResistance, true, false, false, Form::Unsigned },
        { "type", RegSensorType, true, true, true, Form::SensorType },
        { "enable", RegChannelEnable, true, true, true, Form::Enable },
        { "module-temperature", RegModuleTemperature, false, false, false, Form::Temperature },
        { "address", RegStationAddress, false, true, false, Form::StationAddress },
        { "baud", RegBaud, false, true, false, Form::Baud },
        { "stop-bits", RegStopBits, false, true, false, Form::StopBits },
        { "parity", RegParity, false, true, false, Form::Parity },
        { "id", RegRandomId, false, false, false, Form::Unsigned },
    };
    return params;
}

const Param* find(const QString& name)
{
    for (const Param& p : all())
        if (name == QLatin1String(p.name))
            return &p;
    return nullptr;
}

QList<const Param*> channelParams()
{
    QList<const Param*> list;
    for (const Param& p : all())
        if (p.perChannel)
            list << &p;
    return list;
}

QList<const Param*> moduleParams()
{
    QList<const Param*> list;
    for (const Param& p : all())
        if (!p.perChannel)
            list << &p;
    return list;
}

static QString unknownText(quint16 raw)
{
    return QStringLiteral("unknown(0x%1)")
        .arg(QString::number(raw, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

QString toText(const Param& p, quint16 raw)
{
    const int value = qint16(raw);
    // List registers are read by their low byte, as the window reads them.
    const quint16 item = raw & 0xFF;
    switch (p.form) {
    case Form::Temperature:
        return value == BrokenSensor ? QStringLiteral("error") : tenthsText(value);
    case Form::Tenths:
        return tenthsText(value);
    case Form::Unsigned:
    case Form::Pattern:
    case Form::StationAddress:
        return QString::number(raw);
    case Form::SensorType: {
        const int pos = type_to_ListIndex(item);
        return pos >= 0 ? QString::fromLatin1(SensorTypes[pos].name) : unknownText(item);
    }
    case Form::Enable:
        return item == 0 ? QStringLiteral("off")
            : item == 1  ? QStringLiteral("on")
                         : unknownText(item);
    case Form::Baud:
        // The module's register as it is: a module that runs at 43000 says so.
        if (item < ModuleBaudCount)
            return ModuleBauds[item] ? QString::number(ModuleBauds[item])
                                     : QStringLiteral("unsupported(%1)").arg(item);
        return unknownText(item);
    case Form::StopBits:
        return item < 3 ? QString::fromLatin1(StopBitNames[item]) : unknownText(item);
    case Form::Parity:
        return item < 3 ? QString::fromLatin1(ParityNames[item]) : unknownText(item);
    }
    return unknownText(raw);
}

QJsonValue toJson(const Param& p, quint16 raw)
{
    const int value = qint16(raw);
    switch (p.form) {
    case Form::Temperature:
        if (value == BrokenSensor)
            return QStringLiteral("error");
        return value / 10.0;
    case Form::Tenths:
        return value / 10.0;
    case Form::Unsigned:
    case Form::Pattern:
    case Form::StationAddress:
        return int(raw);
    case Form::Baud: {
        const quint16 item = raw & 0xFF; // read as toText reads it
        if (item < ModuleBaudCount && ModuleBauds[item])
            return ModuleBauds[item];
        return toText(p, raw);
    }
    default:
        return toText(p, raw);
    }
}

static Parsed refused(const QString& expected) { return { std::nullopt, expected }; }

static Parsed fromNames(const QStringList& names, const QList<quint16>& values, const QString& text)
{
    const QString t = text.trimmed();
    for (int i = 0; i < names.size(); ++i)
        if (t.compare(names[i], Qt::CaseInsensitive) == 0)
            return { values[i], QString() };
    return refused(QStringLiteral("one of ") + names.join(QLatin1Char(' ')));
}

Parsed parse(const Param& p, const QString& text)
{
    if (!p.writable)
        return refused(QStringLiteral("nothing (read only)"));
    switch (p.form) {
    case Form::Tenths: {
        const auto v = NumberEntry::tenthsInRange(text, -32768, 32767);
        if (!v)
            return refused(
                QStringLiteral("a number in ") + NumberEntry::tenthsRangeText(-32768, 32767));
        return { quint16(*v), QString() };
    }
    case Form::Unsigned:
    case Form::Pattern:
    case Form::StationAddress: {
        const long long lo = p.form == Form::Unsigned ? 0 : p.form == Form::Pattern ? -32768 : 1;
        const long long hi = p.form == Form::StationAddress ? 247 : 65535;
        const auto v = NumberEntry::wholeInRange(text, lo, hi);
        if (!v)
            return refused(QStringLiteral("a number in ") + NumberEntry::rangeText(lo, hi));
        return { quint16(*v & 0xFFFF), QString() };
    }
    case Form::SensorType: {
        QStringList names;
        QList<quint16> codes;
        for (const SensorType& t : SensorTypes) {
            names << QString::fromLatin1(t.name);
            codes << t.code;
        }
        return fromNames(names, codes, text);
    }
    case Form::Enable:
        return fromNames({ QStringLiteral("off"), QStringLiteral("on"), QStringLiteral("0"),
                             QStringLiteral("1") },
            { 0, 1, 0, 1 }, text);
    case Form::Baud: {
        QStringList names;
        QList<quint16> positions;
        for (int i = 0; i < ModuleBaudCount; ++i) {
            // 43000 is in the module's list but no PC port runs at it: the module would be lost.
            if (ModuleBauds[i] && i != ModuleBaudUnsupported) {
                names << QString::number(ModuleBauds[i]);
                positions << quint16(i);
            }
        }
        return fromNames(names, positions, text);
    }
    case Form::StopBits:
        return fromNames({ QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0"),
                             QStringLiteral("1"), QStringLiteral("2") },
            { 0, 1, 2, 0, 2 }, text);
    case Form::Parity:
        return fromNames({ QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN") },
            { 0, 1, 2 }, text);
    case Form::Temperature:
        break;
    }
    return refused(QStringLiteral("nothing (read only)"));
}

Parsed parseJson(const Param& p, const QJsonValue& value)
{
    if (value.isString())
        return parse(p, value.toString());
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return parse(p, QString());
        // Whole numbers as digits so that 1 stays "1" for the named forms (enable, stop bits).
        const bool whole = std::abs(d) < 1e15 && d == std::trunc(d);
        return parse(p, whole ? QString::number(qint64(d)) : QString::number(d, 'f', 6));
    }
    return parse(p, QStringLiteral("<not a number or text>"));
}

} // namespace ParamCatalog
