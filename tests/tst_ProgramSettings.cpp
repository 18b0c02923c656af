/*
 * Checks which store the program's settings come from: an INI file in the program's folder when a
 * file named "portable" lies there, otherwise the per-user store. The choice is kept in
 * ProgramSettings for the whole process, so cleanup() takes it back after each test.
 * PortMap::fromSystem() serves as a real reader and has to follow the same choice.
 */
#include "serial/PortMap.h"
#include "serial/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The portable switch and the store everything in the programs opens through ProgramSettings.
class tst_ProgramSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void portableSwitch_data();
    void portableSwitch();
    void portableValuesStayInTheIni();
    void perUserStoreWithoutSwitch();

private:
    QTemporaryDir m_config;
};

void tst_ProgramSettings::initTestCase()
{
    // The per-user store private to this test on Linux; under Wine it is the fresh prefix's.
    QVERIFY(m_config.isValid());
    // Has to happen before the first per-user QSettings is made, because Qt settles that path
    // once.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

// Runs after each slot and each data row. An empty name brings back the per-user store; without it
// the next test would still point at an INI in a temporary folder that is already deleted.
void tst_ProgramSettings::cleanup() { ProgramSettings::useFile(QString()); }

void tst_ProgramSettings::portableSwitch_data()
{
    // What lies in the program's folder under the name "portable".
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("portable");
    QTest::newRow("nothing") << "" << false;
    // The presence of the file is enough; its content is not needed.
    QTest::newRow("empty file") << "file" << true;
    // A folder may carry the name for other reasons and must not switch the store.
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("other name") << "other" << false;
}

void tst_ProgramSettings::portableSwitch()
{
    QFETCH(QString, entry);
    QFETCH(bool, portable);
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QDir dir(program.path());
    // The row "nothing" has an empty entry, matches no branch and leaves the folder empty.
    if (entry == "file") {
        QFile f(dir.filePath("portable"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (entry == "folder") {
        QVERIFY(dir.mkdir("portable"));
    } else if (entry == "other") {
        QFile f(dir.filePath("portable.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    const QString ini = ProgramSettings::applyPortableSwitch(program.path());
    // An empty path means that the per-user store is in use. The returned path and file() have to
    // agree on it.
    const QString expected = portable ? dir.absoluteFilePath("zk73tool.ini") : QString();
    QCOMPARE(ini, expected);
    QCOMPARE(ProgramSettings::file(), expected);
    const auto settings = ProgramSettings::open();
    if (portable) {
        QCOMPARE(settings->format(), QSettings::IniFormat);
        QCOMPARE(QFileInfo(settings->fileName()).absoluteFilePath(), expected);
    } else {
        QCOMPARE(settings->fileName(), QSettings("zk73tool", "zk73tool").fileName());
    }
}

void tst_ProgramSettings::portableValuesStayInTheIni()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    {
        // The block closes the switch file before the switch is applied; its presence alone
        // matters.
        QFile f(QDir(program.path()).filePath("portable"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString ini = ProgramSettings::applyPortableSwitch(program.path());
    QVERIFY(!ini.isEmpty());
    {
        const auto settings = ProgramSettings::open();
        settings->setValue("Ports/COM41", "tcp://192.0.2.41:4001");
    }
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("Ports/COM41").toString(),
        QStringLiteral("tcp://192.0.2.41:4001"));
    // The value must not reach the per-user store as well, or a portable program would leave
    // traces on the machine.
    QVERIFY(!QSettings("zk73tool", "zk73tool").contains("Ports/COM41"));
    // A real reader of the settings sees the pin from the INI (a serial server: on every
    // platform a pin).
    const PortMap map = PortMap::fromSystem();
    QCOMPARE(map.device(41), QStringLiteral("tcp://192.0.2.41:4001"));
    QVERIFY(map.entry(41)->pinned);
}

void tst_ProgramSettings::perUserStoreWithoutSwitch()
{
    {
        // The block ends the store's life, and its destructor writes the value out before it is
        // read through ProgramSettings.
        QSettings store("zk73tool", "zk73tool");
        store.setValue("Ports/COM43", "tcp://192.0.2.43:4001");
    }
    QCOMPARE(ProgramSettings::open()->value("Ports/COM43").toString(),
        QStringLiteral("tcp://192.0.2.43:4001"));
    QCOMPARE(PortMap::fromSystem().device(43), QStringLiteral("tcp://192.0.2.43:4001"));
    // cleanup() resets the choice of store but not its content, so the pin is removed by hand.
    QSettings("zk73tool", "zk73tool").remove("Ports/COM43");
}

QTEST_GUILESS_MAIN(tst_ProgramSettings)
#include "tst_ProgramSettings.moc"
