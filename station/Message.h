#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the station has to say about a run, as a code and its values rather than as words: a
// window words it in its own language, while the records and zk73ctl keep its English (text()),
// so that records written by stations in different languages read the same.
namespace Station {

struct Message {
    enum Code {
        Plain, // args[0] as it is: words from elsewhere (the system, the record store)
        Joined, // the items, one after the other ("; ")
        // The outcome of one exchange.
        ResultReply,
        ResultException, // code (hex)
        ResultBadReply, // detail
        ResultNoReply,
        ResultLineLost, // detail
        StoppedByOperator,
        LineLost, // detail
        RecordStore, // the store's error
        CannotOpen, // the system's reason
        WithWrites, // the item, then the writes confirmed and not: args "a, b" or empty
        ArrivedAt, // address, baud, framing
        UnitAnswers, // address, baud, framing
        Identification, // item: the result
        Identifier, // item: the result
        Identified, // model, firmware, identifier
        WrongModel, // model, firmware, identifier, the recipe's model
        SerialEmpty,
        SerialTooLong, // length, limit
        SerialControl,
        SerialClash, // serial, identifier, run
        IdentifierClash, // identifier, serial, run
        Clashes, // items: the clashes
        MislabelConfirmed, // items: the clashes
        Mislabelled, // items: the clashes
        NoRecordBegun,
        SerialAttempt, // serial, attempt
        SerialRetest, // serial, attempt, earlier run
        ReadAt, // register; item: the result
        ConfigKept,
        WritesConfirmed, // count
        WriteFailed, // the write; item: the result
        ReadBackAt, // register; item: the result
        DiffersModule, // parameter, wrote, reads
        DiffersChannel, // parameter, channel, wrote, reads
        ReadBackAsWritten,
        NoChecks,
        Temperatures, // item: the result
        ExpectedOpen, // channel, reading
        BrokenSensor, // channel
        Outside, // channel, reading, low, high
        WithinLimits, // count
        TrimOffset, // channel; item: the result
        TrimReading, // channel; item: the result
        TrimBroken, // channel
        NoTrim,
        Trimmed, // count
        TrimBeyond, // channel, offset
        OffsetWrite, // channel; item: the result
        OffsetReadBack, // channel; item: the result
        OffsetDiffers, // channel, wrote, reads
        TrimOutside, // channel, mean, reference, tolerance
        AddressesRunOut, // address, low, high
        LineReadBack, // item: the result
        Restart, // item: the result
        AnotherIdentifier, // identifier, address
        AtNewLine, // address, baud, framing, ms
        NotFoundAfterRestart, // address, baud, framing
        RecordFailed, // the store's error
        FailedAt, // step
        AnotherUnit,
        Restored,
        OpenAgain, // target
        OpenFailed, // target, the system's reason
        NotRun, // a step left out because the run had ended before it
        SharedIdentifier, // identifier, serial, run: a unit that passed has it too
        MislabelRefused, // the scanned serial; items: the clashes
        RetestOf, // identifier, serial, run, its verdict: is this unit back for its retest?
        NewUnitNotRetest, // serial, run: the operator said the unit is another
    };

    Code code = Plain;
    QStringList args;
    QList<Message> items;

    static Message of(Code code, const QStringList& args = {}, const QList<Message>& items = {});
    static Message plain(const QString& text) { return of(Plain, { text }); }
    bool isEmpty() const { return code == Plain && args.value(0).isEmpty(); }
    // The English, as the records keep it.
    QString text() const;

    // The message as the records keep it beside its English: {"code": "WrongModel", "args": [..],
    // "items": [..]}, the code by its name (a name, unlike the enum's number, survives a
    // reordering), empty args and items left out.
    QJsonObject toJson() const;
    // None when o is not such an object or names a code this tool does not know (a newer tool's):
    // the caller then shows the English the record keeps.
    static std::optional<Message> fromJson(const QJsonObject& o);
};

// A code's stable name ("WrongModel") and back.
QString codeName(Message::Code code);
std::optional<Message::Code> codeFromName(const QString& name);

// The English wording of a code: %1, %2, ... its values, %0 its items.
QString englishTemplate(Message::Code code);
// A wording's %1.. replaced by args and %0 by items, in one pass (a value holding "%2" stays).
QString fillIn(const QString& wording, const QStringList& args, const QString& items = QString());

} // namespace Station
