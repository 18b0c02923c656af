#include "protocol/JsonKeys.h"

#include <QSet>

namespace {

// Deeper than any file of ours; the parser refuses far less deep nesting anyway, and the bound
// keeps hostile input from exhausting the stack.
constexpr int MaxDepth = 256;

class Scanner {
public:
    explicit Scanner(const QByteArray& text)
        : m_p(text.constData())
        , m_end(text.constData() + text.size())
    {
    }

    // False when the text is no JSON value; m_duplicate is set once a duplicate is found.
    bool value(const QString& path, int depth)
    {
        skipBlanks();
        if (m_p == m_end || depth > MaxDepth)
            return false;
        switch (*m_p) {
        case '{':
            return object(path, depth + 1);
        case '[':
            return array(path, depth + 1);
        case '"': {
            QString ignored;
            return string(&ignored);
        }
        default:
            return scalar();
        }
    }

    bool atEnd()
    {
        skipBlanks();
        return m_p == m_end;
    }

    QString duplicate() const { return m_duplicate; }

private:
    bool object(const QString& path, int depth)
    {
        ++m_p; // '{'
        QSet<QString> keys;
        skipBlanks();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipBlanks();
            QString key;
            if (m_p == m_end || *m_p != '"' || !string(&key))
                return false;
            const QString keyPath = path.isEmpty() ? key : path + QLatin1Char('.') + key;
            // The first one found is named; the rest of the text must still be JSON.
            if (keys.contains(key) && m_duplicate.isEmpty())
                m_duplicate = keyPath;
            keys.insert(key);
            skipBlanks();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            if (!value(keyPath, depth))
                return false;
            skipBlanks();
            if (m_p == m_end)
                return false;
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
        }
    }

    bool array(const QString& path, int depth)
    {
        ++m_p; // '['
        skipBlanks();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (int i = 0;; ++i) {
            if (!value(path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), depth))
                return false;
            skipBlanks();
            if (m_p == m_end)
                return false;
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
        }
    }

    // A string with its escapes decoded, so that "k" and "\u006b" are one key. Kept as UTF-16,
    // where an escaped surrogate pair and the same character written out are equal.
    bool string(QString* out)
    {
        ++m_p; // '"'
        QString text;
        const char* run = m_p; // start of the bytes not yet decoded
        auto flush = [&](const char* upTo) { text += QString::fromUtf8(run, int(upTo - run)); };
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '"') {
                flush(m_p);
                ++m_p;
                *out = text;
                return true;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            flush(m_p);
            if (++m_p == m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                text += QLatin1Char(e);
                break;
            case 'b':
                text += QLatin1Char('\b');
                break;
            case 'f':
                text += QLatin1Char('\f');
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                bool ok = false;
                const uint unit = QByteArray(m_p, 4).toUInt(&ok, 16);
                if (!ok)
                    return false;
                m_p += 4;
                text += QChar(char16_t(unit));
                break;
            }
            default:
                return false;
            }
            run = m_p;
        }
        return false;
    }

    bool scalar()
    {
        const char* start = m_p;
        while (m_p < m_end && *m_p != ',' && *m_p != '}' && *m_p != ']' && !isBlank(*m_p))
            ++m_p;
        return m_p > start;
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipBlanks()
    {
        while (m_p < m_end && isBlank(*m_p))
            ++m_p;
    }

    const char* m_p;
    const char* m_end;
    QString m_duplicate;
};

} // namespace

QString JsonKeys::firstDuplicate(const QByteArray& text)
{
    Scanner s(text);
    if (!s.value(QString(), 0) || !s.atEnd())
        return QString();
    return s.duplicate();
}
