/*
 * Lists, shows, exports, verifies and certifies the runs of a record store from the command line.
 * wanted() decides from the raw arguments whether this command is meant; main() parses them into
 * Options, makes the application object the action needs and hands over to act(). act() checks the
 * options before it opens the store, so misuse costs no reading. Results go to stdout and messages
 * to stderr, and the exit code tells misuse, a failed store and a changed record apart.
 */
#include "cli/RecordsCommand.h"

#include "cli/CertificateLoader.h"
#include "protocol/PlainText.h"
#include "serial/ProgramSettings.h"
#include "station/RecordExport.h"
#include "station/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>

#include <cstdio>
#include <memory>

using Station::RunRecord;
using Station::Verdict;

namespace RecordsCommand {

namespace {

    // Options that take a value: the records command's own and zk73ctl's global ones (so that
    // "--port COM3 records" is not read as the command COM3).
    const char* const ValueOptions[]
        = { "records", "since", "until", "serial", "station", "verdict", "limit", "after", "format",
              "out", "port", "baud", "parity", "stop", "address", "timeout", "retries" };
    // The part of ValueOptions that records accepts itself. An option of its own has to stand in
    // both: missing above, wanted() would take its value for the command word; missing here,
    // parse() refuses it.
    const char* const OwnValues[] = { "records", "since", "until", "serial", "station", "verdict",
        "limit", "after", "format", "out" };

    bool takesValue(const QString& name, bool ownOnly)
    {
        if (ownOnly) {
            for (const char* o : OwnValues)
                if (name == QLatin1String(o))
                    return true;
            return false;
        }
        for (const char* o : ValueOptions)
            if (name == QLatin1String(o))
                return true;
        return false;
    }

    void out(const QString& s) { std::fputs(s.toUtf8().constData(), stdout); }

    // A record's text as one line a terminal shows as it is (see PlainText).
    QString safe(const QString& s) { return PlainText::shown(s); }

    void err(const QString& s)
    {
        std::fputs((QStringLiteral("zk73ctl records: ") + safe(s) + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
            stderr);
    }

    struct Options {
        QString action;
        QStringList args;
        QMap<QString, QString> values;
        bool json = false, help = false;
    };

    // Takes the arguments without the program's name. It stops at the first error and leaves o
    // half filled, so main() uses o only when this returns true.
    bool parse(const QStringList& arguments, Options* o, QString* error)
    {
        bool seenCommand = false;
        for (int i = 0; i < arguments.size(); ++i) {
            const QString& t = arguments[i];
            if (t == QLatin1String("-h") || t == QLatin1String("--help")) {
                o->help = true;
                continue;
            }
            if (t == QLatin1String("--json")) {
                o->json = true;
                continue;
            }
            if (t.startsWith(QLatin1String("--"))) {
                QString name = t.mid(2), value;
                const int eq = name.indexOf(QLatin1Char('='));
                // Both "--limit=5" and "--limit 5" end up as limit and 5. "--limit=" gives an
                // empty value, which is left for filterOf to refuse.
                if (eq >= 0) {
                    value = name.mid(eq + 1);
                    name.truncate(eq);
                } else if (takesValue(name, true)) {
                    if (i + 1 >= arguments.size()) {
                        *error = QStringLiteral("option '--%1' needs a value").arg(name);
                        return false;
                    }
                    // The next word is taken as it stands, even with a dash in front, which is
                    // what lets "--out -" name standard output.
                    value = arguments[++i];
                }
                // zk73ctl's global options are refused here, although wanted() steps over them:
                // "--port COM3 records list" gets this message and is not read as another command.
                if (!takesValue(name, true)) {
                    *error = QStringLiteral("option '--%1' does not apply to 'records'").arg(name);
                    return false;
                }
                o->values.insert(name, value);
                continue;
            }
            if (t.startsWith(QLatin1Char('-')) && t.size() > 1) {
                *error = QStringLiteral("unknown option '%1'").arg(t);
                return false;
            }
            // "records show 12" gives the action show and args holding 12; counting the arguments
            // is left to act().
            if (!seenCommand)
                seenCommand = true; // "records"
            else if (o->action.isEmpty())
                o->action = t;
            else
                o->args << t;
        }
        return true;
    }

    // A date is midnight UTC of that day; a time without a zone is UTC too.
    QDateTime parseTime(const QString& text)
    {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        // The length test keeps a text with a time of day out of this branch, where its time would
        // be dropped.
        if (d.isValid() && text.size() == 10)
            return QDateTime(d, QTime(0, 0), Qt::UTC);
        QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            return t;
        // Without a zone the text parses as local time. setTimeSpec changes the label and leaves
        // the digits: 08:30 becomes 08:30 UTC, whereas 08:30+02:00 skips this and is converted to
        // 06:30 UTC below.
        if (t.timeSpec() == Qt::LocalTime)
            t.setTimeSpec(Qt::UTC);
        return t.toUTC();
    }

    // Options not given leave their fields of f alone, apart from serial and station, which then
    // become empty.
    bool filterOf(const Options& o, RecordStore::Filter* f, QString* error)
    {
        for (const char* key : { "since", "until" }) {
            if (!o.values.contains(QLatin1String(key)))
                continue;
            const QDateTime t = parseTime(o.values.value(QLatin1String(key)));
            if (!t.isValid()) {
                *error = QStringLiteral("--%1 %2: expected YYYY-MM-DD or an ISO 8601 time")
                             .arg(QLatin1String(key), o.values.value(QLatin1String(key)));
                return false;
            }
            (qstrcmp(key, "since") == 0 ? f->since : f->until) = t;
        }
        f->serial = o.values.value(QStringLiteral("serial"));
        f->station = o.values.value(QStringLiteral("station"));
        if (o.values.contains(QStringLiteral("verdict"))) {
            const QString v = o.values.value(QStringLiteral("verdict"));
            f->verdict = Station::verdictFromName(v);
            // A skipped verdict has a name but is refused like an unknown one. The optional is
            // tested first, since it may only be read when it holds a value.
            if (!f->verdict || *f->verdict == Verdict::Skipped) {
                *error = QStringLiteral("--verdict %1: expected PASS, FAIL, ERROR, ABORTED, "
                                        "INTERRUPTED or RUNNING")
                             .arg(v);
                return false;
            }
        }
        if (o.values.contains(QStringLiteral("limit"))) {
            bool ok = false;
            // toInt fails beyond int, so 3000000000 is refused along with 0 and text.
            f->limit = o.values.value(QStringLiteral("limit")).toInt(&ok);
            if (!ok || f->limit < 1) {
                *error = QStringLiteral("--limit: expected a whole number from 1");
                return false;
            }
        }
        if (o.values.contains(QStringLiteral("after"))) {
            bool ok = false;
            // Run ids are 64-bit and start at 1 here; act() reads a nonzero after as one that was
            // given.
            f->after = o.values.value(QStringLiteral("after")).toLongLong(&ok);
            if (!ok || f->after < 1) {
                *error = QStringLiteral("--after: expected a run id");
                return false;
            }
        }
        return true;
    }

    // 0x2f prints as 0x002F: the digits are raised before the prefix is added, so the x stays
    // small.
    QString hex4(const std::optional<quint16>& v)
    {
        return v ? QStringLiteral("0x%1").arg(
                   QString::number(*v, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                 : QStringLiteral("-");
    }

    QString utc(const QDateTime& t)
    {
        return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                           : QStringLiteral("-");
    }

    // The empty hash is tested first: a run that has not ended has no seal to break. Otherwise
    // intact() decides, and a mismatch shows both the stored hash and the present one.
    QString sealText(const RunRecord& r)
    {
        if (r.recordSha256.isEmpty())
            return QStringLiteral("not sealed (the run has not ended)");
        if (r.intact())
            return r.recordSha256 + QStringLiteral(" (matches the record)");
        return r.recordSha256
            + QStringLiteral(
                " (DOES NOT MATCH: the record was changed afterwards; it hashes to %1)")
                  .arg(r.sha256());
    }

    void printList(const QList<RunRecord>& runs, bool json)
    {
        if (json) {
            for (const RunRecord& r : runs) {
                QJsonObject o = r.toJson();
                // act() asks for no details when listing, so steps and measurements are left to
                // show and export.
                o.remove(QStringLiteral("steps"));
                o.remove(QStringLiteral("measurements"));
                out(PlainText::shownInJson(
                        QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)))
                    + QLatin1Char('\n'));
            }
            return;
        }
        // Negative widths pad on the right. The rows below must use the same ones; a longer value
        // is not cut and pushes the rest of its row along. trimmed() takes off the blanks that an
        // empty failed step leaves at the end.
        out(QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                .arg(QStringLiteral("RUN"), -6)
                .arg(QStringLiteral("STARTED (UTC)"), -19)
                .arg(QStringLiteral("SERIAL"), -14)
                .arg(QStringLiteral("STATION"), -12)
                .arg(QStringLiteral("NEST"), -4)
                .arg(QStringLiteral("VERDICT"), -11)
                .arg(QStringLiteral("TRY"), -3)
                .arg(QStringLiteral("FAILED STEP")));
        for (const RunRecord& r : runs)
            out(QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                    .arg(r.id, -6)
                    .arg(utc(r.started), -19)
                    .arg(r.serial.isEmpty() ? QStringLiteral("-") : safe(r.serial), -14)
                    .arg(safe(r.station), -12)
                    .arg(r.nest, -4)
                    .arg(Station::verdictName(r.verdict), -11)
                    .arg(r.attempt, -3)
                    .arg(safe(r.failedStep))
                    .trimmed()
                + QLatin1Char('\n'));
    }

    void printRun(const RunRecord& r)
    {
        // Passes each value through safe itself, so callers hand over the record's raw text. Names
        // are padded to 15 to line the values up.
        auto line = [](const char* k, const QString& v) {
            out(QStringLiteral("%1 %2\n").arg(QLatin1String(k), -15).arg(safe(v)));
        };
        line("run", QString::number(r.id));
        line("serial", r.serial);
        line("identifier", hex4(r.randomId));
        line("model", hex4(r.model));
        line("firmware", hex4(r.firmware));
        line("station", QStringLiteral("%1, nest %2").arg(r.station).arg(r.nest));
        line("operator", r.operatorName);
        line("recipe", QStringLiteral("%1 (sha256 %2)").arg(r.recipeName, r.recipeSha256));
        line("tool", r.toolVersion);
        line("started", utc(r.started) + QStringLiteral(" UTC"));
        line("ended", utc(r.ended) + QStringLiteral(" UTC"));
        line("verdict",
            Station::verdictName(r.verdict)
                + (r.failedStep.isEmpty() ? QString() : QStringLiteral(" at ") + r.failedStep));
        line("attempt",
            QString::number(r.attempt)
                + (r.retestOf ? QStringLiteral(", retest of run %1").arg(r.retestOf) : QString()));
        if (r.reference)
            line("reference",
                QStringLiteral("%1, serial %2, calibration due %3")
                    .arg(r.reference->name, r.reference->serial,
                        r.reference->calibrationDue.toString(Qt::ISODate)));
        line("sha256", sealText(r));
        out(QStringLiteral("steps:\n"));
        // trimmed() removes the blanks after an empty message but the indent with them, so
        // prepend() puts two spaces back.
        for (const auto& s : r.steps)
            out(QStringLiteral("  %1 %2 %3 %4\n")
                    .arg(s.order, 2)
                    .arg(safe(s.name), -12)
                    .arg(Station::verdictName(s.verdict), -11)
                    .arg(safe(s.message))
                    .trimmed()
                    .prepend(QStringLiteral("  "))
                + QLatin1Char('\n'));
        out(QStringLiteral("measurements:\n"));
        for (const auto& m : r.measurements) {
            // Gives the shortest digits that read back as the same double: 0.1 prints as 0.1,
            // without rounding to a fixed number of places.
            auto n = [](const std::optional<double>& v) {
                return v ? QString::number(*v, 'g', QLocale::FloatingPointShortest)
                         : QStringLiteral("-");
            };
            // A measurement without a value prints broken, while a missing limit prints as a dash:
            // with only an upper limit of 5 the range reads [- .. 5].
            out(QStringLiteral("  %1 CH%2 %3 %4 %5 [%6 .. %7] %8\n")
                    .arg(safe(m.step), -10)
                    .arg(m.channel)
                    .arg(safe(m.name), -16)
                    .arg(m.value ? n(m.value) : QStringLiteral("broken"))
                    .arg(safe(m.unit))
                    .arg(n(m.low), n(m.high))
                    .arg(Station::verdictName(m.verdict)));
        }
    }

    // value(0) is empty when there is no argument, so the conversion fails instead of the access.
    // 12 passes; 0, 1x and two ids do not.
    std::optional<qint64> runId(const Options& o, QString* error)
    {
        bool ok = false;
        const qint64 id = o.args.value(0).toLongLong(&ok);
        if (o.args.size() != 1 || !ok || id < 1) {
            *error = QStringLiteral("%1 takes one run id").arg(o.action);
            return std::nullopt;
        }
        return id;
    }

    // Returns the exit code. The order matters: the checks of the words come first, then the
    // certificate's folder, then the store, so a mistyped option leaves no folder behind and opens
    // no database.
    int act(const Options& o)
    {
        static const QStringList actions = { QStringLiteral("list"), QStringLiteral("show"),
            QStringLiteral("export"), QStringLiteral("verify"), QStringLiteral("certificate") };
        QString error;
        if (!actions.contains(o.action)) {
            err(o.action.isEmpty()
                    ? QStringLiteral("no action given; see 'zk73ctl records --help'")
                    : QStringLiteral("unknown action '%1'; see 'zk73ctl records --help'")
                          .arg(o.action));
            return Usage;
        }
        // Built for each action, so a malformed --since stops show too, although show reads by id.
        RecordStore::Filter filter;
        if (!filterOf(o, &filter, &error)) {
            err(error);
            return Usage;
        }
        const bool byId
            = o.action == QLatin1String("show") || o.action == QLatin1String("certificate");
        std::optional<qint64> id;
        if (byId && !(id = runId(o, &error))) {
            err(error);
            return Usage;
        }
        if (!byId && !o.args.isEmpty()) {
            err(QStringLiteral("%1 takes no arguments").arg(o.action));
            return Usage;
        }
        const QString format = o.values.value(QStringLiteral("format"), QStringLiteral("json"));
        if (format != QLatin1String("json") && format != QLatin1String("csv")) {
            err(QStringLiteral("--format %1: expected csv or json").arg(format));
            return Usage;
        }
        // Asks whether the option was given and not for its value, because format has a default by
        // now.
        if (o.values.contains(QStringLiteral("format")) && o.action != QLatin1String("export")) {
            err(QStringLiteral("--format applies to export"));
            return Usage;
        }

        // The certificate's folder is made, or refused, before the store is read, as the
        // station's --certificates is.
        const QString outDir = o.values.value(QStringLiteral("out"), QStringLiteral("."));
        if (o.action == QLatin1String("certificate")) {
            // mkpath also succeeds when the folder is there already, so it does not tell whether
            // files can be made in it; the tests after it look at that. For certificate --out
            // names a folder, for export a file.
            const bool made = QDir().mkpath(outDir);
            const QFileInfo dir(outDir);
            if (!made || !dir.isDir() || !dir.isWritable()) {
                err(QStringLiteral("--out %1: not a folder that can be written").arg(outDir));
                return Usage;
            }
        }

        // Reading never creates a store: a mistyped path would otherwise list nothing, calmly.
        const QString where = o.values.value(QStringLiteral("records"));
        // Text with "://" names a server, for which there is no file to look for; anything else is
        // a path, and an empty one stands for the default.
        if (!where.contains(QLatin1String("://"))) {
            const QString path = where.isEmpty() ? RecordStore::defaultPath() : where;
            if (!QFileInfo::exists(path)) {
                err(QStringLiteral("no records at %1").arg(path));
                return StoreFailed;
            }
        }
        const auto store = RecordStore::open(where, &error);
        if (!store) {
            err(error);
            return StoreFailed;
        }
        // A page after a run that is not there would list nothing, calmly.
        if (filter.after && !store->run(filter.after, &error)) {
            err(error);
            return StoreFailed;
        }
        if (byId) {
            const auto r = store->run(*id, &error);
            if (!r) {
                err(error);
                return StoreFailed;
            }
            if (o.action == QLatin1String("certificate")) {
                // An empty path is the sign of failure. On success the path goes to stdout by
                // itself, so a script can pick it up.
                const QString path = CertificateLoader::writePdfInto(*r, outDir, &error);
                if (path.isEmpty()) {
                    err(error);
                    return StoreFailed;
                }
                out(safe(path) + QLatin1Char('\n'));
            } else if (o.json) {
                out(PlainText::shownInJson(
                    QString::fromUtf8(QJsonDocument(r->toJson()).toJson(QJsonDocument::Indented))));
            } else {
                printRun(*r);
            }
            // Output and verdict are separate: a run that was changed after sealing is still shown
            // or certified, but the exit code is Changed. A run without a seal gives Done.
            return !r->recordSha256.isEmpty() && !r->intact() ? Changed : Done;
        }
        if (o.action == QLatin1String("export")) {
            const QString path = o.values.value(QStringLiteral("out"));
            const bool toStdout = path.isEmpty() || path == QLatin1String("-");
            QFile console;
            // QSaveFile writes to a temporary file and replaces the target on commit(), so a
            // failed export leaves an earlier file at path as it was. For stdout it is made but
            // not opened.
            QSaveFile file(path);
            QIODevice* device = &file;
            if (toStdout) {
                device = &console;
                console.open(stdout, QIODevice::WriteOnly);
            } else if (!file.open(QIODevice::WriteOnly)) {
                err(QStringLiteral("%1: %2").arg(path, file.errorString()));
                return StoreFailed;
            }
            // Written as it is read: an export's memory stays flat whatever the records hold.
            if (!store->exportTo(device, filter,
                    format == QLatin1String("csv") ? RecordStore::ExportFormat::Csv
                                                   : RecordStore::ExportFormat::Json,
                    nullptr, &error)) {
                if (error.isEmpty())
                    error = QStringLiteral("%1: %2").arg(
                        toStdout ? QStringLiteral("standard output") : path, device->errorString());
                err(error);
                return StoreFailed;
            }
            // Errors held back by buffering show only here, a full disk for one. Without commit()
            // the file would be thrown away.
            if (toStdout ? !console.flush() : !file.commit()) {
                err(QStringLiteral("%1: %2").arg(
                    toStdout ? QStringLiteral("standard output") : path, device->errorString()));
                return StoreFailed;
            }
            return Done;
        }
        // verify hashes each record again, so of the actions that reach this point it alone asks
        // for the details.
        const bool details = o.action == QLatin1String("verify");
        // The text list shows the runs' heads; its JSON form has their configurations.
        filter.configurations = details || o.json;
        const auto runs = store->runs(filter, details, &error);
        if (!runs) {
            err(error);
            return StoreFailed;
        }
        if (o.action == QLatin1String("list")) {
            printList(*runs, o.json);
            return Done;
        }
        // verify
        int changed = 0, open = 0;
        for (const RunRecord& r : *runs) {
            // Counted apart, since a run still open has no hash to compare: it is neither intact
            // nor changed.
            if (r.recordSha256.isEmpty()) {
                ++open;
            } else if (!r.intact()) {
                ++changed;
                out(QStringLiteral("run %1 (%2): %3\n").arg(r.id).arg(safe(r.serial), sealText(r)));
            }
        }
        // Intact runs are what remains: 10 runs with 1 changed and 2 not ended leave 7.
        out(QStringLiteral("%1 runs: %2 intact, %3 changed, %4 not ended\n")
                .arg(runs->size())
                .arg(runs->size() - changed - open)
                .arg(changed)
                .arg(open));
        return changed ? Changed : Done;
    }

} // namespace

// Finds the first word that is neither an option nor an option's value and compares it. Unlike
// parse() it knows the global options' values: in "--port COM3 records" COM3 is stepped over, and
// in "--records x list" the word is list, so the answer is false.
bool wanted(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& t = arguments[i];
        if (t.startsWith(QLatin1String("--"))) {
            // "--port=COM3" carries its value along, so the next word must not be skipped.
            if (!t.contains(QLatin1Char('=')) && takesValue(t.mid(2), false))
                ++i;
            continue;
        }
        if (t.startsWith(QLatin1Char('-')) && t.size() > 1)
            continue;
        return t == QLatin1String("records");
    }
    return false;
}

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options o;
    QString error;
    // Parsed before any application object is made here, because the action decides which kind it
    // is. An error is kept and reported further down.
    const bool parsed = parse(arguments, &o, &error);
    std::unique_ptr<QCoreApplication> app;
    if (parsed && o.action == QLatin1String("certificate")) {
        // Only this action loads the certificate writer and its GUI libraries.
        app = CertificateLoader::application(argc, argv);
        if (!app)
            return StoreFailed;
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The window's data folder: both programs find the same default records.
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    // Needs the application object for the folder, and must come before act(), which may ask for
    // the default records path.
    ProgramSettings::applyPortableSwitch(QCoreApplication::applicationDirPath());
    // An error wins over --help, even when both are on the line.
    if (!parsed) {
        err(error + QStringLiteral("; see 'zk73ctl records --help'"));
        return Usage;
    }
    if (o.help) {
        out(usageText());
        return Done;
    }
    return act(o);
}

QString usageText()
{
    // Written by hand: a new action or option has to be added here as well as to act() and the two
    // option tables.
    const QString text = QStringLiteral(
        "Usage: zk73ctl records ACTION [options]\n"
        "Reads the production records that 'zk73ctl station' and the station window write.\n"
        "\n"
        "Actions:\n"
        "  list                 one line per run, newest first (--json: one object a line)\n"
        "  show ID              one run with its steps, measurements and seal (--json: the\n"
        "                       run's object of the JSON export)\n"
        "  export               the runs as --format json (default) or csv (one row per\n"
        "                       measurement), to stdout or --out FILE\n"
        "  verify               checks each run's SHA-256 against the record as stored\n"
        "  certificate ID       writes the run's PDF certificate into --out DIR (default .),\n"
        "                       making the folder if it is missing\n"
        "\n"
        "Options:\n"
        "  --records WHERE      a SQLite file, or postgresql://USER@HOST:PORT/DB (HOST may be\n"
        "                       a socket folder, %2F-encoded or as ?host=/path); the password\n"
        "                       comes from PGPASSFILE or ~/.pgpass, never from here. Default:\n"
        "                       records.sqlite in the tool's data folder\n"
        "  --since T, --until T runs started at or after / before T (YYYY-MM-DD: midnight\n"
        "                       UTC; or an ISO 8601 time, UTC unless it names a zone)\n"
        "  --serial S, --station NAME, --verdict V (PASS FAIL ERROR ABORTED INTERRUPTED\n"
        "                       RUNNING), --limit N\n"
        "  --after ID           the runs that follow run ID in the list: with --limit N, the\n"
        "                       next page is --after the last run of this one\n"
        "\n");
    // Appended, not put in with arg(): the text contains %2F, which arg() would take for the place
    // marker %2.
    return text + ExitCodes::helpText();
}

} // namespace RecordsCommand
