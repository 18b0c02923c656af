#pragma once

#include "station/Recipe.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class RecordStore;

namespace Station {

// Why a station does not start. The front ends word the kind in their own language and show
// the detail (the recipe's field, the system's or the store's reason) as it is.
struct Refusal {
    enum Kind {
        BadRecipe, // the file does not load or is not a valid recipe
        RecipeChanged, // the file is no longer the recipe that was shown
        ReferenceExpired, // the reference instrument is past its calibration date
        BadStationName,
        BadNest, // a nest's endpoint names no port that can be used
        StoreUnusable, // the record store does not open, or its unfinished runs cannot be marked
    };
    Kind kind = BadRecipe;
    int nest = 0; // BadNest: which
    QString detail; // English
    // The refusal in English, as zk73ctl prints it and tests read it.
    QString text() const;
};

// What a station holds once every check before its start has passed.
struct StartPlan {
    Recipe recipe;
    QString recipeSha256;
    QString station; // its name in the records
    QList<int> nests; // 1-based numbers of the recipe's nests that run
    QStringList targets; // what each of those nests opens
    RecordStore* store = nullptr;
    QList<qint64> interrupted; // runs of this station's earlier life, now INTERRUPTED
};

// The checks every front end makes before a station starts, once, in one order: the recipe,
// the reference's calibration, the station's name, the nests, the store and the runs an earlier
// start left unfinished. Only after all of them does anything run.
class StartChecks {
public:
    struct Inputs {
        QString recipePath;
        QString expectedSha256; // the recipe as the operator saw it; empty: any
        QString station; // empty: the host name
        QList<int> nests; // empty: all of the recipe's
        // A nest's endpoint to what its link opens; empty with the reason when it cannot.
        std::function<QString(const QString& endpoint, QString* why)> resolve;
        // The store the runs go to, opened (or kept open) by the front end; null with the reason.
        std::function<RecordStore*(QString* why)> store;
        QDate today = QDate::currentDate();
    };

    static std::optional<StartPlan> run(const Inputs& in, Refusal* refusal);
    // What refuses a recipe that loaded (a reference past its calibration date), for
    // `recipe check` as for a start.
    static std::optional<Refusal> recipeRefusal(const Recipe& recipe, const QDate& today);

    static constexpr int MaxStationName = 64;
    // A name of 1 to 64 printable characters (surrounding blanks removed); nullopt when not.
    static std::optional<QString> stationName(const QString& text);
};

} // namespace Station
