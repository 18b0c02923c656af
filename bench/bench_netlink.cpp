// The window's serial layer through a serial server beside the same work on the pseudo-terminal:
// the time an open takes (connect, and for RFC 2217 the line confirmed), and a request's round
// trip to OnComm, through ser2net in raw and RFC 2217 mode on loopback in front of the simulated
// module. Prints, asserts nothing.
//   bench_netlink [ROUNDS] [BAUD]
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/cComm.h"
#include "support/Ser2net.h"
#include "support/SimPort.h"

#include "protocol/FrameCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The port map entry and the OpenComm call in measure() must both use this number.
constexpr int PortNo = 7;

// Runs the event loop until `done` says so or `maxMs` passed; the elapsed ms, or -1.
template <class Done> double waitFor(Done done, int maxMs)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // The condition is looked at only on the 1 ms tick, so a result can come out about a tick
        // late.
        if (done() || t.elapsed() > maxMs)
            loop.quit();
    });
    tick.start(1);
    loop.exec();
    // The condition is asked once more here, so `done` must give the same answer when called
    // repeatedly.
    return done() ? double(t.nsecsElapsed()) / 1e6 : -1.0;
}

double median(std::vector<double> v)
{
    // No samples gives -1, the same mark Result uses for no figure. An even count takes the upper
    // middle: of 20 values, index 10, the eleventh.
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Result {
    double openMs = -1;
    double roundTripMs = -1;
    int answered = 0;
};

Result measure(const QString& device, int baud, int rounds)
{
    Result r;
    SioBackend* sio = sioBackend();
    // Each call maps the same port number to another device, so one measure() serves device paths
    // and network endpoints alike.
    if (auto* q = dynamic_cast<QSerialPortSio*>(sio))
        q->setPortMap(PortMap::build({ { PortNo, device } }, {}));
    QTimer poll;
    cComm comm;
    comm.InitObject(&poll);
    int outcome = -1;
    // Connected before OpenComm so that no result can be missed; -1 stands for no result yet.
    QObject::connect(&comm, &cComm::OpenDone, [&](int result) { outcome = result; });
    QElapsedTimer t;
    t.start();
    const int first = comm.OpenComm(PortNo, baud, 0, 0);
    // Only a pending open reports through OpenDone; any other return value is already the outcome.
    if (first == cComm::OpenPending)
        waitFor([&] { return outcome >= 0; }, 5000);
    else
        outcome = first;
    if (outcome != cComm::OpenOk)
        return r;
    r.openMs = double(t.nsecsElapsed()) / 1e6;

    const QByteArray request = AppendCRC(QByteArray::fromHex("010300000005"));
    std::vector<double> times;
    bool cut = false;
    QObject::connect(&comm, &cComm::OnComm, [&] { cut = true; });
    for (int i = 0; i < rounds; ++i) {
        // Cleared before the send, so that only a signal from this round on ends the wait.
        cut = false;
        comm.SendData(request);
        const double ms = waitFor([&] { return cut; }, 2000);
        // A full reply is 15 bytes: address, function, byte count, 5 x 2 data bytes and 2 of CRC.
        // Only the length is checked, and rounds that time out or differ in length stay out of the
        // median.
        if (ms >= 0 && comm.GetData().size() == 15) {
            times.push_back(ms);
            ++r.answered;
        }
    }
    r.roundTripMs = median(times);
    comm.CloseComm();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 20;
    const int baud = argc > 2 ? atoi(argv[2]) : 115200;

    SimLineParams line;
    line.baud = baud;
    SimPort sim(0, 1, line);
    if (!sim.isOpen()) {
        std::fprintf(stderr, "bench_netlink: %s\n", qPrintable(sim.error()));
        return 1;
    }
    std::printf("request of 5 registers at %d bit/s, %d rounds; OnComm includes the 100 ms gap "
                "and 50 ms polling\n",
        baud, rounds);
    std::printf("%-26s %10s %16s %9s\n", "link", "open ms", "round trip ms", "answered");

    const Result pty = measure(sim.link().devicePath(), baud, rounds);
    std::printf("%-26s %10.1f %16.1f %6d/%d\n", "pseudo-terminal", pty.openMs, pty.roundTripMs,
        pty.answered, rounds);
    for (const Ser2net::Mode mode : { Ser2net::Raw, Ser2net::Rfc2217 }) {
        // Declared inside the loop, so each server is destroyed before the next one is given the
        // same device.
        Ser2net server(mode, sim.link().devicePath(), baud);
        QString error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "bench_netlink: %s\n", qPrintable(error));
            return 1;
        }
        const Result r = measure(server.endpoint(), baud, rounds);
        // A failed open shows here as -1.0 in both time columns and 0 answered; the run still goes
        // on.
        std::printf("%-26s %10.1f %16.1f %6d/%d\n",
            mode == Ser2net::Raw ? "ser2net raw TCP" : "ser2net RFC 2217", r.openMs, r.roundTripMs,
            r.answered, rounds);
    }
    return 0;
}
