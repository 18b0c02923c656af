#include "protocol/NumberEntry.h"

#include <QtTest>

class tst_NumberEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whole_data();
    void whole();
    void tenths_data();
    void tenths();
    void ranges();
};

void tst_NumberEntry::whole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("lo");
    QTest::addColumn<qlonglong>("hi");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("plain") << "12" << 0LL << 255LL << true << 12LL;
    QTest::newRow("blanks and sign") << "  +7 " << 0LL << 255LL << true << 7LL;
    QTest::newRow("negative") << "-3" << -32768LL << 65535LL << true << -3LL;
    // A fraction is refused, never rounded; zeros after the point are no fraction.
    QTest::newRow("fraction 2.5") << "2.5" << 0LL << 255LL << false << 0LL;
    QTest::newRow("fraction 1.5") << "1.5" << 0LL << 65535LL << false << 0LL;
    QTest::newRow("fraction far down") << "7.0000001" << 0LL << 255LL << false << 0LL;
    QTest::newRow("negative fraction") << "-2.5" << -32768LL << 65535LL << false << 0LL;
    QTest::newRow("zero fraction") << "12.0" << 0LL << 255LL << true << 12LL;
    QTest::newRow("zeros fraction, blanks") << " 12.000 " << 0LL << 255LL << true << 12LL;
    QTest::newRow("negative zero fraction") << "-3.0" << -32768LL << 65535LL << true << -3LL;
    QTest::newRow("just inside") << "255" << 0LL << 255LL << true << 255LL;
    QTest::newRow("just outside") << "256" << 0LL << 255LL << false << 0LL;
    QTest::newRow("rounds outside") << "255.5" << 0LL << 255LL << false << 0LL;
    QTest::newRow("below") << "-1" << 0LL << 255LL << false << 0LL;
    QTest::newRow("empty") << "" << 0LL << 255LL << false << 0LL;
    QTest::newRow("blank") << " " << 0LL << 255LL << false << 0LL;
    QTest::newRow("letters") << "abc" << 0LL << 255LL << false << 0LL;
    QTest::newRow("exponent") << "1e400" << 0LL << 65535LL << false << 0LL;
    QTest::newRow("huge") << "99999999999" << 0LL << 65535LL << false << 0LL;
    QTest::newRow("very long digits")
        << QString(400, QLatin1Char('9')) << 0LL << 65535LL << false << 0LL;
    QTest::newRow("comma") << "1,5" << 0LL << 255LL << false << 0LL;
    QTest::newRow("hex") << "0x10" << 0LL << 255LL << false << 0LL;
    QTest::newRow("trailing point") << "5." << 0LL << 255LL << false << 0LL;
    QTest::newRow("two signs") << "--5" << -10LL << 255LL << false << 0LL;
    QTest::newRow("inner blank") << "1 2" << 0LL << 255LL << false << 0LL;
    QTest::newRow("full-width digits") << QStringLiteral("１２") << 0LL << 255LL << false << 0LL;
}

void tst_NumberEntry::whole()
{
    QFETCH(QString, text);
    QFETCH(qlonglong, lo);
    QFETCH(qlonglong, hi);
    QFETCH(bool, ok);
    QFETCH(qlonglong, value);
    const auto result = NumberEntry::wholeInRange(text, lo, hi);
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(qlonglong(*result), value);
}

void tst_NumberEntry::tenths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("-12.8") << "-12.8" << true << -128LL;
    QTest::newRow("12.0") << "12.0" << true << 120LL;
    QTest::newRow("trailing zero 1.20") << "1.20" << true << 12LL;
    QTest::newRow("1.29 is not 1.3") << "1.29" << false << 0LL;
    QTest::newRow("1.25 is not 1.2") << "1.25" << false << 0LL;
    QTest::newRow("-0.04 is not 0") << "-0.04" << false << 0LL;
    QTest::newRow("0.25") << "0.25" << false << 0LL;
    QTest::newRow("a digit far down") << "1.2000001" << false << 0LL;
    QTest::newRow("top with zeros") << "3276.700" << true << 32767LL;
    QTest::newRow("just inside top") << "3276.7" << true << 32767LL;
    QTest::newRow("just outside top") << "3276.8" << false << 0LL;
    QTest::newRow("just inside bottom") << "-3276.8" << true << -32768LL;
    QTest::newRow("just outside bottom") << "-3276.9" << false << 0LL;
    QTest::newRow("not a number") << "abc" << false << 0LL;
}

void tst_NumberEntry::tenths()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qlonglong, value);
    const auto result = NumberEntry::tenthsInRange(text, -32768, 32767);
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(qlonglong(*result), value);
}

void tst_NumberEntry::ranges()
{
    QCOMPARE(NumberEntry::tenthsRangeText(-32768, 32767), QStringLiteral("(-3276.8~3276.7)"));
    QCOMPARE(NumberEntry::rangeText(-32768, 65535), QStringLiteral("(-32768~65535)"));
}

QTEST_APPLESS_MAIN(tst_NumberEntry)
#include "tst_NumberEntry.moc"
