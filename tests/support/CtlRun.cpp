#include "CtlRun.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

CtlRun runCtl(const QStringList& args, const QString& configHome, const QByteArray& input)
{
    QProcess p;
    p.setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // The default record store too is the test's own, never the one of the user running the
    // tests (which another build may have moved to a newer schema); a test that names its own
    // data folder keeps it.
    if (!env.contains(QStringLiteral("XDG_DATA_HOME")))
        env.insert(QStringLiteral("XDG_DATA_HOME"), configHome);
    p.setProcessEnvironment(env);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    p.write(input);
    p.closeWriteChannel();
    if (!finished.wait(60000)) {
        p.kill();
        finished.wait(5000);
        return {};
    }
    CtlRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
