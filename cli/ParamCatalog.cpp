/*
 * Gives the command line its view of the module's parameter table: lookup by name, conversion
 * between register values and text, and the help text. The list is built once from
 * ModuleParams::Params, and the other functions walk it or follow an entry's pointer back to its
 * table row. Value formats and limits therefore stay in that table, while this code adds what
 * concerns the command line, such as the --force rule.
 */
#include "cli/ParamCatalog.h"

#include "protocol/FrameCodec.h"

#include <QStringList>

namespace ParamCatalog {

using ModuleParams::Form;

const QList<Param>& all()
{
    // Built at the first call and unchanged after it. The pointers that find() and the two filters
    // return point into this list, so they stay valid for the rest of the run.
    static const QList<Param> params = [] {
        QList<Param> list;
        for (const ModuleParams::Param& m : ModuleParams::Params) {
            // Guard entries are left out here, which hides them from lookup, parsing and help
            // alike.
            if (m.form == Form::Guard)
                continue;
            const bool perChannel = m.scope == ModuleParams::Scope::Channel;
            list << Param { m.name, m.reg, perChannel, m.writable(), perChannel && m.writable(),
                &m };
        }
        return list;
    }();
    return params;
}

// The name has to match exactly, case included; an unknown one gives null, which the caller must
// check.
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

QString toText(const Param& p, quint16 raw) { return ModuleParams::valueText(*p.module, raw); }

QJsonValue toJson(const Param& p, quint16 raw) { return ModuleParams::jsonValue(*p.module, raw); }

// Exactly one of three results is filled: the raw value, the accepted forms, or a whole refusal.
// `force` lifts the last kind only; it makes neither a read-only parameter writable nor a
// malformed text acceptable.
Parsed parse(const Param& p, const QString& text, bool force)
{
    if (!p.writable)
        return { std::nullopt, QStringLiteral("nothing (read only)"), QString() };
    const ModuleParams::Parsed parsed = ModuleParams::parseText(*p.module, text);
    if (!parsed.raw)
        return { std::nullopt, parsed.expected, QString() };
    const ModuleParams::Item* item = ModuleParams::itemByCode(*p.module, *parsed.raw);
    // Baud 56000 has a valid code, so it gets this far and is refused unless forced. A value that
    // matches no item gives null and passes.
    if (item && item->use == ModuleParams::ItemUse::PcCannotFollow && !force) {
        // Stop bits have their own wording; any other parameter with such an item is described as
        // a baud rate.
        const QString setting = p.module->id == ModuleParams::Id::StopBits
            ? QStringLiteral("with %1 stop bits").arg(item->name)
            : QStringLiteral("at %1 baud").arg(item->name);
        return { std::nullopt, QString(),
            QStringLiteral("%1 %2: no PC port here runs %3, so after its restart the module "
                           "could not be reached; give --force to set it all the same")
                .arg(p.name, item->name, setting) };
    }
    return { parsed.raw, QString(), QString() };
}

namespace {

    // What the module takes, as the help writes a range: "-3276.8..3276.7", "0..65535".
    QString rangeText(const ModuleParams::Param& m)
    {
        // The limits are register values in tenths: -32768 is shown as -3276.8.
        if (m.form == Form::Tenths)
            return tenthsText(int(m.lo)) + QStringLiteral("..") + tenthsText(int(m.hi));
        return QStringLiteral("%1..%2").arg(m.lo).arg(m.hi);
    }

    // The items zk73ctl reads, by name: "1.0 1.5 2.0".
    QString itemNames(const ModuleParams::Param& m)
    {
        QStringList names;
        // Items that need --force are named too, since parse() takes them; those with any other
        // use are left out.
        for (const ModuleParams::Item& i : ModuleParams::items(m))
            if (i.use == ModuleParams::ItemUse::Usable
                || i.use == ModuleParams::ItemUse::PcCannotFollow)
                names << i.name;
        return names.join(QLatin1Char(' '));
    }

    // "a, b and c".
    QString listed(const QStringList& names)
    {
        // A single name is returned as it is and an empty list as an empty string, so last() below
        // is not reached without a name.
        if (names.size() < 2)
            return names.join(QString());
        return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + names.last();
    }

} // namespace

QString forcedText()
{
    QStringList values;
    for (const Param& p : all())
        for (const ModuleParams::Item& i : ModuleParams::items(*p.module))
            if (i.use == ModuleParams::ItemUse::PcCannotFollow)
                values << QStringLiteral("%1 %2").arg(QLatin1String(p.name), i.name);
    return values.join(QStringLiteral(" or "));
}

QString helpText()
{
    QString text = QStringLiteral("Parameters (per channel unless marked; RO = read only):\n");
    QStringList allChannels, atRestart;
    for (const Param& p : all()) {
        const ModuleParams::Param& m = *p.module;
        QStringList marks;
        if (!p.perChannel)
            marks << QStringLiteral("module");
        if (!p.writable)
            marks << QStringLiteral("RO");
        QString label = QLatin1String(p.name);
        if (!marks.isEmpty())
            label += QStringLiteral(" (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        // The table's help is a template: the placeholders are filled in first, then each line
        // break starts a new help line.
        QString help = QString::fromLatin1(m.ctlHelp);
        help.replace(QLatin1String("{range}"), rangeText(m));
        help.replace(QLatin1String("{items}"), itemNames(m));
        const QStringList lines = help.split(QLatin1Char('\n'));
        text += QStringLiteral("  ") + label;
        // Help starts in column 21: two spaces, the label padded to 18, and one more. A label of
        // 12 characters gets 7 spaces; one longer than 18 still gets one. If the first line is
        // empty, the label stands alone.
        if (!lines.first().isEmpty())
            text += QString(qMax(0, 18 - int(label.size())) + 1, QLatin1Char(' ')) + lines.first();
        text += QLatin1Char('\n');
        for (int i = 1; i < lines.size(); ++i)
            text += QString(21, QLatin1Char(' ')) + lines[i] + QLatin1Char('\n');
        // Both lists are collected along the way, so the closing sentences follow the table when a
        // parameter is added or changed.
        if (p.allChannels)
            allChannels << QLatin1String(p.name);
        if (m.isLineSetting())
            atRestart << QLatin1String(p.name);
    }
    text += QStringLiteral("  'set --channel all' takes %1.\n").arg(listed(allChannels));
    text += QStringLiteral("  %1 take effect at the next restart.\n").arg(listed(atRestart));
    return text;
}

} // namespace ParamCatalog
