// zk73ctl through the network beside the same work on the pseudo-terminal: a dump through ser2net
// in raw and RFC 2217 mode in front of the simulated module (the connect time, with the line
// confirmed for RFC 2217, measured apart by the device library's own link), and a scan over eight
// RFC 2217 endpoints with the module behind the last beside the scan of one empty endpoint.
// Prints, asserts nothing.
//   bench_network [ROUNDS] [BAUD]
#include "device/ModbusLink.h"
#include "device/NetSerialLink.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/PtyPair.h"
#include "support/Ser2net.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString ctlPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/zk73ctl"); }

// zk73ctl with args, the event loop running meanwhile; the wall time in ms, or -1 when it did not
// end with the expected code within a minute.
double runCtl(const QStringList& args, QString* out = nullptr, int expected = 0)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    p.start(ctlPath(), args);
    loop.exec();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == expected ? ms : -1;
}

double median(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The time from open() to opened() of the device library's link to the endpoint, in ms.
double connectMs(const QString& endpoint, int baud)
{
    NetSerialLink link(Endpoint::parse(endpoint), LineFormat { baud });
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&link, &ModbusLink::opened, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(&link, &ModbusLink::openFailed, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    link.open();
    loop.exec();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    link.close();
    return ok ? ms : -1;
}

void ratio(double value, double base, double target)
{
    if (value < 0 || base <= 0)
        std::printf("   (no figure)\n");
    else
        std::printf("   %.2fx (target <= %.1fx)\n", value / base, target);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    const int baud = argc > 2 ? atoi(argv[2]) : 115200;
    const QString baudText = QString::number(baud);

    SimModule module(1, { baud, 0, 1 }, 1);
    SimLink link(module);
    if (!link.open()) {
        std::fprintf(stderr, "bench_network: no pseudo-terminal\n");
        return 1;
    }

    std::printf(
        "zk73ctl dump at %d bit/s, median of %d runs (process start included)\n", baud, rounds);
    std::printf("%-30s %10s %12s %14s\n", "port", "dump ms", "connect ms", "dump-connect");
    std::vector<double> ptyRuns;
    for (int i = 0; i < rounds; ++i)
        ptyRuns.push_back(runCtl({ "--port", link.devicePath(), "--baud", baudText, "dump" }));
    const double pty = median(ptyRuns);
    std::printf("%-30s %10.1f\n", "pseudo-terminal", pty);

    // ser2net as it ships packs the line's bytes (waits for a quiet line before it sends them
    // on); without that delay the figure is the tool's own.
    for (const bool charDelay : { true, false })
        for (const Ser2net::Mode mode : { Ser2net::Raw, Ser2net::Rfc2217 }) {
            const QString name
                = QLatin1String(mode == Ser2net::Raw ? "ser2net raw" : "ser2net rfc2217")
                + QLatin1String(charDelay ? "" : ", no chardelay");
            Ser2net server(mode, link.devicePath(), baud);
            server.setCharDelay(charDelay);
            QString error;
            if (!server.start(&error)) {
                std::printf("%-30s %s\n", qPrintable(name), qPrintable(error));
                continue;
            }
            std::vector<double> runs, connects;
            for (int i = 0; i < rounds; ++i) {
                connects.push_back(connectMs(server.endpoint(), baud));
                runs.push_back(runCtl({ "--port", server.endpoint(), "--baud", baudText, "dump" }));
            }
            const double dump = median(runs);
            const double connect = median(connects);
            std::printf(
                "%-30s %10.1f %12.1f %14.1f", qPrintable(name), dump, connect, dump - connect);
            ratio(dump < 0 ? -1 : dump - connect, pty, 1.3);
        }

    // Eight RFC 2217 endpoints, seven with nothing on the line and the module behind the last:
    // the scan of all takes as long as its slowest endpoint, which is any one empty endpoint.
    std::printf("\nzk73ctl scan, framing 8N1, every common rate, median of %d runs\n", rounds);
    std::vector<std::unique_ptr<PtyPair>> empty;
    std::vector<std::unique_ptr<Ser2net>> servers;
    QStringList endpoints;
    for (int i = 0; i < 8; ++i) {
        QString device = link.devicePath();
        if (i < 7) {
            empty.push_back(std::make_unique<PtyPair>());
            device = empty.back()->slavePath();
        }
        servers.push_back(std::make_unique<Ser2net>(Ser2net::Rfc2217, device, 9600));
        QString error;
        if (!servers.back()->start(&error)) {
            std::printf("ser2net: %s\n", qPrintable(error));
            return 1;
        }
        endpoints << servers.back()->endpoint();
    }
    std::vector<double> oneRuns, eightRuns;
    QString found;
    for (int i = 0; i < rounds; ++i) // nothing found on the one: exit code 3
        oneRuns.push_back(
            runCtl({ "scan", "--ports", endpoints.first(), "--framings", "8N1" }, nullptr, 3));
    for (int i = 0; i < rounds; ++i)
        eightRuns.push_back(
            runCtl({ "scan", "--ports", endpoints.join(','), "--framings", "8N1" }, &found));
    const double one = median(oneRuns);
    const double eight = median(eightRuns);
    std::printf("%-32s %10.1f ms\n", "one endpoint, nothing there", one);
    std::printf("%-32s %10.1f ms", "eight endpoints, module last", eight);
    ratio(eight, one, 1.2);
    std::printf("found: %s", found.isEmpty() ? "nothing\n" : qPrintable(found));
    return 0;
}
