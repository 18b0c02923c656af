// The records as other programs get them: the JSON export read back field for field, the CSV
// with one row per measurement, and the record's seal over its canonical JSON.

#include "station/Message.h"
#include "station/RecordExport.h"
#include "station/RecordStore.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace Station;

namespace {

// The one fixture the tests start from: a finished, failed retest with two steps and two
// measurements, sealed. Its values are pinned as literal text in csv() and jsonRoundTrip() and as
// bounds in the other tests, so a change here has to be carried over there. Each call builds a new
// record, so a test may alter its own freely.
RunRecord sample()
{
    RunRecord r;
    r.id = 7;
    r.serial = QStringLiteral("SN,0007"); // a comma, to be quoted in CSV
    // The CSV writes this and the next two numbers in decimal: 0x1234 is 4660, 0x0C12 is 3090 and
    // 0x0103 is 259, as csv() expects.
    r.randomId = 0x1234;
    r.model = 0x0C12;
    r.firmware = 0x0103;
    r.station = QStringLiteral("bench \"east\"");
    // 16 is still accepted while badJsonNamesTheField() has 17 refused, which is why
    // sealCoversEveryField() cannot simply add one to it.
    r.nest = 16;
    r.operatorName = QStringLiteral("王五");
    // A bare line feed inside a value: the CSV must quote it, and it must not be taken for the
    // CRLF that ends a row.
    r.recipeName = QStringLiteral("line\nA");
    r.recipeSha256 = QString(64, QLatin1Char('b'));
    r.toolVersion = QStringLiteral("1.0.0");
    // Five milliseconds, so that the zero padding shows: the text has to end in .005Z, not .5Z.
    r.started = QDateTime(QDate(2026, 12, 30), QTime(8, 0, 0, 5), Qt::UTC);
    r.ended = QDateTime(QDate(2026, 12, 30), QTime(8, 1, 2, 999), Qt::UTC);
    r.verdict = Verdict::Fail;
    r.failedStep = QStringLiteral("readings");
    r.attempt = 2;
    r.retestOf = 5;
    r.reference = Instrument { QStringLiteral("Cal"), QStringLiteral("C-1"), QDate(2027, 1, 31) };
    r.asFound = QJsonObject { { QStringLiteral("module"),
        QJsonObject { { QStringLiteral("address"), 3 } } } };
    r.asLeft = QJsonObject { { QStringLiteral("module"),
        QJsonObject { { QStringLiteral("address"), 1 } } } };
    r.steps = { { 1, QStringLiteral("identify"), Verdict::Pass, r.started, r.started.addMSecs(40),
                    QString() },
        { 2, QStringLiteral("readings"), Verdict::Fail, r.started.addSecs(1), r.ended,
            QStringLiteral("CH2: broken") } };
    // The second step as a station of this version words it, the first as an older one did.
    r.steps[1].messageCode = Message::of(Message::Joined, {},
        { Message::of(Message::BrokenSensor, { QStringLiteral("2") }),
            Message::of(Message::Plain, { QStringLiteral("%1 \"q\"") }) })
                                 .toJson();
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so a writer that rounds to fewer digits is
    // caught. The second measurement has neither value nor limits, which must come out as null in
    // JSON and as empty cells in CSV, not as 0.
    r.measurements = { { QStringLiteral("readings"), 1, QStringLiteral("temperature"), 0.1 + 0.2,
                           QStringLiteral("°C"), -10.5, 30.0, Verdict::Pass },
        { QStringLiteral("readings"), 2, QStringLiteral("temperature"), std::nullopt,
            QStringLiteral("°C"), std::nullopt, std::nullopt, Verdict::Fail } };
    // The seal is taken last, over the fields as they now stand. A test that changes a field
    // afterwards holds a record that is no longer intact until it is sealed again.
    r.recordSha256 = r.sha256();
    return r;
}

} // namespace

class tst_RecordExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonRoundTrip()
    {
        // Nearly everything is left at its default here, so the optional parts are also read back
        // when they are absent.
        RunRecord empty;
        empty.id = 8;
        empty.started = QDateTime(QDate(2026, 12, 31), QTime(0, 0), Qt::UTC);
        const QList<RunRecord> runs = { sample(), empty };
        const QByteArray text = RecordExport::toJson(runs);
        QString error;
        const auto back = RecordExport::fromJson(text, &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(back->size(), 2);
        // The records are compared through toJson(), so one comparison covers every exported
        // field, the stored seal included.
        QCOMPARE(back->at(0).toJson(), runs[0].toJson());
        QCOMPARE(back->at(1).toJson(), runs[1].toJson());
        QVERIFY(back->at(0).intact());
        QVERIFY(!back->at(1).intact()); // never sealed

        // The export's form, as the README shows it.
        const QJsonObject top = QJsonDocument::fromJson(text).object();
        // From here the text is read with Qt's own parser instead of fromJson(). A key misspelled
        // alike in writer and reader would survive the round trip above but not these literal
        // names.
        QCOMPARE(top.value(QLatin1String("format")).toString(), QStringLiteral("zk73-records"));
        const QJsonObject run = top.value(QLatin1String("runs")).toArray().at(0).toObject();
        QCOMPARE(run.value(QLatin1String("started")).toString(),
            QStringLiteral("2026-12-30T08:00:00.005Z"));
        QCOMPARE(run.value(QLatin1String("random_id")).toInt(), 0x1234);
        // isNull() is false for a key that is not there, so this demands that an absent value is
        // written out as null rather than left out.
        QVERIFY(run.value(QLatin1String("measurements"))
                    .toArray()
                    .at(1)
                    .toObject()
                    .value(QLatin1String("value"))
                    .isNull());
        QCOMPARE(run.value(QLatin1String("reference"))
                     .toObject()
                     .value(QLatin1String("calibration_due"))
                     .toString(),
            QStringLiteral("2027-01-31"));
    }

    // The export writes each run directly; it must be the very object the seal is computed over.
    void compactJsonIsToJson_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("full") << 0;
        QTest::newRow("empty") << 1;
        QTest::newRow("awkward text") << 2;
        QTest::newRow("awkward numbers") << 3;
    }
    void compactJsonIsToJson()
    {
        QFETCH(int, variant);
        RunRecord r = sample();
        // A default record has no times, no reference and no lists, which exercises the empty form
        // of each.
        if (variant == 1)
            r = RunRecord();
        if (variant == 2) {
            // Characters that JSON must escape next to some that it need not, and one beyond 16
            // bits, which a QString holds as two units. The spaces after \x1f and \x7f matter: a
            // hex escape takes in every hex digit that follows, so the e of "end" would otherwise
            // become part of it.
            r.serial = QStringLiteral(
                "tab\there \"q\" back\\slash \x01\x1f \b\f\x7f end 温度 \U0001F600");
            r.reference.reset();
            r.recordSha256.clear();
            // The line break is in the key, as keys need escaping just as values do. The array
            // mixes booleans, null, a fraction and text to cover values nested in a configuration.
            r.asFound = QJsonObject { { QStringLiteral("a\nb"),
                QJsonArray { true, false, QJsonValue(), 1.5, QStringLiteral("x\ry") } } };
        }
        if (variant == 3) {
            // 2^53 - 1 is 9007199254740991; beyond 2^53 a double can no longer tell neighbouring
            // integers apart.
            r.id = (qint64(1) << 53) - 1;
            // 1e-7 and 1e21 are far enough from 1 to bring the exponent form into play, where two
            // number writers differ most easily.
            r.measurements[0].value = 1e-7;
            // -0.0 compares equal to 0.0, so a difference in how the sign is treated shows in the
            // byte comparison alone.
            r.measurements[0].low = -0.0;
            r.measurements[0].high = 1e21;
            r.measurements[1].value = 123456789.125;
            r.randomId = 65535;
        }
        const QByteArray direct = RecordExport::compactJson(r);
        // Parsed objects first, to show that the content agrees; the bytes below then also fix key
        // order, escapes and the form of numbers.
        QCOMPARE(QJsonDocument::fromJson(direct).object(), r.toJson());
        QCOMPARE(direct, QJsonDocument(r.toJson()).toJson(QJsonDocument::Compact));
    }

    // The seal covers every field and nothing else: changing any one shows, re-sealing does not
    // change what is hashed.
    void sealCoversEveryField()
    {
        const RunRecord r = sample();
        QVERIFY(r.intact());
        QCOMPARE(r.sha256().size(), 64);
        const QJsonObject o = r.toJson();
        // The loop goes over the keys toJson() produces, so a field added there is tested without
        // a change here.
        for (auto it = o.begin(); it != o.end(); ++it) {
            // This key holds the seal itself, which is not part of what is hashed.
            if (it.key() == QLatin1String("sha256"))
                continue;
            // Each round starts from the unchanged object, so exactly one field differs when the
            // seal is checked.
            QJsonObject changed = o;
            // The new value must still parse, or the test would stop at the reader's refusal and
            // say nothing of the seal. Text gets an x, a number goes up by one (retest_of from 5
            // to 6), and the rest, such as the lists and objects, becomes null.
            changed.insert(it.key(),
                it->isString()       ? QJsonValue(it->toString() + QLatin1Char('x'))
                    : it->isDouble() ? QJsonValue(it->toDouble() + 1)
                                     : QJsonValue());
            // Adding one would give 17, which the reader refuses.
            if (it.key() == QLatin1String("nest"))
                changed.insert(it.key(), 15);
            // "FAILx" would not be the name of a verdict.
            if (it.key() == QLatin1String("verdict"))
                changed.insert(it.key(), QStringLiteral("PASS"));
            // With an x at its end the time would not parse. The .006 differs from the start's
            // .005 and from the end time, so one value serves both fields.
            if (it.key() == QLatin1String("started") || it.key() == QLatin1String("ended"))
                changed.insert(it.key(), QStringLiteral("2026-12-30T08:00:00.006Z"));
            QString error;
            const auto back = RunRecord::fromJson(changed, &error);
            QVERIFY2(back, qPrintable(it.key() + QLatin1String(": ") + error));
            // The reader accepts a record whose seal does not match; it is intact() that tells.
            QVERIFY2(!back->intact(), qPrintable(it.key()));
        }
        // A step's message code is part of what is sealed; a step without one hashes as a record
        // from before codes were kept was sealed, with no key for it.
        RunRecord recoded = r;
        // A well-formed code with another channel, 3, and the seal left as sample() made it, so
        // only the recomputed hash can give the change away.
        recoded.steps[1].messageCode
            = Message::of(Message::BrokenSensor, { QStringLiteral("3") }).toJson();
        QVERIFY(!recoded.intact());
        QVERIFY(!o.value(QLatin1String("steps"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .contains(QLatin1String("message_code")));
    }

    // A message code reads back as the message it was, by name; one this tool does not know (a
    // newer tool's) or of the wrong form reads as none.
    void messageCodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("english"); // empty: none
        QTest::newRow("wrong model")
            << QByteArray(R"({"code":"WrongModel","args":["0x0C12","0x0103","0xBEEF","0x0073"]})")
            << "model 0x0C12, firmware 0x0103, identifier 0xBEEF: the recipe is for model 0x0073";
        QTest::newRow("items") << QByteArray(
            R"({"code":"Temperatures","items":[{"code":"ResultException","args":["02"]}]})")
                               << "temperatures: exception 02";
        QTest::newRow("unknown code")
            << QByteArray(R"({"code":"Frobnicated","args":[]})") << QString();
        QTest::newRow("number for a name") << QByteArray(R"({"code":19})") << QString();
        // One argument that is not text spoils the whole message; it is neither converted nor
        // skipped.
        QTest::newRow("argument not text")
            << QByteArray(R"({"code":"Outside","args":["1",2,"3","4"]})") << QString();
        // An unknown item makes the message around it unreadable too, so that no part of it is
        // dropped silently.
        QTest::newRow("bad item") << QByteArray(R"({"code":"Joined","items":[{"code":"Nope"}]})")
                                  << QString();
    }
    void messageCodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, english);
        const auto m = Message::fromJson(QJsonDocument::fromJson(json).object());
        // Empty text in the row stands for "no message", so a message that renders as nothing
        // cannot be tested through this table.
        QCOMPARE(m.has_value(), !english.isEmpty());
        if (!m)
            return;
        QCOMPARE(m->text(), english);
        // The rows give args or items but not both, so the key that was not there must not appear
        // when the message is written again.
        QCOMPARE(m->toJson(), QJsonDocument::fromJson(json).object());
    }

    void badJsonNamesTheField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("verdict") << "verdict" << QJsonValue("MAYBE") << "verdict";
        QTest::newRow("started") << "started" << QJsonValue("yesterday") << "started";
        // The store's own 24-character form with letters where the year's digits go.
        QTest::newRow("started, year not digits")
            << "started" << QJsonValue("2[\n6-12-30T08:01:02.999Z") << "started";
        // One past the highest nest the tests accept, 16.
        QTest::newRow("nest") << "nest" << QJsonValue(17) << "nest";
        // 70000 does not fit in 16 bits; the highest that does, 65535, is written in
        // compactJsonIsToJson().
        QTest::newRow("random id") << "random_id" << QJsonValue(70000) << "random_id";
        // Far outside a 64-bit integer: refused before any conversion (UBSan watches it).
        QTest::newRow("id 1e300") << "id" << QJsonValue(1e300) << "id";
        QTest::newRow("id -1e300") << "id" << QJsonValue(-1e300) << "id";
        // 2^63 is about 9.22e18, so this lies just outside, where the rows above are far off.
        QTest::newRow("id past 2^63") << "id" << QJsonValue(9.3e18) << "id";
        // Refused rather than cut down to 4.
        QTest::newRow("id a fraction") << "id" << QJsonValue(4.5) << "id";
        QTest::newRow("retest of 1e19") << "retest_of" << QJsonValue(1e19) << "retest_of";
        QTest::newRow("attempt -1e300") << "attempt" << QJsonValue(-1e300) << "attempt";
        QTest::newRow("step") << "steps" << QJsonValue(QJsonArray { QJsonObject { { "name", 3 } } })
                              << "steps[0].name";
        // Name and verdict are given and valid, so that the channel is what the error names.
        QTest::newRow("measurement channel")
            << "measurements"
            << QJsonValue(QJsonArray {
                   QJsonObject { { "name", "t" }, { "channel", 13 }, { "verdict", "PASS" } } })
            << "measurements[0].channel";
        QTest::newRow("message code")
            << "steps"
            << QJsonValue(QJsonArray { QJsonObject {
                   { "name", "t" }, { "verdict", "PASS" }, { "message_code", "WrongModel" } } })
            << "steps[0].message_code";
    }
    void badJsonNamesTheField()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, named);
        // Starting from a valid record leaves the replaced field as the only cause for refusal.
        // The seal no longer fits, but the reader does not check it.
        QJsonObject o = sample().toJson();
        o.insert(key, value);
        QString error;
        QVERIFY(!RunRecord::fromJson(o, &error));
        // The colon makes the match cover the whole path: an error about a longer name that merely
        // begins alike would not pass.
        QVERIFY2(error.startsWith(named + QLatin1Char(':')), qPrintable(error));
    }

    void csv()
    {
        RunRecord bare;
        bare.id = 9;
        bare.serial = QStringLiteral("SN9");
        bare.verdict = Verdict::Interrupted;
        const QString text = QString::fromUtf8(RecordExport::toCsv({ sample(), bare }));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Header, two measurements of run 7, one row for the run without any, a final empty.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[4].isEmpty());
        // The header's names hold no commas, so a plain split counts the columns. 29 columns make
        // the 28 commas checked in the last row.
        QCOMPARE(lines[0].split(QLatin1Char(',')).size(), 29);
        QVERIFY(lines[0].startsWith(QLatin1String("run,serial,random_id,")));
        QVERIFY(lines[0].endsWith(QLatin1String(",measurement_verdict")));
        // Quotes inside a quoted cell are doubled, and the line feed stays as it is within the
        // quotes.
        const QString head = QStringLiteral(
            "7,\"SN,0007\",4660,3090,259,\"bench \"\"east\"\"\",16,王五,\"line\nA\",");
        QVERIFY2(lines[1].startsWith(head), qPrintable(lines[1]));
        QVERIFY2(lines[1].endsWith(QStringLiteral(
                     ",readings,1,temperature,0.30000000000000004,°C,-10.5,30,PASS")),
            qPrintable(lines[1]));
        // The missing value and both limits leave empty cells, yet the unit and the verdict keep
        // their columns.
        QVERIFY2(lines[2].endsWith(QStringLiteral(",readings,2,temperature,,°C,,,FAIL")),
            qPrintable(lines[2]));
        // The run's own columns are repeated in the row of each measurement; this is the second
        // one's.
        QVERIFY(lines[2].contains(QLatin1String(",2026-12-30T08:00:00.005Z,2026-12-30T08:01:02."
                                                "999Z,FAIL,readings,2,5,Cal,C-1,2027-01-31,")));
        // Unset numbers such as the random id and the run retested are left empty instead of 0,
        // while nest and attempt show their default of 1.
        QVERIFY2(lines[3].startsWith(QLatin1String("9,SN9,,,,,1,,,,,,,INTERRUPTED,,1,,,,,,")),
            qPrintable(lines[3]));
        QCOMPARE(lines[3].count(QLatin1Char(',')), 28);
    }

    // Text from outside (a scanned serial, a typed operator) must not reach a spreadsheet as a
    // formula: a cell starting with = + - @ tab or CR is led by an apostrophe.
    void csvFormulaCellsDefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        // The apostrophe goes in front of the text before the cell is quoted, so it ends up inside
        // the quotes.
        QTest::newRow("=") << "=HYPERLINK(\"x\")"
                           << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("+") << "+1+1"
                           << "'+1+1";
        // This concerns text cells: the measured limit -10.5 in csv() keeps its bare minus sign.
        QTest::newRow("-") << "-2+3"
                           << "'-2+3";
        QTest::newRow("@") << "@SUM(A1)"
                           << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("CR") << "\r=1"
                            << "\"'\r=1\"";
        // An equals sign further in does not make a formula, so the text stays untouched.
        QTest::newRow("plain") << "SN=1"
                               << "SN=1";
    }
    void csvFormulaCellsDefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        RunRecord r;
        r.id = 3;
        r.serial = text;
        r.operatorName = text;
        const QString csv = QString::fromUtf8(RecordExport::toCsv({ r }));
        // Section 1 is the first row after the header. A lone CR in the text does not split it, as
        // the separator is the pair CRLF.
        const QString row = csv.section(QStringLiteral("\r\n"), 1, 1);
        QVERIFY2(row.startsWith(QStringLiteral("3,") + cell + QLatin1Char(',')), qPrintable(row));
        // The operator follows the nest, which is 1 by default, hence the ",1," before the cell.
        QVERIFY2(row.contains(QStringLiteral(",1,") + cell + QLatin1Char(',')), qPrintable(row));
    }

    // The export written a page at a time is the export built whole, byte for byte, whatever
    // the page size, the limit or the filter; runs that started at the same moment included.
    void pagedExport_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("failsOnly");
        // 2 formats by 4 sizes by 2 limits give 16 rows. Pages of 1 and 2 break between runs that
        // share a start time, and 500 takes everything in one page.
        for (const bool csv : { false, true })
            for (const int size : { 1, 2, 3, 500 })
                for (const int limit : { 0, 4 })
                    QTest::addRow("%s, pages of %d, limit %d", csv ? "CSV" : "JSON", size, limit)
                        << size << csv << limit << false;
        QTest::newRow("JSON, FAIL only, pages of 1") << 1 << false << 0 << true;
        QTest::newRow("nothing picked") << 2 << false << 0 << true;
    }
    void pagedExport()
    {
        QFETCH(int, pageSize);
        QFETCH(bool, csv);
        QFETCH(int, limit);
        QFETCH(bool, failsOnly);
        // Declared before the store, so it is destroyed after it and the directory goes only once
        // the store is closed.
        QTemporaryDir dir;
        QString error;
        auto store = RecordStore::open(dir.filePath(QStringLiteral("r.sqlite")), &error);
        QVERIFY2(store, qPrintable(error));
        // The row's name decides whether the store stays empty, so renaming the row changes the
        // test.
        const bool none = QTest::currentDataTag() == QLatin1String("nothing picked");
        for (int i = 0; i < 7 && !none; ++i) {
            RunRecord r = sample();
            // beginRun() puts the new run's id into the record, and the measurements below are
            // filed under it.
            r.id = 0;
            r.recordSha256.clear();
            // Three share a start, as a line's nests do.
            r.started = QDateTime(QDate(2026, 12, 1 + (i < 3 ? 0 : i)), QTime(8, 0), Qt::UTC);
            r.serial = QStringLiteral("SN%1").arg(i);
            QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
            // The loop keeps the temporary record alive because it binds directly to its member.
            for (const Measurement& m : sample().measurements)
                QVERIFY2(store->addMeasurement(r.id, m, &error), qPrintable(error));
            // Of the runs 0 to 6 the odd ones fail: 1, 3 and 5, which are the 3 expected under the
            // FAIL filter.
            r.verdict = i % 2 ? Verdict::Fail : Verdict::Pass;
            r.ended = r.started.addSecs(5);
            QVERIFY2(store->finishRun(r, &error), qPrintable(error));
        }
        RecordStore::Filter f;
        f.limit = limit;
        if (failsOnly)
            f.verdict = Verdict::Fail;
        const auto format = csv ? RecordStore::ExportFormat::Csv : RecordStore::ExportFormat::Json;
        // Starting at -1 shows a count that was not filled in, since no expected count is
        // negative.
        int wholeCount = -1, pagedCount = -1;
        const auto whole = store->exportRuns(f, format, &wholeCount, &error);
        QVERIFY2(whole, qPrintable(error));
        QBuffer paged;
        QVERIFY(paged.open(QIODevice::WriteOnly));
        QVERIFY2(
            store->exportTo(&paged, f, format, &pagedCount, &error, pageSize), qPrintable(error));
        QCOMPARE(paged.data(), *whole);
        QCOMPARE(pagedCount, wholeCount);
        // The configurations copied as stored read as those parsed and written again.
        const auto runs = store->runs(f, true, &error);
        QVERIFY2(runs, qPrintable(error));
        QCOMPARE(paged.data(), csv ? RecordExport::toCsv(*runs) : RecordExport::toJson(*runs));
        // A limit of 0 means no limit, so 7 runs come out; a limit of 4 gives 4. No row combines a
        // limit with the FAIL filter, so their order here does not matter.
        QCOMPARE(wholeCount, none ? 0 : limit ? limit : failsOnly ? 3 : 7);
    }
};

QTEST_MAIN(tst_RecordExport)
#include "tst_RecordExport.moc"
