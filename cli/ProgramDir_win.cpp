/*
 * Asks Windows for the executable's path; a failed call or a filled buffer gives an empty string.
 */
#include "cli/ProgramDir.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

QString programDir()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (n == 0 || n >= std::size(path))
        return QString();
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(path, int(n)))).path();
}
