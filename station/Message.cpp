/*
 * Turns a message's code and values into the English sentence a record keeps, and into JSON and
 * back. One table ties codes to their stored names for toJson() and fromJson(); one switch gives
 * the wordings that text() hands to fillIn() with the values. Messages nest, so text(), toJson()
 * and fromJson() call themselves for the items, and the outcome of an exchange can sit inside the
 * sentence about the step it ended. A new code needs an enum entry, a table row and a case in
 * englishTemplate().
 */
#include "station/Message.h"

#include <QJsonArray>

namespace Station {

namespace {

    // One row of the table that both directions of the lookup scan. The row holds the code itself,
    // so the table's order need not follow the enum's.
    struct CodeName {
        Message::Code code;
        const char* name;
    };

    // The names are what old records hold: never rename one, only add.
    constexpr CodeName CodeNames[] = {
        { Message::Plain, "Plain" },
        { Message::Joined, "Joined" },
        { Message::ResultReply, "ResultReply" },
        { Message::ResultException, "ResultException" },
        { Message::ResultBadReply, "ResultBadReply" },
        { Message::ResultNoReply, "ResultNoReply" },
        { Message::ResultLineLost, "ResultLineLost" },
        { Message::StoppedByOperator, "StoppedByOperator" },
        { Message::LineLost, "LineLost" },
        { Message::RecordStore, "RecordStore" },
        { Message::CannotOpen, "CannotOpen" },
        { Message::WithWrites, "WithWrites" },
        { Message::ArrivedAt, "ArrivedAt" },
        { Message::UnitAnswers, "UnitAnswers" },
        { Message::Identification, "Identification" },
        { Message::Identifier, "Identifier" },
        { Message::Identified, "Identified" },
        { Message::WrongModel, "WrongModel" },
        { Message::SerialEmpty, "SerialEmpty" },
        { Message::SerialTooLong, "SerialTooLong" },
        { Message::SerialControl, "SerialControl" },
        { Message::SerialClash, "SerialClash" },
        { Message::IdentifierClash, "IdentifierClash" },
        { Message::Clashes, "Clashes" },
        { Message::MislabelConfirmed, "MislabelConfirmed" },
        { Message::Mislabelled, "Mislabelled" },
        { Message::NoRecordBegun, "NoRecordBegun" },
        { Message::SerialAttempt, "SerialAttempt" },
        { Message::SerialRetest, "SerialRetest" },
        { Message::ReadAt, "ReadAt" },
        { Message::ConfigKept, "ConfigKept" },
        { Message::WritesConfirmed, "WritesConfirmed" },
        { Message::WriteFailed, "WriteFailed" },
        { Message::ReadBackAt, "ReadBackAt" },
        { Message::DiffersModule, "DiffersModule" },
        { Message::DiffersChannel, "DiffersChannel" },
        { Message::ReadBackAsWritten, "ReadBackAsWritten" },
        { Message::NoChecks, "NoChecks" },
        { Message::Temperatures, "Temperatures" },
        { Message::ExpectedOpen, "ExpectedOpen" },
        { Message::BrokenSensor, "BrokenSensor" },
        { Message::Outside, "Outside" },
        { Message::WithinLimits, "WithinLimits" },
        { Message::TrimOffset, "TrimOffset" },
        { Message::TrimReading, "TrimReading" },
        { Message::TrimBroken, "TrimBroken" },
        { Message::NoTrim, "NoTrim" },
        { Message::Trimmed, "Trimmed" },
        { Message::TrimBeyond, "TrimBeyond" },
        { Message::OffsetWrite, "OffsetWrite" },
        { Message::OffsetReadBack, "OffsetReadBack" },
        { Message::OffsetDiffers, "OffsetDiffers" },
        { Message::TrimOutside, "TrimOutside" },
        { Message::AddressesRunOut, "AddressesRunOut" },
        { Message::LineReadBack, "LineReadBack" },
        { Message::Restart, "Restart" },
        { Message::AnotherIdentifier, "AnotherIdentifier" },
        { Message::AtNewLine, "AtNewLine" },
        { Message::NotFoundAfterRestart, "NotFoundAfterRestart" },
        { Message::RecordFailed, "RecordFailed" },
        { Message::FailedAt, "FailedAt" },
        { Message::AnotherUnit, "AnotherUnit" },
        { Message::Restored, "Restored" },
        { Message::OpenAgain, "OpenAgain" },
        { Message::OpenFailed, "OpenFailed" },
        { Message::NotRun, "NotRun" },
        { Message::SharedIdentifier, "SharedIdentifier" },
        { Message::MislabelRefused, "MislabelRefused" },
        { Message::RetestOf, "RetestOf" },
        { Message::NewUnitNotRetest, "NewUnitNotRetest" },
    };

} // namespace

// Scans the table from the top; with one row for each code the first match is the only one.
QString codeName(Message::Code code)
{
    for (const auto& n : CodeNames)
        if (n.code == code)
            return QString::fromLatin1(n.name);
    // Reached when a code has no row. toJson() would then store an empty name, which fromJson()
    // turns down, so the message could be read back only as its English.
    return QString();
}

// The name must match exactly, upper and lower case included: "WrongModel" is found, "wrongmodel"
// is not.
std::optional<Message::Code> codeFromName(const QString& name)
{
    for (const auto& n : CodeNames)
        if (name == QLatin1String(n.name))
            return n.code;
    return std::nullopt;
}

// Writes the code's name, then the values and the nested messages where there are some. fromJson()
// takes a missing key as an empty list, so leaving empty ones out loses nothing.
QJsonObject Message::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("code"), codeName(code));
    if (!args.isEmpty())
        o.insert(QStringLiteral("args"), QJsonArray::fromStringList(args));
    // Each item becomes a whole object of the same shape, to whatever depth the message nests. The
    // order is kept, since text() joins the items in that order.
    if (!items.isEmpty()) {
        QJsonArray a;
        for (const Message& m : items)
            a.append(m.toJson());
        o.insert(QStringLiteral("items"), a);
    }
    return o;
}

// Accepts the object whole or not at all: one bad value or item gives none, never a message with
// holes in it. Keys other than these three are ignored.
std::optional<Message> Message::fromJson(const QJsonObject& o)
{
    // A code that is missing or not a string reads as an empty string here, which matches no name,
    // so it ends like an unknown code.
    const auto c = codeFromName(o.value(QLatin1String("code")).toString());
    const QJsonValue args = o.value(QLatin1String("args"));
    const QJsonValue items = o.value(QLatin1String("items"));
    // Missing args or items are fine, but a key that is present must hold an array; a JSON null is
    // not the same as a missing key and is refused.
    if (!c || !(args.isUndefined() || args.isArray()) || !(items.isUndefined() || items.isArray()))
        return std::nullopt;
    Message m;
    m.code = *c;
    for (const QJsonValue& v : args.toArray()) {
        // Without this check a number would turn into an empty string and leave a gap in the
        // sentence.
        if (!v.isString())
            return std::nullopt;
        m.args << v.toString();
    }
    for (const QJsonValue& v : items.toArray()) {
        // An item that is not an object, or that fails anywhere below, fails the whole message. An
        // unknown code deep inside therefore makes the caller fall back on the English for all of
        // it.
        const auto item = v.isObject() ? fromJson(v.toObject()) : std::nullopt;
        if (!item)
            return std::nullopt;
        m.items << *item;
    }
    return m;
}

// Nothing checks the number of values against the code's wording: fillIn() leaves a missing one
// blank and ignores one too many. The order of args must follow the numbers in englishTemplate().
Message Message::of(Code code, const QStringList& args, const QList<Message>& items)
{
    Message m;
    m.code = code;
    m.args = args;
    m.items = items;
    return m;
}

// The numbers here are the contract with whoever builds the message: %1 is args[0], %2 is args[1],
// and %0 is the items' joined text. The switch has no default, so a compiler that warns about
// unhandled enum values can point out a code without a wording.
QString englishTemplate(Message::Code code)
{
    switch (code) {
    case Message::Plain:
        return QStringLiteral("%1");
    case Message::Joined:
        return QStringLiteral("%0");
    case Message::ResultReply:
        return QStringLiteral("reply");
    case Message::ResultException:
        return QStringLiteral("exception %1");
    case Message::ResultBadReply:
        return QStringLiteral("bad reply (%1)");
    case Message::ResultNoReply:
        return QStringLiteral("no reply");
    case Message::ResultLineLost:
        return QStringLiteral("line lost (%1)");
    case Message::StoppedByOperator:
        return QStringLiteral("stopped by the operator");
    case Message::LineLost:
        return QStringLiteral("line lost: %1");
    case Message::RecordStore:
        return QStringLiteral("record store: %1");
    case Message::CannotOpen:
        return QStringLiteral("cannot open: %1");
    // Either list of writes may be empty; text() puts "none" in its place before filling in.
    case Message::WithWrites:
        return QStringLiteral("%0; confirmed: %1; not confirmed: %2");
    case Message::ArrivedAt:
        return QStringLiteral("address %1 at %2 %3");
    case Message::UnitAnswers:
        return QStringLiteral("a unit answers at address %1, %2 %3");
    case Message::Identification:
        return QStringLiteral("identification: %0");
    case Message::Identifier:
        return QStringLiteral("identifier: %0");
    case Message::Identified:
        return QStringLiteral("model %1, firmware %2, identifier %3");
    case Message::WrongModel:
        return QStringLiteral("model %1, firmware %2, identifier %3: the recipe is for model %4");
    case Message::SerialEmpty:
        return QStringLiteral("an empty serial is no serial; scan again");
    case Message::SerialTooLong:
        return QStringLiteral("a serial of %1 characters is longer than %2; scan again");
    case Message::SerialControl:
        return QStringLiteral("a serial with control characters is a misread; scan again");
    case Message::SerialClash:
        return QStringLiteral("serial %1 belongs to identifier %2 (run %3)");
    case Message::IdentifierClash:
        return QStringLiteral("identifier %1 was serial %2 (run %3)");
    case Message::Clashes:
        return QStringLiteral("%0");
    case Message::MislabelConfirmed:
        return QStringLiteral("confirmed by the operator: %0");
    case Message::Mislabelled:
        return QStringLiteral("mislabel: %0");
    case Message::NoRecordBegun:
        return QStringLiteral("no record could be begun");
    case Message::SerialAttempt:
        return QStringLiteral("serial %1, attempt %2");
    case Message::SerialRetest:
        return QStringLiteral("serial %1, attempt %2, retest of run %3");
    case Message::ReadAt:
        return QStringLiteral("read at register %1: %0");
    case Message::ConfigKept:
        return QStringLiteral("configuration as found kept");
    case Message::WritesConfirmed:
        return QStringLiteral("%1 writes confirmed");
    case Message::WriteFailed:
        return QStringLiteral("%1: %0");
    case Message::ReadBackAt:
        return QStringLiteral("read back at register %1: %0");
    case Message::DiffersModule:
        return QStringLiteral("%1 wrote %2, reads %3");
    case Message::DiffersChannel:
        return QStringLiteral("%1 ch%2 wrote %3, reads %4");
    case Message::ReadBackAsWritten:
        return QStringLiteral("read back as written");
    case Message::NoChecks:
        return QStringLiteral("no checks");
    case Message::Temperatures:
        return QStringLiteral("temperatures: %0");
    case Message::ExpectedOpen:
        return QStringLiteral("ch%1 reads %2 °C, expected an open input");
    case Message::BrokenSensor:
        return QStringLiteral("ch%1 broken sensor");
    case Message::Outside:
        return QStringLiteral("ch%1 %2 °C outside %3..%4");
    case Message::WithinLimits:
        return QStringLiteral("%1 channels within their limits");
    case Message::TrimOffset:
        return QStringLiteral("ch%1 offset: %0");
    case Message::TrimReading:
        return QStringLiteral("ch%1 reading: %0");
    case Message::TrimBroken:
        return QStringLiteral("ch%1 broken sensor, nothing to trim against");
    case Message::NoTrim:
        return QStringLiteral("no trim");
    case Message::Trimmed:
        return QStringLiteral("%1 channels trimmed");
    case Message::TrimBeyond:
        return QStringLiteral("ch%1 would need an offset of %2 °C, beyond the module's");
    case Message::OffsetWrite:
        return QStringLiteral("ch%1 offset write: %0");
    case Message::OffsetReadBack:
        return QStringLiteral("ch%1 offset read back: %0");
    case Message::OffsetDiffers:
        return QStringLiteral("ch%1 offset wrote %2, reads %3");
    case Message::TrimOutside:
        return QStringLiteral("ch%1 reads %2 °C after the trim, reference %3 ± %4");
    case Message::AddressesRunOut:
        return QStringLiteral("the address sequence has run out: %1 is beyond %2..%3");
    case Message::LineReadBack:
        return QStringLiteral("line settings read back: %0");
    case Message::Restart:
        return QStringLiteral("restart: %0");
    case Message::AnotherIdentifier:
        return QStringLiteral("another identifier %1 answers at address %2");
    case Message::AtNewLine:
        return QStringLiteral("address %1, %2 %3, answers %4 ms after its restart");
    case Message::NotFoundAfterRestart:
        return QStringLiteral("not found at address %1, %2 %3 after its restart");
    case Message::RecordFailed:
        return QStringLiteral("the record store failed: %1");
    case Message::FailedAt:
        return QStringLiteral("failed at %1");
    case Message::AnotherUnit:
        return QStringLiteral("another unit answers");
    case Message::Restored:
        return QStringLiteral("as-found configuration written back");
    case Message::OpenAgain:
        return QStringLiteral("%1: open again");
    case Message::OpenFailed:
        return QStringLiteral("%1: cannot open: %2; trying again every second");
    case Message::NotRun:
        return QStringLiteral("not run");
    case Message::SharedIdentifier:
        return QStringLiteral(
            "a new unit: identifier %1 is also serial %2's, which passed (run %3)");
    case Message::MislabelRefused:
        return QStringLiteral("serial %1 refused, nothing filed under it: %0");
    case Message::RetestOf:
        return QStringLiteral(
            "identifier %1 is serial %2's, whose last run %3 ended %4: its retest?");
    case Message::NewUnitNotRetest:
        return QStringLiteral("a new unit, not serial %1 of run %2 (the operator's answer)");
    }
    // Only a value without a case above gets here; it shows its first argument, as Plain does.
    return QStringLiteral("%1");
}

// Values are picked by number, not by position, so a wording in another language may put them in
// another order or use one twice. For example "%1 wrote %2, reads %3" with "gain", "5" and "%1"
// gives "gain wrote 5, reads %1": inserted text is never scanned again, which chained
// QString::arg() calls would do.
QString fillIn(const QString& wording, const QStringList& args, const QString& items)
{
    QString out;
    // The extra 32 characters are a guess at the room the values take; longer ones just make the
    // string grow.
    out.reserve(wording.size() + 32);
    for (qsizetype i = 0; i < wording.size(); ++i) {
        const QChar c = wording[i];
        // A '%' at the very end, or before anything but a digit, is copied as it stands. Testing
        // the length first keeps the look ahead inside the string.
        if (c == QLatin1Char('%') && i + 1 < wording.size() && wording[i + 1].isDigit()) {
            const int n = wording[i + 1].digitValue();
            // Just one digit is read, so "%12" is the first value followed by a "2", and a wording
            // can reach nine values at most. value() gives an empty string for an index beyond the
            // list.
            out += n == 0 ? items : args.value(n - 1);
            // Steps onto the digit; the loop's own increment then passes it.
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Builds the sentence from the inside out: the items' texts first, then this message's wording
// around them. Records keep the result, so a changed wording makes new records read differently
// from old ones.
QString Message::text() const
{
    // Words from elsewhere need no template. Any items of a Plain message are not shown.
    if (code == Plain)
        return args.value(0);
    QStringList parts;
    for (const Message& m : items)
        parts << m.text();
    // Works on a copy, so the message keeps its empty values and toJson() still writes them as
    // empty. With "baud" and "" the end reads "confirmed: baud; not confirmed: none". Only values
    // that are present are replaced; one missing from the list stays blank.
    QStringList values = args;
    if (code == WithWrites)
        for (QString& v : values)
            if (v.isEmpty())
                v = QStringLiteral("none");
    // A count of one reads in the singular.
    QString words = englishTemplate(code);
    // The count is compared as text, so exactly "1" takes the singular, while "0" and "12" keep
    // the plural.
    if ((code == Trimmed || code == WithinLimits) && args.value(0) == QLatin1String("1"))
        words = code == Trimmed ? QStringLiteral("%1 channel trimmed")
                                : QStringLiteral("%1 channel within its limits");
    // Two items under Mislabelled give "mislabel: first; second". Without items %0 becomes empty
    // and the words around it stay.
    return fillIn(words, values, parts.join(QStringLiteral("; ")));
}

} // namespace Station
