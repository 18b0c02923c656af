#pragma once

#include "cli/ParamCatalog.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What `apply` will write: the settable values of a configuration file (a dump, or any part of
// one), checked in full before anything is sent: an unknown key, a misplaced channel or one value
// out of range refuses the whole file. Read-only parameters (measurements, the identifier) are in
// every dump and are passed over.
struct ApplyPlan {
    struct Write {
        const ParamCatalog::Param* param;
        int channel; // 0..11, or -1 for a module parameter
        quint16 raw;
    };
    QList<Write> writes; // the module's first, then channel by channel; by name within each

    // False with the reason in error (and no writes) when the text is not a valid dump.
    bool read(const QByteArray& text, QString* error);
};
