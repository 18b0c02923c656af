// Start-up as the user sees it, measured from outside: from starting the zk73tool process to the
// splash's first paint, and to the main window being shown. Prints, asserts nothing.
//   bench_startup [RUNS] [PATH-TO-zk73tool]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run {
    // -1 means the trace line never came; main leaves such a value out of the statistics but still
    // prints it in the run's row.
    qint64 splashPainted = -1;
    qint64 mainShown = -1;
};

// Starts the tool once with its start-up trace on and notes when each trace line arrives.
Run runOnce(const QString& program, const QString& configDir)
{
    Run run;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZK73_STARTUP_TRACE"), QStringLiteral("1"));
    // Every run gets the same directory from main, so settings written by one run are there for
    // the next.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    // The simulated module gives the window a port, so its load asks nothing of the user.
    tool.setProgram(program);
    tool.setArguments({ QStringLiteral("--simulate") });
    tool.setProcessChannelMode(QProcess::SeparateChannels);

    QEventLoop loop;
    QElapsedTimer clock;
    QByteArray pending;
    // A chunk may end in the middle of a line, so pending keeps the unfinished tail until its
    // newline comes. The time is taken before parsing, and lines that arrive in one chunk share
    // it. With loop as context, these connections end before tool is destroyed.
    QObject::connect(&tool, &QProcess::readyReadStandardError, &loop, [&] {
        const qint64 now = clock.elapsed();
        pending += tool.readAllStandardError();
        int eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(eol);
            pending.remove(0, eol + 1);
            if (line == "zk73-startup: splash painted")
                run.splashPainted = now;
            else if (line == "zk73-startup: main window shown")
                run.mainShown = now;
        }
        if (run.mainShown >= 0)
            loop.quit();
    });
    // Covers a tool that exits early. One that cannot be started emits no finished signal, so that
    // run lasts until the 10 s timer below.
    QObject::connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);

    // Started before the process, so the cost of creating it counts too.
    clock.start();
    tool.start();
    loop.exec();
    // Reached with the tool normally still running; waiting for its end keeps it from overlapping
    // the next run and disturbing its times.
    tool.kill();
    tool.waitForFinished(5000);
    return run;
}

void printRow(const char* what, std::vector<qint64> ms, const char* target)
{
    if (ms.empty()) {
        std::printf("%-28s  no measurement\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // The median is the upper middle value for an even count: of four sorted times it is the
    // third, index 2.
    std::printf("%-28s  min %5lld  median %5lld  max %5lld ms   (target %s)\n", what,
        static_cast<long long>(ms.front()), static_cast<long long>(ms[ms.size() / 2]),
        static_cast<long long>(ms.back()), target);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is no number converts to 0 and is raised to 1, as are negative counts; without the
    // argument there are 5 runs.
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;
    const QString program = args.size() > 2
        ? args.at(2)
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zk73tool"));
    QTemporaryDir config;

    std::vector<qint64> painted, shown;
    for (int i = 0; i < runs; ++i) {
        const Run run = runOnce(program, config.path());
        std::printf("run %2d: splash painted %5lld ms, main window shown %5lld ms\n", i + 1,
            static_cast<long long>(run.splashPainted), static_cast<long long>(run.mainShown));
        // Each time is judged on its own, so a run that timed out after the splash still counts in
        // the first row.
        if (run.splashPainted >= 0)
            painted.push_back(run.splashPainted);
        if (run.mainShown >= 0)
            shown.push_back(run.mainShown);
    }
    std::printf("\nfrom process start, %d runs of %s\n", runs, qPrintable(program));
    printRow("splash painted", painted, "< 300 ms");
    printRow("main window shown", shown, "1500 ms + < 100 ms");
    return 0;
}
