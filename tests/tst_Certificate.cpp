// A run's certificate read back the way a customer's tools read it: its text through pdftotext,
// its QR code through zbarimg on the page rendered by pdftoppm.

#include "Language.h"
#include "station/Certificate.h"
#include "station/Message.h"
#include "ui/RecordsTab.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Station;

namespace {

// A failure comes back as text, not as an empty string, so a check that misses its words prints
// the tool's own error. A tool that cannot be started, runs longer than two minutes or exits with
// another code than 0 ends here.
QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// With -layout the cells of a table row stay on one line; the last "-" sends the text to standard
// output.
QString pdfText(const QString& pdf)
{
    return runTool(
        QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
}

// The first page at 150 dpi, its QR code decoded.
QString qrOf(const QString& pdf, const QString& dir)
{
    // Has no extension: with -singlefile, pdftoppm adds just ".png" and no page number, which
    // gives the name read below.
    const QString prefix = QDir(dir).filePath(QStringLiteral("page"));
    // The result is dropped. If no picture was made, zbarimg fails on the missing file and its
    // message is returned instead of the code.
    runTool(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-f"),
            QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
            QStringLiteral("-singlefile"), pdf, prefix });
    // --raw leaves out the symbol type before the data, and trimmed() takes off the line end, so
    // the caller can compare the whole string.
    return runTool(QStringLiteral("zbarimg"),
        { QStringLiteral("-q"), QStringLiteral("--raw"), prefix + QStringLiteral(".png") })
        .trimmed();
}

// A complete record with fixed values, which the tests expect again in file names, text and QR
// code. The verdict given applies to the run and its "readings" step; channel 4's measurement is a
// Fail whatever it is.
RunRecord sample(const QString& serial, Verdict verdict)
{
    RunRecord r;
    r.id = 42;
    r.serial = serial;
    r.randomId = 0xBEEF;
    r.model = 0x0C12;
    r.firmware = 0x0103;
    r.station = QStringLiteral("bench-1");
    r.nest = 2;
    r.operatorName = QStringLiteral("李四");
    r.recipeName = QStringLiteral("PT100 line A");
    // 8 characters and 56 zeros make 64, the length of a SHA-256 in hex.
    r.recipeSha256 = QStringLiteral("5f1c0e9a") + QString(56, QLatin1Char('0'));
    r.toolVersion = QStringLiteral("1.0.0");
    // UTC, so the file name does not depend on the machine's time zone: this start becomes
    // 20261230T080001Z, without the milliseconds.
    r.started = QDateTime(QDate(2026, 12, 30), QTime(8, 0, 1, 250), Qt::UTC);
    r.ended = r.started.addSecs(42);
    r.verdict = verdict;
    r.reference
        = Instrument { QStringLiteral("Dry block"), QStringLiteral("DB-9"), QDate(2027, 3, 1) };
    QJsonArray channels;
    for (int ch = 1; ch <= 12; ++ch)
        channels.append(QJsonObject { { QStringLiteral("channel"), ch },
            { QStringLiteral("type"), QStringLiteral("PT100") }, { QStringLiteral("offset"), 0 } });
    r.asFound = QJsonObject { { QStringLiteral("channels"), channels } };
    r.asLeft = r.asFound;
    r.steps = { { 1, QStringLiteral("identify"), Verdict::Pass, r.started, r.started, {} },
        { 2, QStringLiteral("readings"), verdict, r.started, r.ended,
            QStringLiteral("CH4 below limit") } };
    // The limits are 20.0 and 30.0: channel 4 with 12.5 lies below them, the other eleven with
    // 23.25 lie between.
    for (int ch = 1; ch <= 12; ++ch)
        r.measurements << Measurement { QStringLiteral("readings"), ch,
            QStringLiteral("temperature"), ch == 4 ? 12.5 : 23.25, QStringLiteral("°C"), 20.0, 30.0,
            ch == 4 ? Verdict::Fail : Verdict::Pass };
    // Taken last, when the other fields are filled, as the hash is made from the record.
    r.recordSha256 = r.sha256();
    return r;
}

// A run whose texts are as long as a line's runs make them: a restore's message, a long recipe
// name, a path, every step of a run, offsets trimmed on some channels and not read back on one.
RunRecord longRun()
{
    // Starts from the sample and replaces what has to be long or different; instrument, times and
    // the readings stay as they were.
    RunRecord r = sample(QStringLiteral("ZK0001"), Verdict::Error);
    r.recipeName = QStringLiteral("PT100 and K-type mixed batch for the customer's line A, 2027 "
                                  "series, with the trimmed reference block");
    r.operatorName = QStringLiteral("Maximiliane Alexandra Wolkenstein-Trostburg");
    r.failedStep = QStringLiteral("line");
    const QDateTime t = r.started;
    // Stores each message twice: as finished text and as a code with its arguments. The code is
    // what allows a step to be worded in another language later, where the text is fixed. Each
    // step lasts one second from the run's start.
    auto step = [&](int order, const char* name, Verdict v, const Message& m) {
        StepRecord s { order, QString::fromLatin1(name), v, t, t.addSecs(1), m.text() };
        s.messageCode = m.toJson();
        return s;
    };
    // Replaces the sample's two steps. The long path in step 6 has no space to break at, and step
    // 7 wraps one message in another, so both try the table's line breaking. The "1" in step 5
    // must give the singular, "1 channel trimmed".
    r.steps = {
        step(1, "wait", Verdict::Pass, Message::of(Message::UnitAnswers, { "1", "9600", "8N1" })),
        step(2, "identify", Verdict::Pass, Message::of(Message::Plain, { "model 0x0C12" })),
        step(3, "apply", Verdict::Pass, Message::of(Message::Plain, { "12 writes" })),
        step(4, "verify", Verdict::Pass, Message::of(Message::Plain, { "as written" })),
        step(5, "trim", Verdict::Pass, Message::of(Message::Trimmed, { "1" })),
        step(6, "line", Verdict::Error,
            Message::of(Message::LineLost,
                { QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                                 "_is_gone_and_did_not_come_back") })),
        step(7, "restore", Verdict::Pass,
            Message::of(Message::WithWrites,
                { QStringLiteral("address, baud, parity, stop-bits, type of channels 1 to 12, k "
                                 "of channels 1 to 12, b of channels 1 to 12, offset of channels "
                                 "1 to 12"),
                    QString() },
                { Message::of(Message::Restored) })),
    };
    // No limits, as an offset is recorded and not judged. The channel lists still say 0 for
    // channel 3, so the "0.0 → 1.4" expected on the certificate can come only from this pair of
    // measurements.
    r.measurements << Measurement { QStringLiteral("trim"), 3, QStringLiteral("offset_as_found"),
        0.0, QStringLiteral("°C"), std::nullopt, std::nullopt, Verdict::Pass };
    r.measurements << Measurement { QStringLiteral("trim"), 3, QStringLiteral("offset_as_left"),
        1.4, QStringLiteral("°C"), std::nullopt, std::nullopt, Verdict::Pass };
    // Channel 5: the run ended before its offset was read back.
    QJsonArray left = r.asLeft.value(QLatin1String("channels")).toArray();
    // Index 4 is channel 5, as the channels start at 1. Qt's JSON values are copies, so the
    // changed object has to be put back into the array, and the array back into the record.
    QJsonObject five = left[4].toObject();
    // Removed, not set to 0: a missing offset must be shown as "0.0 → -", which a zero would hide.
    // The as-found list keeps its own 0.
    five.remove(QStringLiteral("offset"));
    left[4] = five;
    r.asLeft.insert(QStringLiteral("channels"), left);
    // The hash taken over from sample() no longer fits the changed fields.
    r.recordSha256 = r.sha256();
    return r;
}

// A word as pdftotext reports it. Pages count from 1, the box is measured in points from the
// page's top left corner, and the text is left as it stands in the HTML, entities included.
struct Word {
    int page;
    QRectF box;
    QString text;
};

// Every word's box on every page, in PDF points, and the pages' sizes.
QList<Word> wordBoxes(const QString& pdf, QList<QSizeF>* pages)
{
    // If the tool fails, its message contains no page element, and the list returned is empty. The
    // caller has to check for that, and has to pass in an empty pages list, since its size serves
    // as the page number.
    const QString html = runTool(
        QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), pdf, QStringLiteral("-") });
    static const QRegularExpression page(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">"));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>"));
    QList<Word> words;
    // Splitting removes the "<page " itself, so it is put back before matching. The first part is
    // the HTML head and is skipped.
    for (const QString& part : html.split(QLatin1String("<page ")).mid(1)) {
        const auto pm = page.match(QStringLiteral("<page ") + part);
        // Added before the page's words are read, so that pages->size() is already this page's
        // number, 1 for the first.
        pages->append(QSizeF(pm.captured(1).toDouble(), pm.captured(2).toDouble()));
        auto it = word.globalMatch(part);
        while (it.hasNext()) {
            const auto m = it.next();
            words << Word { int(pages->size()),
                QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                    QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                m.captured(5) };
        }
    }
    return words;
}

} // namespace

// The records are built in memory and need no record store. The tests that read a PDF need
// pdftotext, and the QR check also needs pdftoppm and zbarimg, found through the PATH.
class tst_Certificate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileNames_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "SN0001"
                               << "SN0001_20261230T080001Z_run42_FAIL.pdf";
        // The slash, the space, the colon and the asterisk each become "_": "A/B C:*" gives
        // "A_B_C__", and the separator before the time makes the third underscore in a row.
        QTest::newRow("unsafe") << "A/B C:*"
                                << "A_B_C___20261230T080001Z_run42_FAIL.pdf";
        // Dots are kept, but a name may not begin with one: "../x" becomes ".._x" and gets "unit"
        // in front. An empty serial is replaced by "unit" alone.
        QTest::newRow("dots") << "../x"
                              << "unit.._x_20261230T080001Z_run42_FAIL.pdf";
        QTest::newRow("none") << ""
                              << "unit_20261230T080001Z_run42_FAIL.pdf";
    }
    void fileNames()
    {
        QFETCH(QString, serial);
        QFETCH(QString, expected);
        QCOMPARE(Certificate::fileName(sample(serial, Verdict::Fail)), expected);
    }

    // Runs whose serials differ only where the name replaces characters, or that have none,
    // at the same second: each keeps its own file.
    void fileNamesOfRunsDiffer()
    {
        // A set drops equal names, so a size of 4 means that all differ. "c1/x" and "c1_x" both
        // turn into "c1_x", and the two empty serials into "unit"; just the run numbers 101 to 104
        // tell them apart.
        QSet<QString> names;
        qint64 id = 100;
        for (const char* serial : { "c1/x", "c1_x", "", "" }) {
            RunRecord r = sample(serial, Verdict::Aborted);
            r.id = ++id;
            names << Certificate::fileName(r);
        }
        QCOMPARE(names.size(), 4);
    }

    // Serial, verdict and SHA-256 are text in the PDF; the QR code gives run, serial and verdict.
    void pdf_data()
    {
        // The verdict travels as an int, which a QtTest column takes without registering a type,
        // and is cast back in the test.
        QTest::addColumn<int>("verdict");
        QTest::addColumn<bool>("printer");
        QTest::newRow("pass") << int(Verdict::Pass) << false;
        QTest::newRow("fail") << int(Verdict::Fail) << false;
        QTest::newRow("printed") << int(Verdict::Pass) << true;
    }
    void pdf()
    {
        QFETCH(int, verdict);
        QFETCH(bool, printer);
        QTemporaryDir dir;
        const RunRecord run = sample(QStringLiteral("SN0001"), Verdict(verdict));
        QString error, path;
        if (printer) {
            // The printing path paints the same pages; a PDF printer shows them.
            path = dir.filePath(QStringLiteral("printed.pdf"));
            QPrinter p;
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(path);
            QVERIFY2(Certificate::print(run, &p, &error), qPrintable(error));
        } else {
            // An empty path means failure, with the reason in error; otherwise it is the file
            // written, under the name that the record gives.
            path = Certificate::writePdfInto(run, dir.path(), &error);
            QVERIFY2(!path.isEmpty(), qPrintable(error));
            QCOMPARE(QFileInfo(path).fileName(),
                QStringLiteral("SN0001_20261230T080001Z_run42_%1.pdf")
                    .arg(verdictName(Verdict(verdict))));
        }
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QLatin1String("SN0001")), qPrintable(text));
        QVERIFY(text.contains(verdictName(Verdict(verdict))));
        // The whole hash has to be found, so it may not be broken over two lines. Of the recipe's
        // hash only the first eight characters are looked for.
        QVERIFY(text.contains(run.recordSha256));
        QVERIFY(text.contains(QStringLiteral("李四")));
        QVERIFY(text.contains(QLatin1String("0xBEEF")));
        QVERIFY(text.contains(QLatin1String("DB-9")));
        QVERIFY(text.contains(QLatin1String("5f1c0e9a")));
        // The reading 12.5 of channel 4, shown with two decimals.
        QVERIFY(text.contains(QLatin1String("12.50")));
        // Compared as a whole, so the code may hold nothing beyond these three fields.
        QCOMPARE(qrOf(path, dir.path()),
            QStringLiteral("zk73 run=42 serial=SN0001 verdict=%1")
                .arg(verdictName(Verdict(verdict))));
    }

    // The certificate in each language it is written in: zk73ctl's English, and the window's
    // Chinese and English. Its text extracts as the characters it was written with, every step
    // is worded in its language, offsets read "as found → as left" in one form, and no word
    // lies beyond the margins or on another.
    void languages_data()
    {
        QTest::addColumn<QString>("language"); // empty: zk73ctl's own words
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");
        // "0.0 → 1.4" is channel 3's trimmed offset and "0.0 → -" channel 5's, which was not read
        // back. The unwanted "->" would be a second form of the arrow, and "channels trimmed" the
        // plural for a single channel.
        QTest::newRow("zk73ctl") << QString()
                                 << QStringList { "a unit answers at address 1, 9600 8N1",
                                        "1 channel trimmed", "0.0 \u2192 1.4", "0.0 \u2192 -",
                                        "ERROR" }
                                 << QStringList { "->", "channels trimmed" };
        // U+2F0A and U+2F4C are Kangxi radicals that look like 入 and 止. A PDF can show the right
        // shape and still yield these when its text is extracted, and then a search for 写入 finds
        // nothing.
        QTest::newRow("window, Chinese")
            << QStringLiteral("zh")
            << QStringList { "写入配置", "回读比较", "恢复原配置", "已写回原配置", "等待模块",
                   "模块在站地址 1 应答", "0.0 \u2192 1.4", "调试证书" }
            << QStringList { "a unit answers", "\u2f0a", "\u2f4c", "->" };
        // The verdict must be the fixed word "ERROR" in the window's English too, hence "Error "
        // among the unwanted texts.
        QTest::newRow("window, English")
            << QStringLiteral("en")
            << QStringList { "a unit answers at address 1, 9600 8N1", "1 channel trimmed",
                   "Waiting for a module", "0.0 \u2192 1.4", "ERROR" }
            << QStringList { "Error ", "channels trimmed", "->" };
    }
    void languages()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, unwanted);
        QTemporaryDir dir;
        const RunRecord run = longRun();
        QString error, path;
        if (language.isEmpty()) {
            path = Certificate::writePdfInto(run, dir.path(), &error);
        } else {
            // A named object, so that it lives until the block ends: the texts are fetched and the
            // PDF is written while this language is in force.
            const Language::Translation translation(language);
            path = Certificate::writePdfInto(
                run, dir.path(), RecordsTab::certificateTexts(), &error);
        }
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        // Read as a customer's tool reads it: in reading order (a wrapped cell in one piece) and
        // as laid out (a table's row on one line).
        const QString text
            = runTool(QStringLiteral("pdftotext"), { path, QStringLiteral("-") }) + pdfText(path);
        static const QRegularExpression space(QStringLiteral("\\s+"));
        // Each run of white space becomes one space, so a phrase that was wrapped in its cell is
        // still found. The replacement works on a copy; the text as extracted is kept for the
        // messages.
        const QString flat = QString(text).replace(space, QStringLiteral(" "));
        for (const QString& w : wanted)
            QVERIFY2(flat.contains(w), qPrintable(w + QStringLiteral(" not in:\n") + text));
        // Comes after the wanted texts on purpose: the error message of a failed tool would
        // contain none of the unwanted ones and pass here.
        for (const QString& u : unwanted)
            QVERIFY2(!flat.contains(u), qPrintable(u + QStringLiteral(" in:\n") + text));
        if (language == QLatin1String("zh"))
            QVERIFY2(text.contains(QStringLiteral("写入")), qPrintable(text));

        QList<QSizeF> pages;
        const QList<Word> words = wordBoxes(path, &pages);
        // Without this, an empty list would let both loops below pass with nothing checked.
        QVERIFY(words.size() > 100);
        // 15 mm / 25.4 * 72 is 42.5 points, less one is 41.5. A page 595 points wide thus leaves
        // about 512 for the words.
        const qreal margin = 15 / 25.4 * 72 - 1; // points, a point of slack
        for (const Word& w : words) {
            // Pages count from 1 in a Word and from 0 in the list.
            const QSizeF page = pages.value(w.page - 1);
            const QRectF inside(
                margin, margin, page.width() - 2 * margin, page.height() - 2 * margin);
            QVERIFY2(inside.contains(w.box),
                qPrintable(QStringLiteral("\"%1\" on page %2 at %3,%4-%5,%6 leaves the margins")
                               .arg(w.text)
                               .arg(w.page)
                               .arg(w.box.left())
                               .arg(w.box.top())
                               .arg(w.box.right())
                               .arg(w.box.bottom())));
        }
        // A word that runs into the next column or line lies on a word there.
        for (int i = 0; i < words.size(); ++i)
            for (int j = i + 1; j < words.size(); ++j) {
                if (words[i].page != words[j].page)
                    continue;
                // Empty, with width and height 0, when the boxes do not meet, so words apart from
                // each other pass the check.
                const QRectF both = words[i].box.intersected(words[j].box);
                // Fails only if the overlap is at least 0.5 wide and 1.0 high. Boxes of
                // neighbouring lines may touch: 20 by 0.6 points passes, 20 by 2 does not.
                QVERIFY2(both.width() < 0.5 || both.height() < 1.0,
                    qPrintable(QStringLiteral("\"%1\" and \"%2\" overlap on page %3")
                                   .arg(words[i].text, words[j].text)
                                   .arg(words[i].page)));
            }
    }

    // A certificate is only replaced once the new one is whole.
    void unwritableFolder()
    {
        QString error;
        // The folder is missing and is not created: the path comes back empty, and the error has
        // to name the folder so that the user knows which place was meant.
        QVERIFY(Certificate::writePdfInto(sample(QStringLiteral("X"), Verdict::Pass),
            QStringLiteral("/nonexistent/folder"), &error)
                    .isEmpty());
        QVERIFY(error.contains(QLatin1String("/nonexistent/folder")));
    }
};

// Makes an application object with the GUI part, which fonts, painting and QPrinter need.
QTEST_MAIN(tst_Certificate)
#include "tst_Certificate.moc"
