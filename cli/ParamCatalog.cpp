#include "cli/ParamCatalog.h"

namespace ParamCatalog {

using ModuleParams::Form;

const QList<Param>& all()
{
    static const QList<Param> params = [] {
        QList<Param> list;
        for (const ModuleParams::Param& m : ModuleParams::Params) {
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

Parsed parse(const Param& p, const QString& text, bool force)
{
    if (!p.writable)
        return { std::nullopt, QStringLiteral("nothing (read only)"), QString() };
    const ModuleParams::Parsed parsed = ModuleParams::parseText(*p.module, text);
    if (!parsed.raw)
        return { std::nullopt, parsed.expected, QString() };
    const ModuleParams::Item* item = ModuleParams::itemByCode(*p.module, *parsed.raw);
    if (item && item->use == ModuleParams::ItemUse::PcCannotFollow && !force) {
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

} // namespace ParamCatalog
