/*
 * Reads a station recipe from JSON, checks it field by field, and writes it back in one fixed
 * form. fromJson() refuses bad text first (control bytes, broken JSON, control characters,
 * repeated keys), then walks the sections in order through Fields readers and reports the first
 * fault as a field path and a reason. load() and save() add the file handling, and toJson() feeds
 * save(), canonicalJson() and through it the hash. fromModule() builds a recipe out of a module's
 * configuration and accepts it only if fromJson() can read it back.
 */
#include "station/Recipe.h"

#include "protocol/FrameCodec.h"
#include "protocol/JsonKeys.h"
#include "protocol/PlainText.h"
#include "serial/Endpoint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace Station {

namespace {

    using ModuleParams::Id;

    // A fault found while reading: the field and why.
    struct Fault {
        // The field is a path as sub() and at() build it, for instance nests[1].endpoint;
        // failWith() joins the two as "field: why".
        QString field, why;
    };

    // Words that fit after "expected" and "got" in a message. Undefined is what QJsonObject gives
    // for an absent key, so it reads as nothing.
    QString typeName(const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("a boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
        }
        return QStringLiteral("nothing");
    }

    // At the top level the path is empty and the key stands alone, so no path starts with a dot:
    // line at the top, line.baud one level down.
    QString sub(const QString& path, const QString& key)
    {
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

    // The index is the array's own, from 0, so the second nest is nests[1], although channel
    // numbers inside the lists count from 1.
    QString at(const QString& path, int index)
    {
        return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    }

    // Reads one object's fields, each by name; whatever it was not asked for is unknown.
    class Fields {
    public:
        Fields(const QJsonObject& o, const QString& path)
            : m_o(o)
            , m_path(path)
        {
        }

        QString path(const QString& key) const { return sub(m_path, key); }
        bool has(const QString& key) const { return m_o.contains(key); }

        // Every read goes through here so that the key is marked as known, even when the object
        // does not hold it. has() does not mark, so a key that was only tested with has() still
        // counts as unknown in fault().
        QJsonValue take(const QString& key)
        {
            m_known << key;
            return m_o.value(key);
        }

        // Writes *out only on success. A caller that uses one variable for several keys must reset
        // it first, or after a fault it still holds the earlier key's value.
        void require(const QString& key, QJsonValue::Type type, QJsonValue* out)
        {
            const QJsonValue v = take(key);
            if (v.isUndefined())
                fail(key, QStringLiteral("missing"));
            else if (v.type() != type)
                fail(key,
                    QStringLiteral("expected %1, got %2")
                        .arg(typeName(QJsonValue(type)), typeName(v)));
            else
                *out = v;
        }

        // The value if present and of the type; absent: false and no fault.
        bool optional(const QString& key, QJsonValue::Type type, QJsonValue* out)
        {
            const QJsonValue v = take(key);
            if (v.isUndefined())
                return false;
            // A null in the file is a value of the wrong type, not an absent key, so it is a fault
            // even for an optional field.
            if (v.type() != type) {
                fail(key,
                    QStringLiteral("expected %1, got %2")
                        .arg(typeName(QJsonValue(type)), typeName(v)));
                return false;
            }
            *out = v;
            return true;
        }

        // A whole number in lo..hi.
        bool integer(const QString& key, long long lo, long long hi, int* out, bool required = true)
        {
            QJsonValue v;
            if (required)
                require(key, QJsonValue::Double, &v);
            else if (!optional(key, QJsonValue::Double, &v))
                return false;
            // A require() that failed has left v as Null. The fault is noted already, and *out
            // keeps what the caller put there.
            if (!v.isDouble())
                return false;
            const double d = v.toDouble();
            // JSON numbers arrive as doubles, so 3.0 passes and 2.5 does not. Testing the range
            // before the cast keeps int(d) from overflowing, as long as lo..hi itself fits an int.
            if (d != std::trunc(d) || d < lo || d > hi) {
                fail(key,
                    QStringLiteral("expected a whole number %1..%2, got %3")
                        .arg(lo)
                        .arg(hi)
                        .arg(d));
                return false;
            }
            *out = int(d);
            return true;
        }

        // A temperature in °C that a tenths register can hold, at most one decimal.
        bool celsius(const QString& key, double* out, bool required = true)
        {
            QJsonValue v;
            if (required)
                require(key, QJsonValue::Double, &v);
            else if (!optional(key, QJsonValue::Double, &v))
                return false;
            if (!v.isDouble())
                return false;
            const double d = v.toDouble();
            const ModuleParams::Param& t = ModuleParams::param(Id::Temperature);
            const double tenths = d * 10;
            // The limits are the raw ones of the Temperature parameter, in tenths, so 21.5 is
            // compared as 215.
            if (!(tenths >= t.lo && tenths <= t.hi)) {
                fail(key,
                    QStringLiteral("expected %1..%2 °C, got %3")
                        .arg(tenthsText(int(t.lo)), tenthsText(int(t.hi)))
                        .arg(d));
                return false;
            }
            // A decimal such as 21.3 has no exact double, so its product with 10 may miss the
            // whole number by a rounding error, which 1e-6 forgives. 21.55 gives about 215.5, half
            // a step from the nearest whole, and is refused. What is kept is rebuilt from the
            // whole tenths, without that error.
            if (std::abs(tenths - std::round(tenths)) > 1e-6) {
                fail(key, QStringLiteral("%1 has more decimals than the module's 0.1 °C").arg(d));
                return false;
            }
            *out = std::round(tenths) / 10.0;
            return true;
        }

        // Keeps the first fault; later calls change nothing. Checks can therefore run on after a
        // failure without hiding its cause, for instance when two limits are compared after one of
        // them was refused.
        void fail(const QString& key, const QString& why)
        {
            if (!m_fault)
                m_fault = Fault { path(key), why };
        }

        // The first fault of the fields read so far.
        std::optional<Fault> own() const { return m_fault; }

        // The first fault, with unknown keys checked last so a known field's fault comes first.
        std::optional<Fault> fault() const
        {
            if (m_fault)
                return m_fault;
            // Right only once every allowed key has been through take(): called earlier, it would
            // name a key that was merely not read yet.
            for (auto it = m_o.begin(); it != m_o.end(); ++it)
                if (!m_known.contains(it.key()))
                    return Fault { path(it.key()), QStringLiteral("unknown key") };
            return std::nullopt;
        }

    private:
        QJsonObject m_o;
        QString m_path;
        QStringList m_known;
        std::optional<Fault> m_fault;
    };

    // A list parameter of the module's line by its zk73ctl name; only what a PC port here can
    // follow, because the station must find the unit again at that line.
    std::optional<quint16> lineItem(Fields& f, const QString& key, Id id)
    {
        // Uses take() and not require(), because which JSON types are allowed is left to
        // parseJson().
        const QJsonValue v = f.take(key);
        if (v.isUndefined()) {
            f.fail(key, QStringLiteral("missing"));
            return std::nullopt;
        }
        const ModuleParams::Param& p = ModuleParams::param(id);
        const ModuleParams::Parsed parsed = ModuleParams::parseJson(p, v);
        if (!parsed.raw) {
            // QJsonDocument writes only arrays and objects, so the value is wrapped in an array
            // and the brackets are cut off again: "fast" becomes ["fast"] and comes back with its
            // own quotes.
            f.fail(key,
                QStringLiteral("the module does not take %1, expected %2")
                    .arg(QString::fromUtf8(
                             QJsonDocument(QJsonArray { v }).toJson(QJsonDocument::Compact))
                             .mid(1)
                             .chopped(1),
                        parsed.expected));
            return std::nullopt;
        }
        const ModuleParams::Item* item = ModuleParams::itemByCode(p, *parsed.raw);
        if (item && item->use == ModuleParams::ItemUse::PcCannotFollow) {
            f.fail(key,
                QStringLiteral("%1: no PC port here can follow it, the unit would be lost")
                    .arg(item->name));
            return std::nullopt;
        }
        return parsed.raw;
    }

    // The result is always false and error may be null; what counts is the message, written as
    // "field: why".
    bool failWith(QString* error, const Fault& fault)
    {
        if (error)
            *error = fault.field + QStringLiteral(": ") + fault.why;
        return false;
    }

    // The first string (a value or a key) anywhere in v that holds a control character: a name
    // with an escape sequence in it would reach the records, the certificates and a terminal.
    std::optional<Fault> unsafeText(const QJsonValue& v, const QString& path)
    {
        if (v.isString()) {
            const QString why = PlainText::fault(v.toString());
            if (!why.isEmpty())
                return Fault { path, why };
        } else if (v.isArray()) {
            const QJsonArray a = v.toArray();
            for (int i = 0; i < a.size(); ++i)
                if (auto f = unsafeText(a[i], at(path, i)))
                    return f;
        } else if (v.isObject()) {
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                // Each key is tested before its value. A bad key goes into the message itself, so
                // it passes through PlainText::shown() first, and the raw key joins a path only
                // after it has been found good.
                const QString why = PlainText::fault(it.key());
                if (!why.isEmpty())
                    return Fault { sub(path, PlainText::shown(it.key())),
                        QStringLiteral("key with a %1").arg(why) };
                if (auto f = unsafeText(it.value(), sub(path, it.key())))
                    return f;
            }
        }
        return std::nullopt;
    }

} // namespace

// Codes outside the known ones fall back and do not fail: a baud code past the table gives 9600, a
// parity code other than 1 or 2 gives none, and a stop code other than 2 gives one stop bit.
LineFormat Recipe::line() const
{
    LineFormat l;
    l.baud = baudCode < RegisterMap::ModuleBaudCount ? RegisterMap::ModuleBauds[baudCode] : 9600;
    l.parity = parityCode == 1 ? QSerialPort::OddParity
        : parityCode == 2      ? QSerialPort::EvenParity
                               : QSerialPort::NoParity;
    l.stopBits = stopCode == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return l;
}

// The recipe is filled in as the sections are read but handed out only when no fault was found, so
// a caller never gets a half-read one. On failure the reason goes to *error, unless that is null.
std::optional<Recipe> Recipe::fromJson(const QByteArray& text, QString* error)
{
    // JSON has no raw control byte outside its white space; Qt's parser would only say the text
    // ended early at a NUL.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text[i]);
        // Tab, line feed and carriage return are the control bytes JSON allows between tokens.
        // Bytes from 0x80 up pass, as UTF-8 text needs them; without uchar, a signed char would
        // make them negative and so below 0x20.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            failWith(error,
                { QStringLiteral("recipe"),
                    QStringLiteral("not JSON: control byte 0x%1 at offset %2")
                        .arg(QString::number(c, 16).toUpper().rightJustified(2, u'0'))
                        .arg(i) });
            return std::nullopt;
        }
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        failWith(error,
            { QStringLiteral("recipe"),
                QStringLiteral("not JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset) });
        return std::nullopt;
    }
    if (!doc.isObject()) {
        failWith(error, { QStringLiteral("recipe"), QStringLiteral("expected a JSON object") });
        return std::nullopt;
    }
    if (const auto f = unsafeText(doc.object(), QString())) {
        failWith(error, *f);
        return std::nullopt;
    }

    // The last of two equal keys would win silently; the file must say each thing once.
    const QString twice = JsonKeys::firstDuplicate(text);
    if (!twice.isEmpty()) {
        failWith(error, { twice, QStringLiteral("appears twice") });
        return std::nullopt;
    }

    Recipe r;
    Fields top(doc.object(), QString());
    // Holds a fault found inside a section, while a fault on a top key waits in top until
    // check(top) fetches it. That is why the nest loop below looks at both.
    std::optional<Fault> fault;
    // A sub-object is read whole when checked; the top only at the end, so its unknown keys are
    // looked at last.
    auto check = [&](const Fields& f) {
        // Asking top for fault() at this stage would refuse good files, since the sections still
        // to come would look like unknown keys.
        if (!fault)
            fault = &f == &top ? f.own() : f.fault();
        return !fault;
    };

    QJsonValue v;
    top.require(QStringLiteral("format"), QJsonValue::String, &v);
    if (v.isString() && v.toString() != QLatin1String(Format))
        top.fail(
            QStringLiteral("format"), QStringLiteral("expected \"%1\"").arg(QLatin1String(Format)));
    int version = 0;
    // The wide range lets integer() pass a version number that is not known here, so a newer file
    // gets the message naming both versions and not one about a range.
    if (top.integer(QStringLiteral("version"), 0, 1000000, &version) && version != Version)
        top.fail(QStringLiteral("version"),
            QStringLiteral("version %1 is not known here (this tool reads %2)")
                .arg(version)
                .arg(Version));
    // The comma runs failWith() for its message and then returns nullopt. Format and version are
    // settled before any other field is read, so a file of another kind or version is refused for
    // that and not for some field further down.
    if (!check(top))
        return failWith(error, *fault), std::nullopt;

    // Reset because a missing name leaves v as it was: it would still hold the format string, and
    // r.name would take that.
    v = QJsonValue();
    top.require(QStringLiteral("name"), QJsonValue::String, &v);
    r.name = v.toString();
    if (v.isString() && r.name.trimmed().isEmpty())
        top.fail(QStringLiteral("name"), QStringLiteral("empty"));
    int model = 0;
    // 0..65535 is the range of quint16, so the cast below loses nothing.
    if (top.integer(QStringLiteral("model"), 0, 65535, &model))
        r.model = quint16(model);

    // Nests.
    QJsonValue nests;
    top.require(QStringLiteral("nests"), QJsonValue::Array, &nests);
    const QJsonArray na = nests.toArray();
    if (nests.isArray() && (na.isEmpty() || na.size() > MaxNests))
        top.fail(QStringLiteral("nests"),
            QStringLiteral("expected 1..%1 nests, got %2").arg(MaxNests).arg(na.size()));
    // Ends at the first fault of either kind. A list that is too long has set top's fault just
    // above, so none of its entries is parsed.
    for (int i = 0; i < na.size() && !fault && !top.own(); ++i) {
        const QString path = at(QStringLiteral("nests"), i);
        if (!na[i].isObject()) {
            fault
                = Fault { path, QStringLiteral("expected an object, got %1").arg(typeName(na[i])) };
            break;
        }
        Fields n(na[i].toObject(), path);
        QJsonValue e;
        n.require(QStringLiteral("endpoint"), QJsonValue::String, &e);
        if (e.isString()) {
            QString why;
            const Endpoint ep = Endpoint::parse(e.toString(), &why);
            // Nests are compared and kept in the text Endpoint gives back, not as typed, so two
            // spellings that parse to the same text count as one endpoint used twice.
            if (!ep.isValid())
                n.fail(QStringLiteral("endpoint"), why);
            else if (r.nests.contains(ep.toString()))
                n.fail(QStringLiteral("endpoint"),
                    QStringLiteral("%1 is another nest's too").arg(ep.toString()));
            else
                r.nests << ep.toString();
        }
        check(n);
    }
    if (!check(top))
        return failWith(error, *fault), std::nullopt;

    // Arrival.
    v = QJsonValue();
    top.require(QStringLiteral("arrival"), QJsonValue::String, &v);
    // A missing or non-string value gives an empty toString(), which matches neither word, and the
    // fault noted by require() stands.
    if (v.toString() == QLatin1String("factory"))
        r.arrival = Arrival::Factory;
    else if (v.toString() == QLatin1String("find"))
        r.arrival = Arrival::Find;
    else if (v.isString())
        top.fail(QStringLiteral("arrival"),
            QStringLiteral("expected \"factory\" or \"find\", got \"%1\"").arg(v.toString()));

    // Template.
    QJsonValue tv;
    top.require(QStringLiteral("template"), QJsonValue::Object, &tv);
    if (tv.isObject()) {
        QString why;
        const QString inner = JsonKeys::firstDuplicate(QJsonDocument(tv.toObject()).toJson());
        // The section is turned back into text because ModuleConfig reads JSON bytes. No Fields
        // reader walks it, so its keys are for ModuleConfig to judge, and its reason is filed
        // under template.
        const auto config = ModuleConfig::fromJson(
            QJsonDocument(tv.toObject()).toJson(), &why, ModuleConfig::Fill::Partial);
        if (!inner.isEmpty())
            top.fail(QStringLiteral("template.") + inner, QStringLiteral("appears twice"));
        else if (!config)
            top.fail(QStringLiteral("template"), why);
        else
            r.templ = *config;
    }
    if (!check(top))
        return failWith(error, *fault), std::nullopt;

    // Address.
    QJsonValue av;
    top.require(QStringLiteral("address"), QJsonValue::Object, &av);
    if (av.isObject()) {
        Fields a(av.toObject(), QStringLiteral("address"));
        const ModuleParams::Param& sp = ModuleParams::param(Id::StationAddress);
        // The key that is present picks the form: fixed sets the step to 0, start begins a
        // counting address. When both are given, fixed is the one read, and check(a) then refuses
        // start as an unknown key. A step beside fixed is refused the same way.
        if (a.has(QStringLiteral("fixed"))) {
            a.integer(QStringLiteral("fixed"), sp.lo, sp.hi, &r.addressStart);
            r.addressStep = 0;
        } else if (a.has(QStringLiteral("start"))) {
            a.integer(QStringLiteral("start"), sp.lo, sp.hi, &r.addressStart);
            r.addressStep = 1;
            // Without a step the 1 set just before stands, as integer() leaves it alone. The
            // largest step is the distance from the lowest address to the highest: were the range
            // 1..100, it would be 99.
            a.integer(QStringLiteral("step"), 1, sp.hi - sp.lo, &r.addressStep, false);
        } else {
            a.fail(QStringLiteral("fixed"),
                QStringLiteral("missing: give \"fixed\", or \"start\" (and \"step\")"));
        }
        check(a);
    }

    // Line.
    QJsonValue lv;
    top.require(QStringLiteral("line"), QJsonValue::Object, &lv);
    if (lv.isObject() && !fault) {
        Fields l(lv.toObject(), QStringLiteral("line"));
        // A refused item leaves r's default in place; check(l) then picks up the fault and the
        // recipe is dropped.
        if (const auto c = lineItem(l, QStringLiteral("baud"), Id::Baud))
            r.baudCode = *c;
        if (const auto c = lineItem(l, QStringLiteral("parity"), Id::Parity))
            r.parityCode = *c;
        if (const auto c = lineItem(l, QStringLiteral("stop-bits"), Id::StopBits))
            r.stopCode = *c;
        check(l);
    }
    if (!check(top))
        return failWith(error, *fault), std::nullopt;

    // Checks and trims: each channel once in each list.
    auto channelList = [&](const QString& key, auto&& readOne) {
        QJsonValue lv2;
        if (!top.optional(key, QJsonValue::Array, &lv2))
            return;
        const QJsonArray arr = lv2.toArray();
        QList<int> seen;
        for (int i = 0; i < arr.size() && !fault; ++i) {
            const QString path = at(key, i);
            if (!arr[i].isObject()) {
                fault = Fault { path,
                    QStringLiteral("expected an object, got %1").arg(typeName(arr[i])) };
                break;
            }
            Fields f(arr[i].toObject(), path);
            int channel = 0;
            // A refused channel stays 0 and readOne still runs; the entry it appends is dropped
            // with the whole recipe.
            if (f.integer(QStringLiteral("channel"), 1, RegisterMap::ChannelCount, &channel)) {
                // The list of channels seen is new for each call, so channel 3 may have both a
                // check and a trim, but not two checks.
                if (seen.contains(channel))
                    f.fail(
                        QStringLiteral("channel"), QStringLiteral("channel %1 twice").arg(channel));
                seen << channel;
            }
            readOne(f, channel);
            check(f);
        }
    };
    channelList(QStringLiteral("checks"), [&](Fields& f, int channel) {
        ReadingCheck c;
        c.channel = channel;
        QJsonValue b;
        // The presence of broken picks the form: when given, it must be true and low and high must
        // be absent; when not given, both limits are required.
        if (f.optional(QStringLiteral("broken"), QJsonValue::Bool, &b)) {
            c.broken = b.toBool();
            if (!c.broken)
                f.fail(QStringLiteral("broken"),
                    QStringLiteral("only true is meaningful; give limits instead"));
            if (f.has(QStringLiteral("low")) || f.has(QStringLiteral("high")))
                f.fail(QStringLiteral("broken"), QStringLiteral("a broken input has no limits"));
        } else {
            f.celsius(QStringLiteral("low"), &c.low);
            f.celsius(QStringLiteral("high"), &c.high);
            // Equal limits pass. If a limit was refused, its default takes part in this
            // comparison, but fail() keeps the earlier fault.
            if (c.low > c.high)
                f.fail(QStringLiteral("low"),
                    QStringLiteral("%1 is above high %2").arg(c.low).arg(c.high));
        }
        r.checks << c;
    });
    channelList(QStringLiteral("trim"), [&](Fields& f, int channel) {
        TrimSpec t;
        t.channel = channel;
        f.celsius(QStringLiteral("reference"), &t.reference);
        // celsius() tests only the module's temperature range, so the sign is tested here. An
        // absent tolerance returns false and keeps TrimSpec's default.
        if (f.celsius(QStringLiteral("tolerance"), &t.tolerance, false) && t.tolerance < 0)
            f.fail(QStringLiteral("tolerance"), QStringLiteral("must not be negative"));
        f.integer(QStringLiteral("samples"), 1, 100, &t.samples, false);
        r.trims << t;
    });
    if (!check(top))
        return failWith(error, *fault), std::nullopt;

    // Serial.
    QJsonValue sv;
    if (top.optional(QStringLiteral("serial"), QJsonValue::Object, &sv)) {
        Fields s(sv.toObject(), QStringLiteral("serial"));
        QJsonValue src;
        s.require(QStringLiteral("source"), QJsonValue::String, &src);
        const QString source = src.toString();
        // Both words give the same source, and toJson() writes typed for either, so a recipe
        // loaded with scanned is saved with typed.
        if (source == QLatin1String("typed") || source == QLatin1String("scanned")) {
            r.serialSource = SerialSource::Typed;
        } else if (source == QLatin1String("store")) {
            r.serialSource = SerialSource::Store;
            QJsonValue p;
            // Asked for only with store, so a prefix beside typed or scanned is refused as an
            // unknown key.
            s.require(QStringLiteral("prefix"), QJsonValue::String, &p);
            r.serialPrefix = p.toString();
            if (p.isString() && (r.serialPrefix.isEmpty() || r.serialPrefix.size() > 32))
                s.fail(QStringLiteral("prefix"), QStringLiteral("expected 1..32 characters"));
        } else if (src.isString()) {
            s.fail(QStringLiteral("source"),
                QStringLiteral("expected \"typed\", \"scanned\" or \"store\", got \"%1\"")
                    .arg(source));
        }
        check(s);
    }

    // Reference instrument.
    QJsonValue iv;
    if (top.optional(QStringLiteral("reference"), QJsonValue::Object, &iv) && !fault) {
        Fields i(iv.toObject(), QStringLiteral("reference"));
        Instrument inst;
        QJsonValue x;
        i.require(QStringLiteral("name"), QJsonValue::String, &x);
        inst.name = x.toString();
        x = QJsonValue();
        i.require(QStringLiteral("serial"), QJsonValue::String, &x);
        inst.serial = x.toString();
        x = QJsonValue();
        if (i.optional(QStringLiteral("calibration-due"), QJsonValue::String, &x)) {
            // A day that does not exist, such as 30 February, parses to an invalid QDate and is
            // refused. After a good read, an invalid date therefore means that none was given, and
            // toJson() relies on this.
            inst.calibrationDue = QDate::fromString(x.toString(), Qt::ISODate);
            if (!inst.calibrationDue.isValid())
                i.fail(QStringLiteral("calibration-due"),
                    QStringLiteral("expected a date YYYY-MM-DD, got \"%1\"").arg(x.toString()));
        }
        r.reference = inst;
        check(i);
    }
    // The top keys have all been taken by now, so unknown ones can be told for the first time. A
    // new top key must be read above this line, or files that use it are refused.
    if (!fault)
        fault = top.fault();
    if (fault)
        return failWith(error, *fault), std::nullopt;
    return r;
}

std::optional<Recipe> Recipe::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // A recipe is a few kilobytes; anything huge is not one.
    const QByteArray text = f.read(4 * 1024 * 1024 + 1);
    // One byte more than the limit was asked for, so a file of exactly 4 MiB passes and a larger
    // one is noticed without reading it whole.
    if (text.size() > 4 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1: too large for a recipe").arg(path);
        return std::nullopt;
    }
    return fromJson(text, error);
}

bool Recipe::save(const QString& path, QString* error) const
{
    // Written whole or not at all: a half-written recipe must never be the one a station loads.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    // The result of write() needs no test of its own: QSaveFile remembers a failed write, and
    // commit() then returns false and leaves the file at path as it was.
    if (!f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Writes defaults out too, so recipes that differ only in what they leave unsaid give the same
// object: start 5 with no step and start 5 with step 1 both come out with step 1. It must stay
// within what fromJson() accepts, because saved files and fromModule() depend on reading it back;
// a key added on one side needs the other.
QJsonObject Recipe::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), QLatin1String(Format));
    o.insert(QStringLiteral("version"), Version);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("model"), model);
    QJsonArray na;
    for (const QString& n : nests)
        na.append(QJsonObject { { QStringLiteral("endpoint"), n } });
    o.insert(QStringLiteral("nests"), na);
    o.insert(QStringLiteral("arrival"),
        arrival == Arrival::Find ? QStringLiteral("find") : QStringLiteral("factory"));
    o.insert(QStringLiteral("template"), templ.toJson());
    // Step 0 stands for the fixed form. It must not be written as a step, since fromJson() takes
    // none below 1.
    if (addressStep == 0)
        o.insert(
            QStringLiteral("address"), QJsonObject { { QStringLiteral("fixed"), addressStart } });
    else
        o.insert(QStringLiteral("address"),
            QJsonObject { { QStringLiteral("start"), addressStart },
                { QStringLiteral("step"), addressStep } });
    o.insert(QStringLiteral("line"),
        QJsonObject {
            { QStringLiteral("baud"),
                ModuleParams::jsonValue(ModuleParams::param(Id::Baud), baudCode) },
            { QStringLiteral("parity"),
                ModuleParams::jsonValue(ModuleParams::param(Id::Parity), parityCode) },
            { QStringLiteral("stop-bits"),
                ModuleParams::jsonValue(ModuleParams::param(Id::StopBits), stopCode) },
        });
    QJsonArray ca;
    for (const ReadingCheck& c : checks) {
        QJsonObject co { { QStringLiteral("channel"), c.channel } };
        // The limits are left out for a broken input, as fromJson() refuses the two together.
        if (c.broken) {
            co.insert(QStringLiteral("broken"), true);
        } else {
            co.insert(QStringLiteral("low"), c.low);
            co.insert(QStringLiteral("high"), c.high);
        }
        ca.append(co);
    }
    o.insert(QStringLiteral("checks"), ca);
    QJsonArray ta;
    for (const TrimSpec& t : trims)
        ta.append(QJsonObject { { QStringLiteral("channel"), t.channel },
            { QStringLiteral("reference"), t.reference },
            { QStringLiteral("tolerance"), t.tolerance },
            { QStringLiteral("samples"), t.samples } });
    o.insert(QStringLiteral("trim"), ta);
    if (serialSource == SerialSource::Store)
        o.insert(QStringLiteral("serial"),
            QJsonObject { { QStringLiteral("source"), QStringLiteral("store") },
                { QStringLiteral("prefix"), serialPrefix } });
    else
        o.insert(QStringLiteral("serial"),
            QJsonObject { { QStringLiteral("source"), QStringLiteral("typed") } });
    if (reference) {
        QJsonObject io { { QStringLiteral("name"), reference->name },
            { QStringLiteral("serial"), reference->serial } };
        // The key is left out when there is no date, since an empty string would not read back as
        // one.
        if (reference->calibrationDue.isValid())
            io.insert(
                QStringLiteral("calibration-due"), reference->calibrationDue.toString(Qt::ISODate));
        o.insert(QStringLiteral("reference"), io);
    }
    return o;
}

QByteArray Recipe::canonicalJson() const
{
    // QJsonObject keeps its keys sorted, so the compact form is canonical.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// Hashes the content and not the file: white space, key order and defaults left out make no
// difference, while a changed name or a reordered nest list does. The result is 64 lower-case hex
// digits.
QString Recipe::sha256() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalJson(), QCryptographicHash::Sha256).toHex());
}

// Makes a recipe with a single nest from what was read out of one module: the settings become the
// template, and address and line are taken over as well. What is not set here, such as checks and
// trims, keeps Recipe's defaults.
std::optional<Recipe> Recipe::fromModule(const ModuleConfig& found, quint16 model,
    const QString& name, const QString& nest, QString* error)
{
    ModuleConfig templ;
    for (const ModuleParams::Param& p : ModuleParams::Params) {
        if (!p.writable() || p.form == ModuleParams::Form::Guard)
            continue;
        const bool perChannel = p.scope == ModuleParams::Scope::Channel;
        // One loop serves both scopes: a channel parameter runs from 0 to ChannelCount - 1, a
        // module one from ModuleConfig::Module up to 0, which needs that constant to be negative.
        // A value missing from found is skipped, so the template holds only what was read.
        for (int ch = perChannel ? 0 : ModuleConfig::Module;
             ch < (perChannel ? RegisterMap::ChannelCount : 0); ++ch)
            if (const auto v = found.value(p.id, ch))
                templ.setValue(p.id, ch, *v);
    }
    Recipe recipe;
    recipe.name = name;
    recipe.model = model;
    recipe.nests = { nest };
    recipe.templ = templ;
    // These may be missing from found, and then the fallbacks stand. Through line(), parity code 0
    // means no parity and stop code 0 one stop bit.
    recipe.addressStart = found.value(ModuleParams::Id::StationAddress).value_or(1);
    recipe.baudCode = found.value(ModuleParams::Id::Baud).value_or(5);
    recipe.parityCode = found.value(ModuleParams::Id::Parity).value_or(0);
    recipe.stopCode = found.value(ModuleParams::Id::StopBits).value_or(0);
    // What is written must read back as a recipe, or it is of no use to a station.
    QString why;
    // The parsed copy is dropped; only the verdict counts. An empty name, a nest that is no valid
    // endpoint or a baud rate no PC port can follow is caught here, and fromJson()'s field and
    // reason are passed on in the message.
    if (!Recipe::fromJson(recipe.canonicalJson(), &why)) {
        *error = QStringLiteral("the module's configuration makes no valid recipe: %1").arg(why);
        return std::nullopt;
    }
    return recipe;
}

// Builds one comma-separated line for a person to read. The counts pick the plural, so 1 gives "1
// nest" and 2 gives "2 nests".
QString Recipe::summary() const
{
    QStringList parts;
    parts << QStringLiteral("%1 nest%2").arg(nests.size()).arg(nests.size() == 1 ? "" : "s");
    parts << (arrival == Arrival::Find ? QStringLiteral("units found by a scan")
                                       : QStringLiteral("units at the factory line"));
    const int writes = int(templ.restoreWrites().size());
    parts << QStringLiteral("%1 template write%2").arg(writes).arg(writes == 1 ? "" : "s");
    parts << (addressStep == 0
            ? QStringLiteral("address %1").arg(addressStart)
            : QStringLiteral("addresses from %1 step %2").arg(addressStart).arg(addressStep));
    parts << QStringLiteral("left at %1 %2").arg(line().baud).arg(line().name());
    parts << QStringLiteral("%1 reading check%2")
                 .arg(checks.size())
                 .arg(checks.size() == 1 ? "" : "s");
    // Trims are named only when there are some, while a recipe without checks still says "0
    // reading checks".
    if (!trims.isEmpty())
        parts << QStringLiteral("%1 trim%2").arg(trims.size()).arg(trims.size() == 1 ? "" : "s");
    return parts.join(QStringLiteral(", "));
}

} // namespace Station
