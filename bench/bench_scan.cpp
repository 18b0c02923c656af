// How long the scan job takes against simulated modules with line emulation on pseudo-terminals,
// each figure beside the physical limit of the exchanges the scan makes and beside pymodbus
// walking the same addresses. The physical limit: an answered exchange costs its request's and
// its reply's time on the wire (10 bits a byte at 8N1, 11 at 8N2) plus the module's 3 ms
// turnaround; a silent probe costs its request, 3 ms and 3.5 characters. Medians of repeated
// runs. Prints only.
//   bench_scan [RUNS]     (default 5; the address walk and pymodbus run half as often)

#include "device/ScanJob.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "sim/SimTcpServer.h"
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int ProbeBytes = 8; // 00 03 00 00 00 05 + CRC; an address read is 8 bytes too
constexpr int ProbeReplyBytes = 5 + 2 * 5;
constexpr int AddressReplyBytes = 5 + 2;
constexpr double TurnaroundMs = 3;

double wireMs(int bytes, const LineFormat& l) { return l.timing().wireMs(bytes); }
double silentMs(const LineFormat& l)
{
    return wireMs(ProbeBytes, l) + TurnaroundMs + wireMs(1, l) * 3.5;
}
double answeredMs(int replyBytes, const LineFormat& l)
{
    return wireMs(ProbeBytes, l) + TurnaroundMs + wireMs(replyBytes, l);
}
// The strictest cost of a silent probe: nothing by the time the reply's first character would
// have come whole (its request, 3 ms and one character).
double silentFirstCharMs(const LineFormat& l)
{
    return wireMs(ProbeBytes, l) + TurnaroundMs + wireMs(1, l);
}
// What a silent probe can cost at the least on a line that hands a reply over only whole, as the
// simulated module's pseudo-terminal does: silence is known only once a reply would have come
// whole (its 3 ms and all its characters), not at its first character.
double silentWholeMs(const LineFormat& l)
{
    return std::max(silentMs(l), TurnaroundMs + wireMs(ProbeReplyBytes, l));
}
// A probe at address 0 found: the probe, the address register at 0, the address confirmed.
double foundByProbeMs(const LineFormat& l)
{
    return answeredMs(ProbeReplyBytes, l) + 2 * answeredMs(AddressReplyBytes, l);
}

struct Figure {
    double seconds = 0;
    bool found = false;
};

Figure runScan(const QList<ScanPort>& ports, const ScanPlan& plan)
{
    ScanJob job(ports, plan);
    QSignalSpy done(&job, &ScanJob::finished);
    QElapsedTimer clock;
    clock.start();
    job.start();
    done.wait(600000);
    return { clock.elapsed() / 1000.0, !job.finds().isEmpty() };
}

Figure median(int runs, const std::function<Figure()>& run)
{
    std::vector<Figure> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(run());
    std::sort(all.begin(), all.end(),
        [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
    Figure m = all[all.size() / 2];
    for (const Figure& f : all)
        m.found = m.found && f.found;
    return m;
}

void print(const char* what, const Figure& f, double limitMs, double target)
{
    const double limit = limitMs / 1000;
    std::printf("%-56s %7.3f s   physical limit %6.3f s   %.2fx", what, f.seconds, limit,
        f.seconds / limit);
    if (target > 0)
        std::printf(" (target <= %.1fx)", target);
    std::printf("%s\n", f.found ? "" : "   MODULE NOT FOUND");
}

// pymodbus's serial client asking each address once, as a scan does, with the given timeout.
// Seconds, or below 0 when it did not run.
double pymodbusWalk(const QString& device, int first, int last, double timeoutS, int* found)
{
    const QString script = QStringLiteral(R"(
import sys, time
from pymodbus.client import ModbusSerialClient
from pymodbus.transaction import ModbusRtuFramer
c = ModbusSerialClient(sys.argv[1], framer=ModbusRtuFramer, baudrate=9600, timeout=float(sys.argv[4]), retries=0)
c.connect()
found = 0
start = time.monotonic()
for a in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
    r = c.read_holding_registers(0, 1, slave=a)
    if not r.isError():
        found += 1
print(time.monotonic() - start, found)
)");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), script, device, QString::number(first), QString::number(last),
            QString::number(timeoutS) });
    QSignalSpy done(&p, &QProcess::finished);
    if (!p.waitForStarted(5000) || !done.wait(600000) || p.exitCode() != 0)
        return -1;
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2)
        return -1;
    *found = out[1].toInt();
    return out[0].toDouble();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    const int longRuns = qMax(1, (runs + 1) / 2);
    const auto line = [](int baud, QSerialPort::StopBits stop = QSerialPort::OneStop) {
        return LineFormat { baud, QSerialPort::NoParity, stop };
    };

    std::printf("scan job against the simulated module, allowance measured, medians of %d runs "
                "(%d for the address walks)\n",
        runs, longRuns);

    // Rates: the module at 1200 after seven silent rates, in the common order.
    {
        SimModule module(1, SimLineParams { 1200, 0, 1 }, 1);
        SimLink sim(module);
        if (!sim.open()) {
            std::fprintf(stderr, "bench_scan: no pseudo-terminal\n");
            return 1;
        }
        ScanPlan plan;
        plan.rates = ScanPlan::commonRates();
        plan.framings = { LineFormat {} };
        double limit = 0;
        for (int rate : plan.rates) {
            if (rate == 1200)
                break;
            limit += silentMs(line(rate));
        }
        limit += foundByProbeMs(line(1200));
        const Figure f = median(runs, [&]() {
            return runScan({ { "sim", sim.devicePath() } }, plan);
        });
        print("rates: module at 1200 after seven silent rates", f, limit, 1.3);
        // The same line handing each byte over as it comes (a UART), the scan told so: a silent
        // probe is judged at its reply's first character.
        sim.setTrickle(true);
        plan.delivery = ScanPlan::Delivery::Bytes;
        const Figure t = median(runs, [&]() {
            return runScan({ { "sim", sim.devicePath() } }, plan);
        });
        print("rates, bytes as they come: module at 1200 after seven", t, limit, 1.3);
        double strict = foundByProbeMs(line(1200));
        for (int rate : plan.rates) {
            if (rate == 1200)
                break;
            strict += silentFirstCharMs(line(rate));
        }
        print("  the same against silence known at a first character", t, strict, 1.3);
    }

    // Framings: the module at 9600 8N2 after every rate at 8N1 (a pseudo-terminal takes no
    // parity, so 8E1 and 8O1 are the same line as 8N1 there).
    {
        SimModule module(1, SimLineParams { 9600, 0, 2 }, 1);
        SimLink sim(module);
        sim.open();
        ScanPlan plan;
        plan.rates = ScanPlan::commonRates();
        plan.framings = ScanPlan::commonFramings();
        double limit = 0;
        for (int rate : plan.rates)
            limit += silentMs(line(rate));
        limit += foundByProbeMs(line(9600, QSerialPort::TwoStop));
        const Figure f = median(runs, [&]() {
            return runScan({ { "sim", sim.devicePath() } }, plan);
        });
        print("framings: module at 9600 8N2 after all rates at 8N1", f, limit, 1.3);
    }

    // One port, the module at 115200 after every slower rate; then the same beside 15 and 63
    // other endpoints.
    const QList<int> risingRates
        = { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 };
    SimModule module(1, SimLineParams { 115200, 0, 1 }, 1);
    SimLink sim(module);
    sim.open();
    ScanPlan rising;
    rising.rates = risingRates;
    rising.framings = { LineFormat {} };
    double risingLimit = 0, risingWholeMs = 0;
    for (int rate : risingRates) {
        const bool found = rate == 115200;
        risingLimit += found ? foundByProbeMs(line(rate)) : silentMs(line(rate));
        risingWholeMs += found ? foundByProbeMs(line(rate)) : silentWholeMs(line(rate));
    }
    const Figure one = median(runs, [&]() {
        return runScan({ { "sim", sim.devicePath() } }, rising);
    });
    print("one port, module at 115200 after every slower rate", one, risingLimit, 1.3);
    std::printf("%-56s %7s     a line of whole replies %6.3f s   %.2fx\n", "", "",
        risingWholeMs / 1000, one.seconds * 1000 / risingWholeMs);
    {
        // The same module handing bytes over as they come, the scan told so.
        SimModule bytewise(1, SimLineParams { 115200, 0, 1 }, 1);
        SimLink trickling(bytewise);
        trickling.open();
        trickling.setTrickle(true);
        ScanPlan plan = rising;
        plan.delivery = ScanPlan::Delivery::Bytes;
        double strict = 0;
        for (int rate : risingRates)
            strict += rate == 115200 ? foundByProbeMs(line(rate)) : silentFirstCharMs(line(rate));
        const Figure t = median(runs, [&]() {
            return runScan({ { "sim", trickling.devicePath() } }, plan);
        });
        print("  bytes as they come, against silence at a first char", t, strict, 1.3);
    }

    std::vector<std::unique_ptr<PtyPair>> silent;
    QList<ScanPort> sixteen;
    for (int i = 0; i < 15; ++i) {
        silent.push_back(std::make_unique<PtyPair>());
        sixteen << ScanPort { QStringLiteral("silent%1").arg(i), silent.back()->slavePath() };
    }
    sixteen << ScanPort { "sim", sim.devicePath() };
    const Figure many = median(runs, [&]() { return runScan(sixteen, rising); });
    print("sixteen ports, the module on the last one", many, risingLimit, 0);
    std::printf(
        "%-56s %7.2fx the one-port figure (target <= 1.2x)\n", "", many.seconds / one.seconds);

    // 64 endpoints: 32 pseudo-terminals (31 silent), 16 raw TCP endpoints each with a module
    // behind it, 16 that accept and never answer.
    QList<ScanPort> all64;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(std::make_unique<PtyPair>());
        all64 << ScanPort { QStringLiteral("silent%1").arg(i + 15), silent.back()->slavePath() };
    }
    all64 = sixteen + all64;
    std::vector<std::unique_ptr<SimModule>> netModules;
    std::vector<std::unique_ptr<SimLink>> netLinks;
    std::vector<std::unique_ptr<SimTcpServer>> netServers;
    std::vector<std::unique_ptr<QTcpServer>> mute;
    std::vector<QTcpSocket*> accepted;
    for (int i = 0; i < 16; ++i) {
        netModules.push_back(std::make_unique<SimModule>(quint8(i + 1), SimLineParams {}, i));
        netLinks.push_back(std::make_unique<SimLink>(*netModules.back()));
        netLinks.back()->open();
        netServers.push_back(std::make_unique<SimTcpServer>(*netLinks.back(), SimLineParams {}));
        QString error;
        if (!netServers.back()->listen(QHostAddress::LocalHost, 0, &error)) {
            std::fprintf(stderr, "bench_scan: %s\n", qPrintable(error));
            return 1;
        }
        all64 << ScanPort { QStringLiteral("net%1").arg(i),
            QStringLiteral("tcp://127.0.0.1:%1").arg(netServers.back()->port()) };
        mute.push_back(std::make_unique<QTcpServer>());
        mute.back()->listen(QHostAddress::LocalHost, 0);
        QObject::connect(mute.back().get(), &QTcpServer::newConnection, mute.back().get(),
            [s = mute.back().get(), &accepted]() {
                while (s->hasPendingConnections())
                    accepted.push_back(s->nextPendingConnection());
            });
        all64 << ScanPort { QStringLiteral("mute%1").arg(i),
            QStringLiteral("tcp://127.0.0.1:%1").arg(mute.back()->serverPort()) };
    }
    const Figure sixtyFour = median(runs, [&]() { return runScan(all64, rising); });
    print("64 endpoints: 32 ptys, 32 raw TCP (16 with a module)", sixtyFour, risingLimit, 0);
    std::printf(
        "%-56s %7.2fx the one-port figure (target <= 1.2x)\n", "", sixtyFour.seconds / one.seconds);

    // Addresses 1-247 at 9600, the module at 247.
    SimModule far(247, SimLineParams { 9600, 0, 1 }, 2);
    SimLink farSim(far);
    farSim.open();
    ScanPlan addresses;
    addresses.rates = { 9600 };
    addresses.framings = { LineFormat {} };
    for (int a = 1; a <= 247; ++a)
        addresses.addresses << a;
    const double addressLimit
        = 246 * silentMs(line(9600)) + answeredMs(AddressReplyBytes, line(9600));
    const Figure walk = median(longRuns, [&]() {
        return runScan({ { "sim", farSim.devicePath() } }, addresses);
    });
    print("addresses 1-247 at 9600 on one port, module at 247", walk, addressLimit, 1.3);

    // pymodbus over the same addresses. Its serial client (3.0) gives up on the simulated
    // module's reply below a timeout of 1 s, so that is what it gets; the walk is timed over the
    // last eight addresses and scaled to 247 (each silent address costs it the timeout).
    std::vector<double> py;
    int pyFound = 0;
    const bool full = qEnvironmentVariableIsSet("BENCH_PYMODBUS_FULL");
    const int pyFirst = full ? 1 : 240;
    for (int i = 0; i < (full ? 1 : longRuns); ++i) {
        const double s = pymodbusWalk(farSim.devicePath(), pyFirst, 247, 1.0, &pyFound);
        if (s < 0)
            break;
        py.push_back(s * 247 / (248 - pyFirst));
    }
    if (py.empty()) {
        std::printf("%-56s n/a (pymodbus did not run)\n", "pymodbus, same addresses");
    } else {
        std::sort(py.begin(), py.end());
        print(full ? "pymodbus 3, timeout 1 s, same addresses"
                   : "pymodbus 3, timeout 1 s, 240-247 scaled to 247",
            { py[py.size() / 2], pyFound == 1 }, addressLimit, 0);
        std::printf(
            "%-56s %7.3fx pymodbus's time\n", "zk73 scan:", walk.seconds / py[py.size() / 2]);
    }
    for (QTcpSocket* s : accepted)
        delete s;
    return 0;
}
