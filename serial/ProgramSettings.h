#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// Where the programs keep their settings: the platform's per-user store (Windows' registry, the
// user's configuration folder on Linux) under "zk73tool", or one INI file when a program runs
// portable. Everything in the programs opens its settings here, so the choice is made once.
class ProgramSettings {
public:
    // A handle on the program's settings, in the store chosen now.
    static std::unique_ptr<QSettings> open();

    // From now on the settings live in the INI file at path; an empty path means the per-user
    // store again.
    static void useFile(const QString& path);
    // The INI file in use, or empty for the per-user store.
    static QString file();

    // The portable switch: a file named "portable" in programDir keeps the settings in
    // zk73tool.ini beside it. Returns the INI file chosen, or empty when there is no switch.
    static QString applyPortableSwitch(const QString& programDir);
};
