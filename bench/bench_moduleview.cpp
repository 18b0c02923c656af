// The module view against the simulated module on a pseudo-terminal with line emulation: how
// long 读取全部 takes at 9600 against the wire time of its frames, what polling every second costs
// (CPU and resident memory over the run; the simulated module runs in this process too, so the
// CPU figure is an upper bound), and how long the trend chart takes to draw twelve curves of 3600
// points. Prints, asserts nothing.
//   bench_moduleview [--poll-minutes N]   (default 10)
#include "ModuleView.h"
#include "ModuleViewHost.h"
#include "ProcStatus.h"
#include "TrendChart.h"

#include "device/ReadAllJob.h"
#include "serial/cComm.h"
#include "support/SimPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Host : ModuleViewHost {
    cComm* port = nullptr;
    LineFormat at;
    cComm* comm() const override { return port; }
    LineFormat line() const override { return at; }
    QString stationText() const override { return QStringLiteral("1"); }
    bool detecting() const override { return false; }
    void monitor(const QString&) override { }
};

double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool awaitJob(ModuleView& view, int timeoutMs)
{
    QEventLoop loop;
    bool done = false;
    auto c = QObject::connect(&view, &ModuleView::jobFinished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return done;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void readAll(ModuleView& view, const LineFormat& line)
{
    // Each request is 8 bytes, each reply 5 + 2 per register. The physical limit adds the
    // module's 3 ms turnaround to each exchange.
    const QList<RegisterBlock> blocks = ReadAllJob::moduleBlocks();
    double wireMs = 0;
    for (const RegisterBlock& b : blocks)
        wireMs += line.timing().wireMs(8 + 5 + 2 * b.count);
    const double limitMs = wireMs + 3.0 * blocks.size();
    const double budgetMs = 1.3 * wireMs + 20.0 * blocks.size();
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        view.readAll();
        if (!awaitJob(view, 30000)) {
            std::printf("read all: no end (%s)\n", qPrintable(view.statusText()));
            return;
        }
        runs.push_back(t.nsecsElapsed() / 1e6);
        idle(50);
    }
    std::fflush(stdout);
    std::printf("read all at %d, %d requests: median %.1f ms, best %.1f ms; frames on the "
                "wire %.1f ms; physical limit (+ 3 ms a reply) %.1f ms, %.2fx (target <= 1.3x); "
                "budget 1.3 x wire + 20 ms a request = %.1f ms (%s)\n",
        line.baud, int(blocks.size()), median(runs), *std::min_element(runs.begin(), runs.end()),
        wireMs, limitMs, median(runs) / limitMs, budgetMs,
        median(runs) <= budgetMs ? "within" : "OVER");
    std::printf("  status: %s\n", qPrintable(view.statusText()));
}

void polling(ModuleView& view, int minutes)
{
    view.setPollInterval(1.0);
    view.startPolling();
    idle(5000); // settle: the first readings, the chart's first allocations
    const long rssStart = statusKb("VmRSS");
    const double cpuStart = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (int m = 1; m <= minutes; ++m) {
        idle(60 * 1000);
        std::printf("  polling %2d min: CPU %.2f %% of one core, resident %+ld kB\n", m,
            100.0 * (processCpuMs() - cpuStart) / double(wall.elapsed()),
            statusKb("VmRSS") - rssStart);
        std::fflush(stdout);
    }
    const double cpu = 100.0 * (processCpuMs() - cpuStart) / double(wall.elapsed());
    const long growth = statusKb("VmRSS") - rssStart;
    std::printf("polling every 1 s for %d min: CPU %.2f %% of one core (target < 2 %%), resident "
                "memory growth %ld kB (target < 5120 kB), %d readings\n",
        minutes, cpu, growth, view.chart()->buffer().stats(0).count);
    view.stopPolling();
    awaitJob(view, 5000);
}

void chartRedraw()
{
    TrendChart chart;
    chart.resize(960, 360);
    chart.show();
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    for (int i = 0; i < 3600; ++i) {
        TrendBuffer::Reading r;
        for (int ch = 0; ch < TrendBuffer::Channels; ++ch)
            r[size_t(ch)] = 20.0 + ch + 5.0 * std::sin((i + 40 * ch) / 300.0);
        chart.addReading(start + i * 1000, r);
    }
    QPixmap target(chart.size());
    chart.QWidget::render(&target); // first draw builds the caches
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        chart.QWidget::render(&target);
        runs.push_back(t.nsecsElapsed() / 1e6);
    }
    int points = 0;
    for (int ch = 0; ch < TrendBuffer::Channels; ++ch)
        for (const auto& run : chart.drawnSegments(ch))
            points += int(run.size());
    std::printf("chart redraw, %d points in 12 curves at 960 x 360: median %.2f ms, worst %.2f ms "
                "(target < 16 ms)\n",
        points, median(runs), *std::max_element(runs.begin(), runs.end()));
}

// Eight hours of readings at one a second on a fast clock: the time one reading costs the chart
// (buffer, drawing and one redraw) in its first minute, after an hour and after eight, and what
// that is of one core at one reading a second. BENCH_NO_RENDER=1 leaves the redraw out.
void chartOverAShift()
{
    TrendChart chart;
    chart.resize(960, 360);
    QPixmap target(chart.size());
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const auto reading = [](int i) {
        TrendBuffer::Reading r;
        for (int ch = 0; ch < TrendBuffer::Channels; ++ch)
            r[size_t(ch)] = 20.0 + ch + 5.0 * std::sin((i + 40 * ch) / 300.0);
        return r;
    };
    const long rssStart = statusKb("VmRSS");
    const int marks[] = { 60, 3600, 8 * 3600 };
    int i = 0;
    std::printf("chart over eight hours at one reading a second (fast clock), per reading:\n");
    for (int mark : marks) {
        for (; i < mark - 60; ++i) {
            chart.addReading(start + i * 1000LL, reading(i));
            // The chart's dropped items are deleted from the event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The last minute before the mark timed, a redraw with every reading as on screen.
        QElapsedTimer t;
        t.start();
        for (; i < mark; ++i) {
            chart.addReading(start + i * 1000LL, reading(i));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!qEnvironmentVariableIsSet("BENCH_NO_RENDER"))
                chart.QWidget::render(&target);
        }
        const double ms = t.nsecsElapsed() / 1e6 / 60;
        int points = 0;
        for (int ch = 0; ch < TrendBuffer::Channels; ++ch)
            for (const auto& run : chart.drawnSegments(ch))
                points += int(run.size());
        std::printf("  at %5d s: %.3f ms a reading (%.3f %% of one core at 1 s), %d points drawn, "
                    "resident memory +%ld kB\n",
            mark, ms, ms / 10, points, statusKb("VmRSS") - rssStart);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int minutes = 10;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--poll-minutes")));
    if (at > 0 && at + 1 < args.size())
        minutes = qMax(0, args[at + 1].toInt());

    SimPort sim(1, 7);
    if (!sim.isOpen()) {
        std::printf("no simulated module: %s\n", qPrintable(sim.error()));
        return 1;
    }
    QTimer pollTimer;
    cComm comm;
    comm.InitObject(&pollTimer);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::OpenOk) {
        std::printf("the port did not open\n");
        return 1;
    }
    Host host;
    host.port = &comm;
    ModuleView view(&host);
    // Shown, so the table and the chart are painted as the readings come.
    view.resize(1060, 900);
    view.show();

    chartRedraw();
    chartOverAShift();
    readAll(view, LineFormat {});
    if (minutes > 0)
        polling(view, minutes);

    // The same at 115200, where cComm's 50 ms poll step is nearly all of an exchange's time.
    {
        const LineFormat fast { 115200, QSerialPort::NoParity, QSerialPort::OneStop };
        SimPort fastSim(2, 7, SimLineParams { fast.baud, 0, 1 });
        if (!fastSim.isOpen()) {
            std::printf("no simulated module at 115200: %s\n", qPrintable(fastSim.error()));
            return 1;
        }
        QTimer fastTimer;
        cComm fastComm;
        fastComm.InitObject(&fastTimer);
        if (fastComm.OpenComm(2, fast.baud, 0, 0) != cComm::OpenOk) {
            std::printf("the port did not open at 115200\n");
            return 1;
        }
        Host fastHost;
        fastHost.port = &fastComm;
        fastHost.at = fast;
        ModuleView fastView(&fastHost);
        fastView.resize(1060, 900);
        fastView.show();
        readAll(fastView, fast);
    }
    return 0;
}
