/*
 * Runs the `station` and `recipe` commands of the command line, from splitting the arguments to
 * the process's exit code. main() parses first, picks an application object, and calls start()
 * from inside the event loop; start() goes on to recipeCheck(), recipeNew() or station(). The last
 * two then proceed by signals, and whatever way a command ends, finish() emits done(), which
 * main() turns into the exit code. For a station, StationCore drives the units, while this code
 * feeds it serials, prints its events, writes certificates and counts verdicts. m_stopping,
 * m_unitsWanted and m_verdicts are shared by those handlers and decide both when the core is
 * stopped and which code is returned.
 */
#include "cli/StationCommands.h"
#include "cli/CertificateLoader.h"

#include "cli/Console.h"
#include "cli/CtlCommands.h"
#include "device/LinkFactory.h"
#include "device/ModbusClient.h"
#include "device/ModbusLink.h"
#include "device/ReadAllJob.h"
#include "protocol/ModuleParams.h"
#include "protocol/PlainText.h"
#include "serial/Endpoint.h"
#include "serial/PortMap.h"
#include "serial/ProgramSettings.h"
#include "station/RecordStore.h"
#include "station/StartChecks.h"
#include "station/StationCore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>

using namespace Station;

namespace {

// One row of the option table in parse(). One of the two member pointers is set and the other is
// null: `value` for an option that takes text, `flag` for a bare switch. A row with a flag is
// treated as taking no value.
struct Own {
    const char* name;
    QString StationCommands::*value;
    bool StationCommands::*flag;
};

// Reads a whole decimal number from lo to hi, both included, ignoring blanks around it. Empty
// text, other characters and numbers out of range all give nullopt, so callers need one test: with
// 1..16, " 12 " gives 12, while "17" and "3x" give nothing.
std::optional<int> whole(const QString& text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Pads to four lower-case hex digits: 42 becomes "0x002a".
QString hex4(quint16 v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')); }

} // namespace

// Decides by the first plain word alone, so `read station` is not a station command. It works on
// raw words before parse() has run, which is why it needs its own idea of which options take a
// value.
bool StationCommands::handles(const QStringList& arguments)
{
    // The command is the first word that is neither an option nor an option's value; every
    // common option but the flags takes a value.
    static const QStringList flags = { "--json", "--single", "--help", "-h", "--version", "--loop",
        "--serial-from-store", "--restore" };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // An option outside the flag list swallows the next word unless its value is attached.
            // In `--port 3 station r`, "3" is skipped and "station" is found; `--port=3 station r`
            // skips nothing extra. A new option without a value has to join the list above, or the
            // command word after it would be taken for its value.
            if (!flags.contains(a) && !a.contains(QLatin1Char('=')))
                ++i;
            continue;
        }
        return a == QLatin1String("station") || a == QLatin1String("recipe");
    }
    return false;
}

// Leaves out argv[0] and needs no application object, so it can be asked before one is made.
bool StationCommands::wanted(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return handles(arguments);
}

// Parses before any application object exists, because the kind of object depends on whether
// --certificates was given. A parse error is kept until a plain QCoreApplication has been made and
// is then reported without entering the event loop.
int StationCommands::main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    StationCommands commands;
    QString error;
    const bool parsed = commands.parse(arguments, &error);
    std::unique_ptr<QCoreApplication> app;
    if (parsed && !commands.m_certificates.isEmpty()) {
        // Only a station that writes certificates loads their writer and its GUI libraries.
        app = CertificateLoader::application(argc, argv);
        if (!app)
            return StoreFailed;
    }
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    // The window's store, so that the Ports pins name the same devices for both programs.
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    ProgramSettings::applyPortableSwitch(QCoreApplication::applicationDirPath());
    if (!parsed) {
        printErr(error + QStringLiteral("; see zk73ctl station --help"));
        return Usage;
    }
    // The lambda writes to this local by reference, which holds because exec() returns before the
    // function does.
    int exitCode = Done;
    QObject::connect(&commands, &StationCommands::done, &commands, [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });
    // start() can finish at once, for example on --help or a usage error. QCoreApplication::exit()
    // has no effect while no event loop runs, so calling start() directly would lose that exit and
    // leave exec() running for good. The zero timer puts the call inside the loop.
    QTimer::singleShot(0, &commands, [&commands]() { commands.start(); });
    QCoreApplication::exec();
    return exitCode;
}

QString StationCommands::usageText()
{
    return QStringLiteral(
        "Production station:\n"
        "  recipe new FILE [--port P] [--address N]\n"
        "                                     write a recipe whose template is the module's\n"
        "                                     configuration (no checks, serials typed, the\n"
        "                                     module's address and line kept), then edit it\n"
        "  recipe check FILE                  check a recipe whole; prints its name, SHA-256\n"
        "                                     and a summary (--json: one object)\n"
        "  station RECIPE [--nests LIST] [--serial S | --serial-from-store]\n"
        "          [--operator NAME] [--station NAME]\n"
        "          [--records PATH|postgresql://USER@HOST:PORT/DB]\n"
        "          [--certificates DIR] [--units N | --loop] [--restore] [--json]\n"
        "                                     commission units: each nest of LIST (numbers\n"
        "                                     of the recipe's nests, e.g. 1,3-4; default all)\n"
        "                                     runs one unit after another, all at once. One\n"
        "                                     event per line (--json: JSON lines naming\n"
        "                                     nest, run and step). Serials: --serial S for\n"
        "                                     the one unit, --serial-from-store (the\n"
        "                                     recipe's prefix), else one line per unit on\n"
        "                                     stdin (a file, a pipe, a barcode scanner),\n"
        "                                     queued in their order for the nests as they\n"
        "                                     ask ('serial-needed'); the end says how many\n"
        "                                     were left unused. --station NAME: the\n"
        "                                     station's name in the records (default the\n"
        "                                     host name). --units N ends after N\n"
        "                                     units (default one per nest), --loop runs\n"
        "                                     until SIGINT or SIGTERM (the runs on the wire\n"
        "                                     end ABORTED after their exchange). --restore\n"
        "                                     writes the as-found configuration back after\n"
        "                                     ERROR or ABORTED. A mislabelled unit (serial or\n"
        "                                     identifier bound to another) ends FAIL.\n"
        "  A reference instrument past its calibration date stops the station before it\n"
        "  starts (exit 6). A nest's network endpoint that cannot be reached at the start\n"
        "  stops the station (exit 2). A unit whose record could not be written in full\n"
        "  ends in ERROR (exit 9).\n"
        "\n"
        "%1")
        .arg(ExitCodes::helpText());
}

StationCommands::StationCommands(QObject* parent)
    : QObject(parent)
{
}

// The core goes first, whatever the order of the members in the header, so that the store and the
// recipe held here are still alive while it is torn down.
StationCommands::~StationCommands() { m_core.reset(); }

// Splits the words in two: options from the table are stored in their members, and everything else
// goes, in its order, to m_o.parse(). Station options may therefore stand before or after the
// command word. Returns false with *error set at the first fault.
bool StationCommands::parse(const QStringList& arguments, QString* error)
{
    static const Own own[] = {
        { "nests", &StationCommands::m_nests, nullptr },
        { "serial", &StationCommands::m_serial, nullptr },
        { "operator", &StationCommands::m_operator, nullptr },
        { "station", &StationCommands::m_stationName, nullptr },
        { "records", &StationCommands::m_records, nullptr },
        { "certificates", &StationCommands::m_certificates, nullptr },
        { "units", &StationCommands::m_units, nullptr },
        { "serial-from-store", nullptr, &StationCommands::m_serialFromStore },
        { "loop", nullptr, &StationCommands::m_loop },
        { "restore", nullptr, &StationCommands::m_restore },
    };
    QStringList common;
    QStringList mine;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const Own* o = nullptr;
        // Computed for every word but compared only if the word starts with "--". "--units=5"
        // gives the name "units" and the value "5"; the split is at the first '=', so a value may
        // itself contain one.
        QString name = a.mid(2), value;
        const int eq = name.indexOf(QLatin1Char('='));
        const bool inlineValue = eq >= 0;
        if (inlineValue) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        if (a.startsWith(QLatin1String("--")))
            for (const Own& x : own)
                if (name == QLatin1String(x.name))
                    o = &x;
        if (!o) {
            common << a;
            continue;
        }
        // Kept so that a station option given to `recipe` can be named in the refusal below; the
        // command is not known until m_o.parse() has run.
        mine << name;
        if (o->flag) {
            if (inlineValue) {
                *error = QStringLiteral("option '--%1' takes no value").arg(name);
                return false;
            }
            this->*(o->flag) = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("option '--%1' needs a value").arg(name);
                return false;
            }
            // The next word is the value whatever it looks like, and the extra step of i keeps it
            // from being read as a word of its own. An option given twice keeps its last value.
            value = arguments[++i];
        }
        this->*(o->value) = value;
    }
    if (!m_o.parse(common, error))
        return false;
    if (m_o.command == QLatin1String("recipe") && !mine.isEmpty()) {
        *error = QStringLiteral("option '--%1' does not apply to 'recipe'").arg(mine.first());
        return false;
    }
    return true;
}

// The one way out for all commands. Several signals can each report an end, and the first code
// wins: later calls do nothing, so done() is emitted once.
void StationCommands::finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT done(code);
}

void StationCommands::start()
{
    if (m_o.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return finish(Done);
    }
    if (m_o.command == QLatin1String("station"))
        return station();
    // m_o.args holds the words after the command, so args[0] is "new" or "check" and args[1] the
    // file. The size test here is what lets recipeNew() and recipeCheck() index args[1] without
    // looking. value(0) gives an empty string when there is no word at all.
    const QString sub = m_o.args.value(0);
    if (m_o.args.size() != 2 || (sub != QLatin1String("new") && sub != QLatin1String("check"))) {
        printErr(QStringLiteral("recipe wants 'new FILE' or 'check FILE'; see --help"));
        return finish(Usage);
    }
    if (sub == QLatin1String("new"))
        return recipeNew();
    recipeCheck();
}

// Turns an endpoint as written by the user or the recipe into something a link can be opened on,
// looking device numbers up in the system's port map. An empty target is the sign of failure; if
// no reason came with it, the message says that the number has no device. Both recipeNew() and the
// start checks of station() come through here.
bool StationCommands::resolve(const QString& endpoint, QString* target, QString* error) const
{
    QString why;
    *target = NestRunner::linkTarget(
        endpoint, [](int n) { return PortMap::fromSystem().device(n); }, &why);
    if (!target->isEmpty())
        return true;
    *error = why.isEmpty() ? QStringLiteral("%1: no device has this number").arg(endpoint)
                           : QStringLiteral("%1: %2").arg(endpoint, why);
    return false;
}

// --- recipe
// ---------------------------------------------------------------------------------------

void StationCommands::recipeCheck()
{
    QString error;
    const QString file = m_o.args[1];
    const auto r = Recipe::load(file, &error);
    if (!r) {
        printErr(QStringLiteral("%1: %2").arg(file, error));
        return finish(BadRecipe);
    }
    // A recipe that no station would start with is no good recipe either.
    if (const auto refused = StartChecks::recipeRefusal(*r, QDate::currentDate())) {
        printErr(QStringLiteral("%1: %2").arg(file, refused->text()));
        return finish(BadRecipe);
    }
    // The JSON object carries the name as the recipe has it; the text form passes it through
    // PlainText::shown first.
    if (m_o.json)
        printOut(QString::fromUtf8(QJsonDocument(QJsonObject {
                                                     { "name", r->name },
                                                     { "sha256", r->sha256() },
                                                     { "summary", r->summary() },
                                                     { "nests", r->nests.size() },
                                                 })
                                       .toJson(QJsonDocument::Compact)));
    else
        printOut(QStringLiteral("ok %1\nsha256 %2\n%3")
                     .arg(PlainText::shown(r->name), r->sha256(), r->summary()));
    finish(Done);
}

// Works as a chain of signals: open the link, read the identification registers, read the module's
// blocks, build the recipe, save it. The link, the client and the read job are members because
// this function returns long before they are done. Each failing stage ends the chain with
// finish().
void StationCommands::recipeNew()
{
    const QString file = m_o.args[1];
    const auto address = whole(m_o.address, ModuleParams::FirstStation, ModuleParams::LastStation);
    if (!address) {
        printErr(QStringLiteral("--address %1: a recipe is made from one module, %2..%3")
                     .arg(m_o.address)
                     .arg(ModuleParams::FirstStation)
                     .arg(ModuleParams::LastStation));
        return finish(Usage);
    }
    QString target, error;
    if (!resolve(m_o.port, &target, &error)) {
        printErr(error);
        return finish(Usage);
    }
    LineFormat line;
    // A rate that is not a number from 1 to 10000000 becomes 9600. The framing name is put
    // together from 8 data bits, the first letter of the parity and the stop bits: "even" and "1"
    // give "8E1".
    line.baud = whole(m_o.baud, 1, 10000000).value_or(9600);
    if (!LineFormat::fromName(
            QStringLiteral("8%1%2").arg(m_o.parity.left(1).toUpper(), m_o.stop), &line)) {
        printErr(
            QStringLiteral("--parity %1 --stop %2: no such framing").arg(m_o.parity, m_o.stop));
        return finish(Usage);
    }
    // fromName() was handed the whole line to fill in, so the rate is set once more after it; this
    // way the rate asked for holds whatever that call wrote.
    line.baud = whole(m_o.baud, 1, 10000000).value_or(9600);
    m_link = LinkFactory::create(target, line);
    m_client = std::make_unique<ModbusClient>(m_link.get());
    connect(m_link.get(), &ModbusLink::openFailed, this, [this](const LinkOpenError& e) {
        printErr(QStringLiteral("%1: cannot open: %2").arg(m_o.port, e.why));
        finish(PortFailed);
    });
    connect(m_link.get(), &ModbusLink::opened, this, [this, file, address]() {
        const quint64 id = m_client->send(ModbusRequest::readRegisters(
            quint8(*address), RegisterMap::RegIdentFirst, RegisterMap::IdentCount));
        // The handler has to disconnect itself, but its connection handle exists only after
        // connect() has returned. The shared pointer lets the lambda capture the place now and
        // find the handle there later.
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(m_client.get(), &ModbusClient::finished, this,
            [this, id, conn, file, address](quint64 got, const ModbusResult& r) {
                // The client reports the end of its requests through one signal, so the reply is
                // picked out by the id that send() returned. The handler is then disconnected
                // before the read job starts using the same client.
                if (got != id)
                    return;
                disconnect(*conn);
                if (!r.ok() || r.registers().size() != RegisterMap::IdentCount) {
                    printErr(QStringLiteral("%1: identification: no valid reply").arg(m_o.port));
                    return finish(NoReply);
                }
                const quint16 model = r.registers()[0];
                m_read = std::make_unique<ReadAllJob>(
                    m_client.get(), quint8(*address), ReadAllJob::moduleBlocks());
                connect(m_read.get(), &ReadAllJob::finished, this, [this, file, model]() {
                    if (!m_read->isOk()) {
                        printErr(QStringLiteral("%1: read at register %2: no valid reply")
                                     .arg(m_o.port, hex4(m_read->failedRegister())));
                        return finish(NoReply);
                    }
                    // The recipe takes its name from the file, without folder and last suffix:
                    // "jobs/line.a.json" gives "line.a".
                    QString error;
                    const auto made = Recipe::fromModule(m_read->config(), model,
                        QFileInfo(file).completeBaseName(), m_o.port, &error);
                    if (!made) {
                        printErr(error);
                        return finish(BadRecipe);
                    }
                    const Recipe& recipe = *made;
                    if (!recipe.save(file, &error)) {
                        printErr(error);
                        return finish(Usage);
                    }
                    printOut(QStringLiteral("wrote %1 (sha256 %2): %3")
                                 .arg(PlainText::shown(file), recipe.sha256(), recipe.summary()));
                    finish(Done);
                });
                m_read->start();
            });
    });
    // Opened last, once both outcomes have a handler, so that neither can be missed even if it is
    // reported at once.
    m_link->open();
}

// --- station ------------------------------------------------------------------------------------

void StationCommands::station()
{
    // Goes from the checks that need nothing but the options, through StartChecks, to the serial
    // source and the unit count, and starts the core at the very end. A refusal on the way returns
    // through finish() with no unit begun.
    if (m_o.args.size() != 1) {
        printErr(QStringLiteral("station takes one recipe file"));
        return finish(Usage);
    }
    QString error;
    // A certificate that cannot be written is found out before a unit runs, not after its run.
    if (!m_certificates.isEmpty()) {
        // mkpath() creates missing parent folders too and succeeds if the folder is already there,
        // so the folder exists from here on even when a later check refuses the start.
        const bool made = QDir().mkpath(m_certificates);
        const QFileInfo dir(m_certificates);
        if (!made || !dir.isDir() || !dir.isWritable()) {
            printErr(QStringLiteral("--certificates %1: not a folder that can be written; "
                                    "nothing runs")
                         .arg(m_certificates));
            return finish(Usage);
        }
    }
    // Which nests: numbers and ranges here, against the recipe in the checks before start.
    QList<int> nests;
    if (!m_nests.isEmpty()) {
        for (const QString& part : m_nests.split(QLatin1Char(','))) {
            const QStringList ends = part.split(QLatin1Char('-'));
            const auto lo = whole(ends.value(0), 1, 16);
            // A single number is a range onto itself: "1,3-4" gives 1, 3, 4. An empty part
            // ("1,,2"), a backward range ("4-3") and a third end ("1-2-3") are refused. Overlaps
            // count once, so "1-3,2" gives 1, 2, 3. With no --nests the list stays empty.
            const auto hi = ends.size() == 2 ? whole(ends[1], 1, 16) : lo;
            if (!lo || !hi || *hi < *lo || ends.size() > 2) {
                printErr(QStringLiteral("--nests %1: numbers 1..16 and ranges, e.g. 1,3-4")
                             .arg(m_nests));
                return finish(Usage);
            }
            for (int n = *lo; n <= *hi; ++n)
                if (!nests.contains(n))
                    nests << n;
        }
    }
    if (m_loop && !m_units.isEmpty()) {
        printErr(QStringLiteral("--units and --loop exclude each other"));
        return finish(Usage);
    }
    // Names go into every record and certificate: none with a control character in it.
    if (m_operator.isEmpty())
        m_operator = qEnvironmentVariable("USER");
    // The pairs point at the members, so the operator name is checked as it will be used,
    // including one just taken from the environment.
    for (const auto& [option, value] :
        { std::pair { "--operator", &m_operator }, std::pair { "--serial", &m_serial } }) {
        const QString why = PlainText::fault(*value);
        if (!why.isEmpty()) {
            printErr(QStringLiteral("%1 %2: %3; nothing runs")
                         .arg(QLatin1String(option), PlainText::shown(*value), why));
            return finish(Usage);
        }
    }

    // Every check before start, the window's own.
    StartChecks::Inputs in;
    in.recipePath = m_o.args[0];
    in.station = m_stationName;
    in.nests = nests;
    // Fits resolve() to the shape the checks want, with an empty string for failure.
    in.resolve = [this](const QString& endpoint, QString* why) {
        QString target;
        return resolve(endpoint, &target, why) ? target : QString();
    };
    // m_store keeps ownership and the checks get a plain pointer. The store has to stay open after
    // them, because writeCertificate() reads finished runs back from it.
    in.store = [this](QString* why) {
        m_store = RecordStore::open(m_records, why);
        return m_store.get();
    };
    Refusal refusal;
    auto plan = StartChecks::run(in, &refusal);
    if (!plan) {
        printErr(refusal.text());
        // Maps the kind of refusal to an exit code: a fault of the recipe or an expired reference,
        // a fault of the store, and for a bad station name or nest, which come from the command
        // line, the usage code below.
        switch (refusal.kind) {
        case Refusal::BadRecipe:
        case Refusal::RecipeChanged:
        case Refusal::ReferenceExpired:
            return finish(BadRecipe);
        case Refusal::StoreUnusable:
            return finish(StoreFailed);
        case Refusal::BadStationName:
        case Refusal::BadNest:
            break;
        }
        return finish(Usage);
    }
    // A working copy: the serial options below change its serial source, and it is put back into
    // the plan before the core is made from it.
    m_recipe = plan->recipe;

    // One unit per nest unless --units says otherwise: nests 1,3-4 make 3 units. With --loop the
    // count becomes 0, which endWhenDone(), takeSerials() and onNestEnded() read as no limit.
    m_unitsWanted = int(plan->nests.size());
    if (!m_units.isEmpty()) {
        const auto n = whole(m_units, 1, 1000000);
        if (!n) {
            printErr(QStringLiteral("--units %1: expected 1..1000000").arg(m_units));
            return finish(Usage);
        }
        m_unitsWanted = *n;
    }
    if (m_loop)
        m_unitsWanted = 0;
    // Tested after the count is settled, since the default depends on the nests: with two nests
    // and no --units the count is 2 and --serial is refused; --units 1 makes it valid.
    if (!m_serial.isEmpty() && (m_serialFromStore || m_unitsWanted != 1)) {
        printErr(QStringLiteral(
            "--serial names one unit: not with --serial-from-store, --loop or more units"));
        return finish(Usage);
    }
    // Either option overrides the recipe's own serial source; with neither, the recipe's choice
    // stands. Serials from the store need the prefix, so its absence is refused here.
    if (m_serialFromStore) {
        if (m_recipe.serialPrefix.isEmpty()) {
            printErr(QStringLiteral("--serial-from-store: the recipe names no serial prefix"));
            return finish(Usage);
        }
        m_recipe.serialSource = Recipe::SerialSource::Store;
    } else if (!m_serial.isEmpty()) {
        m_recipe.serialSource = Recipe::SerialSource::Typed;
    }
    // Runs that the checks found unfinished are reported as ordinary events. m_core is still null
    // at this point, which is why onEvent() tests it.
    for (qint64 id : plan->interrupted) {
        StationEvent e;
        e.run = id;
        e.message = QStringLiteral("run %1 was left unfinished: INTERRUPTED").arg(id);
        onEvent(e);
    }

    // A stop by signal: the runs on the wire end ABORTED once their exchange is over.
    m_stopRequests = std::make_unique<StopRequests>();
    connect(m_stopRequests.get(), &StopRequests::requested, this,
        [this]() { stopAll(QStringLiteral("stopped by a signal")); });
    // Standard input is read only when serials are typed and none was given as an option.
    // m_stdinUsed stays true after the reader has gone, so "used and now ended" (m_stdin null) can
    // be told from "not used".
    if (m_recipe.serialSource == Recipe::SerialSource::Typed && m_serial.isEmpty()) {
        m_stdinUsed = true;
        m_stdin = std::make_unique<StdinReader>();
        connect(m_stdin.get(), &StdinReader::received, this, &StationCommands::onStdin);
        connect(m_stdin.get(), &StdinReader::ended, this, &StationCommands::onStdinEnded);
    }

    StationCore::Options options;
    options.operatorName = m_operator;
    options.toolVersion = QStringLiteral(ZK73_VERSION);
    options.units = m_unitsWanted;
    plan->recipe = m_recipe;
    m_core = std::make_unique<StationCore>(*plan, options);
    // Queued before start(), so the serial is already there when the unit asks for it.
    if (!m_serial.isEmpty())
        m_core->enterSerial(m_serial);
    connect(m_core.get(), &StationCore::event, this, &StationCommands::onEvent);
    // Covers a unit that asks after standard input has ended. The stop is put off to the event
    // loop so that the core is not stopped from within its own signal.
    connect(m_core.get(), &StationCore::serialWanted, this, [this]() {
        if (m_stdinUsed && !m_stdin)
            QTimer::singleShot(
                0, this, [this]() { stopAll(QStringLiteral("no more serials on stdin")); });
    });
    connect(m_core.get(), &StationCore::runFinished, this, &StationCommands::onRunFinished);
    connect(m_core.get(), &StationCore::ended, this, &StationCommands::onNestEnded);
    connect(m_core.get(), &StationCore::refused, this,
        [this](int nest, const QString& target, const QString& why) {
            printErr(QStringLiteral("nest %1: %2: cannot open: %3").arg(nest).arg(target, why));
            // Makes onNestEnded() return PortFailed ahead of any verdict that other nests reached.
            m_refused = true;
            stopAll(QStringLiteral("stopping: nest %1 is refused").arg(nest));
        });
    m_core->start();
}

// Prints one event as a JSON line or a text line. Besides the core's signal, station() and
// writeCertificate() call it directly, so their messages have the same form.
void StationCommands::onEvent(const StationEvent& e)
{
    // A copy, because the event is const and a message may be added to it; the other fields are
    // still read from `e`.
    StationEvent said = e;
    // Which nest the next line of stdin goes to: the units take them in their arrival order.
    if (e.kind == StationEvent::SerialNeeded && m_core && said.message.isEmpty())
        if (const int next = m_core->nextSerialNest())
            said.message = QStringLiteral("next serial to nest %1").arg(next);
    // Nobody here can say a mislabelled unit is what its label says: it is refused.
    if (e.kind == StationEvent::Mislabel && m_core)
        if (UnitRun* run = m_core->current(e.nest))
            QTimer::singleShot(0, run, [run]() { run->confirmMislabel(false); });
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    if (m_o.json) {
        QJsonObject o { { "time", time }, { "event", eventKindName(e.kind) }, { "nest", e.nest },
            { "run", e.run } };
        if (!e.step.isEmpty())
            o.insert("step", e.step);
        if (e.kind == StationEvent::StepEnded || e.kind == StationEvent::Verdict
            || e.kind == StationEvent::Measured)
            o.insert("verdict", verdictName(e.verdict));
        if (!said.message.isEmpty())
            o.insert("message", said.message);
        if (e.measurement) {
            const Measurement& m = *e.measurement;
            o.insert("channel", m.channel);
            o.insert("name", m.name);
            // A channel without a reading is null in JSON and "-" in text. JSON gives whichever
            // limit exists, whereas the text shows limits only when both are set.
            o.insert("value", m.value ? QJsonValue(*m.value) : QJsonValue());
            if (m.low)
                o.insert("low", *m.low);
            if (m.high)
                o.insert("high", *m.high);
        }
        printOut(PlainText::shownInJson(
            QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
        return;
    }
    QString text = QStringLiteral("%1 nest %2").arg(time).arg(e.nest);
    // Run 0 means there is no run to name: the text leaves it out, while JSON keeps the field with
    // 0 so that its lines have the same basic keys.
    if (e.run)
        text += QStringLiteral(" run %1").arg(e.run);
    text += QLatin1Char(' ') + eventKindName(e.kind);
    if (!e.step.isEmpty())
        text += QLatin1Char(' ') + e.step;
    if (e.kind == StationEvent::StepEnded || e.kind == StationEvent::Verdict
        || e.kind == StationEvent::Measured)
        text += QLatin1Char(' ') + verdictName(e.verdict);
    if (e.measurement) {
        const Measurement& m = *e.measurement;
        text += QStringLiteral(" ch%1 %2 = %3")
                    .arg(m.channel)
                    .arg(m.name, m.value ? QString::number(*m.value) : QStringLiteral("-"));
        if (m.low && m.high)
            text += QStringLiteral(" [%1..%2]").arg(*m.low).arg(*m.high);
    }
    if (!said.message.isEmpty())
        text += QStringLiteral(": ") + said.message;
    printOut(PlainText::shown(text));
}

// Counts the verdict, then writes the certificate and looks whether the batch is done. With
// --restore, a run that ended in ERROR or ABORTED puts off both steps until the configuration has
// been written back.
void StationCommands::onRunFinished(const RunRecord& r)
{
    m_verdicts << r.verdict;
    if (m_restore && (r.verdict == Verdict::Error || r.verdict == Verdict::Aborted)) {
        if (UnitRun* run = m_core->current(r.nest)) {
            // Holds the batch open. With one unit wanted and that unit in ERROR, the verdict count
            // is already 1 of 1, but endWhenDone() returns while this counter is 1. It drops to 0
            // either when `restored` arrives or when the run turns out unable to restore, and the
            // end is then tried again.
            ++m_restoring;
            const qint64 id = r.id;
            const int nest = r.nest;
            connect(run, &UnitRun::restored, this, [this, id, nest]() {
                --m_restoring;
                // The certificate shows the restore too.
                writeCertificate(id, nest);
                endWhenDone();
            });
            // Once the run has settled into waiting for the unit's removal.
            QTimer::singleShot(0, run, [this, run, id, nest]() {
                if (run->canRestore()) {
                    run->restore();
                } else {
                    --m_restoring;
                    writeCertificate(id, nest);
                    endWhenDone();
                }
            });
        }
        return;
    }
    writeCertificate(r.id, r.nest);
    endWhenDone();
}

// Does nothing without --certificates or for id 0. A failure does not stop the station: it is
// reported as an event, and it sets the exit code only if nothing worse happened.
void StationCommands::writeCertificate(qint64 id, int nest)
{
    if (m_certificates.isEmpty() || id == 0)
        return;
    StationEvent e;
    e.nest = nest;
    e.run = id;
    e.step = QStringLiteral("certificate");
    // The record as the store sealed it, not as the run holds it.
    QString error;
    const auto record = m_store->run(id, &error);
    const QString path
        = record ? CertificateLoader::writePdfInto(*record, m_certificates, &error) : QString();
    // The step already says "certificate": the message is the file, or why there is none.
    e.message = path.isEmpty() ? QStringLiteral("not written: %1").arg(error) : path;
    if (path.isEmpty())
        m_certificateFailed = true;
    onEvent(e);
}

// Called after each step that could have been the last. With 3 units wanted and 2 verdicts it
// returns; at the third it stops the core, unless a restore is still running. With --loop it does
// nothing.
void StationCommands::endWhenDone()
{
    // The batch is complete: no nest need wait for its last unit to be taken away.
    if (m_unitsWanted == 0 || m_verdicts.size() < m_unitsWanted || m_restoring > 0 || m_stopping)
        return;
    // Set before the stop so that a later stopAll() neither prints a reason nor stops the core a
    // second time.
    m_stopping = true;
    m_core->stop();
}

void StationCommands::onStdinEnded()
{
    // No more serials will come; a last line without its end of line counts too. The reader goes
    // once its signal has returned.
    m_stdin.release()->deleteLater();
    // If the input did end with an end of line, this only adds an empty line, which takeSerials()
    // skips.
    m_stdinBuffer.append('\n');
    takeSerials(true);
}

// Bytes come in pieces that may cut a serial in two, so the rest waits in the buffer: "A1\nA"
// yields A1, and a following "2\n" completes A2.
void StationCommands::onStdin(const QByteArray& bytes)
{
    m_stdinBuffer.append(bytes);
    takeSerials(false);
}

void StationCommands::takeSerials(bool ended)
{
    int eol;
    while ((eol = int(m_stdinBuffer.indexOf('\n'))) >= 0) {
        // Split as bytes and decoded a full line at a time, so a UTF-8 character cut between two
        // pieces is whole again by now. Trimming also removes the '\r' of a Windows end of line.
        const QString line = QString::fromUtf8(m_stdinBuffer.left(eol)).trimmed();
        m_stdinBuffer.remove(0, eol + 1);
        if (line.isEmpty())
            continue;
        // A serial scanned before its unit asks waits for it, in its order.
        if (m_core)
            m_core->enterSerial(line);
    }
    // Serials still queued are used up first; when they are gone, the serialWanted handler in
    // station() does the stopping. With an empty queue the stop comes at once if a nest is waiting
    // or the station runs without a limit.
    if (ended) {
        // No more serials will come: the units waiting for one cannot be recorded.
        if (m_core && m_core->queuedSerials() == 0
            && (m_core->nestsWaitingForSerial() > 0 || m_unitsWanted == 0))
            stopAll(QStringLiteral("no more serials on stdin"));
    }
}

// The first reason wins and is the one printed; once a stop is under way, including the normal one
// at the end of a batch, further calls do nothing.
void StationCommands::stopAll(const QString& why)
{
    if (m_stopping)
        return;
    m_stopping = true;
    printErr(why);
    if (m_core)
        m_core->stop();
}

void StationCommands::onNestEnded()
{
    // One code for the whole station, the first match in this order: refused nest, ERROR, ABORTED,
    // FAIL, stopped early, certificate not written. Three units wanted and a signal after two
    // passes gives UnitAborted. A completed batch also has m_stopping set, but its count is full,
    // so it goes on to Done; so does a --loop station whose units all passed.
    int code = Done;
    if (m_refused)
        code = PortFailed;
    else if (m_verdicts.contains(Verdict::Error))
        code = UnitError;
    else if (m_verdicts.contains(Verdict::Aborted))
        code = UnitAborted;
    else if (m_verdicts.contains(Verdict::Fail))
        code = UnitFailed;
    else if (m_stopping && m_unitsWanted && m_verdicts.size() < m_unitsWanted)
        code = UnitAborted; // stopped before the batch was done
    else if (m_certificateFailed)
        code = StoreFailed;
    if (m_stdinUsed)
        printErr(QStringLiteral("serials left unused: %1").arg(m_core->queuedSerials()));
    // Let the last queued deletions run before the loop ends.
    QTimer::singleShot(0, this, [this, code]() { finish(code); });
}
