/*
 * Turns a run record into JSON and back, and hashes the JSON form so that a later change to the
 * record shows. Writing goes through toJson(), whose result sha256() serialises compactly and
 * digests without the seal itself; another key, null or time form there would stop records already
 * sealed from matching. Reading uses one Reader per JSON object, which keeps the first problem
 * with its path, while fromJson() goes on filling fields and decides only at the end whether to
 * hand the record out. The verdict table and the time functions serve both directions.
 */
#include "station/RunRecord.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <cstdio>

namespace Station {

namespace {

    struct VerdictName {
        Verdict verdict;
        const char* name;
    };

    // Searched in both directions, so each verdict needs its row: without one verdictName() gives
    // an empty string, which fromJson() then refuses.
    constexpr VerdictName VerdictNames[] = {
        { Verdict::Running, "RUNNING" },
        { Verdict::Pass, "PASS" },
        { Verdict::Fail, "FAIL" },
        { Verdict::Error, "ERROR" },
        { Verdict::Aborted, "ABORTED" },
        { Verdict::Interrupted, "INTERRUPTED" },
        { Verdict::Skipped, "SKIPPED" },
    };

    // An invalid time becomes null and its key stays in the object; Reader::time() reads null back
    // as an invalid time unless the time is required.
    QJsonValue timeValue(const QDateTime& t)
    {
        return t.isValid() ? QJsonValue(isoTime(t)) : QJsonValue();
    }

    // An absent value becomes null, which keeps "no reading" apart from a measured 0. A quint16
    // fits a double exactly.
    template <typename T> QJsonValue optionalValue(const std::optional<T>& v)
    {
        return v ? QJsonValue(double(*v)) : QJsonValue();
    }

    // Reads one record's fields, noting the first that has the wrong form.
    class Reader {
    public:
        // The path is empty for the record itself and names the place of a nested object
        // otherwise, e.g. "steps[2]".
        Reader(const QJsonObject& o, QString path)
            : m_o(o)
            , m_path(std::move(path))
        {
        }
        // Empty while all is well. fromJson() also sets it directly for an array element that is
        // no object, which silences the field errors that would follow from it.
        QString error;

        // Absent and null count as the same and give an empty string, an error only when required;
        // a value of another type is an error either way.
        QString text(const char* key, bool required = false)
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (v.isString())
                return v.toString();
            if (!(v.isUndefined() || v.isNull()) || required)
                fail(key, QStringLiteral("expected a string"));
            return QString();
        }
        // Absent or null gives `otherwise` without an error; a wrong type, a fraction or a number
        // outside low..high gives it with one. Both bounds are inclusive.
        qint64 integer(const char* key, qint64 low, qint64 high, qint64 otherwise)
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return otherwise;
            const double d = v.toDouble();
            // The range first: converting a double outside qint64's range is undefined.
            if (!v.isDouble() || !(d >= double(low) && d <= double(high)) || d != std::trunc(d)) {
                fail(key, QStringLiteral("expected a whole number %1..%2").arg(low).arg(high));
                return otherwise;
            }
            return qint64(d);
        }
        // Absent stays nullopt. A bad value such as 65536 notes the error and yields 0, which goes
        // no further because fromJson() drops the record.
        std::optional<quint16> word(const char* key)
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return std::nullopt;
            // The range given here is what makes the narrowing to quint16 lossless.
            return quint16(integer(key, 0, 65535, 0));
        }
        std::optional<double> number(const char* key)
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return std::nullopt;
            if (!v.isDouble())
                fail(key, QStringLiteral("expected a number"));
            return v.toDouble();
        }
        QDateTime time(const char* key, bool required = false)
        {
            // A missing required time is reported by text(); the empty string it returns then ends
            // the read here.
            const QString t = text(key, required);
            if (t.isEmpty())
                return QDateTime();
            const QDateTime d = fromIsoTime(t);
            if (!d.isValid())
                fail(key, QStringLiteral("expected an ISO 8601 time"));
            return d;
        }
        // Always required. When the key is missing, text() has already noted "expected a string"
        // and the second fail() changes nothing; Running is only a filler beside the error. An
        // unknown name gets the message below.
        Verdict verdict(const char* key)
        {
            const auto v = verdictFromName(text(key, true));
            if (!v)
                fail(key, QStringLiteral("expected a verdict (PASS, FAIL, ...)"));
            return v.value_or(Verdict::Running);
        }
        // Absent or null gives an empty object, so a record without configurations or message
        // codes still reads.
        QJsonObject object(const char* key)
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (!(v.isUndefined() || v.isNull() || v.isObject()))
                fail(key, QStringLiteral("expected an object"));
            return v.toObject();
        }
        QJsonArray array(const char* key)
        {
            const QJsonValue v = m_o.value(QLatin1String(key));
            if (!(v.isUndefined() || v.isNull() || v.isArray()))
                fail(key, QStringLiteral("expected an array"));
            return v.toArray();
        }
        // Gives "serial" at the top level and "steps[2].name" inside the third step, as indices
        // count from 0.
        QString path(const char* key) const
        {
            return m_path.isEmpty() ? QLatin1String(key)
                                    : m_path + QLatin1Char('.') + QLatin1String(key);
        }
        // The first problem wins; later ones are often only its consequences.
        void fail(const char* key, const QString& why)
        {
            if (error.isEmpty())
                error = path(key) + QStringLiteral(": ") + why;
        }

    private:
        // Held by value because callers pass temporaries such as ref.toObject(); Qt's implicit
        // sharing keeps the copy cheap.
        QJsonObject m_o;
        QString m_path;
    };

} // namespace

// Both by hand: a record has some twenty times, and an export of thousands of records spent most
// of its time in QDateTime's general formatting and parsing.
QString isoTime(const QDateTime& t)
{
    if (!t.isValid())
        return QString();
    const QDateTime u = t.toUTC();
    const QDate d = u.date();
    const QTime c = u.time();
    // The fixed form has four year digits, so years outside 0..9999 go to Qt's formatter. This
    // also bounds the length: 24 characters and the terminator fit the buffer.
    if (d.year() < 0 || d.year() > 9999)
        return u.toString(Qt::ISODateWithMs);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(),
        d.day(), c.hour(), c.minute(), c.second(), c.msec());
    return QString::fromLatin1(buffer);
}

// The result is UTC, or invalid when the text is no time. Failing the quick read is not yet an
// error: the text then gets a second try through Qt.
QDateTime fromIsoTime(const QString& text)
{
    // The store's own form, "yyyy-MM-ddTHH:mm:ss.zzzZ", read directly; anything else through Qt.
    if (text.size() == 24 && text[4] == QLatin1Char('-') && text[10] == QLatin1Char('T')
        && text[19] == QLatin1Char('.') && text[23] == QLatin1Char('Z')) {
        // Reads n digits from a fixed position, or gives -1 at the first non-digit. In
        // "2024-03-05T07:08:09.045Z", num(20, 3) gives 45. The size check above keeps the indices
        // used below inside the text.
        auto num = [&text](int from, int n) {
            int v = 0;
            for (int i = from; i < from + n; ++i) {
                const int digit = text[i].unicode() - '0';
                if (digit < 0 || digit > 9)
                    return -1;
                v = v * 10 + digit;
            }
            return v;
        };
        const int year = num(0, 4);
        // A non-digit gives -1, and -1 is a valid year to QDate: refuse it here.
        const QDate d = year < 0 ? QDate() : QDate(year, num(5, 2), num(8, 2));
        // A -1 from num() makes the time invalid, so the parts need no check of their own.
        const QTime c(num(11, 2), num(14, 2), num(17, 2), num(20, 3));
        if (d.isValid() && c.isValid() && text[7] == QLatin1Char('-')
            && text[13] == QLatin1Char(':') && text[16] == QLatin1Char(':'))
            return QDateTime(d, c, Qt::UTC);
    }
    // Takes other ISO forms: "2024-03-05T09:00:00+02:00" becomes 07:00 UTC, and a text without a
    // zone is read as local time before the conversion.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return t.isValid() ? t.toUTC() : QDateTime();
}

QString verdictName(Verdict v)
{
    for (const auto& n : VerdictNames)
        if (n.verdict == v)
            return QString::fromLatin1(n.name);
    return QString();
}

// Case does not matter, so "pass" gives Pass; an unknown or empty name gives nullopt.
std::optional<Verdict> verdictFromName(const QString& name)
{
    for (const auto& n : VerdictNames)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.verdict;
    return std::nullopt;
}

// All of this except sha256 is covered by the seal, so a change to a key, to a value's form or to
// the order of steps or measurements changes the hash of existing records.
QJsonObject RunRecord::toJson() const
{
    // QJsonObject keeps its keys sorted, so the compact form of this object is canonical.
    QJsonObject o;
    // JSON numbers are doubles, exact for whole numbers up to 2^53; fromJson() accepts ids up to
    // that same limit.
    o.insert(QStringLiteral("id"), double(id));
    o.insert(QStringLiteral("serial"), serial);
    o.insert(QStringLiteral("random_id"), optionalValue(randomId));
    o.insert(QStringLiteral("model"), optionalValue(model));
    o.insert(QStringLiteral("firmware"), optionalValue(firmware));
    o.insert(QStringLiteral("station"), station);
    o.insert(QStringLiteral("nest"), nest);
    o.insert(QStringLiteral("operator"), operatorName);
    o.insert(QStringLiteral("recipe_name"), recipeName);
    o.insert(QStringLiteral("recipe_sha256"), recipeSha256);
    o.insert(QStringLiteral("tool_version"), toolVersion);
    o.insert(QStringLiteral("started"), timeValue(started));
    o.insert(QStringLiteral("ended"), timeValue(ended));
    o.insert(QStringLiteral("verdict"), verdictName(verdict));
    o.insert(QStringLiteral("failed_step"), failedStep);
    o.insert(QStringLiteral("attempt"), attempt);
    o.insert(QStringLiteral("retest_of"), double(retestOf));
    if (reference) {
        QJsonObject r;
        r.insert(QStringLiteral("name"), reference->name);
        r.insert(QStringLiteral("serial"), reference->serial);
        r.insert(QStringLiteral("calibration_due"),
            reference->calibrationDue.isValid()
                ? QJsonValue(reference->calibrationDue.toString(Qt::ISODate))
                : QJsonValue());
        o.insert(QStringLiteral("reference"), r);
    } else {
        // Written as null instead of left out, so the key is there in every record.
        o.insert(QStringLiteral("reference"), QJsonValue());
    }
    o.insert(QStringLiteral("as_found"), asFound);
    o.insert(QStringLiteral("as_left"), asLeft);
    QJsonArray s;
    for (const StepRecord& step : steps) {
        QJsonObject j;
        j.insert(QStringLiteral("order"), step.order);
        j.insert(QStringLiteral("name"), step.name);
        j.insert(QStringLiteral("verdict"), verdictName(step.verdict));
        j.insert(QStringLiteral("started"), timeValue(step.started));
        j.insert(QStringLiteral("ended"), timeValue(step.ended));
        j.insert(QStringLiteral("message"), step.message);
        // Only when there is one, so that a record from before codes were kept hashes as it was
        // sealed.
        if (!step.messageCode.isEmpty())
            j.insert(QStringLiteral("message_code"), step.messageCode);
        s.append(j);
    }
    o.insert(QStringLiteral("steps"), s);
    QJsonArray m;
    for (const Measurement& x : measurements) {
        QJsonObject j;
        j.insert(QStringLiteral("step"), x.step);
        j.insert(QStringLiteral("channel"), x.channel);
        j.insert(QStringLiteral("name"), x.name);
        j.insert(QStringLiteral("value"), optionalValue(x.value));
        j.insert(QStringLiteral("unit"), x.unit);
        j.insert(QStringLiteral("low"), optionalValue(x.low));
        j.insert(QStringLiteral("high"), optionalValue(x.high));
        j.insert(QStringLiteral("verdict"), verdictName(x.verdict));
        m.append(j);
    }
    o.insert(QStringLiteral("measurements"), m);
    // An unsealed record has no such key; fromJson() reads its absence back as an empty seal.
    if (!recordSha256.isEmpty())
        o.insert(QStringLiteral("sha256"), recordSha256);
    return o;
}

// Reads the whole object even after a problem, then returns nullopt with the first one noted.
// `error` may be null, and it is left untouched on success.
std::optional<RunRecord> RunRecord::fromJson(const QJsonObject& o, QString* error)
{
    RunRecord r;
    Reader in(o, QString());
    r.id = in.integer("id", 0, qint64(1) << 53, 0);
    r.serial = in.text("serial");
    r.randomId = in.word("random_id");
    r.model = in.word("model");
    r.firmware = in.word("firmware");
    r.station = in.text("station");
    // Absent means nest 1; 0 or 17 is refused.
    r.nest = int(in.integer("nest", 1, 16, 1));
    r.operatorName = in.text("operator");
    r.recipeName = in.text("recipe_name");
    r.recipeSha256 = in.text("recipe_sha256");
    r.toolVersion = in.text("tool_version");
    r.started = in.time("started", true);
    r.ended = in.time("ended");
    r.verdict = in.verdict("verdict");
    r.failedStep = in.text("failed_step");
    r.attempt = int(in.integer("attempt", 1, 1 << 30, 1));
    r.retestOf = in.integer("retest_of", 0, qint64(1) << 53, 0);
    // Null or absent means no reference instrument; any other non-object is an error.
    const QJsonValue ref = o.value(QLatin1String("reference"));
    if (ref.isObject()) {
        Reader rr(ref.toObject(), QStringLiteral("reference"));
        Instrument i;
        i.name = rr.text("name");
        i.serial = rr.text("serial");
        const QString due = rr.text("calibration_due");
        i.calibrationDue = QDate::fromString(due, Qt::ISODate);
        // An empty due date is allowed and stays invalid; only text that does not parse as a date
        // is refused.
        if (!due.isEmpty() && !i.calibrationDue.isValid())
            rr.fail("calibration_due", QStringLiteral("expected a date YYYY-MM-DD"));
        r.reference = i;
        // A nested reader's error moves up only when nothing earlier was wrong, so the message
        // names the first problem in reading order. Steps and measurements do the same.
        if (in.error.isEmpty())
            in.error = rr.error;
    } else if (!(ref.isNull() || ref.isUndefined())) {
        in.fail("reference", QStringLiteral("expected an object"));
    }
    r.asFound = in.object("as_found");
    r.asLeft = in.object("as_left");
    const QJsonArray steps = in.array("steps");
    for (int i = 0; i < steps.size(); ++i) {
        Reader s(steps[i].toObject(), QStringLiteral("steps[%1]").arg(i));
        // toObject() gives an empty object for another type, so without this the message would
        // blame a missing field. Set first, it gives "steps[2]: expected an object", not
        // "steps[2].name: expected a string".
        if (!steps[i].isObject())
            s.error = QStringLiteral("steps[%1]: expected an object").arg(i);
        StepRecord step;
        // A step without an order takes its place in the array, counted from 1: the third gets 3.
        step.order = int(s.integer("order", 1, 1 << 30, i + 1));
        step.name = s.text("name", true);
        step.verdict = s.verdict("verdict");
        step.started = s.time("started");
        step.ended = s.time("ended");
        step.message = s.text("message");
        step.messageCode = s.object("message_code");
        if (in.error.isEmpty())
            in.error = s.error;
        r.steps << step;
    }
    const QJsonArray ms = in.array("measurements");
    for (int i = 0; i < ms.size(); ++i) {
        Reader s(ms[i].toObject(), QStringLiteral("measurements[%1]").arg(i));
        if (!ms[i].isObject())
            s.error = QStringLiteral("measurements[%1]: expected an object").arg(i);
        Measurement m;
        m.step = s.text("step");
        // Channel 0, also the value when the key is absent, stands for the module itself.
        m.channel = int(s.integer("channel", 0, 12, 0));
        m.name = s.text("name", true);
        m.value = s.number("value");
        m.unit = s.text("unit");
        m.low = s.number("low");
        m.high = s.number("high");
        m.verdict = s.verdict("verdict");
        if (in.error.isEmpty())
            in.error = s.error;
        r.measurements << m;
    }
    r.recordSha256 = in.text("sha256");
    // The only exit for bad input: fields filled after an error may hold fillers, so the record
    // must not leave here.
    if (!in.error.isEmpty()) {
        if (error)
            *error = in.error;
        return std::nullopt;
    }
    return r;
}

QString RunRecord::sha256() const
{
    QJsonObject o = toJson();
    // The seal cannot cover itself. With it removed, the hash is the same before sealing and
    // after, which intact() relies on.
    o.remove(QStringLiteral("sha256"));
    // Compact output has no whitespace or line breaks, so the digest depends on the content alone.
    const QByteArray canonical = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
}

} // namespace Station
