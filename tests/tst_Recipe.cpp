/*
 * Checks that a station recipe in JSON is read in full, survives saving and loading with the same
 * hash, and is refused when anything in it is wrong, with a message that starts with the path of
 * the faulty field. Nearly all cases start from the valid baseRecipe() and change one thing, so
 * that a refusal can be traced to that change. with() swaps a top-level key on the parsed object,
 * while the duplicate and control character cases edit the serialized text, which therefore has to
 * keep the layout text() gives it.
 */
#include "protocol/JsonKeys.h"
#include "protocol/PlainText.h"
#include "station/Recipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using Station::Recipe;

namespace {

// JSON written with single quotes, so that it reads in a C++ string.
QByteArray q(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Has to stay a valid recipe: if it were faulty itself, the refusal rows could fail on the wrong
// field. readsWhatItSaves() shows that it is taken. A slip in the quoted text would not be
// reported here, as fromJson() then gives an empty object.
QJsonObject baseRecipe()
{
    return QJsonDocument::fromJson(
        q("{\n"
          "        'format': 'zk73-recipe', 'version': 1, 'name': 'PT100 batch', 'model': 115,\n"
          "        'nests': [{'endpoint': 'COM3'}, {'endpoint': 'rfc2217://192.0.2.7:2217'}],\n"
          "        'arrival': 'factory',\n"
          "        'template': {'channels': [{'channel': 1, 'type': 'PT100', 'k': 10000}]},\n"
          "        'address': {'start': 10, 'step': 2},\n"
          "        'line': {'baud': 19200, 'parity': 'EVEN', 'stop-bits': '1.0'},\n"
          "        'checks': [{'channel': 1, 'low': 15, 'high': 35}, {'channel': 12, 'broken': "
          "true}],\n"
          "        'trim': [{'channel': 1, 'reference': 25.0, 'tolerance': 0.3, 'samples': 4}],\n"
          "        'serial': {'source': 'store', 'prefix': 'ZK'},\n"
          "        'reference': {'name': 'Calibrator', 'serial': 'C-77', 'calibration-due': "
          "'2027-06-30'}\n"
          "    }"))
        .object();
}

// The indented form writes one space after the colon, as in "k": 10000. The replacements in the
// later tests search for exactly that, so a change to the compact form would make them miss.
QByteArray text(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

// The base recipe with one top-level key replaced (by a JSON value's text) or removed (empty).
QByteArray with(const QString& key, const QByteArray& value)
{
    // The value is wrapped in an array so that a bare number or string can be parsed too: "7"
    // becomes [7], and at(0) is the 7. The text must be valid JSON, because a failed parse gives
    // an undefined value, and inserting that removes the key instead of replacing it.
    QJsonObject o = baseRecipe();
    if (value.isEmpty())
        o.remove(key);
    else
        o.insert(key, QJsonDocument::fromJson("[" + value + "]").array().at(0));
    return text(o);
}

} // namespace

class tst_Recipe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsWhatItSaves();
    void refused_data();
    void refused();
    void duplicateKeys_data();
    void duplicateKeys();
    void controlCharacters_data();
    void controlCharacters();
};

void tst_Recipe::readsWhatItSaves()
{
    QString error;
    const auto r = Recipe::fromJson(text(baseRecipe()), &error);
    QVERIFY2(r, qPrintable(error));
    QCOMPARE(r->nests, (QStringList { "COM3", "rfc2217://192.0.2.7:2217" }));
    // The address is start plus index times step: 10 for the first nest and 10 + 3 * 2 = 16 for
    // index 3. The recipe has only two nests, so the index is not bound to their count.
    QCOMPARE(r->addressFor(0), 10);
    QCOMPARE(r->addressFor(3), 16);
    QCOMPARE(r->line().baud, 19200);
    QCOMPARE(r->line().parity, QSerialPort::EvenParity);
    QCOMPARE(r->checks.size(), 2);
    QVERIFY(r->checks[1].broken);
    // value(0) gives a default entry when the list is empty, so a lost trim fails the comparison
    // instead of reading past the end.
    QCOMPARE(r->trims.value(0).samples, 4);
    QCOMPARE(r->serialSource, Recipe::SerialSource::Store);
    QCOMPARE(r->reference->calibrationDue, QDate(2027, 6, 30));
    // The file counts channels from 1 and value() from 0, so channel 1 is index 0 here.
    QCOMPARE(r->templ.value(ModuleParams::Id::K, 0), std::optional<quint16>(10000));

    QTemporaryDir dir;
    const QString path = dir.filePath("r.json");
    QVERIFY(r->save(path, &error));
    const auto again = Recipe::load(path, &error);
    QVERIFY2(again, qPrintable(error));
    // Comparing the canonical text covers all it contains, including fields not checked one by one
    // above.
    QCOMPARE(again->canonicalJson(), r->canonicalJson());
    QCOMPARE(again->sha256(), r->sha256());
    // A SHA-256 is 32 bytes, which makes 64 hexadecimal digits.
    QCOMPARE(r->sha256().size(), 64);

    // The hash follows the content, not the layout of the file.
    QJsonObject other = baseRecipe();
    other.insert("name", "PT100 batch 2");
    QVERIFY(Recipe::fromJson(text(other), &error)->sha256() != r->sha256());
    QCOMPARE(Recipe::fromJson(QJsonDocument(baseRecipe()).toJson(QJsonDocument::Compact), &error)
                 ->sha256(),
        r->sha256());
}

void tst_Recipe::refused_data()
{
    QTest::addColumn<QByteArray>("recipe");
    // The path the message must begin with. List indexes in it count from 0, while the channel
    // numbers in the recipes count from 1.
    QTest::addColumn<QString>("field");

    // Where no field can be named yet, because the text is no JSON object, the fault is reported
    // under "recipe".
    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "recipe";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "recipe";
    QTest::newRow("other format") << with("format", "\"zk73-dump\"") << "format";
    QTest::newRow("later version") << with("version", "2") << "version";
    QTest::newRow("name missing") << with("name", "") << "name";
    QTest::newRow("name a number") << with("name", "7") << "name";
    QTest::newRow("unknown key") << with("colour", "\"red\"") << "colour";
    QTest::newRow("no nests") << with("nests", "[]") << "nests";
    // 16 equal entries and one more make 17. The repeated endpoint would be a fault as well, under
    // nests[1].endpoint, so the row also shows that the count is checked first.
    QTest::newRow("17 nests") << with("nests",
        "[" + QByteArray("{\"endpoint\": \"COM1\"},").repeated(16) + "{\"endpoint\": \"COM2\"}]")
                              << "nests";
    // The endpoint lacks a port. The first nest is fine, so the index in the path has to be that
    // of the second.
    QTest::newRow("endpoint does not parse")
        << with("nests", q("[{'endpoint': 'COM3'}, {'endpoint': 'tcp://host'}]"))
        << "nests[1].endpoint";
    QTest::newRow("endpoint twice")
        << with("nests", q("[{'endpoint': 'COM3'}, {'endpoint': 'COM3'}]")) << "nests[1].endpoint";
    QTest::newRow("nest unknown key")
        << with("nests", q("[{'endpoint': 'COM3', 'speed': 1}]")) << "nests[0].speed";
    QTest::newRow("nest a string") << with("nests", q("['COM3']")) << "nests[0]";
    QTest::newRow("arrival unknown") << with("arrival", "\"teleport\"") << "arrival";
    // Faults inside the template are reported under "template" as a whole, without the path to the
    // channel.
    QTest::newRow("template unknown parameter")
        << with("template", q("{'channels': [{'channel': 1, 'colour': 1}]}")) << "template";
    // The value does not fit 16 bits, whose largest number is 65535.
    QTest::newRow("template value refused")
        << with("template", q("{'channels': [{'channel': 2, 'k': 70000}]}")) << "template";
    QTest::newRow("template channel 13")
        << with("template", q("{'channels': [{'channel': 13, 'k': 1}]}")) << "template";
    // This row and the next lie just outside the Modbus device addresses 1 to 247, one at each
    // end.
    QTest::newRow("address 0") << with("address", q("{'fixed': 0}")) << "address.fixed";
    QTest::newRow("address 248") << with("address", q("{'start': 248}")) << "address.start";
    QTest::newRow("address step 0")
        << with("address", q("{'start': 1, 'step': 0}")) << "address.step";
    // With neither a fixed address nor a start, the message names "fixed".
    QTest::newRow("address neither") << with("address", q("{}")) << "address.fixed";
    // This rate and the 56000 of the next row are refused for different reasons but under the same
    // field: a rate has to be usable at both ends of the line.
    QTest::newRow("baud the module lacks")
        << with("line", q("{'baud': 12345, 'parity': 'NONE', 'stop-bits': '1.0'}")) << "line.baud";
    QTest::newRow("baud no PC follows")
        << with("line", q("{'baud': 56000, 'parity': 'NONE', 'stop-bits': '1.0'}")) << "line.baud";
    QTest::newRow("stop bits 1.5")
        << with("line", q("{'baud': 9600, 'parity': 'NONE', 'stop-bits': '1.5'}"))
        << "line.stop-bits";
    QTest::newRow("parity unknown")
        << with("line", q("{'baud': 9600, 'parity': 'MARK', 'stop-bits': '1.0'}")) << "line.parity";
    QTest::newRow("line missing") << with("line", "") << "line";
    QTest::newRow("check channel 0")
        << with("checks", q("[{'channel': 0, 'low': 1, 'high': 2}]")) << "checks[0].channel";
    QTest::newRow("check channel 13") << with(
        "checks", q("[{'channel': 1, 'low': 1, 'high': 2}, {'channel': 13, 'low': 1, 'high': 2}]"))
                                      << "checks[1].channel";
    // Channel 4 stands at indexes 1 and 3. The fault is put on the second one, and the entry
    // between them shows that not only neighbours are compared.
    QTest::newRow("check channel twice") << with("checks",
        q("[{'channel': 1, 'low': 1, 'high': 2}, {'channel': 4, 'low': 1, 'high': 2}, {'channel': "
          "3, 'low': 1, 'high': 2}, {'channel': 4, 'low': 1, 'high': 2}]"))
                                         << "checks[3].channel";
    // Three good checks come first, so the index must be the faulty entry's own. Of the two limits
    // that contradict each other, low is the one named.
    QTest::newRow("check low above high") << with("checks",
        q("[{'channel': 1, 'low': 1, 'high': 2}, {'channel': 2, 'low': 1, 'high': 2}, {'channel': "
          "3, 'low': 1, 'high': 2}, {'channel': 4, 'low': 40, 'high': 30}]"))
                                          << "checks[3].low";
    QTest::newRow("check low a string")
        << with("checks", q("[{'channel': 1, 'low': '15', 'high': 30}]")) << "checks[0].low";
    QTest::newRow("check high missing")
        << with("checks", q("[{'channel': 1, 'low': 15}]")) << "checks[0].high";
    // Limits take one decimal at most. 15.25 is refused rather than rounded, which would shift the
    // limit unnoticed.
    QTest::newRow("check two decimals")
        << with("checks", q("[{'channel': 1, 'low': 15.25, 'high': 30}]")) << "checks[0].low";
    // A channel expected to be broken has no reading to compare, so limits beside it contradict
    // it. The fault is put on "broken".
    QTest::newRow("check broken with limits")
        << with("checks", q("[{'channel': 1, 'broken': true, 'low': 1}]")) << "checks[0].broken";
    QTest::newRow("check unknown key")
        << with("checks", q("[{'channel': 1, 'low': 1, 'high': 2, 'unit': 'F'}]"))
        << "checks[0].unit";
    QTest::newRow("trim samples 0")
        << with("trim", q("[{'channel': 1, 'reference': 25, 'samples': 0}]")) << "trim[0].samples";
    QTest::newRow("trim negative tolerance")
        << with("trim", q("[{'channel': 1, 'reference': 25, 'tolerance': -0.1}]"))
        << "trim[0].tolerance";
    QTest::newRow("trim reference missing")
        << with("trim", q("[{'channel': 2}]")) << "trim[0].reference";
    QTest::newRow("serial source unknown")
        << with("serial", q("{'source': 'dice'}")) << "serial.source";
    QTest::newRow("serial store no prefix")
        << with("serial", q("{'source': 'store'}")) << "serial.prefix";
    QTest::newRow("reference bad date")
        << with("reference", q("{'name': 'a', 'serial': 'b', 'calibration-due': 'soon'}"))
        << "reference.calibration-due";
    QTest::newRow("model out of range") << with("model", "70000") << "model";
}

void tst_Recipe::refused()
{
    QFETCH(QByteArray, recipe);
    QFETCH(QString, field);
    QString error;
    const auto r = Recipe::fromJson(recipe, &error);
    QVERIFY2(!r, "taken");
    // The colon belongs to the comparison: without it an expected "nests" would also accept a
    // message about "nests[1].endpoint".
    QVERIFY2(error.startsWith(field + QStringLiteral(": ")), qPrintable(error));
}

void tst_Recipe::duplicateKeys_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<QString>("field");
    // A QJsonObject cannot hold a key twice, so the duplicates are put into the text. If a
    // searched piece were not found, replace() would change nothing, the recipe would be taken and
    // the row would fail.
    const QByteArray base = text(baseRecipe());
    QByteArray top = base;
    top.replace("\"name\": \"PT100 batch\"", "\"name\": \"PT100 batch\", \"name\": \"other\"");
    QTest::newRow("top") << top << "name";
    QByteArray inCheck = base;
    inCheck.replace("\"high\": 35", "\"high\": 35, \"high\": 90");
    QTest::newRow("in a check") << inCheck << "checks[0].high";
    QByteArray inTemplate = base;
    inTemplate.replace("\"k\": 10000", "\"k\": 10000, \"k\": 1");
    // A duplicate is reported with its full path even inside the template, unlike the template's
    // other faults.
    QTest::newRow("in the template") << inTemplate << "template.channels[0].k";
    QByteArray escaped = base;
    escaped.replace(
        "\"arrival\": \"factory\"", "\"arrival\": \"factory\", \"arr\\u0069val\": \"find\"");
    QTest::newRow("spelt with an escape") << escaped << "arrival";
}

void tst_Recipe::duplicateKeys()
{
    QFETCH(QByteArray, recipe);
    QFETCH(QString, field);
    QString error;
    QVERIFY(!Recipe::fromJson(recipe, &error));
    QCOMPARE(error, field + QStringLiteral(": appears twice"));
    // The same key in two different objects is no duplicate: b stands once in a[0] and twice in
    // a[1], and only the latter counts.
    QCOMPARE(JsonKeys::firstDuplicate("{\"a\": [{\"b\": 1}, {\"b\": 2, \"b\": 3}]}"),
        QStringLiteral("a[1].b"));
    // The text breaks off right after the repeated key, before its colon. The answer is empty, as
    // for a text without duplicates.
    QCOMPARE(JsonKeys::firstDuplicate("{\"a\": 1, \"a\""), QString());
}

void tst_Recipe::controlCharacters_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("code");

    // Raw bytes in the file as well as JSON escapes: both end as the same character.
    QTest::newRow("raw NUL in the name")
        << QByteArray("\"PT100 batch\"") << QByteArray("\"PT100\0batch\"", 14) << "recipe"
        << "control byte 0x00 at offset";
    // Positions count characters from 1: "PT100" fills 1 to 5, so the NUL is at 6. A decoded
    // character is reported under its field.
    QTest::newRow("escaped NUL in the name")
        << QByteArray("\"PT100 batch\"") << QByteArray("\"PT100\\u0000 batch\"") << "name"
        << "U+0000 at position 6";
    QTest::newRow("escape sequence in the reference")
        << QByteArray("\"Calibrator\"") << QByteArray("\"Cal\\u001b[2Jibrator\"")
        << "reference.name"
        << "U+001B at position 4";
    // Control characters are found beyond ASCII too; this one lies in the range U+0080 to U+009F.
    QTest::newRow("C1 CSI in the reference serial")
        << QByteArray("\"C-77\"") << QByteArray("\"C-\\u009b77\"") << "reference.serial"
        << "U+009B at position 3";
    // Not a control character in the strict sense, but it reverses the order in which the
    // following text is displayed, so a prefix could look different from what it is.
    QTest::newRow("direction override in the prefix")
        << QByteArray("\"ZK\"") << QByteArray("\"Z\\u202eK\"") << "serial.prefix"
        << "U+202E at position 2";
    QTest::newRow("line break in an endpoint")
        << QByteArray("\"COM3\"") << QByteArray("\"COM3\\n\"") << "nests[0].endpoint"
        << "U+000A at position 5";
    QTest::newRow("tab in the template")
        << QByteArray("\"PT100\"") << QByteArray("\"PT\\t100\"") << "template.channels[0].type"
        << "U+0009 at position 3";
    // Here the fault is in a key, which is itself part of the reported path. The path shows it as
    // \x7F, so the message does not carry the character on.
    QTest::newRow("DEL in a key") << QByteArray("\"arrival\"") << QByteArray("\"arr\\u007fival\"")
                                  << "arr\\x7Fival"
                                  << "U+007F at position 4";
}

void tst_Recipe::controlCharacters()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, field);
    QFETCH(QString, code);
    QByteArray recipe = text(baseRecipe());
    // replace() does nothing when the text is missing, so this tells a row that no longer fits the
    // base recipe from a recipe wrongly taken.
    QVERIFY2(recipe.contains(from), from.constData());
    recipe.replace(from, to);
    QString error;
    QVERIFY2(!Recipe::fromJson(recipe, &error), "taken");
    QVERIFY2(error.startsWith(field + QStringLiteral(": ")), qPrintable(error));
    // The prefix alone could come from another fault of the same field; the code and position show
    // that the character was the reason.
    QVERIFY2(error.contains(code), qPrintable(error));
    // The reason itself can be printed as it is.
    QVERIFY2(PlainText::fault(error).isEmpty(), qPrintable(PlainText::shown(error)));

    // Text beyond ASCII that is no control stays a name.
    QVERIFY2(
        Recipe::fromJson(with("name", "\"PT100 批次 \\u00c4\u2019\""), &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_Recipe)
#include "tst_Recipe.moc"
