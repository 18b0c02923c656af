// Choosing the window's language: by --lang, by the setting Config/Language, Chinese otherwise
// whatever the locale, and a code that names no language falling back to Chinese with one line
// on stderr from the program itself.
#include "Language.h"
#include "frmMain.h"

#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QDialogButtonBox>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class tst_Language : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choose_data();
    void choose();
    void windowFollowsTheChoice_data();
    void windowFollowsTheChoice();
    void program_data();
    void program();
};

void tst_Language::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    const QStringList codes = Language::available();
    // value(0) gives an empty string for an empty list, so a missing list fails the comparison
    // instead of reading out of range. Chinese has to come first; English may stand anywhere.
    QCOMPARE(codes.value(0), QStringLiteral("zh"));
    QVERIFY(codes.contains(QStringLiteral("en")));
}

void tst_Language::choose_data()
{
    // Kept apart from the option's text because a --lang given with an empty value is not the same
    // as no --lang: the first warns, the second lets the setting decide.
    QTest::addColumn<bool>("optionSet");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("warns");

    QTest::addRow("nothing: Chinese") << false << ""
                                      << ""
                                      << "zh" << false;
    QTest::addRow("option") << true << "en"
                            << ""
                            << "en" << false;
    QTest::addRow("setting") << false << ""
                             << "en"
                             << "en" << false;
    QTest::addRow("option before setting") << true << "zh"
                                           << "en"
                                           << "zh" << false;
    QTest::addRow("any case, region of a language") << true << "EN-gb"
                                                    << ""
                                                    << "en" << false;
    QTest::addRow("Chinese by its regional code") << false << ""
                                                  << "zh_CN"
                                                  << "zh" << false;
    // An unknown option does not fall through to a valid setting: with "xx" over "en" the result
    // is "zh" and a warning, not "en".
    QTest::addRow("unknown option") << true << "xx"
                                    << "en"
                                    << "zh" << true;
    QTest::addRow("empty option") << true << ""
                                  << "en"
                                  << "zh" << true;
    QTest::addRow("unknown setting") << false << ""
                                     << "klingon"
                                     << "zh" << true;
    // Blanks count as nothing stored and stay silent, whereas an empty option, two rows up, is a
    // code that was given and does warn.
    QTest::addRow("blank setting is no setting") << false << ""
                                                 << "  "
                                                 << "zh" << false;
}

void tst_Language::choose()
{
    QFETCH(bool, optionSet);
    QFETCH(QString, option);
    QFETCH(QString, setting);
    QFETCH(QString, code);
    QFETCH(bool, warns);
    // The system's locale has no say.
    const QLocale before;
    // An English default is in force just for the call, so a choice that asked the locale would
    // give "en" in the first row, where "zh" is expected.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Language::Choice c = Language::choose(optionSet, option, setting);
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the English default to the rows that follow.
    QLocale::setDefault(before);
    QCOMPARE(c.code, code);
    QCOMPARE(!c.warning.isEmpty(), warns);
    if (warns) {
        // The warning has to quote the rejected text from the source that decided: "klingon" for
        // the setting, and a bare pair of quotes for the empty option.
        QVERIFY2(c.warning.contains(QStringLiteral("\"%1\"").arg(optionSet ? option : setting)),
            qPrintable(c.warning));
        QVERIFY(!c.warning.contains(QLatin1Char('\n')));
    }
}

void tst_Language::windowFollowsTheChoice_data()
{
    QTest::addColumn<bool>("optionSet");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("setting"); // written to Config/Language, "" for none
    QTest::addColumn<QString>("title"); // how the window's caption begins
    QTest::addColumn<QString>("cancel"); // Qt's own standard button

    QTest::addRow("first start") << false << ""
                                 << ""
                                 << "ZK73K/P 热电偶型"
                                 << "取消";
    QTest::addRow("--lang en") << true << "en"
                               << ""
                               << "ZK73K/P Thermocouple"
                               << "Cancel";
    QTest::addRow("Config/Language=en") << false << ""
                                        << "en"
                                        << "ZK73K/P Thermocouple"
                                        << "Cancel";
    QTest::addRow("--lang zh over the setting") << true << "zh"
                                                << "en"
                                                << "ZK73K/P 热电偶型"
                                                << "取消";
}

void tst_Language::windowFollowsTheChoice()
{
    QFETCH(bool, optionSet);
    QFETCH(QString, option);
    QFETCH(QString, setting);
    QFETCH(QString, title);
    QFETCH(QString, cancel);

    WindowDriver::SettingsDir config;
    QVERIFY(config.isValid());
    // The unnamed QSettings is destroyed at the end of its statement, which writes the value out
    // before remembered() is called below. With no setting in the row nothing is stored, as on a
    // first start.
    if (!setting.isEmpty())
        QSettings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"))
            .setValue(QStringLiteral("Config/Language"), setting);
    SimPort sim(3, 1);
    QVERIFY2(sim.isOpen(), qPrintable(sim.error()));
    WindowDriver::Messages messages;

    // The order matters: the code is chosen first, the translation made from it next, and the
    // window and button box last, so that their texts are looked up with it in place. As an
    // earlier local, the translation also outlives both of them.
    const Language::Choice choice = Language::choose(optionSet, option, Language::remembered());
    const Language::Translation translation(choice.code);
    frmMain w;
    QVERIFY2(w.windowTitle().startsWith(title), qPrintable(w.windowTitle()));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // This text belongs to Qt and not to the program, so it shows whether Qt's own texts follow
    // the chosen language along with the caption.
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), cancel);
    QCOMPARE(translation.qtTranslated(), choice.code == Language::sourceCode());
}

void tst_Language::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setting");
    // Compared as a beginning, so the program may go on after these words, but it must name the
    // source of the bad code: --lang or the setting.
    QTest::addColumn<QString>("warning"); // the one line the program writes, "" for none

    QTest::addRow("known code") << QStringList { "--lang", "en" } << ""
                                << "";
    QTest::addRow("unknown code") << QStringList { "--lang", "xx" } << ""
                                  << "zk73tool: unknown language \"xx\" in --lang";
    QTest::addRow("unknown setting") << QStringList() << "xx"
                                     << "zk73tool: unknown language \"xx\" in the setting";
}

// The program itself: it starts, draws its window and says what it did not understand in one
// line of its own.
void tst_Language::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, setting);
    QFETCH(QString, warning);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The file is written by its path because the child finds it through XDG_CONFIG_HOME, not
    // through this process's settings. The block ends the life of the store, which flushes it to
    // disk before the program starts.
    if (!setting.isEmpty()) {
        QSettings store(
            home.filePath(QStringLiteral("zk73tool/zk73tool.conf")), QSettings::IniFormat);
        store.setValue(QStringLiteral("Config/Language"), setting);
    }
    QProcess tool;
    // Starts from the inherited environment, so that whatever the program needs to load and run
    // stays set, and replaces three variables in it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // The offscreen platform draws without a display, so the window can be pictured on a machine
    // that has none.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An English system changes nothing.
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    tool.setProcessEnvironment(env);
    const QString picture = home.filePath(QStringLiteral("window.png"));
    // ZK73_BIN_DIR must name the directory of the built program. Unset, it reads as empty, the
    // path becomes /zk73tool, and the wait below fails unless a program happens to be there.
    tool.start(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73tool"),
        arguments + QStringList { "--simulate", "--screenshot", picture });
    QVERIFY(tool.waitForFinished(60000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    // QFileInfo gives size 0 for a file that does not exist, so this catches a missing picture as
    // well as an empty one.
    QVERIFY(QFileInfo(picture).size() > 0);

    // Qt and the platform may write to stderr too. Only lines that begin with the program's own
    // name are kept, so foreign messages neither fail the row without a warning nor spoil the
    // count of one.
    const QStringList own = QString::fromUtf8(tool.readAllStandardError())
                                .split(QLatin1Char('\n'))
                                .filter(QRegularExpression(QStringLiteral("^zk73tool:")));
    if (warning.isEmpty()) {
        QCOMPARE(own, QStringList());
    } else {
        QCOMPARE(own.size(), 1);
        QVERIFY2(own.first().startsWith(warning), qPrintable(own.first()));
    }
}

// The window and the button box are widgets, so this test needs the full application object that
// QTEST_MAIN makes.
QTEST_MAIN(tst_Language)
#include "tst_Language.moc"
