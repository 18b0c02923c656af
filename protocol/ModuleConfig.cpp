/*
 * Holds a module's known register values and converts them to and from JSON, to restore requests
 * and to a list of differences. Values go in and out through slot(), which decides whether a
 * parameter has a place for the given channel. fromJson() checks the whole text before it returns
 * a configuration, while toJson(), restoreWrites() and differences() walk the parameter table and
 * pass over values that are not held. The table's order therefore sets the order of writes and
 * differences.
 */
#include "protocol/ModuleConfig.h"

#include "protocol/JsonKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

using ModuleParams::Form;
using ModuleParams::Id;
using ModuleParams::Param;
using ModuleParams::Scope;

namespace {

constexpr int ChannelCount = RegisterMap::ChannelCount;

// Read-only values and guard commands belong to neither part. What is left of module scope is the
// line settings, so they count only for ChannelsAndLine, while channel parameters count for both
// parts.
bool inPart(const Param& p, ModuleConfig::Part part)
{
    if (!p.writable() || p.form == Form::Guard)
        return false;
    return p.scope == Scope::Channel || part == ModuleConfig::Part::ChannelsAndLine;
}

QString where(int channel)
{
    return channel == ModuleConfig::Module ? QStringLiteral("module")
                                           : QStringLiteral("CH%1").arg(channel + 1);
}

using Problem = ModuleConfig::Problem;

Problem at(Problem::Code code, int channel = ModuleConfig::Module, const Param* param = nullptr,
    const QString& subject = QString())
{
    Problem p;
    p.code = code;
    p.channel = channel;
    p.param = param;
    p.subject = subject;
    return p;
}

Problem notJson(const QJsonParseError& e)
{
    Problem p = at(Problem::NotJson);
    p.jsonError = int(e.error);
    p.offset = e.offset;
    return p;
}

QString compact(const QJsonValue& v)
{
    // A lone value is not a JSON document: wrap it in an array and take the brackets off.
    return QString::fromUtf8(QJsonDocument(QJsonArray { v }).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The parameter of `scope` that a file names `key`: the write-only commands are not part of a
// configuration.
const Param* paramNamed(const QString& key, Scope scope)
{
    const Param* p = ModuleParams::find(key);
    return p && p->scope == scope && p->form != Form::Guard ? p : nullptr;
}

} // namespace

// The pointer leads into this object's own arrays. It is null for a guard command, for a module
// parameter asked with a channel number and for a channel parameter asked with Module (-1) or a
// number outside 0..11; value() and setValue() rely on that null instead of checking again.
std::optional<quint16>* ModuleConfig::slot(Id id, int channel)
{
    const Param& p = ModuleParams::param(id);
    if (p.form == Form::Guard)
        return nullptr;
    if (p.scope == Scope::Module)
        return channel == Module ? &m_module[int(id)] : nullptr;
    return channel >= 0 && channel < ChannelCount ? &m_channels[channel][int(id)] : nullptr;
}

std::optional<quint16> ModuleConfig::value(Id id, int channel) const
{
    // slot() only computes an address and the result is only read here, so casting const away
    // changes nothing in the object.
    const auto* s = const_cast<ModuleConfig*>(this)->slot(id, channel);
    return s ? *s : std::nullopt;
}

void ModuleConfig::setValue(Id id, int channel, quint16 raw)
{
    if (auto* s = slot(id, channel))
        *s = raw;
}

bool ModuleConfig::isEmpty() const { return *this == ModuleConfig(); }

quint16 ModuleConfig::Write::reg() const
{
    // Module (-1) and AllChannels (-2) are negative and give the parameter's first register;
    // channel index 3 gives the first register plus 3.
    return quint16(param->reg + (channel >= 0 ? channel : 0));
}

std::optional<ModuleConfig> ModuleConfig::fromJson(
    const QByteArray& text, QString* error, Fill fill, Problem* problem)
{
    // Both out pointers may be null. They are written only on failure, so after a success they
    // still hold what the caller put there.
    auto fail = [error, problem](const QString& why, const Problem& p = at(Problem::Other)) {
        if (error)
            *error = why;
        if (problem)
            *problem = p;
        return std::nullopt;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(
            QStringLiteral("not JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset),
            notJson(pe));
    // The parser keeps the last of two equal keys; a value nobody sees must not pass.
    const QString twice = JsonKeys::firstDuplicate(text);
    if (!twice.isEmpty())
        return fail(QStringLiteral("%1 appears twice").arg(twice),
            at(Problem::KeyTwice, Module, nullptr, twice));
    if (!doc.isObject())
        return fail(QStringLiteral("expected a JSON object with 'module' and 'channels'"),
            at(Problem::NotObject));
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != QLatin1String("module") && it.key() != QLatin1String("channels"))
            return fail(QStringLiteral("unknown key '%1'").arg(it.key()),
                at(Problem::UnknownKey, Module, nullptr, it.key()));

    // Filled step by step but returned only at the very end, so a failure halfway never hands out
    // a partial configuration.
    ModuleConfig config;
    QString why;
    // readObject() returns only a bool; it leaves its reason in why and whyCode, and the caller
    // passes them to fail().
    Problem whyCode;
    // Every key of one object: a known parameter of its scope with a value the module takes.
    auto readObject = [&](const QJsonObject& o, int channel) {
        const Scope scope = channel == Module ? Scope::Module : Scope::Channel;
        for (auto it = o.begin(); it != o.end(); ++it) {
            // The entry's number has already been checked by the loop over the channels. Inside
            // 'module' the same key is not skipped and is refused as an unknown parameter.
            if (channel != Module && it.key() == QLatin1String("channel"))
                continue;
            const Param* p = paramNamed(it.key(), scope);
            if (!p) {
                why = QStringLiteral("%1: unknown parameter '%2'").arg(where(channel), it.key());
                whyCode = at(Problem::UnknownParameter, channel, nullptr, it.key());
                return false;
            }
            // Read-only values such as a temperature are parsed and kept too, so a dump that
            // contains them can be read back.
            const ModuleParams::Parsed parsed = ModuleParams::parseJson(*p, it.value());
            if (!parsed.raw) {
                why = QStringLiteral("%1 %2: invalid value %3, expected %4")
                          .arg(where(channel), p->name, compact(it.value()), parsed.expected);
                whyCode = at(Problem::InvalidValue, channel, p, compact(it.value()));
                return false;
            }
            config.setValue(p->id, channel, *parsed.raw);
        }
        // Only settable values are required: a backup without 'temperature' passes, one without
        // 'k' in a channel does not.
        if (fill == Fill::Whole) {
            for (const Param& p : ModuleParams::Params) {
                if (p.scope == scope && inPart(p, Part::ChannelsAndLine)
                    && !config.value(p.id, channel)) {
                    why = QStringLiteral("%1: '%2' missing").arg(where(channel), p.name);
                    whyCode = at(Problem::Missing, channel, &p);
                    return false;
                }
            }
        }
        return true;
    };

    const QJsonValue module = top.value(QLatin1String("module"));
    if (module.isUndefined()) {
        if (fill == Fill::Whole)
            return fail(QStringLiteral("'module' missing"), at(Problem::ModuleMissing));
    } else if (!module.isObject()) {
        return fail(QStringLiteral("'module' must be an object"), at(Problem::ModuleNotObject));
    } else if (!readObject(module.toObject(), Module)) {
        return fail(why, whyCode);
    }

    const QJsonValue channels = top.value(QLatin1String("channels"));
    if (!channels.isUndefined() && !channels.isArray())
        return fail(QStringLiteral("'channels' must be an array"), at(Problem::ChannelsNotArray));
    std::array<bool, ChannelCount> seen {};
    // A missing 'channels' gives an empty array here, so the loop does not run; for Whole the
    // check below then reports all twelve as lacking.
    for (const QJsonValue& cv : channels.toArray()) {
        const QJsonValue n = cv.toObject().value(QLatin1String("channel"));
        // A missing or non-numeric "channel" becomes -1 and fails the range test. 1.5 lies in the
        // range but differs from its truncated value, so it is refused as well; 12 passes and
        // becomes index 11.
        const double d = n.toDouble(-1);
        if (!cv.isObject() || !n.isDouble() || !(d >= 1 && d <= ChannelCount) || d != std::trunc(d))
            return fail(QStringLiteral("each entry of 'channels' needs \"channel\": 1..12"),
                at(Problem::ChannelNumber));
        const int ch = int(d) - 1;
        // Without this a second entry for the same channel would silently overwrite the values of
        // the first.
        if (seen[ch])
            return fail(QStringLiteral("channel %1 appears twice").arg(ch + 1),
                at(Problem::ChannelTwice, ch));
        seen[ch] = true;
        if (!readObject(cv.toObject(), ch))
            return fail(why, whyCode);
    }
    if (fill == Fill::Whole) {
        QStringList missing;
        for (int ch = 0; ch < ChannelCount; ++ch)
            if (!seen[ch])
                missing << where(ch);
        if (!missing.isEmpty())
            return fail(QStringLiteral("'channels' lacks %1 of the twelve")
                            .arg(missing.join(QStringLiteral(", "))),
                at(Problem::ChannelsLacking, Module, nullptr, missing.join(QStringLiteral(", "))));
    }
    return config;
}

// Writes what is held, read-only values included, and leaves out the rest, so an empty
// configuration gives an empty object.
QJsonObject ModuleConfig::toJson() const
{
    QJsonObject top;
    QJsonObject module;
    QJsonArray channels;
    for (const Param& p : ModuleParams::Params)
        if (const auto v = value(p.id))
            module.insert(QLatin1String(p.name), ModuleParams::jsonValue(p, *v));
    for (int ch = 0; ch < ChannelCount; ++ch) {
        QJsonObject c;
        for (const Param& p : ModuleParams::Params)
            if (const auto v = value(p.id, ch))
                c.insert(QLatin1String(p.name), ModuleParams::jsonValue(p, *v));
        // The number is added after the test for emptiness; added before, it would make a channel
        // without values look filled. It counts from 1, as fromJson() expects.
        if (!c.isEmpty()) {
            c.insert(QStringLiteral("channel"), ch + 1);
            channels.append(c);
        }
    }
    if (!module.isEmpty())
        top.insert(QStringLiteral("module"), module);
    if (!channels.isEmpty())
        top.insert(QStringLiteral("channels"), channels);
    return top;
}

QList<ModuleConfig::Write> ModuleConfig::restoreWrites(Part part) const
{
    QList<Write> writes;
    for (const Param& p : ModuleParams::Params) {
        if (p.scope != Scope::Channel || !inPart(p, part))
            continue;
        QVector<quint16> all;
        for (int ch = 0; ch < ChannelCount; ++ch)
            if (const auto v = value(p.id, ch))
                all << *v;
        // The values were gathered in channel order, so a full set can go out as one write of
        // twelve consecutive registers. If only CH5 is unknown, the loop below makes eleven single
        // writes instead, and CH5's register is not touched.
        if (all.size() == ChannelCount) {
            writes << Write { &p, Write::AllChannels, all };
            continue;
        }
        for (int ch = 0; ch < ChannelCount; ++ch)
            if (const auto v = value(p.id, ch))
                writes << Write { &p, ch, { *v } };
    }
    // Line settings come after the channel writes, and only when the part includes them.
    for (const Param& p : ModuleParams::Params)
        if (p.isLineSetting() && inPart(p, part))
            if (const auto v = value(p.id))
                writes << Write { &p, Module, { *v } };
    return writes;
}

QList<ModuleConfig::Difference> ModuleConfig::differences(
    const ModuleConfig& other, Part part) const
{
    QList<Difference> list;
    // The comparison goes one way: a value held only by the other configuration is not reported,
    // while one held only here is, with theirs left empty.
    auto compare = [&](const Param& p, int channel) {
        const auto ours = value(p.id, channel);
        if (!ours)
            return;
        const auto theirs = other.value(p.id, channel);
        // Compares the values as shown, not the raw registers: an enable of 0x0101 and one of
        // 0x0001 both read as "on" and do not count as different.
        if (!theirs || ModuleParams::jsonValue(p, *ours) != ModuleParams::jsonValue(p, *theirs))
            list << Difference { &p, channel, ours, theirs };
    };
    for (const Param& p : ModuleParams::Params)
        if (p.scope == Scope::Channel && inPart(p, part))
            for (int ch = 0; ch < ChannelCount; ++ch)
                compare(p, ch);
    for (const Param& p : ModuleParams::Params)
        if (p.isLineSetting() && inPart(p, part))
            compare(p, Module);
    return list;
}
