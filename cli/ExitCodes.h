#pragma once

#include <QString>
#include <QStringList>

// The exit codes of every zk73ctl command, one table: a code means the same whichever command
// gave it, so a script that runs several reads them one way. --help and the README show it.
namespace ExitCodes {

enum Code {
    Done = 0,
    Usage = 1,
    PortFailed = 2,
    NoReply = 3,
    ExceptionReply = 4,
    Differs = 5,
    BadRecipe = 6,
    StoreFailed = 7,
    UnitFailed = 8,
    UnitError = 9,
    UnitAborted = 10,
    RecordChanged = 11,
};

struct Row {
    Code code;
    const char* meaning;
};

inline constexpr Row Table[] = {
    { Done, "done (station: every unit passed)" },
    { Usage, "bad usage: nothing was done" },
    { PortFailed, "the port or endpoint cannot be opened, or was lost" },
    { NoReply, "no valid reply" },
    { ExceptionReply, "exception reply (named)" },
    { Differs, "apply: the read-back differs from what was written" },
    { BadRecipe, "bad recipe, or a reference past its calibration date: nothing runs" },
    { StoreFailed,
        "the record store cannot be opened, read or written, or a certificate or output file "
        "cannot be written" },
    { UnitFailed, "station: a unit failed" },
    { UnitError, "station: a unit ended in ERROR" },
    { UnitAborted, "station: a unit was ABORTED (stopped, line lost)" },
    { RecordChanged, "records: a record's SHA-256 shows it was changed after it was sealed" },
};

// The table as --help prints it: a heading, then each code with its meaning, wrapped to 80
// columns.
inline QString helpText()
{
    QString text = QStringLiteral("Exit codes (the same for every command):\n");
    for (const Row& r : Table) {
        QString line = QStringLiteral("  %1 ").arg(int(r.code), 2);
        const int indent = int(line.size());
        for (const QString& word : QString::fromLatin1(r.meaning).split(QLatin1Char(' '))) {
            if (line.size() + 1 + word.size() > 80) {
                text += line + QLatin1Char('\n');
                line = QString(indent + 1, QLatin1Char(' ')) + word;
            } else {
                line += QLatin1Char(' ') + word;
            }
        }
        text += line + QLatin1Char('\n');
    }
    text += QStringLiteral("  A station run that ends several ways exits with the worst of them: "
                           "9, then\n  10, then 8.\n");
    return text;
}

} // namespace ExitCodes
