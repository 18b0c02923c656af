#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The refusals before a station starts, one table for both front ends: the station window and
// zk73ctl station run the same checks, so each row is refused by both, each in its own words.
struct StartRefusal {
    const char* name;
    bool expiredReference; // the recipe names a reference past its calibration date
    const char* nest; // the recipe's nest endpoint; null: the front end's working one
    const char* station; // the station's name; null: the default
    bool recordsInAFolder; // the store's place is a folder, which no store opens
    int exitCode; // zk73ctl's
    const char* ctlSays; // a part of zk73ctl's message
    const char* windowSays; // a part of the window's status line
};

inline QList<StartRefusal> startRefusals()
{
    return {
        { "reference past its calibration", true, nullptr, nullptr, false, 6,
            "was due on 2001-01-01", "参考仪表已过校准期" },
        { "station name with a control character", false, nullptr, "bench\x01", false, 1,
            "station name: 1 to 64 printable characters", "工位名称无效" },
        { "nest without a device", false, "COM99", nullptr, false, 1, "nest 1: COM99",
            "配方的工位无法使用: COM99" },
        { "store that does not open", false, nullptr, nullptr, true, 7,
            "record store:", "记录库无法使用" },
    };
}

// A valid recipe of one nest at endpoint, and a reference that is past its date or not.
inline QByteArray startRecipe(const QString& endpoint, bool expiredReference)
{
    return QStringLiteral(
        "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"refusals\", \"model\": 115,"
        " \"nests\": [{\"endpoint\": \"%1\"}], \"arrival\": \"factory\", \"template\": {},"
        " \"address\": {\"fixed\": 3},"
        " \"line\": {\"baud\": 9600, \"parity\": \"NONE\", \"stop-bits\": \"1.0\"}%2}")
        .arg(endpoint,
            expiredReference
                ? QStringLiteral(", \"reference\": {\"name\": \"Cal\", \"serial\": \"C1\","
                                 " \"calibration-due\": \"2001-01-01\"}")
                : QString())
        .toUtf8();
}
