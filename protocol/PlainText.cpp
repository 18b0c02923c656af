/*
 * Finds characters that could disturb a terminal or a record, and either reports the first one or
 * spells each of them out. One test serves both uses, so text in which fault() finds nothing
 * passes through shown() unchanged.
 */
#include "protocol/PlainText.h"

namespace PlainText {

bool isUnsafe(QChar c)
{
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029
        || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString fault(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isUnsafe(text[i]))
            return QStringLiteral("control character U+%1 at position %2")
                .arg(QString::number(text[i].unicode(), 16).toUpper().rightJustified(4, u'0'))
                .arg(i + 1);
    return QString();
}

QString shown(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isUnsafe(c)) {
            out += c;
            continue;
        }
        const bool wide = c.unicode() > 0xFF;
        out += wide ? QStringLiteral("\\u") : QStringLiteral("\\x");
        out += QString::number(c.unicode(), 16).toUpper().rightJustified(wide ? 4 : 2, u'0');
    }
    return out;
}

QString shownInJson(const QString& json)
{
    QString out;
    out.reserve(json.size());
    for (const QChar c : json) {
        // JSON's own line breaks between tokens stay; inside a string a writer has escaped them.
        if (isUnsafe(c) && c != u'\n')
            out += QStringLiteral("\\u")
                + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

} // namespace PlainText
