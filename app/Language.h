#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

// The language of the program's windows. The texts are written in Chinese, so Chinese needs no
// translation and is what the program speaks unless told otherwise, whatever the system's
// locale; every other language is a translation built into the program
// (":/i18n/zk73tool_<code>.qm"), so adding one is adding its .ts file to translations/.
namespace Language {

// The language the texts are written in.
QString sourceCode(); // "zh"

// "zh" and the code of every built-in translation.
QStringList available();

struct Choice {
    QString code; // one of available()
    QString warning; // why a code that was asked for is not used; empty when it is
};

// The language to use: the option's when it is set, otherwise the remembered setting's when
// there is one, otherwise Chinese. Codes are taken in any case, '-' or '_' alike, and a regional
// code falls back to its language ("en_GB" is "en"). A code that names no language gives
// Chinese and a warning.
Choice choose(bool optionSet, const QString& option, const QString& setting);

// The setting "Config/Language" of the program's settings store; empty when there is none.
QString remembered();

// A translation installed in the application while it lives. For Chinese, the program's texts
// need none, but Qt's own (its dialogs and standard buttons) are loaded from Qt's translations
// (qtbase_zh_CN in QLibraryInfo::TranslationsPath) when they are installed.
class Translation {
public:
    explicit Translation(const QString& code);
    ~Translation();
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    // The language in effect: code when its translation loaded, Chinese otherwise.
    QString code() const { return m_code; }
    // Whether Qt's own texts were translated as well (Chinese, with Qt's translations installed).
    bool qtTranslated() const { return m_qt != nullptr; }

private:
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_qt;
    QString m_code;
};

} // namespace Language
