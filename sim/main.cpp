// zk73sim: the simulated module on a pseudo-terminal, reachable through a symbolic link.

#include "SimBus.h"
#include "SimControl.h"
#include "SimLink.h"
#include "SimModbusTcpServer.h"
#include "SimModule.h"
#include "SimTcpServer.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "serial/Endpoint.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes to end 1 and the event loop watches end 0. It is global because a
// handler gets no argument beyond the signal number.
int g_signalPipe[2] = { -1, -1 };

// Runs in the middle of whatever the program was doing, so it may use only async-signal-safe
// calls. write() is one; QCoreApplication::quit() is not, and is called later by the notifier in
// main(). The result is taken into a variable only to keep the compiler quiet, since a handler has
// nobody to report to.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Ends the program with status 2 and does not return, so the checks that call it need no else
// branch: the code after them may rely on the condition tested.
[[noreturn]] void fail(const QString& reason)
{
    std::fprintf(stderr, "zk73sim: %s\n", qPrintable(reason));
    std::exit(2);
}

// What the simulated module does with a parameter beyond what the table says.
QString behaviour(ModuleParams::Id id)
{
    using ModuleParams::Id;
    // The texts repeat in words what SimModule does, so a change there needs one here. A parameter
    // without a special rule gives an empty text, which registerHelp() leaves out of its notes.
    switch (id) {
    // Channels are counted from 1 in the help and from 0 in the code, so BrokenChannel 11 is shown
    // as CH12.
    case Id::Temperature:
        return QStringLiteral("follow type and offset with +-0.3 noise; CH%1 broken = %2; a "
                              "disabled channel reads 0")
            .arg(SimModule::BrokenChannel + 1)
            .arg(RegisterMap::BrokenSensor);
    case Id::ModuleTemperature:
        return "about 31.5";
    case Id::Resistance:
        return "ohms; 65535 = open circuit";
    case Id::K:
    case Id::B:
        return "stored, not applied to the readings";
    case Id::RandomId:
        return "drawn from the seed";
    case Id::StationAddress:
    case Id::Parity:
        return "pending until a restart";
    case Id::Baud:
        return "pending until a restart; a rate the tool's serial port cannot set is still served "
               "to a master that sets it: restart zk73sim to reach it again";
    case Id::StopBits:
        return "pending until a restart; 1.5 runs the line with two";
    case Id::Restart:
        return "applies the pending address and line (reply at the old ones); reads 0";
    case Id::ResetComm:
        return "within 2 s of a start or restart -> address 1, 9600, none, 1; later exception 03; "
               "reads 0";
    default:
        return "";
    }
}

QString hex(int v)
{
    // Only the digits are put in upper case, so the prefix keeps its small x: 115 gives 0x0073.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// What the module takes into a parameter, from the parameter table.
QString takes(const ModuleParams::Param& p)
{
    using ModuleParams::Form;
    switch (p.form) {
    case Form::Tenths:
        return QStringLiteral("signed tenths");
    case Form::Whole:
        return QStringLiteral("%1-%2").arg(p.lo).arg(p.hi);
    case Form::Pattern:
        return QStringLiteral("any 16-bit value");
    case Form::Guard:
        return QStringLiteral("only ") + hex(int(p.lo));
    // Choices that the table marks as refused are left out, so the help offers none of them.
    // Sensor types are shown as two hex digits and other codes in decimal: code 1 is 0x01 for a
    // sensor type and 1 elsewhere.
    case Form::List: {
        QStringList list;
        for (const ModuleParams::Item& i : ModuleParams::items(p))
            if (i.use != ModuleParams::ItemUse::Refused)
                list << QStringLiteral("%1 %2")
                            .arg(p.id == ModuleParams::Id::SensorType ? QStringLiteral("0x")
                                        + QString::number(i.code, 16)
                                              .rightJustified(2, QLatin1Char('0'))
                                              .toUpper()
                                                                      : QString::number(i.code))
                            .arg(i.name);
        return list.join(QStringLiteral(", "));
    }
    }
    return QString();
}

// Text in lines of at most 100 columns, each indented under the register column.
QString wrapped(const QString& text)
{
    const QString indent(18, QLatin1Char(' '));
    QString all, line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // Counts the indent, the line so far, a space and the next word. With 18 columns of
        // indent, 82 are left for text. A single word longer than that is not cut: it gets a line
        // of its own that runs over.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > 100) {
            all += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The loop writes a line out only when the next word does not fit, so the last line is still
    // waiting here.
    return all + indent + line + QLatin1Char('\n');
}

// Start values are read from the module that main() built from the options, not from constants, so
// help asked for together with --address 5 shows 5 as the station address. The parameter rows come
// from the table, while the identification block and the closing text are written out here and
// have to be kept in step by hand.
QString registerHelp(const SimModule& m)
{
    using namespace RegisterMap;
    using namespace ModuleParams;
    QString s;
    QTextStream out(&s);
    out << "\nRegisters (start values; function 0x03 reads 1-125, 0x06 writes one, 0x10 writes "
           "1-123):\n"
        << "  0x0000       model code " << hex(m.reg(0)) << " (read only)\n"
        << "  0x0001       firmware " << hex(m.reg(1)) << " (1.05, read only)\n"
        << "  0x0002       channel count " << m.reg(2) << " (read only)\n"
        << "  0x0003       hardware revision " << m.reg(3) << " (read only)\n"
        << "  0x0004       protocol version " << m.reg(4) << " (read only)\n";
    for (const Param& p : Params) {
        const bool channel = p.scope == Scope::Channel;
        QString where = hex(p.reg);
        // The last register of a channel block is the first plus the count less one: twelve
        // registers from 0x0100 would end at 0x010B.
        if (channel)
            where += QLatin1Char('-') + hex(p.reg + p.registers() - 1);
        QStringList starts;
        // A parameter that cannot be read gets no start values, and the colon before them is then
        // left out too.
        if (p.readable()) {
            for (int ch = 0; ch < p.registers(); ++ch) {
                const quint16 v = m.reg(quint16(p.reg + ch));
                // A list value is shown by its name. If the table has no entry for the code, item
                // stays null and the plain number is shown. Tenths are read as signed, so 0xFFF6
                // appears as -10.
                const Item* item = p.form == Form::List ? itemByCode(p, v) : nullptr;
                starts << (item                  ? item->name
                        : p.form == Form::Tenths ? QString::number(qint16(v))
                                                 : QString::number(v));
            }
        }
        QStringList notes;
        if (!p.writable())
            notes << QStringLiteral("read only");
        // Tenths get their own note whether they can be written or not, so the next test leaves
        // them out; otherwise a writable one would be described twice.
        if (p.form == Form::Tenths)
            notes << QStringLiteral("signed tenths");
        if (p.writable() && p.form != Form::Tenths)
            notes << QStringLiteral("takes ") + takes(p);
        if (const QString b = behaviour(p.id); !b.isEmpty())
            notes << b;
        out << "  " << where.leftJustified(14) << p.simHelp << " (" << p.name << ")";
        if (!starts.isEmpty())
            out << ": " << starts.join(QLatin1Char(' '));
        out << "\n"
            << wrapped(QLatin1Char('(') + notes.join(QStringLiteral("; ")) + QLatin1Char(')'));
    }
    out << "\nAny other register: exception 02, also when a range touches one. Writes to read-only "
           "registers: 02.\n"
           "Values out of range: 03. Other functions: 01. Bad CRC or another station address: no "
           "reply.\n"
           "Station address 0 is answered like the module's own, reads and writes alike (the tool "
           "defaults to 0\n"
           "and its detection probe reads 0x0000-0x0004 at 0); writes at 0 are applied. A reply\n"
           "carries the station address of its request.\n"
           "Line emulation: a request is heard only when the tool's baud rate and stop bits match "
           "the module's;\n"
           "each reply leaves after its time on the wire plus 3 ms.\n"
           "\nFault kinds for --fault KIND[:param[:param2]] (one per answered request, in order):\n"
           "  badcrc, noreply, delay:MS, split:PIECES:GAP_MS (2:30), exception:CODE (04),\n"
           "  noise:BYTES (3), flood:BYTES (30000), double:MS:GAP_MS (reply sent twice, both MS "
           "late,\n"
           "  the second GAP_MS after the first; 0:0 back to back), cutoff:BYTES (reply cut, far "
           "end "
           "closed),\n"
           "  foreign:STATION:MS (the reply as from STATION, default the next address, MS late)\n";
    return s;
}

// Reads KIND[:param[:param2]], so split:2:30 gives the kind Split with 2 and 30. A parameter left
// out keeps the value that the caller's Fault already has. On false the fault may be partly filled
// and is not to be used. The same function serves --fault and the control sockets, so both take
// the same spelling.
bool parseFault(const QString& text, SimLink::Fault* f)
{
    static const std::pair<const char*, SimLink::Fault::Kind> kinds[] = {
        { "badcrc", SimLink::Fault::BadCrc },
        { "noreply", SimLink::Fault::NoReply },
        { "delay", SimLink::Fault::Delay },
        { "split", SimLink::Fault::Split },
        { "exception", SimLink::Fault::Exception },
        { "noise", SimLink::Fault::Noise },
        { "flood", SimLink::Fault::Flood },
        { "double", SimLink::Fault::Double },
        { "cutoff", SimLink::Fault::CutOff },
        { "foreign", SimLink::Fault::Foreign },
    };
    // Splitting gives at least one part even for an empty text, so parts[0] exists below.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 3)
        return false;
    // None stands for no match: it is not in the list of kinds, so finding it still there after
    // the loop means that the name is unknown.
    f->kind = SimLink::Fault::None;
    for (const auto& k : kinds)
        if (parts[0].compare(QLatin1String(k.first), Qt::CaseInsensitive) == 0)
            f->kind = k.second;
    if (f->kind == SimLink::Fault::None)
        return false;
    // Starts as true because a kind without parameters is complete. An empty parameter, as in
    // delay: with nothing after the colon, is not a number and is refused.
    bool ok = true;
    if (parts.size() > 1)
        f->param = parts[1].toInt(&ok);
    if (ok && parts.size() > 2)
        f->param2 = parts[2].toInt(&ok);
    return ok && f->param >= 0 && f->param2 >= 0;
}

// "HOST:PORT" or a bare port (on 127.0.0.1), port 0 for any free one; HOST an IPv4 address, a
// bracketed IPv6 address or localhost: a server listens on an address of this machine, never on a
// name to look up.
bool parseListen(const QString& text, QHostAddress* address, quint16* port, QString* why)
{
    QString withHost = text;
    // An empty text must not count as a bare port, which the loop alone would not rule out because
    // it has nothing to test.
    bool bare = !text.isEmpty();
    for (const QChar c : text)
        bare = bare && c.isDigit();
    if (bare)
        withHost = QStringLiteral("127.0.0.1:") + text;
    // Port 0: the system picks a free one, which the ready line names.
    const bool anyPort = withHost.endsWith(QLatin1String(":0"));
    if (anyPort)
        withHost = withHost.chopped(1) + QLatin1Char('1');
    const Endpoint e = Endpoint::parse(QStringLiteral("tcp://") + withHost, why);
    if (!e.isValid())
        return false;
    // Means the IPv4 loopback address only; the IPv6 one has to be given as [::1].
    if (e.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        *address = QHostAddress(QHostAddress::LocalHost);
    else if (!address->setAddress(e.host())) {
        *why = QStringLiteral("%1 is not an address of this machine's form (IPv4, [IPv6] or "
                              "localhost)")
                   .arg(e.host());
        return false;
    }
    *port = anyPort ? 0 : e.port();
    return true;
}

// --bus: several modules on one pseudo-terminal, with an optional listening tap.
int runBus(QCoreApplication& app, const QString& specText, const SimLineParams& line,
    const QString& link, const QString& tap, const QString& control, bool lineEmulation,
    bool verbose)
{
    // Sets up in the order in which the parts need each other: the bus, its link, the tap, the
    // control socket, and last the ready line. A failure on the way ends the program through
    // fail(). The objects are locals that live as long as app.exec() runs below, so the references
    // between them hold.
    SimBus::Spec spec;
    QString error;
    if (!SimBus::parseSpec(specText, &spec, &error))
        fail(QStringLiteral("--bus %1: %2").arg(specText, error));
    SimBus bus(spec, line);
    bus.setLineEmulation(lineEmulation);
    // The link is tried only if the bus did open, because it needs the device path; error then
    // belongs to whichever step failed.
    if (!bus.open(&error) || !bus.makeLink(link, &error))
        fail(error);
    if (!tap.isEmpty() && !bus.openTap(tap, &error))
        fail(error);
    SimBusControl busControl(bus, parseFault);
    // The lambda keeps a reference to busControl, which is declared first and so is destroyed
    // after the server that calls it.
    SimControlServer controlServer(
        [&busControl](const QString& l) { return busControl.command(l); });
    if (!control.isEmpty() && !controlServer.listen(control, &error))
        fail(error);
    if (verbose) {
        QObject::connect(&bus, &SimBus::requestReceived, [](const QByteArray& f) {
            std::fprintf(stderr, "request %s\n", f.toHex(' ').constData());
        });
        // The second argument is the number of modules that answered together. Above 1 their bytes
        // overlap on the line, and the printed reply is marked so that a garbled frame can be
        // explained.
        QObject::connect(&bus, &SimBus::replySent, [](const QByteArray& f, int answering) {
            std::fprintf(stderr, "reply   %s%s\n", f.toHex(' ').constData(),
                answering > 1 ? qPrintable(QStringLiteral(" (%1 overlapping)").arg(answering))
                              : "");
        });
    }
    QStringList ids;
    // Names each module by address and random identifier, because two modules may share an address
    // and only the identifier then tells them apart.
    for (int i = 0; i < bus.size(); ++i)
        ids << QStringLiteral("%1:0x%2")
                   .arg(bus.module(i).address())
                   .arg(bus.module(i).reg(RegisterMap::RegRandomId), 4, 16, QLatin1Char('0'));
    std::printf("ready %s -> %s (bus %s, %d baud)%s\n", qPrintable(bus.linkPath()),
        qPrintable(bus.devicePath()), qPrintable(ids.join(QLatin1Char(','))), line.baud,
        tap.isEmpty() ? "" : qPrintable(QStringLiteral(" tap %1").arg(bus.tapPath())));
    // Standard output is buffered when it goes to a pipe, so without the flush a program waiting
    // for the ready line would not see it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}

} // namespace

// Goes from options to checks to devices: the command line is checked before a pseudo-terminal,
// socket or link is created, so a wrong option leaves nothing behind. Then come the signal
// handling, the link, the way in for clients and the control socket. The ready line is printed
// last, when a client can already connect.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk73sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK73_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated 12-channel temperature module (Modbus RTU) on a pseudo-terminal."));
    // Defined here and not through addHelpOption(), because the help has the register map added to
    // it and that needs a module first.
    const QCommandLineOption helpOpt({ QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("Show this help with the register map."));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
        QStringLiteral("Symbolic link to create to the device (never replaces an existing path)."),
        QStringLiteral("PATH"));
    const QCommandLineOption addrOpt(QStringLiteral("address"),
        QStringLiteral("Station address %1-%2 (default 1).")
            .arg(ModuleParams::FirstStation)
            .arg(ModuleParams::LastStation),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"),
        QStringLiteral("Baud rate, one of the module's list (default 9600)."), QStringLiteral("B"),
        QStringLiteral("9600"));
    const QCommandLineOption parityOpt(QStringLiteral("parity"),
        QStringLiteral("none, odd or even (default none)."), QStringLiteral("P"),
        QStringLiteral("none"));
    const QCommandLineOption stopOpt(QStringLiteral("stop"),
        QStringLiteral("Stop bits 1 or 2 (default 1)."), QStringLiteral("S"), QStringLiteral("1"));
    // The default of 0 makes SimModule draw a seed of its own, so giving --seed 0 is the same as
    // leaving the option out.
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
        QStringLiteral("Seed for noise and the random identifier (default: random)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"),
        QStringLiteral("Fault for the next answered request; repeatable, used in order."),
        QStringLiteral("KIND[:param[:param2]]"));
    const QCommandLineOption noLineOpt(QStringLiteral("no-line-emulation"),
        QStringLiteral("Answer at any line setting, without wire-time delays."));
    const QCommandLineOption listenOpt(QStringLiteral("listen"),
        QStringLiteral("Serve the module as a raw-TCP serial server on HOST:PORT (HOST defaults "
                       "to 127.0.0.1; one client at a time)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption listenMbOpt(QStringLiteral("listen-modbus-tcp"),
        QStringLiteral("Serve the module as a Modbus TCP gateway on HOST:PORT (unit id = station "
                       "address; HOST defaults to 127.0.0.1; one client at a time)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption trickleOpt(QStringLiteral("trickle"),
        QStringLiteral("Hand each reply byte over at the line's pace, as a local UART does "
                       "(otherwise a reply comes whole, as from a serial server)."));
    const QCommandLineOption verboseOpt(
        QStringLiteral("verbose"), QStringLiteral("Print each request and reply on stderr."));
    const QCommandLineOption controlOpt(QStringLiteral("control"),
        QStringLiteral("Take production-line commands on a local socket at PATH, one a line: "
                       "remove, insert [--seed N] [--address A] [--baud B], fault KIND, status."),
        QStringLiteral("PATH"));
    p.addOption(controlOpt);
    const QCommandLineOption busOpt(QStringLiteral("bus"),
        QStringLiteral("Several modules on one line, by station address in order, e.g. "
                       "1,2,5,5@seed7 (two at one address answer together and garble each "
                       "other; module i takes seed+i). Needs --link; the control socket then "
                       "takes status, remove N, insert N [--seed S] [--address A] [--baud B], "
                       "fault N KIND, N counting the modules from 1."),
        QStringLiteral("SPEC"));
    const QCommandLineOption tapOpt(QStringLiteral("tap"),
        QStringLiteral("With --bus: a second pseudo-terminal, linked at PATH, that carries every "
                       "byte of the line in both directions as it goes by."),
        QStringLiteral("PATH"));
    p.addOption(busOpt);
    p.addOption(tapOpt);
    p.addOption(helpOpt);
    p.addVersionOption();
    // An option has to be added before parse(), or it is reported as unknown. Those missing from
    // this list are added just above.
    for (const auto* o : { &linkOpt, &addrOpt, &baudOpt, &parityOpt, &stopOpt, &seedOpt, &faultOpt,
             &noLineOpt, &trickleOpt, &listenOpt, &listenMbOpt, &verboseOpt })
        p.addOption(*o);

    // parse() only reports an error, where process() would print it and exit with a status of its
    // own. That way a bad option ends with fail() like every other one, and the version has to be
    // handled by hand; showVersion() prints it and exits.
    if (!p.parse(QCoreApplication::arguments()))
        fail(p.errorText());
    if (p.isSet(QStringLiteral("version")))
        p.showVersion();
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first()));

    bool ok = false;
    // The conversion also refuses a negative number and one above 4294967295, the largest seed
    // that 32 bits hold.
    const uint seed = p.value(seedOpt).toUInt(&ok);
    if (!ok)
        fail(QStringLiteral("--seed wants a whole number"));
    const int address = p.value(addrOpt).toInt(&ok);
    if (!ok || address < ModuleParams::FirstStation || address > ModuleParams::LastStation)
        fail(QStringLiteral("--address wants %1-%2")
                 .arg(ModuleParams::FirstStation)
                 .arg(ModuleParams::LastStation));
    SimModule::LineParams line;
    line.baud = p.value(baudOpt).toInt(&ok);
    // The rate is compared as text with the names in the parameter table, since those are what the
    // module's list shows. Refused entries are skipped, so they are neither accepted nor named in
    // the message. The number goes through toInt() first, so 09600 counts as 9600.
    bool known = false;
    QStringList rates;
    for (const ModuleParams::Item& i :
        ModuleParams::items(ModuleParams::param(ModuleParams::Id::Baud))) {
        if (i.use == ModuleParams::ItemUse::Refused)
            continue;
        rates << i.name;
        known = known || i.name == QString::number(line.baud);
    }
    if (!ok || !known)
        fail(QStringLiteral("--baud wants one of ") + rates.join(QLatin1Char(' ')));
    const QString parity = p.value(parityOpt).toLower();
    // The codes are those of the parity register; -1 stands for an unknown word and does not get
    // past the next check.
    line.parity = parity == QLatin1String("none") ? 0
        : parity == QLatin1String("odd")          ? 1
        : parity == QLatin1String("even")         ? 2
                                                  : -1;
    if (line.parity < 0)
        fail(QStringLiteral("--parity wants none, odd or even"));
    line.stopBits = p.value(stopOpt).toInt(&ok);
    if (!ok || (line.stopBits != 1 && line.stopBits != 2))
        fail(QStringLiteral("--stop wants 1 or 2"));
    QList<SimLink::Fault> faults;
    // values() keeps the order of the command line, and the faults are injected in that order
    // further down.
    for (const QString& f : p.values(faultOpt)) {
        SimLink::Fault fault;
        if (!parseFault(f, &fault))
            fail(QStringLiteral("bad --fault %1").arg(f));
        faults.append(fault);
    }

    if (p.isSet(tapOpt) && !p.isSet(busOpt))
        fail(QStringLiteral("--tap needs --bus"));
    // Trickle paces the bytes by the line's speed, so it cannot go together with an option that
    // turns line emulation off.
    if (p.isSet(trickleOpt) && (p.isSet(busOpt) || p.isSet(noLineOpt)))
        fail(QStringLiteral("--trickle takes one module with line emulation"));
    if (p.isSet(busOpt)) {
        // isSet() is true only for an option given on the command line, so the defaults of
        // --address and --seed do not trip this check.
        if (!p.isSet(linkOpt) || p.isSet(listenOpt) || p.isSet(listenMbOpt) || p.isSet(addrOpt)
            || p.isSet(seedOpt) || !faults.isEmpty())
            fail(QStringLiteral("--bus takes --link, the line options, --tap, --control and "
                                "--verbose; addresses and the seed go in SPEC, faults through the "
                                "control socket"));
    }

    // Built before the help is handled, because the help prints its registers. With --bus it is
    // not used any further: the bus makes its modules from the SPEC.
    SimModule module(quint8(address), line, seed);
    if (p.isSet(helpOpt)) {
        std::fputs(qPrintable(p.helpText() + registerHelp(module)), stdout);
        return 0;
    }
    // Exactly one way in must be chosen. --bus passes too, since the check above made it require
    // --link and refuse both listen options.
    const int ways = int(p.isSet(linkOpt)) + int(p.isSet(listenOpt)) + int(p.isSet(listenMbOpt));
    if (ways != 1)
        fail(QStringLiteral("one of --link PATH, --listen HOST:PORT or --listen-modbus-tcp "
                            "HOST:PORT is required"));
    QHostAddress listenAddress;
    quint16 listenPort = 0;
    const bool modbusTcp = p.isSet(listenMbOpt);
    // The address is parsed before anything is opened, so a wrong one is reported without a device
    // having been created.
    if (ways == 1 && !p.isSet(linkOpt)) {
        const QCommandLineOption& o = modbusTcp ? listenMbOpt : listenOpt;
        QString why;
        if (!parseListen(p.value(o), &listenAddress, &listenPort, &why))
            fail(QStringLiteral("--%1 %2: %3").arg(o.names().first(), p.value(o), why));
    }

    // Has to exist before the handlers are installed, as they write to it. The descriptors are
    // closed on exec, so a child program does not inherit them.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        fail(QStringLiteral("cannot create the signal pipe"));
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that a signal interrupts are taken up again where the system allows it, so the
    // rest of the program sees fewer of them fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Turns a signal into an ordinary event. One that comes before app.exec() waits as a byte in
    // the socket and ends the loop as soon as it starts. The byte is not read back, because the
    // first wake-up already quits. Leaving through quit() lets main() return, so destructors run
    // and can remove links.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    if (p.isSet(busOpt))
        return runBus(app, p.value(busOpt), line, p.value(linkOpt), p.value(tapOpt),
            p.value(controlOpt), !p.isSet(noLineOpt), p.isSet(verboseOpt));

    SimLink link(module);
    link.setLineEmulation(!p.isSet(noLineOpt));
    link.setTrickle(p.isSet(trickleOpt));
    // Line settings and faults are in place before the link opens, so they hold from the first
    // request on.
    for (const auto& f : faults)
        link.injectFault(f);
    QString error;
    if (!link.open(&error))
        fail(error);
    // Declared after link, to which it keeps a reference, so it is destroyed first. The module
    // comes before both for the same reason. Stays empty when --link is used.
    std::unique_ptr<SimNetServer> server;
    if (p.isSet(linkOpt)) {
        if (!link.makeLink(p.value(linkOpt), &error))
            fail(error);
    } else {
        if (modbusTcp)
            server = std::make_unique<SimModbusTcpServer>(link, line);
        else
            server = std::make_unique<SimTcpServer>(link, line);
        // Opens the device that link.open() created, so it cannot come earlier. Clients that
        // connect from here on are announced by the event loop, which is not running yet, so the
        // handlers connected below miss none of them.
        if (!server->listen(listenAddress, listenPort, &error))
            fail(error);
        QObject::connect(server.get(), &SimNetServer::clientConnected, [](const QString& peer) {
            std::fprintf(stderr, "zk73sim: client %s\n", qPrintable(peer));
        });
        QObject::connect(server.get(), &SimNetServer::clientRefused, [](const QString& peer) {
            std::fprintf(stderr, "zk73sim: refused %s: one client at a time\n", qPrintable(peer));
        });
        QObject::connect(server.get(), &SimNetServer::clientLeft, [](const QString& peer) {
            std::fprintf(stderr, "zk73sim: client %s left\n", qPrintable(peer));
        });
    }
    SimControl control(module, link, parseFault);
    SimControlServer controlServer(control);
    // The control socket is optional: without the option listen() is not called and the server
    // object stays idle.
    if (p.isSet(controlOpt) && !controlServer.listen(p.value(controlOpt), &error))
        fail(error);
    // The far end closed by a fault is the module unplugged: nothing more to serve.
    QObject::connect(&link, &SimLink::farEndClosed, &app, [] {
        std::fprintf(stderr, "zk73sim: far end closed\n");
        // Makes app.exec() return 0, so main() still ends in the normal way and its locals are
        // destroyed.
        QCoreApplication::exit(0);
    });
    if (p.isSet(verboseOpt)) {
        QObject::connect(&link, &SimLink::requestReceived, [](const QByteArray& f) {
            std::fprintf(stderr, "request %s\n", f.toHex(' ').constData());
        });
        QObject::connect(&link, &SimLink::replySent, [](const QByteArray& f) {
            std::fprintf(stderr, "reply   %s\n", f.toHex(' ').constData());
        });
    }

    if (server) {
        // An IPv6 address has colons of its own, so brackets set it apart from the port:
        // [::1]:5020.
        const QString host = listenAddress.protocol() == QAbstractSocket::IPv6Protocol
            ? QLatin1Char('[') + listenAddress.toString() + QLatin1Char(']')
            : listenAddress.toString();
        // The port is asked of the server, because with port 0 only the system knows which one it
        // picked. The seed is asked of the module, since a 0 was replaced there; passing the
        // printed one to --seed repeats the same identifier and noise.
        std::printf("ready %s://%s:%u (address %d, %d baud, seed %u)\n",
            modbusTcp ? "modbus-tcp" : "tcp", qPrintable(host), unsigned(server->port()), address,
            line.baud, module.seed());
    } else {
        std::printf("ready %s -> %s (address %d, %d baud, seed %u)\n", qPrintable(link.linkPath()),
            qPrintable(link.devicePath()), address, line.baud, module.seed());
    }
    std::fflush(stdout);
    const int rc = app.exec();
    return rc;
}
