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
        static const QString starts = QStringLiteral("=+-@\t\r");
        return !s.isEmpty() && starts.contains(s.front()) ? QLatin1Char('\'') + s : s;
    }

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

    QString number(const std::optional<double>& v)
    {
        return v ? QString::number(*v, 'g', QLocale::FloatingPointShortest) : QString();
    }

    template <typename T> QString word(const std::optional<T>& v)
    {
        return v ? QString::number(*v) : QString();
    }

} // namespace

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
        if (r.measurements.isEmpty())
            out += line + QByteArray(7, ',') + "\r\n";
        for (const Measurement& m : r.measurements) {
            out += line;
            out += field(m.step).toUtf8();
            out += ',' + QByteArray::number(m.channel) + ',';
            out += field(m.name).toUtf8() + ',';
            out += number(m.value).toUtf8() + ',';
            out += field(m.unit).toUtf8() + ',';
            out += number(m.low).toUtf8() + ',';
            out += number(m.high).toUtf8() + ',';
            out += Station::verdictName(m.verdict).toLatin1() + "\r\n";
        }
    }
    return out;
}

namespace {

    void put(QByteArray& out, const QString& s)
    {
        out += '"';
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
            default:
                if (uchar(c) < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", uchar(c));
                    out += u;
                } else {
                    out += c;
                }
            }
        }
        out += '"';
    }

    void put(QByteArray& out, double d)
    {
        if (qIsFinite(d))
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        else
            out += "null"; // as QJsonValue has it: JSON has no NaN or infinity
    }

    template <typename T> void put(QByteArray& out, const std::optional<T>& v)
    {
        if (v)
            put(out, double(*v));
        else
            out += "null";
    }

    void putTime(QByteArray& out, const QDateTime& t)
    {
        if (t.isValid())
            put(out, Station::isoTime(t));
        else
            out += "null";
    }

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
    void put(QByteArray& out, const RunRecord& r)
    {
        auto key = [&out](const char* k) {
            out += '"';
            out += k;
            out += "\":";
        };
        out += '{';
        key("as_found");
        put(out, r.asFound);
        out += ',';
        key("as_left");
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
            put(out, Station::verdictName(m.verdict));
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
        put(out, double(r.retestOf));
        out += ',';
        key("serial");
        put(out, r.serial);
        out += ',';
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
            put(out, Station::verdictName(s.verdict));
            out += '}';
        }
        out += "],";
        key("tool_version");
        put(out, r.toolVersion);
        out += ',';
        key("verdict");
        put(out, Station::verdictName(r.verdict));
        out += '}';
    }

} // namespace

QByteArray compactJson(const RunRecord& run)
{
    QByteArray out;
    put(out, run);
    return out;
}

QByteArray toJson(const QList<RunRecord>& runs)
{
    // One run a line: still one JSON document, and a line-oriented tool can cut it.
    QByteArray out = "{\"format\":\"zk73-records\",\"version\":1,\"runs\":[\n";
    for (int i = 0; i < runs.size(); ++i) {
        put(out, runs[i]);
        out += i + 1 < runs.size() ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
}

std::optional<QList<RunRecord>> fromJson(const QByteArray& text, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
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
        const auto r = RunRecord::fromJson(a[i].toObject(), &why);
        if (!r) {
            if (error)
                *error = QStringLiteral("runs[%1].%2").arg(i).arg(why);
            return std::nullopt;
        }
        out << *r;
    }
    return out;
}

} // namespace RecordExport
