#include "cli/ApplyPlan.h"

#include "protocol/RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

using ParamCatalog::Param;

static bool checkObject(const QJsonObject& o, const QList<const Param*>& params, int channel,
    QList<ApplyPlan::Write>* writes, QString* error)
{
    const QString where
        = channel < 0 ? QStringLiteral("module") : QStringLiteral("CH%1").arg(channel + 1);
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (channel >= 0 && it.key() == QLatin1String("channel"))
            continue;
        const Param* p = nullptr;
        for (const Param* candidate : params)
            if (it.key() == QLatin1String(candidate->name))
                p = candidate;
        if (!p) {
            *error = QStringLiteral("%1: unknown parameter '%2'").arg(where, it.key());
            return false;
        }
        if (!p->writable)
            continue; // measured values and the identifier are in a dump but cannot be written
        const auto parsed = ParamCatalog::parseJson(*p, it.value());
        if (!parsed.raw) {
            *error = QStringLiteral("%1 %2: invalid value %3, expected %4")
                         .arg(where, p->name,
                             QString::fromUtf8(QJsonDocument(QJsonArray { it.value() })
                                                   .toJson(QJsonDocument::Compact))
                                 .mid(1)
                                 .chopped(1),
                             parsed.expected);
            return false;
        }
        *writes << ApplyPlan::Write { p, channel, *parsed.raw };
    }
    return true;
}

bool ApplyPlan::read(const QByteArray& text, QString* error)
{
    writes.clear();
    QList<Write> found;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset);
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("expected a JSON object with 'module' and 'channels'");
        return false;
    }
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != QLatin1String("module") && it.key() != QLatin1String("channels")) {
            *error = QStringLiteral("unknown key '%1'").arg(it.key());
            return false;
        }
    }
    const QJsonValue module = top.value(QLatin1String("module"));
    if (!module.isUndefined()) {
        if (!module.isObject()) {
            *error = QStringLiteral("'module' must be an object");
            return false;
        }
        if (!checkObject(module.toObject(), ParamCatalog::moduleParams(), -1, &found, error))
            return false;
    }
    const QJsonValue channels = top.value(QLatin1String("channels"));
    if (!channels.isUndefined()) {
        if (!channels.isArray()) {
            *error = QStringLiteral("'channels' must be an array");
            return false;
        }
        QSet<int> seen;
        for (const QJsonValue& cv : channels.toArray()) {
            const QJsonValue n = cv.toObject().value(QLatin1String("channel"));
            const double d = n.toDouble(-1);
            if (!cv.isObject() || !n.isDouble() || !(d >= 1 && d <= RegisterMap::ChannelCount)
                || d != std::trunc(d)) {
                *error = QStringLiteral("each entry of 'channels' needs \"channel\": 1..12");
                return false;
            }
            const int ch = int(d) - 1;
            if (seen.contains(ch)) {
                *error = QStringLiteral("channel %1 appears twice").arg(ch + 1);
                return false;
            }
            seen.insert(ch);
            if (!checkObject(cv.toObject(), ParamCatalog::channelParams(), ch, &found, error))
                return false;
        }
    }
    writes = found;
    return true;
}
