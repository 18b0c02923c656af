#pragma once

#include "device/LineFormat.h"
#include "device/ModbusLink.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// What a scan tries on every port.
struct ScanPlan {
    QList<int> rates; // in the order given
    // Parity and stop bits to try, each over all rates before the next; the baud is ignored.
    QList<LineFormat> framings;
    // Station addresses to ask one by one; empty: one probe at address 0 (any module answers).
    QList<int> addresses;
    // Silence beyond the request's wire time that means nothing is there. Measured (the default):
    // learned from the line's own answers, see ScanJob. Above 0: that many milliseconds always.
    int allowanceMs = Measured;
    static constexpr int Measured = 0;
    // How a local line hands replies over, for a measured allowance. Bytes: each byte as it
    // comes, so that a silent probe is judged at its reply's first character. Whole: only once
    // a reply is through, so that silence is known only when a whole reply would have come.
    // Auto tells by the device: a network endpoint hands over whole (always, whatever is set
    // here); a USB serial adapter bytes when its latency timer is at most 1 ms and whole when
    // it holds bytes longer; any other device the system knows as a serial port (a UART) bytes;
    // anything else, a pseudo-terminal above all (whose far end decides), whole.
    enum class Delivery { Auto, Bytes, Whole };
    Delivery delivery = Delivery::Auto;
    // What Auto makes of a local device.
    static Delivery deliveryOf(const QString& device);

    // 9600, 19200, 115200, 38400, 57600, then the rest from the fastest down.
    static QList<int> commonRates();
    // 8N1, 8N2, 8E1, 8O1.
    static QList<LineFormat> commonFramings();
};

struct ScanPort {
    QString name; // as the caller names it ("COM3", a path)
    QString device; // what is opened (a device or a network endpoint); empty when nothing is there
};

// A module found: where, at which line, at which address (-1 when the module answered at
// address 0 but its address could not be confirmed).
struct ScanFind {
    int port = 0; // index into the ports
    LineFormat line;
    int address = -1;
    // false where the line is another's (a raw serial server, a gateway): the scan could not set
    // it, so line says nothing about the module's rate or framing.
    bool lineKnown = true;
};

// Looks for modules on all ports at once, each port's rates and framings in turn. Silence is no
// byte within the request's wire time plus the allowance; a reply that has begun is waited for to
// its end; silence is not asked again, a damaged reply once. Any reply, an exception or a damaged
// frame that the second asking confirms too, means a module.
//
// A measured allowance is the port's turnaround (from a request's last byte on the wire to its
// reply's first, as the port's first answers show it) times SafetyFactor, at least FloorMs, plus
// the adapter's own latency where the system tells it (a USB serial adapter's latency timer),
// counted from one and a half characters after the request, or from the reply's whole time on the
// wire where that is longer on a line that hands replies over whole (see ScanPlan::Delivery).
// Before any answer, and never below, FloorMs stands for the turnaround: a real module on a real
// adapter answers within it. A network endpoint starts from NetworkFirstMs, as its round trip is
// unknown until it has answered. A port's search ends at the first line at which modules answer
// (the modules of one bus share its line), at a port that does not open, or at a port lost. Ends in
// finished().
class ScanJob : public QObject {
    Q_OBJECT
public:
    static constexpr int FloorMs = 6;
    static constexpr int SafetyFactor = 2;
    static constexpr int NetworkFloorMs = 20;
    static constexpr int NetworkFirstMs = 100;

    ScanJob(const QList<ScanPort>& ports, const ScanPlan& plan, QObject* parent = nullptr);
    ~ScanJob() override;

    void start();
    const QList<ScanFind>& finds() const { return m_finds; }
    // Ports that could not be opened or were lost.
    int failedPorts() const { return m_failed; }

Q_SIGNALS:
    void found(const ScanFind& find);
    void portFailed(int port, const LinkOpenError& error);
    void portLost(int port, const QString& why);
    // A probe going out: on which port, at which line, at which station address (0: any module).
    void probing(int port, const LineFormat& line, int address);
    // Something a user should hear that is no failure (an address that could not be confirmed).
    void note(int port, const QString& text);
    void finished();

private:
    class PortScan;
    void onPortDone();

    QList<ScanPort> m_ports;
    ScanPlan m_plan;
    std::vector<std::unique_ptr<PortScan>> m_scans;
    QList<ScanFind> m_finds;
    int m_running = 0;
    int m_failed = 0;
};
