// The duplicate-key scanner: the path it names for a key given twice in one object, keys that
// only look alike, and text that is no JSON (left to the parser to explain).
#include "protocol/JsonKeys.h"

#include <QtTest>

class tst_JsonKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstDuplicate_data();
    void firstDuplicate();
    void deepNestingEndsQuietly();
};

void tst_JsonKeys::firstDuplicate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("path");

    // Paths are decoded as UTF-8, so a key outside ASCII is expected as its raw bytes. An empty
    // path stands both for no duplicate and for text that is no JSON.
    auto row = [](const char* name, const char* text, const char* path) {
        QTest::newRow(name) << QByteArray(text) << QString::fromUtf8(path);
    };
    row("no duplicate", R"({"module":{"address":1},"channels":[{"channel":1,"k":2}]})", "");
    row("top level", R"({"channels":[],"module":{},"channels":[]})", "channels");
    row("in a module object", R"({"module":{"baud":9600,"parity":"none","baud":19200}})",
        "module.baud");
    // Array indexes count from zero, so the third channel is [2]. All three objects hold
    // "channel", which must not be counted across siblings.
    row("in the third channel",
        R"({"channels":[{"channel":1},{"channel":2},{"channel":3,"k":1,"b":2,"k":3}]})",
        "channels[2].k");
    row("same key in sibling objects is fine", R"({"channels":[{"k":1},{"k":2}]})", "");
    row("same key at two depths is fine", R"({"k":{"k":{"k":1}}})", "");
    row("nested arrays", R"({"a":[[1,{"x":1,"x":2}]]})", "a[0][1].x");
    row("escaped letter", R"({"k":1,"\u006b":2})", "k");
    row("escaped quote is part of the key", R"({"a\"b":1,"a\u0022b":2})", "a\"b");
    // The pair D83D DE00 is U+1F600, which UTF-8 writes as F0 9F 98 80; both spellings must decode
    // to one key before they are compared.
    row("escaped surrogate pair equals the character",
        "{\"\\ud83d\\ude00\":1,\"\xF0\x9F\x98\x80\":2}", "\xF0\x9F\x98\x80");
    // U+1F600 and U+1F601 differ in the low surrogate alone, so comparing just the first half
    // would report a false duplicate.
    row("two characters sharing a high surrogate differ", R"({"\ud83d\ude00":1,"\ud83d\ude01":2})",
        "");
    row("case differs", R"({"K":1,"k":2})", "");
    row("keys in strings are not keys", R"({"a":"{\"b\":1,\"b\":2}"})", "");
    row("blanks everywhere", " {\n \"a\" : 1 ,\r\n\t\"a\" : 2 } ", "a");
    // The second "a" is a complete string equal to the first, but no colon follows it, so no path
    // is named.
    row("not JSON", R"({"a":1,"a")", "");
    row("unterminated string", R"({"a":1,"a)", "");
    row("bad escape", R"({"\x":1,"\x":2})", "");
    row("empty", "", "");
}

void tst_JsonKeys::firstDuplicate()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, path);
    QCOMPARE(JsonKeys::firstDuplicate(text), path);
}

void tst_JsonKeys::deepNestingEndsQuietly()
{
    // Hostile nesting must neither overflow the stack nor be called a duplicate.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QCOMPARE(JsonKeys::firstDuplicate(deep), QString());
    // Each brace becomes {"a": so that 20000 objects nest around the value 1, each with a single
    // key of its own.
    const QByteArray objects
        = QByteArray(20000, '{').replace("{", "{\"a\":") + "1" + QByteArray(20000, '}');
    QCOMPARE(JsonKeys::firstDuplicate(objects), QString());
}

QTEST_GUILESS_MAIN(tst_JsonKeys)
#include "tst_JsonKeys.moc"
