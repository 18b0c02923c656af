// The entry points of the module zk73certwriter: the certificate writer of station/ with the
// GUI application it needs, for zk73ctl (see CertificateLoader).

#include "station/Certificate.h"

#include <QGuiApplication>

extern "C" Q_DECL_EXPORT QCoreApplication* zk73_certificate_application(int* argc, char** argv)
{
    return new QGuiApplication(*argc, argv);
}

extern "C" Q_DECL_EXPORT bool zk73_certificate_write_into(
    const Station::RunRecord* run, const QString* dir, QString* path, QString* error)
{
    *path = Certificate::writePdfInto(*run, *dir, error);
    return !path->isEmpty();
}
