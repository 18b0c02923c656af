#include "cli/ModuleLoader.h"
#include "cli/ProgramDir.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

QFunctionPointer resolveModuleSymbol(const char* module, const char* symbol)
{
    const QString dir = programDir();
    const QString name = QString::fromLatin1(module);
    QString why;
    for (const QString& path :
        { dir + QLatin1Char('/') + name, dir + QStringLiteral("/../lib/zk73tool/") + name }) {
        QLibrary lib(QDir::cleanPath(path));
        // Every symbol now: a module that does not fit the program fails here, not halfway.
        lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!lib.load()) {
            if (why.isEmpty() || QFileInfo::exists(lib.fileName()))
                why = lib.errorString();
            continue;
        }
        if (QFunctionPointer f = lib.resolve(symbol))
            return f; // kept loaded for the rest of the run
        why = lib.errorString();
    }
    std::fprintf(stderr, "zk73ctl: %s cannot be loaded (%s)\n", module, qPrintable(why));
    return nullptr;
}
