/*
 * Turns a partial configuration in JSON into a list of register writes, module parameters first,
 * then channel by channel, by name within each.
 */
#include "cli/ApplyPlan.h"

#include "protocol/ModuleConfig.h"

#include <algorithm>

bool ApplyPlan::read(const QByteArray& text, QString* error)
{
    // Cleared before parsing, so a failed read leaves no writes from an earlier text.
    writes.clear();
    const auto config = ModuleConfig::fromJson(text, error, ModuleConfig::Fill::Partial);
    if (!config)
        return false;
    // By name, as the keys of a JSON object come.
    QList<const ParamCatalog::Param*> byName = ParamCatalog::moduleParams();
    byName += ParamCatalog::channelParams();
    std::sort(byName.begin(), byName.end(),
        [](const auto* a, const auto* b) { return qstrcmp(a->name, b->name) < 0; });
    for (int ch = ModuleConfig::Module; ch < RegisterMap::ChannelCount; ++ch) {
        for (const ParamCatalog::Param* p : byName) {
            if (!p->writable || p->perChannel != (ch != ModuleConfig::Module))
                continue;
            // A parameter without a value in the configuration yields no write.
            if (const auto v = config->value(p->module->id, ch))
                writes << Write { p, ch, *v };
        }
    }
    return true;
}
