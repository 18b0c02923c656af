/*
 * Runs the listen command as a program of its own: wanted() decides from the raw arguments whether
 * it is meant, and main() then makes its own QCoreApplication, so none may exist at that point.
 * main() parses the options, turns the port into a serial device, opens it and hands it to a
 * BusListener, whose signals print the exchanges. Those go to stdout, while messages and the
 * closing statistics go to stderr, so stdout can be piped. A lost line, a stop request and the
 * duration can end the run, and all three pass through one finish lambda.
 */
#include "cli/ListenCommand.h"

#include "cli/Console.h"

#include "monitor/BusListener.h"
#include "monitor/ExchangePairer.h"
#include "monitor/ExchangeText.h"
#include "monitor/FrameCutter.h"
#include "monitor/PcapWriter.h"
#include "monitor/StationStats.h"
#include "protocol/FineTimer.h"
#include "protocol/LineTiming.h"
#include "serial/Endpoint.h"
#include "serial/LineFactory.h"
#include "serial/PortMap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

namespace ListenCommand {

namespace {

    // Flushes after each write, because stdout into a pipe or file is normally block-buffered and
    // a reader would see the exchanges late. Adds no newline; the caller supplies it.
    void out(const QString& s)
    {
        std::fputs(s.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    void err(const QString& s)
    {
        std::fputs(
            (QStringLiteral("zk73ctl listen: ") + s + QLatin1Char('\n')).toUtf8().constData(),
            stderr);
    }

    struct Options {
        QString port;
        LineSettings line;
        QString pcap;
        bool json = false;
        // Milliseconds here; main() turns it into nanoseconds for BusListener.
        int timeoutMs = 1000;
        // 0 means no limit: main() then starts no timer.
        double durationS = 0;
    };

    // Reads the words after the program name, with 'listen' itself still among them. Both '--baud
    // 19200' and '--baud=19200' work. On false, error holds the reason; --help sets its own result
    // and does not stop the parse.
    bool parse(const QStringList& args, Options* o, bool* help, QString* error)
    {
        // Lets the command word through once; a second 'listen' is an unexpected argument.
        bool seen = false;
        for (int i = 0; i < args.size(); ++i) {
            QString name = args[i], value;
            if (name == QLatin1String("listen") && !seen) {
                seen = true;
                continue;
            }
            if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
                *help = true;
                continue;
            }
            // Has to be handled before a value is read, or it would swallow the next word.
            if (name == QLatin1String("--json")) {
                o->json = true;
                continue;
            }
            if (!name.startsWith(QLatin1String("--"))) {
                *error = QStringLiteral("unexpected argument %1").arg(name);
                return false;
            }
            const int eq = name.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            // Stays true for options kept as plain text. The numeric ones overwrite it with the
            // conversion's result and then narrow it by range, so '--baud abc' and '--baud 0' both
            // end at the 'bad' message.
            bool ok = true;
            if (name == QLatin1String("--port"))
                o->port = value;
            else if (name == QLatin1String("--baud"))
                o->line.baud = value.toInt(&ok), ok = ok && o->line.baud > 0;
            else if (name == QLatin1String("--parity")) {
                const QString p = value.toLower();
                // -1 marks a word that is none of the three and is refused through ok. Case is
                // ignored: 'Even' gives 2.
                o->line.parity = p == QLatin1String("none") ? 0
                    : p == QLatin1String("odd")             ? 1
                    : p == QLatin1String("even")            ? 2
                                                            : -1;
                ok = o->line.parity >= 0;
            } else if (name == QLatin1String("--stop"))
                o->line.stopBits = value.toInt(&ok),
                ok = ok && (o->line.stopBits == 1 || o->line.stopBits == 2);
            else if (name == QLatin1String("--pcap"))
                o->pcap = value;
            else if (name == QLatin1String("--timeout"))
                o->timeoutMs = value.toInt(&ok), ok = ok && o->timeoutMs > 0;
            else if (name == QLatin1String("--duration"))
                o->durationS = value.toDouble(&ok), ok = ok && o->durationS >= 0;
            else {
                *error = QStringLiteral("unknown option %1").arg(name);
                return false;
            }
            if (!ok) {
                *error = QStringLiteral("bad %1 %2").arg(name, value);
                return false;
            }
        }
        // Checked after the loop, because --help may come last and needs no port.
        if (o->port.isEmpty() && !*help) {
            *error = QStringLiteral("--port needs a COM number or a device path");
            return false;
        }
        return true;
    }

    // A COM number through the port map; a device path as given. A network endpoint carries
    // frames without their timing, which the cutter needs, so it is refused.
    QString deviceOf(const QString& port, QString* error)
    {
        if (port.startsWith(QLatin1Char('/')))
            return port;
        QString why;
        const Endpoint e = Endpoint::parse(port, &why);
        if (e.kind() == Endpoint::Device)
            return port;
        if (e.kind() == Endpoint::ComPort) {
            // A COM number can also be mapped to a network endpoint, which is refused like an
            // unmapped number. In both cases the result is empty and error is set, the pair main()
            // relies on.
            const QString d = PortMap::fromSystem().device(e.comNumber());
            if (d.isEmpty() || PortMap::isNetwork(d))
                *error = QStringLiteral("%1: no serial device has this number").arg(port);
            return PortMap::isNetwork(d) ? QString() : d;
        }
        *error = e.isValid()
            ? QStringLiteral("%1: listen takes a serial line, not a network endpoint").arg(port)
            : QStringLiteral("%1: %2").arg(port, why);
        return QString();
    }

} // namespace

QString usageText()
{
    return QStringLiteral(
        "Usage: zk73ctl listen --port PORT [--baud B] [--parity P] [--stop S] [--pcap FILE]\n"
        "                      [--json] [--timeout MS] [--duration S]\n"
        "Listens to a bus that another master drives, without ever transmitting: the line is\n"
        "opened to receive only. Frames are cut at the line's silences (3.5 characters, at\n"
        "least 1.75 ms) and, where a burst holds several, where their lengths and CRCs say;\n"
        "each request is paired with its reply and explained in the module's terms.\n"
        "\n"
        "  --port PORT     COMn or a device path (an RS-485 listening adapter)\n"
        "  --baud B, --parity none|odd|even, --stop 1|2   the bus's line (default 9600 8N1)\n"
        "  --pcap FILE     every frame also to FILE, pcap link type 147 (DLT_USER0); in\n"
        "                  Wireshark: Preferences > Protocols > DLT_USER, add DLT 147 with\n"
        "                  payload protocol mbrtu\n"
        "  --json          one JSON object a line per exchange: time, station, function,\n"
        "                  status (answered, exception, damaged, timeout, broadcast,\n"
        "                  unpaired), request, reply (hex), response_ms, explain\n"
        "  --timeout MS    a request without a reply this long has timed out (default 1000)\n"
        "  --duration S    stop after S seconds (default: at SIGINT or SIGTERM)\n"
        "\n"
        "At the end, standard error gets one line per station: requests, replies, time-outs,\n"
        "CRC errors, exceptions, replies without a request, response time min/mean/max.\n"
        "Exit codes: 0 done, 1 bad usage, 2 port cannot be opened or was lost.\n");
}

// Needs no QCoreApplication, as it reads argv itself. '--port COM3 listen' gives true, since COM3
// is skipped as the option's value; 'watch --port listen' gives false at its first word.
bool wanted(int argc, char* argv[])
{
    // The first word that is not an option or an option's value names the command.
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("listen"))
            return true;
        if (!a.startsWith(QLatin1String("--")))
            return false;
        if (!a.contains(QLatin1Char('=')) && a != QLatin1String("--json")
            && a != QLatin1String("--help") && a != QLatin1String("--verbose")
            && a != QLatin1String("--single") && a != QLatin1String("--quiet"))
            ++i;
    }
    return false;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // QSettings finds its default store by these two names, so they are set before deviceOf() asks
    // for the port map.
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    Options o;
    bool help = false;
    QString error;
    if (!parse(app.arguments().mid(1), &o, &help, &error)) {
        err(error + QStringLiteral("; see listen --help"));
        return Usage;
    }
    if (help) {
        out(usageText());
        return Done;
    }
    const QString device = deviceOf(o.port, &error);
    if (device.isEmpty()) {
        err(error);
        return PortFailed;
    }
    // Declared before monitor, which is given the raw pointer, so the line is destroyed after it.
    // A failed open shows in state().
    std::unique_ptr<LineDevice> line = LineFactory::openDevice(device, o.line);
    if (line->state() != LineDevice::Open) {
        err(QStringLiteral("%1: %2").arg(o.port, line->error().englishText));
        return PortFailed;
    }
    // What the system held from before the open is no part of this listening.
    line->clearInput();
    // By the rule in the help text, 3.5 characters of 10 bits at 9600 baud are about 3.65 ms; at
    // 115200 they would be 0.30 ms, so the 1.75 ms floor holds. The timeout is widened to qint64
    // before the multiplication, because as a 32-bit int it would overflow from 2148 ms on.
    BusListener monitor(line.get(),
        LineTiming(o.line.baud, 8, o.line.parity, o.line.stopBits).frameGapNs(),
        qint64(o.timeoutMs) * 1'000'000);
    // A capture file that cannot be started ends the command before it listens. A later failure
    // arrives through pcapFailed, whose handler prints it and does not end the run.
    if (!o.pcap.isEmpty() && !monitor.writePcap(o.pcap, &error)) {
        err(error);
        return Usage;
    }
    QObject::connect(&monitor, &BusListener::pcapFailed, &monitor,
        [&o](const QString& why) { err(QStringLiteral("%1: %2").arg(o.pcap, why)); });
    QObject::connect(&monitor, &BusListener::exchange, &monitor,
        [&o](const ExchangePairer::Exchange& e, qint64 at) {
            // Compact JSON has no line breaks of its own, which keeps one object to a line.
            if (o.json)
                out(QString::fromUtf8(
                        QJsonDocument(ExchangeText::json(e, at)).toJson(QJsonDocument::Compact))
                    + QLatin1Char('\n'));
            else
                out(ExchangeText::text(e, at));
        });
    bool finished = false;
    // The first caller decides the exit code; later calls return at once. The flag is set before
    // stop(), so a call that comes back here during stop() does nothing, and the statistics are
    // read after the listener has stopped.
    auto finish = [&monitor, &finished](int code) {
        if (finished)
            return;
        finished = true;
        monitor.stop();
        std::fputs(monitor.stats().table().toUtf8().constData(), stderr);
        QCoreApplication::exit(code);
    };
    QObject::connect(line.get(), &LineDevice::lost, &monitor, [&finish] {
        err(QStringLiteral("the line was lost"));
        finish(PortFailed);
    });
    StopRequests stop;
    QObject::connect(&stop, &StopRequests::requested, &monitor, [&finish] { finish(Done); });
    // Fractions count: 2.5 gives 2500 ms.
    if (o.durationS > 0)
        QTimer::singleShot(qint64(o.durationS * 1000), &monitor, [&finish] { finish(Done); });
    err(QStringLiteral("listening on %1 at %2 baud, receive only").arg(o.port).arg(o.line.baud));
    // Returns the code that finish passed to exit(). The handlers hold finish and o by reference,
    // which stay valid because main() does not leave before the loop ends.
    return app.exec();
}

} // namespace ListenCommand
