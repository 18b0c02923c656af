#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What one run of zk73ctl left behind.
struct CtlRun {
    int exitCode = -1; // -1 when it crashed or did not end within a minute
    QString out;
    QString err;
};

// Runs the build's zk73ctl with args, its settings store in configHome and input on its standard
// input. The event loop runs meanwhile, so that simulated modules and servers of the test answer.
CtlRun runCtl(const QStringList& args, const QString& configHome, const QByteArray& input = {});
