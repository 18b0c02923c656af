/*
 * Looks up the two entry points of the certificate module on first use and calls them through
 * function pointers.
 */
#include "cli/CertificateLoader.h"

#include "cli/Console.h"
#include "cli/ModuleLoader.h"

namespace {

using MakeApp = QCoreApplication* (*)(int*, char**);
using WriteInto = bool (*)(const Station::RunRecord*, const QString*, QString*, QString*);

// Nothing checks F against the symbol: the pointer types above must match the signatures in
// CertificateModule.cpp.
template <typename F> F resolve(const char* symbol)
{
    return reinterpret_cast<F>(resolveModuleSymbol("zk73certwriter", symbol));
}

} // namespace

std::unique_ptr<QCoreApplication> CertificateLoader::application(int& argc, char** argv)
{
    static const MakeApp make = resolve<MakeApp>("zk73_certificate_application");
    if (!make)
        return nullptr;
    // Fonts need a GUI application; a console program may have no screen to give it.
    const QByteArray platform = Console::guiPlatform();
    // Set before make(), since Qt picks its platform while the application is constructed.
    if (!platform.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform);
    return std::unique_ptr<QCoreApplication>(make(&argc, argv));
}

QString CertificateLoader::writePdfInto(
    const Station::RunRecord& run, const QString& dir, QString* error)
{
    // Looked up once; a failed lookup stays null for the rest of the run.
    static const WriteInto write = resolve<WriteInto>("zk73_certificate_write_into");
    QString path;
    if (!write) {
        *error = QStringLiteral("the certificate writer (zk73certwriter) cannot be loaded");
        return path;
    }
    write(&run, &dir, &path, error);
    return path;
}
