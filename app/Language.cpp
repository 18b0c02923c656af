/*
 * Turns a requested language code into one the program has, then installs the Qt translators for
 * it. The codes come from the names of the embedded .qm files; choose() matches the option or the
 * remembered setting against them and falls back to the source language with a warning. A
 * Translation built from the chosen code keeps its translators installed until it is destroyed.
 */
#include "Language.h"

#include "serial/ProgramSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace Language {

namespace {

    const QString TranslationDir = QStringLiteral(":/i18n");
    const QString FilePrefix = QStringLiteral("zk73tool_");

    QString normalised(const QString& code)
    {
        QString c = code.trimmed().toLower();
        c.replace(QLatin1Char('-'), QLatin1Char('_'));
        return c;
    }

    // The available code that `asked` names, or empty.
    QString resolve(const QString& asked)
    {
        const QString c = normalised(asked);
        if (c.isEmpty())
            return QString();
        // An exact match is tried over the whole list first, so with both "en" and "en_GB" built
        // in, "en-gb" gives "en_GB". The known spelling is returned because Translation builds the
        // file name from it.
        const QStringList codes = available();
        for (const QString& known : codes)
            if (normalised(known) == c)
                return known;
        // A region of a known language is that language.
        const QString language = c.section(QLatin1Char('_'), 0, 0);
        // This works one way only: "en_GB" finds "en", but "en" does not find "en_GB".
        for (const QString& known : codes)
            if (normalised(known) == language)
                return known;
        return QString();
    }

} // namespace

QString sourceCode() { return QStringLiteral("zh"); }

QStringList available()
{
    QStringList codes { sourceCode() };
    const QStringList files
        = QDir(TranslationDir)
              .entryList({ FilePrefix + QStringLiteral("*.qm") }, QDir::Files, QDir::Name);
    // "zk73tool_en.qm" gives "en".
    for (const QString& file : files)
        codes << QFileInfo(file).completeBaseName().mid(FilePrefix.size());
    return codes;
}

Choice choose(bool optionSet, const QString& option, const QString& setting)
{
    const QString asked = optionSet ? option : setting;
    // A blank setting means no preference and passes silently; a blank --lang goes on to
    // resolve(), which finds nothing, and so gets the warning.
    if (!optionSet && asked.trimmed().isEmpty())
        return { sourceCode(), QString() };
    const QString code = resolve(asked);
    if (!code.isEmpty())
        return { code, QString() };
    const QString where
        = optionSet ? QStringLiteral("--lang") : QStringLiteral("the setting Config/Language");
    return { sourceCode(),
        QStringLiteral("unknown language \"%1\" in %2, using %3 (available: %4)")
            .arg(asked, where, sourceCode(), available().join(QStringLiteral(", "))) };
}

QString remembered()
{
    const QVariant value = ProgramSettings::open()->value(QStringLiteral("Config/Language"));
    // A missing key ends as an empty string, which choose() takes as no preference.
    return value.canConvert<QString>() ? value.toString() : QString();
}

Translation::Translation(const QString& code)
    : m_code(sourceCode())
{
    if (!QCoreApplication::instance())
        return;
    if (code == sourceCode()) {
        // Qt's own dialogs and buttons (file dialog, OK/Cancel) speak English unless told.
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_zh_CN"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            m_qt = std::move(qt);
        }
        return;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(FilePrefix + code, TranslationDir))
        return;
    // The application keeps only a plain pointer, so m_translator must own the object for as long
    // as it is installed. m_code changes only after a successful load; on failure code() still
    // reports the source language.
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_code = code;
}

Translation::~Translation()
{
    if (!QCoreApplication::instance())
        return;
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    if (m_qt)
        QCoreApplication::removeTranslator(m_qt.get());
}

} // namespace Language
