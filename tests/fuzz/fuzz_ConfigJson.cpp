// Whatever a configuration file holds, reading it either fails with a reason or gives a
// configuration of values the module takes, which its own JSON form reads back unchanged, whole
// or as a file of changes alike.
#include "protocol/ModuleConfig.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void checkValues(const ModuleConfig& c)
{
    for (const ModuleParams::Param& p : ModuleParams::Params) {
        for (int ch = ModuleConfig::Module; ch < RegisterMap::ChannelCount; ++ch) {
            const auto v = c.value(p.id, ch);
            if (!v)
                continue;
            // Settable values are ones the module takes; readings read as they are shown.
            check(!p.writable() || ModuleParams::accepts(p, *v));
            check(ModuleParams::parseJson(p, ModuleParams::jsonValue(p, *v)).raw == v);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    for (const auto fill : { ModuleConfig::Fill::Whole, ModuleConfig::Fill::Partial }) {
        QString error;
        const auto c = ModuleConfig::fromJson(text, &error, fill);
        check(c.has_value() == error.isEmpty());
        if (!c)
            continue;
        checkValues(*c);
        const QByteArray again = QJsonDocument(c->toJson()).toJson(QJsonDocument::Compact);
        const auto back = ModuleConfig::fromJson(again, &error, fill);
        check(back && *back == *c);
        // Restoring writes only values held; twelve at once only where all twelve are held.
        for (const ModuleConfig::Write& w : c->restoreWrites(ModuleConfig::Part::ChannelsAndLine))
            check(w.values.size() == (w.channel == ModuleConfig::Write::AllChannels ? 12 : 1));
    }
    return 0;
}
