/*
 * Follows the link the kernel keeps to the running executable, with Qt's application object, if
 * any, as fallback.
 */
#include "cli/ProgramDir.h"

#include <QCoreApplication>
#include <QFileInfo>

QString programDir()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).path();
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}
