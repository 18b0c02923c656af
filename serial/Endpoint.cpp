#include "Endpoint.h"

#include <QHostAddress>

namespace {

struct Scheme {
    const char* name;
    Endpoint::Kind kind;
};

constexpr Scheme Schemes[] = {
    { "tcp", Endpoint::Tcp },
    { "rfc2217", Endpoint::Rfc2217 },
    { "modbus-tcp", Endpoint::ModbusTcp },
};

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// A DNS name: dot-separated labels of letters, digits and inner hyphens.
bool isHostName(const QString& host)
{
    if (host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const ushort u = c.unicode();
            if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
                    || u == '-'))
                return false;
        }
    }
    return true;
}

bool parseHostPort(const QString& rest, QString* host, quint16* port, QString* error)
{
    if (rest.isEmpty())
        return fail(error, QStringLiteral("no host"));
    if (rest.contains(QLatin1Char('@')))
        return fail(error, QStringLiteral("a user name has no place in an endpoint"));
    for (const char c : { '/', '?', '#' })
        if (rest.contains(QLatin1Char(c)))
            return fail(error, QStringLiteral("a path has no place in an endpoint"));

    QString h;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(error, QStringLiteral("'[' without ']'"));
        h = rest.mid(1, close - 1);
        QHostAddress a;
        if (h.isEmpty() || !a.setAddress(h) || a.protocol() != QAbstractSocket::IPv6Protocol
            || h.contains(QLatin1Char('%')))
            return fail(error, QStringLiteral("[%1] is not an IPv6 address").arg(h));
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return fail(error, QStringLiteral("unexpected '%1' after the address").arg(after));
        hasPort = !after.isEmpty();
        portText = after.mid(1);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        h = colon < 0 ? rest : rest.left(colon);
        hasPort = colon >= 0;
        portText = colon < 0 ? QString() : rest.mid(colon + 1);
        if (h.contains(QLatin1Char(':')))
            return fail(error, QStringLiteral("an IPv6 address goes in brackets: [%1]").arg(h));
        if (h.isEmpty())
            return fail(error, QStringLiteral("no host"));
        bool dotted = true;
        for (const QChar c : std::as_const(h))
            dotted
                = dotted && ((c.unicode() >= '0' && c.unicode() <= '9') || c == QLatin1Char('.'));
        if (dotted) {
            // Exactly four decimal parts 0..255: QHostAddress would also take "1.2" or "010.1".
            const QStringList parts = h.split(QLatin1Char('.'));
            bool good = parts.size() == 4;
            for (const QString& part : parts) {
                bool ok = false;
                const int v = part.toInt(&ok);
                good = good && ok && v <= 255 && QString::number(v) == part;
            }
            if (!good)
                return fail(error, QStringLiteral("%1 is not an IPv4 address").arg(h));
        } else if (!isHostName(h)) {
            return fail(error, QStringLiteral("%1 is not a host name").arg(h));
        }
    }
    if (!hasPort || portText.isEmpty())
        return fail(error, QStringLiteral("no port (HOST:PORT)"));
    bool ok = portText.size() <= 5;
    for (const QChar c : std::as_const(portText))
        ok = ok && c.isDigit() && c.unicode() < 128;
    const int p = ok ? portText.toInt(&ok) : 0;
    if (!ok)
        return fail(error, QStringLiteral("port %1 is not a number").arg(portText));
    if (p < 1 || p > 65535)
        return fail(error, QStringLiteral("port %1 is outside 1-65535").arg(portText));
    *host = h;
    *port = quint16(p);
    return true;
}

} // namespace

Endpoint Endpoint::parse(const QString& text, QString* error)
{
    Endpoint e;
    if (text.isEmpty()) {
        fail(error, QStringLiteral("empty endpoint"));
        return e;
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            fail(error, QStringLiteral("control character in the endpoint"));
            return e;
        }
        if (c.isSpace()) {
            fail(error, QStringLiteral("blank in the endpoint"));
            return e;
        }
    }

    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        const QString scheme = text.left(sep);
        Kind kind = Invalid;
        for (const Scheme& s : Schemes)
            if (scheme.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
                kind = s.kind;
        if (kind == Invalid) {
            fail(error,
                QStringLiteral("unknown scheme '%1' (tcp, rfc2217 or modbus-tcp)").arg(scheme));
            return e;
        }
        QString host;
        quint16 port = 0;
        if (!parseHostPort(text.mid(sep + 3), &host, &port, error))
            return e;
        e.m_kind = kind;
        e.m_host = host;
        e.m_port = port;
        return e;
    }

    if (text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(3);
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && c.isDigit() && c.unicode() < 128;
        const int n = ok && digits.size() <= 3 ? digits.toInt() : 0;
        if (!ok || QString::number(n) != digits || n < 1 || n > MaxComNumber) {
            fail(error,
                QStringLiteral("%1: port numbers run from COM1 to COM%2")
                    .arg(text)
                    .arg(MaxComNumber));
            return e;
        }
        e.m_kind = ComPort;
        e.m_com = n;
        return e;
    }

    if (text.startsWith(QLatin1Char('/'))) {
        e.m_kind = Device;
        e.m_device = text;
        return e;
    }
    if (text.contains(QLatin1Char(':')))
        fail(error, QStringLiteral("no scheme: write tcp://, rfc2217:// or modbus-tcp:// first"));
    else
        fail(error,
            QStringLiteral("not an endpoint: COMn, a device path or SCHEME://HOST:PORT expected"));
    return e;
}

QString Endpoint::toString() const
{
    switch (m_kind) {
    case ComPort:
        return QStringLiteral("COM%1").arg(m_com);
    case Device:
        return m_device;
    case Tcp:
    case Rfc2217:
    case ModbusTcp: {
        const char* scheme = m_kind == Tcp ? "tcp" : m_kind == Rfc2217 ? "rfc2217" : "modbus-tcp";
        const QString host = m_host.contains(QLatin1Char(':'))
            ? QLatin1Char('[') + m_host + QLatin1Char(']')
            : m_host;
        return QStringLiteral("%1://%2:%3").arg(QLatin1String(scheme), host).arg(m_port);
    }
    case Invalid:
        break;
    }
    return QString();
}

QString Endpoint::displayText(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x")
                + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
