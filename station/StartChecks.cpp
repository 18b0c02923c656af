/*
 * Decides whether a station may start and gathers what it needs to do so. run() goes through the
 * checks in a fixed order and stops at the first that fails, filling the caller's Refusal and
 * returning nullopt; otherwise the StartPlan comes back complete. recipeRefusal() and
 * stationName() hold rules that can also be asked on their own, and Refusal::text() words the
 * outcome in English.
 */
#include "station/StartChecks.h"

#include "station/RecordStore.h"

#include <QSysInfo>

#include <algorithm>

namespace Station {

QString Refusal::text() const
{
    switch (kind) {
    case BadRecipe:
        return QStringLiteral("recipe: %1; nothing runs").arg(detail);
    case RecipeChanged:
        return QStringLiteral("recipe: the file changed since it was shown; nothing runs");
    case ReferenceExpired:
        return QStringLiteral("reference: %1; nothing runs").arg(detail);
    case BadStationName:
        return QStringLiteral("station name: %1").arg(detail);
    case BadNest:
        return QStringLiteral("nest %1: %2").arg(nest).arg(detail);
    case StoreUnusable:
        return QStringLiteral("record store: %1").arg(detail);
    }
    return detail;
}

std::optional<Refusal> StartChecks::recipeRefusal(const Recipe& recipe, const QDate& today)
{
    // Trims and checks against a reference past its calibration prove nothing.
    const auto& ref = recipe.reference;
    // A reference without a valid due date never expires here, and the due day itself still
    // counts: due on 10 May, a start on 10 May passes and one on 11 May is refused.
    if (!ref || !ref->calibrationDue.isValid() || ref->calibrationDue >= today)
        return std::nullopt;
    Refusal r;
    r.kind = Refusal::ReferenceExpired;
    r.detail = QStringLiteral("the calibration of %1 (%2) was due on %3")
                   .arg(ref->name, ref->serial, ref->calibrationDue.toString(Qt::ISODate));
    return r;
}

// The length is taken after trimming, so 64 printable characters with blanks around them pass and
// 65 do not. A text of blanks gives nullopt.
std::optional<QString> StartChecks::stationName(const QString& text)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || name.size() > MaxStationName
        || std::any_of(name.begin(), name.end(), [](QChar c) { return !c.isPrint(); }))
        return std::nullopt;
    return name;
}

// The refusal pointer must not be null. Marking the unfinished runs comes last because it changes
// the store: a start refused by an earlier check leaves them as they were.
std::optional<StartPlan> StartChecks::run(const Inputs& in, Refusal* refusal)
{
    auto refuse = [refusal](Refusal::Kind kind, const QString& detail, int nest = 0) {
        refusal->kind = kind;
        refusal->detail = detail;
        refusal->nest = nest;
        return std::nullopt;
    };
    StartPlan plan;
    QString error;
    const auto recipe = Recipe::load(in.recipePath, &error);
    if (!recipe)
        return refuse(Refusal::BadRecipe, error);
    plan.recipe = *recipe;
    plan.recipeSha256 = recipe->sha256();
    if (!in.expectedSha256.isEmpty() && in.expectedSha256 != plan.recipeSha256)
        return refuse(Refusal::RecipeChanged, QString());
    if (const auto r = recipeRefusal(plan.recipe, in.today)) {
        *refusal = *r;
        return std::nullopt;
    }

    // The host name passes through the same rule as a typed name, so it can be refused too.
    const auto name
        = stationName(in.station.trimmed().isEmpty() ? QSysInfo::machineHostName() : in.station);
    if (!name)
        return refuse(Refusal::BadStationName,
            QStringLiteral("1 to %1 printable characters").arg(MaxStationName));
    plan.station = *name;

    plan.nests = in.nests;
    if (plan.nests.isEmpty())
        for (int i = 1; i <= plan.recipe.nests.size(); ++i)
            plan.nests << i;
    for (int n : plan.nests) {
        // Checked before the number is used as an index: nest n is entry n - 1.
        if (n < 1 || n > plan.recipe.nests.size())
            return refuse(Refusal::BadNest,
                QStringLiteral("the recipe has nests 1..%1").arg(plan.recipe.nests.size()), n);
        QString why;
        const QString target = in.resolve(plan.recipe.nests[n - 1], &why);
        if (target.isEmpty())
            return refuse(Refusal::BadNest, why, n);
        plan.targets << target;
    }

    // The store's reasons may carry its own "record store: ", which the refusal adds.
    const auto reason = [](QString why) {
        // Removes the prefix (13 characters) as often as it stands there: "record store: record
        // store: locked" becomes "locked", and text() adds it once.
        while (why.startsWith(QLatin1String("record store:")))
            why = why.mid(13).trimmed();
        return why;
    };
    plan.store = in.store(&error);
    if (!plan.store)
        return refuse(Refusal::StoreUnusable, reason(error));
    const auto interrupted = plan.store->markInterrupted(plan.station, &error);
    if (!interrupted)
        return refuse(Refusal::StoreUnusable, reason(error));
    plan.interrupted = *interrupted;
    return plan;
}

} // namespace Station
