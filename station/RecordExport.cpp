/*
 * Turns run records into CSV and JSON text and reads the JSON back. The writers append piece by
 * piece to one QByteArray handed from helper to helper. CSV cells with text go through field() or
 * its faster twin putField(), which must give the same bytes; JSON goes through the put()
 * overloads, which call each other for nested values. The JSON side repeats the keys and order of
 * RunRecord::toJson(), so a change to a record's fields has to be made in both places. toJson()
 * wraps the runs in a document with a format and a version, and fromJson() checks both before it
 * hands each run to RunRecord::fromJson().
 */
#include "station/RecordExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdio>

using Station::Measurement;
using Station::RunRecord;

namespace RecordExport {

namespace {

    // A text cell that a spreadsheet would take for a formula (serials and operator names come
    // from outside) gets a leading apostrophe, the usual safe form: shown as text, never run.
    QString defused(const QString& s)
    {
        // Tab and carriage return are missing from the first-character test in putField(), because
        // that turns down every character below 0x20 anyway. A printable ASCII start added here
        // has to be added there too, or the fast path copies it without the apostrophe.
        static const QString starts = QStringLiteral("=+-@\t\r");
        return !s.isEmpty() && starts.contains(s.front()) ? QLatin1Char('\'') + s : s;
    }

    // Adds the apostrophe first and the quotes after, so it lands inside them: =1,2 becomes
    // "'=1,2". Inner quotes are doubled before the outer pair goes on, or the outer pair would be
    // doubled as well.
    QString field(const QString& text)
    {
        const QString s = defused(text);
        if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"'))
            && !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
            return s;
        QString q = s;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    }

    // A verdict's name as the records have it (verdictName()), without a QString.
    const char* verdictText(Station::Verdict v)
    {
        // There is no default, so a compiler that checks switches can point out a verdict added to
        // the enum but not here. The names are plain capitals, so callers write them without
        // escaping.
        switch (v) {
        case Station::Verdict::Running:
            return "RUNNING";
        case Station::Verdict::Pass:
            return "PASS";
        case Station::Verdict::Fail:
            return "FAIL";
        case Station::Verdict::Error:
            return "ERROR";
        case Station::Verdict::Aborted:
            return "ABORTED";
        case Station::Verdict::Interrupted:
            return "INTERRUPTED";
        case Station::Verdict::Skipped:
            return "SKIPPED";
        }
        return "";
    }

    // An absent value leaves the cell empty, so it cannot be mistaken for 0. The shortest form
    // prints just enough digits to read back as the same double: 0.1 stays 0.1.
    void putNumber(QByteArray& out, const std::optional<double>& v)
    {
        if (v)
            out += QByteArray::number(*v, 'g', QLocale::FloatingPointShortest);
    }

    // A cell as field() has it, copied straight when it is plain ASCII that needs neither
    // quotes nor the apostrophe (most cells: step and measurement names, units).
    void putField(QByteArray& out, const QString& s)
    {
        const ushort* u = s.utf16();
        const qsizetype n = s.size();
        bool plain = n == 0 || (u[0] != '=' && u[0] != '+' && u[0] != '-' && u[0] != '@');
        for (qsizetype i = 0; i < n && plain; ++i)
            plain = u[i] >= 0x20 && u[i] < 0x80 && u[i] != ',' && u[i] != '"';
        if (!plain) {
            out += field(s).toUtf8();
            return;
        }
        const qsizetype at = out.size();
        // Each code unit below 0x80 is one byte in UTF-8, so n units need exactly n bytes. data()
        // is fetched after resize(), which may move the buffer.
        out.resize(at + n);
        char* p = out.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            p[i] = char(u[i]);
    }

    template <typename T> QString word(const std::optional<T>& v)
    {
        return v ? QString::number(*v) : QString();
    }

} // namespace

// The order is a contract with toCsv(): the first 21 names match its head list, the last 8 the
// cells it writes for each measurement. RecordStore::exportTo() takes its header line from here
// too.
QStringList csvColumns()
{
    return { QStringLiteral("run"), QStringLiteral("serial"), QStringLiteral("random_id"),
        QStringLiteral("model"), QStringLiteral("firmware"), QStringLiteral("station"),
        QStringLiteral("nest"), QStringLiteral("operator"), QStringLiteral("recipe_name"),
        QStringLiteral("recipe_sha256"), QStringLiteral("tool_version"), QStringLiteral("started"),
        QStringLiteral("ended"), QStringLiteral("verdict"), QStringLiteral("failed_step"),
        QStringLiteral("attempt"), QStringLiteral("retest_of"), QStringLiteral("reference"),
        QStringLiteral("reference_serial"), QStringLiteral("reference_due"),
        QStringLiteral("sha256"), QStringLiteral("step"), QStringLiteral("channel"),
        QStringLiteral("name"), QStringLiteral("value"), QStringLiteral("unit"),
        QStringLiteral("low"), QStringLiteral("high"), QStringLiteral("measurement_verdict") };
}

QByteArray toCsv(const QList<RunRecord>& runs)
{
    QByteArray out = csvColumns().join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const RunRecord& r : runs) {
        // These 21 entries must stay in the order of csvColumns(). A retestOf of 0, an absent
        // reference and an absent optional number still put an empty string in the list, so the
        // columns after them do not shift.
        const QStringList head = { QString::number(r.id), r.serial, word(r.randomId), word(r.model),
            word(r.firmware), r.station, QString::number(r.nest), r.operatorName, r.recipeName,
            r.recipeSha256, r.toolVersion, Station::isoTime(r.started), Station::isoTime(r.ended),
            Station::verdictName(r.verdict), r.failedStep, QString::number(r.attempt),
            r.retestOf ? QString::number(r.retestOf) : QString(),
            r.reference ? r.reference->name : QString(),
            r.reference ? r.reference->serial : QString(),
            r.reference ? r.reference->calibrationDue.toString(Qt::ISODate) : QString(),
            r.recordSha256 };
        // The run's fields once, repeated in front of each of its measurements.
        QByteArray line;
        for (const QString& h : head)
            line += field(h).toUtf8() + ',';
        // The line already ends in its 21st comma, and 7 more separate the 8 empty measurement
        // cells: 28 commas for 29 columns. A new measurement column changes this 7 as well.
        if (r.measurements.isEmpty())
            out += line + QByteArray(7, ',') + "\r\n";
        for (const Measurement& m : r.measurements) {
            out += line;
            putField(out, m.step);
            out += ',';
            out += QByteArray::number(m.channel);
            out += ',';
            putField(out, m.name);
            out += ',';
            // Measured values and limits do not pass through field(), so a reading of -5.5 keeps
            // its minus sign without an apostrophe and stays a number in a spreadsheet.
            putNumber(out, m.value);
            out += ',';
            putField(out, m.unit);
            out += ',';
            putNumber(out, m.low);
            out += ',';
            putNumber(out, m.high);
            out += ',';
            out += verdictText(m.verdict);
            out += "\r\n";
        }
        // Room for the rest at the first run's size: one allocation instead of a dozen copies.
        if (&r == &runs.first())
            out.reserve(out.size() * (runs.size() + runs.size() / 8 + 1));
    }
    return out;
}

namespace {

    // The slow way, for text with something to escape or beyond ASCII.
    void putEscaped(QByteArray& out, const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        for (const char c : utf8) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // Qt writes these two short too; the bytes must be those of QJsonDocument.
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // The cast matters where char is signed: the first UTF-8 byte of é, 0xC3, would be
                // negative there, count as below 0x20 and be escaped as a control character.
                if (uchar(c) < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", uchar(c));
                    out += u;
                } else {
                    out += c;
                }
            }
        }
    }

    // Most of an export's text is plain ASCII (names, serials, hashes): copied as it is, without
    // a conversion of its own.
    void put(QByteArray& out, const QString& s)
    {
        const ushort* u = s.utf16();
        const qsizetype n = s.size();
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i)
            plain = u[i] >= 0x20 && u[i] < 0x80 && u[i] != '"' && u[i] != '\\';
        out += '"';
        if (plain) {
            const qsizetype at = out.size();
            out.resize(at + n);
            char* p = out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                p[i] = char(u[i]);
        } else {
            putEscaped(out, s);
        }
        out += '"';
    }

    void putVerdict(QByteArray& out, Station::Verdict v)
    {
        out += '"';
        out += verdictText(v);
        out += '"';
    }

    void put(QByteArray& out, double d)
    {
        if (qIsFinite(d))
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        else
            out += "null"; // as QJsonValue has it: JSON has no NaN or infinity
    }

    // The conversion to double makes the call pick the overload above, whatever T is. An absent
    // value becomes null where the CSV has an empty cell.
    template <typename T> void put(QByteArray& out, const std::optional<T>& v)
    {
        if (v)
            put(out, double(*v));
        else
            out += "null";
    }

    void putTime(QByteArray& out, const QDateTime& t)
    {
        if (!t.isValid()) {
            out += "null";
            return;
        }
        // isoTime()'s form, written in place.
        const QDateTime u = t.toUTC();
        const QDate d = u.date();
        const QTime c = u.time();
        // Four digits hold the years 0 to 9999; a year outside them takes the form isoTime()
        // gives, with its quotes from put().
        if (d.year() < 0 || d.year() > 9999)
            return put(out, Station::isoTime(t));
        // The text is 26 characters with its quotes, so 40 leaves room for the closing zero. A
        // time of 10:15:02.007 at UTC+2 ends in T08:15:02.007Z, the milliseconds padded to three
        // digits.
        char buffer[40];
        const int n
            = std::snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"",
                d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second(), c.msec());
        out.append(buffer, n);
    }

    // Objects and values contain each other, so this overload has to be declared before the object
    // writer for the call in there to find it.
    void put(QByteArray& out, const QJsonValue& v);

    void put(QByteArray& out, const QJsonObject& o)
    {
        out += '{';
        bool first = true;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (!first)
                out += ',';
            first = false;
            put(out, it.key());
            out += ':';
            put(out, it.value());
        }
        out += '}';
    }

    void put(QByteArray& out, const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            put(out, v.toDouble());
            break;
        case QJsonValue::String:
            put(out, v.toString());
            break;
        case QJsonValue::Array: {
            out += '[';
            const QJsonArray a = v.toArray();
            for (int i = 0; i < a.size(); ++i) {
                if (i)
                    out += ',';
                put(out, a[i]);
            }
            out += ']';
            break;
        }
        case QJsonValue::Object:
            put(out, v.toObject());
            break;
        default:
            out += "null";
        }
    }

    // The run as RunRecord::toJson() has it, written directly: building the objects first took
    // most of a large export's time. The keys go in sorted order, as QJsonObject keeps them.
    void put(QByteArray& out, const RunRecord& r, const ConfigTexts* configs = nullptr)
    {
        auto key = [&out](const char* k) {
            out += '"';
            out += k;
            out += "\":";
        };
        out += '{';
        key("as_found");
        // The given texts are pasted in unparsed, so each has to be one complete compact JSON
        // object. An empty text becomes {}, because a key with nothing after its colon would break
        // the document.
        if (configs)
            out += configs->first.isEmpty() ? QByteArray("{}") : configs->first;
        else
            put(out, r.asFound);
        out += ',';
        key("as_left");
        if (configs)
            out += configs->second.isEmpty() ? QByteArray("{}") : configs->second;
        else
            put(out, r.asLeft);
        out += ',';
        key("attempt");
        out += QByteArray::number(r.attempt);
        out += ',';
        key("ended");
        putTime(out, r.ended);
        out += ',';
        key("failed_step");
        put(out, r.failedStep);
        out += ',';
        key("firmware");
        put(out, r.firmware);
        out += ',';
        key("id");
        put(out, double(r.id));
        out += ',';
        key("measurements");
        out += '[';
        for (int i = 0; i < r.measurements.size(); ++i) {
            const Measurement& m = r.measurements[i];
            if (i)
                out += ',';
            out += '{';
            key("channel");
            out += QByteArray::number(m.channel);
            out += ',';
            key("high");
            put(out, m.high);
            out += ',';
            key("low");
            put(out, m.low);
            out += ',';
            key("name");
            put(out, m.name);
            out += ',';
            key("step");
            put(out, m.step);
            out += ',';
            key("unit");
            put(out, m.unit);
            out += ',';
            key("value");
            put(out, m.value);
            out += ',';
            key("verdict");
            putVerdict(out, m.verdict);
            out += '}';
        }
        out += "],";
        key("model");
        put(out, r.model);
        out += ',';
        key("nest");
        out += QByteArray::number(r.nest);
        out += ',';
        key("operator");
        put(out, r.operatorName);
        out += ',';
        key("random_id");
        put(out, r.randomId);
        out += ',';
        key("recipe_name");
        put(out, r.recipeName);
        out += ',';
        key("recipe_sha256");
        put(out, r.recipeSha256);
        out += ',';
        key("reference");
        if (r.reference) {
            out += '{';
            key("calibration_due");
            // An invalid date is null here, while toCsv() leaves the cell empty.
            if (r.reference->calibrationDue.isValid())
                put(out, r.reference->calibrationDue.toString(Qt::ISODate));
            else
                out += "null";
            out += ',';
            key("name");
            put(out, r.reference->name);
            out += ',';
            key("serial");
            put(out, r.reference->serial);
            out += '}';
        } else {
            out += "null";
        }
        out += ',';
        key("retest_of");
        // A 0 is written as 0 here, not left blank as in the CSV.
        put(out, double(r.retestOf));
        out += ',';
        key("serial");
        put(out, r.serial);
        out += ',';
        // Without a hash the key is left out altogether. Its comma is inside the branch and the
        // started key always follows, so neither case leaves a stray comma; message_code in the
        // steps works the same way.
        if (!r.recordSha256.isEmpty()) {
            key("sha256");
            put(out, r.recordSha256);
            out += ',';
        }
        key("started");
        putTime(out, r.started);
        out += ',';
        key("station");
        put(out, r.station);
        out += ',';
        key("steps");
        out += '[';
        for (int i = 0; i < r.steps.size(); ++i) {
            const Station::StepRecord& s = r.steps[i];
            if (i)
                out += ',';
            out += '{';
            key("ended");
            putTime(out, s.ended);
            out += ',';
            key("message");
            put(out, s.message);
            out += ',';
            if (!s.messageCode.isEmpty()) {
                key("message_code");
                put(out, s.messageCode);
                out += ',';
            }
            key("name");
            put(out, s.name);
            out += ',';
            key("order");
            out += QByteArray::number(s.order);
            out += ',';
            key("started");
            putTime(out, s.started);
            out += ',';
            key("verdict");
            putVerdict(out, s.verdict);
            out += '}';
        }
        out += "],";
        key("tool_version");
        put(out, r.toolVersion);
        out += ',';
        key("verdict");
        putVerdict(out, r.verdict);
        out += '}';
    }

} // namespace

QByteArray compactJson(const RunRecord& run)
{
    QByteArray out;
    put(out, run);
    return out;
}

// The pair holds as-found first and as-left second. The run's own asFound and asLeft are not
// looked at, so a run read without them can still be written in full.
QByteArray compactJson(const RunRecord& run, const ConfigTexts& configs)
{
    QByteArray out;
    put(out, run, &configs);
    return out;
}

QByteArray toJson(const QList<RunRecord>& runs) { return toJson(runs, {}); }

QByteArray toJson(const QList<RunRecord>& runs, const QList<ConfigTexts>& configs)
{
    // One run a line: still one JSON document, and a line-oriented tool can cut it.
    QByteArray out = "{\"format\":\"zk73-records\",\"version\":1,\"runs\":[\n";
    // For 80 runs the space reserved after the first is 80 + 10 + 1 = 91 times what is in the
    // buffer by then, the extra eighth being slack for longer runs. It is an estimate, not a
    // limit: the buffer still grows when the text needs more.
    for (int i = 0; i < runs.size(); ++i) {
        // Texts and runs go together by index. Where the list of texts is shorter, or empty as
        // from the overload above, the remaining runs are written from their own asFound and
        // asLeft.
        put(out, runs[i], i < configs.size() ? &configs[i] : nullptr);
        // Room for the rest at the first run's size: one allocation instead of a dozen copies.
        if (i == 0)
            out.reserve(out.size() * (runs.size() + runs.size() / 8 + 1));
        out += i + 1 < runs.size() ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
}

std::optional<QList<RunRecord>> fromJson(const QByteArray& text, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    // Text that does not parse, or a top-level array, gives an empty object here, so the lookups
    // below find nothing and the input is refused with the one message.
    const QJsonObject top = doc.object();
    if (doc.isNull() || !doc.isObject()
        || top.value(QLatin1String("format")).toString() != QLatin1String("zk73-records")
        || top.value(QLatin1String("version")).toInt() != 1
        || !top.value(QLatin1String("runs")).isArray()) {
        if (error)
            *error = QStringLiteral("not a zk73-records version 1 document");
        return std::nullopt;
    }
    QList<RunRecord> out;
    const QJsonArray a = top.value(QLatin1String("runs")).toArray();
    for (int i = 0; i < a.size(); ++i) {
        QString why;
        // An entry that is not an object arrives as an empty one, and RunRecord::fromJson()
        // decides on it. One refused run discards the whole result, including the runs already
        // read.
        const auto r = RunRecord::fromJson(a[i].toObject(), &why);
        if (!r) {
            // The index counts from 0: a fault in the third run is reported as runs[2]. followed
            // by the reason.
            if (error)
                *error = QStringLiteral("runs[%1].%2").arg(i).arg(why);
            return std::nullopt;
        }
        out << *r;
    }
    return out;
}

} // namespace RecordExport
