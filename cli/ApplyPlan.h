#pragma once

#include "cli/ParamCatalog.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What `apply` will write, read from a dump's JSON and checked in full before anything is sent:
// an unknown key, a misplaced channel or one value out of range refuses the whole file.
// Read-only parameters (measurements, the identifier) are in every dump and are passed over.
struct ApplyPlan {
    struct Write {
        const ParamCatalog::Param* param;
        int channel; // 0..11, or -1 for a module parameter
        quint16 raw;
    };
    QList<Write> writes; // in the order of the file

    // False with the reason in error (and no writes) when the text is not a valid dump.
    bool read(const QByteArray& text, QString* error);
};
