/*
 * Turns the zk73ctl argument list into CtlOptions fields and builds the general help text. parse()
 * walks the tokens once: bare words become the command and its arguments, and a '--name' is looked
 * up in OptionRules, whose row says through a member pointer which field to fill. Whether an
 * option suits the command is checked after the walk, because the option may stand before the
 * command. Values are stored as text without a look at their range or spelling, so that check
 * falls to whoever reads the fields. parse() does not reset the object, so it expects a fresh one.
 */
#include "cli/CtlOptions.h"

#include "cli/ExitCodes.h"
#include "cli/ParamCatalog.h"

#include <QMap>

namespace {

// One row of the option table. A row sets exactly one of the two member pointers: parse() tests
// flag first and otherwise writes through value without a null test, so a row with both null would
// write through a null member pointer.
struct OptionRule {
    // Without the leading '--', which parse() cuts off before the lookup.
    const char* name;
    QString CtlOptions::*value; // null for a flag
    bool CtlOptions::*flag;
    const char* commands; // blank-separated commands that take it; null for every command
};

// A new option needs its field in CtlOptions, a row here and its line in usageText(), which is
// written by hand. 'csv' is refused after 'scan' because its row names just "census", while 'json'
// with null is never held against the command.
const OptionRule OptionRules[] = {
    { "port", &CtlOptions::port, nullptr, nullptr },
    { "baud", &CtlOptions::baud, nullptr, nullptr },
    { "parity", &CtlOptions::parity, nullptr, nullptr },
    { "stop", &CtlOptions::stop, nullptr, nullptr },
    { "address", &CtlOptions::address, nullptr, nullptr },
    { "timeout", &CtlOptions::timeout, nullptr, nullptr },
    { "retries", &CtlOptions::retries, nullptr, nullptr },
    { "json", nullptr, &CtlOptions::json, nullptr },
    { "single", nullptr, &CtlOptions::single, nullptr },
    { "verbose", nullptr, &CtlOptions::verbose, nullptr },
    { "help", nullptr, &CtlOptions::help, nullptr },
    { "version", nullptr, &CtlOptions::version, nullptr },
    { "channel", &CtlOptions::channel, nullptr, "get set" },
    { "force", nullptr, &CtlOptions::force, "set" },
    { "ports", &CtlOptions::ports, nullptr, "scan census" },
    { "bauds", &CtlOptions::bauds, nullptr, "scan census" },
    { "addresses", &CtlOptions::addresses, nullptr, "scan census" },
    { "interval", &CtlOptions::interval, nullptr, "watch" },
    { "count", &CtlOptions::count, nullptr, "watch" },
    { "wait", &CtlOptions::wait, nullptr, "readdress" },
    { "power-up", nullptr, &CtlOptions::powerUp, "readdress" },
    { "framings", &CtlOptions::framings, nullptr, "scan census" },
    { "delivery", &CtlOptions::delivery, nullptr, "scan census" },
    { "quiet", nullptr, &CtlOptions::quiet, "scan census" },
    { "csv", nullptr, &CtlOptions::csv, "census" },
    { "line-settings", nullptr, &CtlOptions::lineSettings, "apply" },
    { "no-header", nullptr, &CtlOptions::noHeader, "watch" },
    { "reconnect", nullptr, &CtlOptions::reconnect, "watch" },
    { "stats", nullptr, &CtlOptions::stats, "watch" },
};

// Exact, case-sensitive match without abbreviations: 'baud' and 'bauds' are different options and
// 'Baud' is none. Returns null for an unknown name, otherwise a pointer into the static table,
// valid for the whole run.
const OptionRule* findOption(const QString& name)
{
    for (const OptionRule& s : OptionRules)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// Tells a negative value from a mistyped option by the second character alone: '-1.5' and '-.5'
// pass, '-x' does not, and '-5abc' passes too, since the rest is not read. The size test comes
// first so that token[1] is not read on a lone '-'.
bool looksLikeNumber(const QString& token)
{
    return token.size() > 1 && token[0] == QLatin1Char('-')
        && (token[1].isDigit() || token[1] == QLatin1Char('.'));
}

} // namespace

// Returns false at the first problem and leaves the fields filled so far as they are; error is
// written then and must not be null. A repeated option keeps its last value. Example: 'set offset
// -1.5 --channel=3' gives command 'set', args 'offset' and '-1.5', and channel '3'.
bool CtlOptions::parse(const QStringList& arguments, QString* error)
{
    QStringList given; // options of single commands, checked once the command is known
    // An index loop, because an option that takes the following token as its value moves i past
    // it.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& token = arguments[i];
        // Parsing goes on after this, so a later mistake still makes parse() return false although
        // help is already set.
        if (token == QLatin1String("-h")) {
            help = true;
            continue;
        }
        // The '--' test comes before looksLikeNumber(), so '--5' goes to the option lookup and is
        // unknown, while '-5' is a value.
        if (!token.startsWith(QLatin1String("--"))) {
            // "-" alone names stdin.
            if (token.startsWith(QLatin1Char('-')) && token.size() > 1 && !looksLikeNumber(token)) {
                *error = QStringLiteral("unknown option '%1'").arg(token);
                return false;
            }
            // The first bare word is the command, the later ones its arguments in the order given.
            // An empty first word leaves command empty, so the next bare word is then taken as the
            // command.
            if (command.isEmpty())
                command = token;
            else
                args << token;
            continue;
        }
        // A bare '--' leaves an empty name, which no row has, so it is reported as unknown and
        // does not mark the end of the options.
        QString name = token.mid(2);
        QString value;
        // Keeps '--port=' apart from '--port': the first gives an empty value, the second takes
        // the following token.
        bool inlineValue = false;
        // Splits at the first '=', so a value may hold further ones: '--ports=a=b' gives name
        // 'ports' and value 'a=b'. The value has to be copied out before truncate() cuts it off.
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            inlineValue = true;
        }
        const OptionRule* rule = findOption(name);
        if (!rule) {
            *error = QStringLiteral("unknown option '--%1'").arg(name);
            return false;
        }
        if (rule->flag) {
            // A flag can only be switched on from the command line, so '--json=false' is an error
            // and is not read as on.
            if (inlineValue) {
                *error = QStringLiteral("option '--%1' takes no value").arg(name);
                return false;
            }
            this->*(rule->flag) = true;
        } else {
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    *error = QStringLiteral("option '--%1' needs a value").arg(name);
                    return false;
                }
                // Taken as it stands, even with a leading dash: '--channel -1' stores '-1'.
                // Advancing i keeps the value from being read again as the command or an argument.
                value = arguments[++i];
            }
            this->*(rule->value) = value;
        }
        // Options with a null command list are left out, as there is nothing to hold them against.
        if (rule->commands)
            given << name;
    }
    // With no command on the line, command is empty and matches no list, so a single-command
    // option fails here even beside --help.
    for (const QString& name : given) {
        // findOption() cannot return null here, because a name enters given after a successful
        // lookup. The split into whole words matters: a substring search would let 'can' pass for
        // "scan census".
        const QStringList commands
            = QString::fromLatin1(findOption(name)->commands).split(QLatin1Char(' '));
        if (!commands.contains(command)) {
            *error = QStringLiteral("option '--%1' does not apply to '%2'").arg(name, command);
            return false;
        }
    }
    return true;
}

// Joins the fixed text, the parameter help from ParamCatalog and the exit code table. The defaults
// named in the text are typed by hand and have to follow the initial values in CtlOptions, for
// example port COM1 and retries 2.
QString usageText()
{
    // %1, %2 and %3 are filled at the end of the function with the station range and the wording
    // for --force. A percent sign followed by a digit, added anywhere in this text, would count as
    // a placeholder too and could shift what the arg() calls fill.
    const QString head = QStringLiteral(
        "Usage: zk73ctl [options] COMMAND ...\n"
        "Reads and writes the parameters of a 12-channel temperature module over Modbus RTU.\n"
        "\n"
        "Options:\n"
        "  --port PORT          COMn (a port number as the window lists it), a device path,\n"
        "                       tcp://HOST:PORT (serial server, raw: the line is the\n"
        "                       server's), rfc2217://HOST:PORT (serial server whose line\n"
        "                       is set from here) or modbus-tcp://HOST:PORT (Modbus TCP\n"
        "                       gateway, unit id = --address); HOST: a name, an IPv4 or a\n"
        "                       [bracketed] IPv6 address (default COM1)\n"
        "  --baud B             PC baud rate (default 9600)\n"
        "  --parity P           none, odd or even (default none; a pseudo-terminal takes none)\n"
        "  --stop S             1 or 2 stop bits (default 1)\n"
        "  --address N          station address %1..%2 (default 1; 0 reaches any one module)\n"
        "  --timeout MS         silence allowed beyond the frames' time on the wire (default\n"
        "                       500; scan: beyond the request's, default measured from the\n"
        "                       line's answers)\n"
        "  --retries N          repeats of a request without a valid reply (default 2; scan:\n"
        "                       silence is not asked again, a damaged reply once)\n"
        "  --json               JSON output\n"
        "  --single             one register per read request\n"
        "  --verbose            log bytes that answered no request (late, doubled, foreign),\n"
        "                       dropped unread, on standard error\n"
        "  --help, --version\n"
        "\n"
        "Commands:\n"
        "  get PARAM [--channel N|all]        print a value (per-channel default: all)\n"
        "  set PARAM VALUE [--channel N|all] [--force]\n"
        "                                     write a value; 'all' writes one 0x10 frame;\n"
        "                                     --force: %3, which no\n"
        "                                     PC port here can follow after the restart\n"
        "  restart                            restart the module (applies address, baud,\n"
        "                                     stop bits and parity)\n"
        "  reset-comm                         reset address 1, 9600, none, 1 stop bit (only\n"
        "                                     within 2 s of power-up or restart)\n"
        "  dump                               every parameter, table or JSON\n"
        "  apply FILE [--line-settings]       write a dump's channel parameters, read back,\n"
        "                                     print differences ('-' reads stdin); the\n"
        "                                     module's address, baud, stop bits and parity\n"
        "                                     only with --line-settings\n"
        "  scan [--ports LIST] [--bauds LIST] [--addresses RANGE] [--framings LIST] [--quiet]\n"
        "       [--delivery D]\n"
        "                                     find modules on all ports at once: probe at\n"
        "                                     address 0 per port and line, or read the\n"
        "                                     address register at each address of RANGE\n"
        "                                     (e.g. 1-10,20). Each framing of LIST (default\n"
        "                                     8N1,8N2,8E1,8O1) is tried on every rate before\n"
        "                                     the next; a port's scan ends at the first line\n"
        "                                     that answers. Default ports: every COM number\n"
        "                                     the port map knows; default rates: 9600 19200\n"
        "                                     115200 38400 57600 4800 2400 1200 600 300.\n"
        "                                     Prints one line per module: port rate address\n"
        "                                     framing. LIST may mix endpoints; tcp:// and\n"
        "                                     modbus-tcp:// are probed once, at the line\n"
        "                                     they have, and print '?' for rate and framing.\n"
        "                                     On a terminal, stderr shows the probe under way\n"
        "                                     and the time left (--quiet: not); finding\n"
        "                                     nothing, it names what was tried.\n"
        "                                     --delivery auto|bytes|whole: how a local line\n"
        "                                     hands replies over; bytes (a UART) judges\n"
        "                                     silence at a reply's first character, whole\n"
        "                                     once a whole reply would have come. auto\n"
        "                                     (default): a USB adapter by its latency timer\n"
        "                                     (1 ms: bytes), another serial device bytes,\n"
        "                                     anything else (a pseudo-terminal) whole;\n"
        "                                     network endpoints always whole; census too\n"
        "  census [--ports LIST] [--bauds LIST] [--addresses RANGE] [--framings LIST]\n"
        "         [--csv] [--quiet]           every module on every line that answers: the\n"
        "                                     scan over addresses (default 1-247), then each\n"
        "                                     module's model, firmware, identifier, own line\n"
        "                                     settings and channel count. An address where\n"
        "                                     replies arrive damaged or identifiers alternate\n"
        "                                     is reported as probably two modules there, with\n"
        "                                     what was seen. Table, --json or --csv\n"
        "  readdress NEW [--wait S]           the module at --address moves to NEW, one at a\n"
        "                                     time where two share the address: while two\n"
        "                                     answer nothing is written and it waits (up to\n"
        "                                     S s, default 120) for all but one to be powered\n"
        "                                     off; NEW must be free. Writes the address,\n"
        "                                     restarts the module and reads it back at NEW.\n"
        "                                     --power-up: through the communication reset\n"
        "                                     window instead, one module at a time as they\n"
        "                                     are powered on: waits until nothing answers at\n"
        "                                     --address, checks NEW and 1 at 9600 8N1 are\n"
        "                                     free, asks for one module to be powered on,\n"
        "                                     sends reset-comm to it within its 2 s (only\n"
        "                                     when one answers), then moves it from 1 to NEW;\n"
        "                                     it answers at NEW at 9600 8N1\n"
        "  watch [--interval S] [--count N] [--no-header] [--reconnect] [--stats]\n"
        "                                     CSV: a header line (time,CH1..CH12), then ISO\n"
        "                                     8601 time and the 12 temperatures (default\n"
        "                                     every 1 s until interrupted; a missed reading\n"
        "                                     leaves its fields empty and the exit code 3;\n"
        "                                     --json: one object a line, no header).\n"
        "                                     --reconnect: a lost port is tried again every\n"
        "                                     3 s, each missed reading a line of empty fields.\n"
        "                                     No header when the output continues a file that\n"
        "                                     is not empty (watch ... >> log.csv). --stats:\n"
        "                                     at the end (also at SIGINT or SIGTERM) the\n"
        "                                     line's health on stderr: frames sent, answered,\n"
        "                                     time-outs, damaged, exceptions, retries,\n"
        "                                     response time (--json: one object)\n"
        "  ports                              each COM number as the window lists it: its\n"
        "                                     device, description and whether it opens\n"
        "  recipe new|check FILE, station RECIPE\n"
        "                                     the production station: see zk73ctl station\n"
        "                                     --help\n"
        "  listen [--pcap FILE] [--duration S]  monitor a bus that another master drives,\n"
        "                                     receive only; see 'listen --help'\n"
        "  records list|show ID|export|verify|certificate ID [--records WHERE] ...\n"
        "                                     the production records; see 'records --help'\n"
        "\n");
    // The leading newline sets the exit codes apart from the parameter help before them.
    const QString tail = QStringLiteral("\n") + ExitCodes::helpText();
    // arg() replaces the lowest-numbered placeholder left, so the order of the calls decides which
    // value lands where. The two help tables are added after the last call, so a percent sign in
    // them is left alone.
    return head.arg(ModuleParams::AnyStation)
               .arg(ModuleParams::LastStation)
               .arg(ParamCatalog::forcedText())
        + ParamCatalog::helpText() + tail;
}
