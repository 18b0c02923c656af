/*
 * Each open() reads one process-wide path: set, it gives that INI file; empty, the per-user store.
 * Choose the store before the first open(), since handles already given out stay on theirs.
 */
#include "serial/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& iniFile()
{
    static QString path;
    return path;
}

} // namespace

std::unique_ptr<QSettings> ProgramSettings::open()
{
    if (!iniFile().isEmpty())
        return std::make_unique<QSettings>(iniFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"));
}

void ProgramSettings::useFile(const QString& path) { iniFile() = path; }

QString ProgramSettings::file() { return iniFile(); }

QString ProgramSettings::applyPortableSwitch(const QString& programDir)
{
    const QDir dir(programDir);
    // An empty programDir is refused because QDir would take it as the current directory. A folder
    // named "portable" is no switch.
    if (programDir.isEmpty() || !QFileInfo(dir.filePath(QStringLiteral("portable"))).isFile())
        return QString();
    const QString path = dir.absoluteFilePath(QStringLiteral("zk73tool.ini"));
    useFile(path);
    return path;
}
