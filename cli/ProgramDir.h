#pragma once

#include <QString>

// The folder of the running program, asked of the system: QCoreApplication::applicationDirPath()
// needs the application object, which a module may be the one to make.
QString programDir();
