#pragma once

#include "station/RunRecord.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

// The certificate writer is the module zk73certwriter (Qt Gui, Qt PrintSupport and libqrencode
// are its libraries, not zk73ctl's), loaded only by a command that writes certificates.
namespace CertificateLoader {

// The application object of a command that writes certificates: a GUI application (a
// certificate's fonts need one) on the offscreen platform unless one is set. Null, with the
// reason on stderr, when the writer cannot be loaded. argc must outlive it.
std::unique_ptr<QCoreApplication> application(int& argc, char** argv);
// Writes the run's certificate into dir, as Certificate::writePdfInto does: the path written,
// or empty with the reason in *error. Needs application().
QString writePdfInto(const Station::RunRecord& run, const QString& dir, QString* error);

} // namespace CertificateLoader
