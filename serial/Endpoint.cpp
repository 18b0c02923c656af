/*
 * Turns the text that names a module's line into an Endpoint, or into a Problem that says why it
 * is none. parse() provides a Problem to write to, parseInto() picks the form (scheme, COM number
 * or device path), and parseHostPort() checks what follows a scheme. Failures go through fail(),
 * which records a code and a shortened subject; englishText() and windowText() word that record
 * later. An Endpoint's fields are set after the last check of its form, so a refused text leaves
 * nothing half filled in.
 */
#include "Endpoint.h"

#include "protocol/PlainText.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

namespace {

struct Scheme {
    const char* name;
    Endpoint::Kind kind;
};

// parseInto() looks schemes up here, ignoring case. toString() and the messages for UnknownScheme
// and NoScheme spell the same names out themselves, so a scheme added here needs adding there, and
// its Kind in isNetwork().
constexpr Scheme Schemes[] = {
    { "tcp", Endpoint::Tcp },
    { "rfc2217", Endpoint::Rfc2217 },
    { "modbus-tcp", Endpoint::ModbusTcp },
};

using Problem = Endpoint::Problem;

bool fail(Problem* problem, Problem::Code code, const QString& subject = QString())
{
    problem->code = code;
    problem->subject = Endpoint::shortened(subject);
    return false;
}

// A DNS name: dot-separated labels of letters, digits and inner hyphens.
// An IPv6 address in text, told by Qt Core's own parser (the network library, which a
// serial-only program does not load, is not needed for it), on every system alike.
bool isIpv6Literal(const QString& h)
{
    // Latin-1 gives a character one byte and UTF-8 gives "é" two, so such a text makes the two
    // differ and is refused. The colon test keeps bracketed text such as [abc] from reaching QUrl.
    if (h.toLatin1() != h.toUtf8() || !h.contains(QLatin1Char(':')))
        return false;
    QUrl url;
    url.setHost(QLatin1Char('[') + h + QLatin1Char(']'), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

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

bool parseHostPort(const QString& rest, QString* host, quint16* port, Problem* error)
{
    if (rest.isEmpty())
        return fail(error, Problem::NoHost);
    // Looked for before the text is split: "me:pw@host:502" would otherwise be cut at its last
    // colon and reported as a bare IPv6 address. No subject is passed, so what stood before the @
    // is not quoted.
    if (rest.contains(QLatin1Char('@')))
        return fail(error, Problem::UserName);
    for (const char c : { '/', '?', '#' })
        if (rest.contains(QLatin1Char(c)))
            return fail(error, Problem::Path);

    QString h;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(error, Problem::UnclosedBracket);
        // For "[::1]:2217", close is 4, h is "::1", after is ":2217" and portText "2217".
        h = rest.mid(1, close - 1);
        // A zone, as in fe80::1%eth0, is refused here. toString() relies on that: its second arg()
        // could take a % in the host for a placeholder.
        if (h.isEmpty() || h.contains(QLatin1Char('%')) || !isIpv6Literal(h))
            return fail(error, Problem::NotIpv6, h);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return fail(error, Problem::AfterAddress, after);
        hasPort = !after.isEmpty();
        portText = after.mid(1);
    } else {
        // The last colon splits host from port, so "fe80::1:502" leaves "fe80::1" in h, and the
        // colon still in it shows an IPv6 address without brackets.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        h = colon < 0 ? rest : rest.left(colon);
        hasPort = colon >= 0;
        portText = colon < 0 ? QString() : rest.mid(colon + 1);
        if (h.contains(QLatin1Char(':')))
            return fail(error, Problem::BareIpv6, h);
        if (h.isEmpty())
            return fail(error, Problem::NoHost);
        // Digits and dots alone are held to be an IPv4 address, so "1.2.3" is refused as one and
        // not passed as a host name.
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
                // Writing the number back catches leading zeros: "010" reads as 10, which is not
                // "010". An empty part already fails in toInt().
                good = good && ok && v <= 255 && QString::number(v) == part;
            }
            if (!good)
                return fail(error, Problem::NotIpv4, h);
        } else if (!isHostName(h)) {
            return fail(error, Problem::NotHostName, h);
        }
    }
    if (!hasPort || portText.isEmpty())
        return fail(error, Problem::NoPort);
    // Five characters at most keep the number well inside int: "70000" still converts and is then
    // refused by the range. isDigit() also accepts digits of other scripts, hence the ASCII bound.
    bool ok = portText.size() <= 5;
    for (const QChar c : std::as_const(portText))
        ok = ok && c.isDigit() && c.unicode() < 128;
    const int p = ok ? portText.toInt(&ok) : 0;
    if (!ok)
        return fail(error, Problem::PortNotNumber, portText);
    if (p < 1 || p > 65535)
        return fail(error, Problem::PortOutOfRange, portText);
    *host = h;
    *port = quint16(p);
    return true;
}

} // namespace

Endpoint Endpoint::parse(const QString& text, QString* error, Problem* problem)
{
    Problem own;
    // parseInto() writes through its pointer unchecked, so a local Problem stands in when the
    // caller wants none. The reset matters for a caller's own object, which may still hold an
    // earlier failure while success writes nothing.
    Problem* p = problem ? problem : &own;
    *p = Problem();
    const Endpoint e = parseInto(text, p);
    if (error)
        *error = e.isValid() ? QString() : englishText(*p);
    return e;
}

Endpoint Endpoint::parseInto(const QString& text, Problem* problem)
{
    Endpoint e;
    if (text.isEmpty()) {
        fail(problem, Problem::Empty);
        return e;
    }
    for (const QChar c : text) {
        // The first offending character from the left decides. A tab is both a control character
        // and a space; this order reports it as a control character.
        if (c.category() == QChar::Other_Control) {
            fail(problem, Problem::ControlCharacter);
            return e;
        }
        if (c.isSpace()) {
            fail(problem, Problem::Blank);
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
            fail(problem, Problem::UnknownScheme, scheme);
            return e;
        }
        QString host;
        quint16 port = 0;
        if (!parseHostPort(text.mid(sep + 3), &host, &port, problem))
            return e;
        e.m_kind = kind;
        e.m_host = host;
        e.m_port = port;
        return e;
    }

    // From here a text starting with COM, in upper or lower case, must be a COM number and is
    // tried as nothing else: "company" fails with ComNumber.
    if (text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(3);
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && c.isDigit() && c.unicode() < 128;
        // At most three digits are converted, and the result must read the same when written back:
        // "007" gives 7 and is refused, "1000" leaves n at 0 and is refused, "100" passes.
        const int n = ok && digits.size() <= 3 ? digits.toInt() : 0;
        if (!ok || QString::number(n) != digits || n < 1 || n > MaxComNumber) {
            fail(problem, Problem::ComNumber);
            return e;
        }
        e.m_kind = ComPort;
        e.m_com = n;
        return e;
    }

    // A device path, or Windows' own name of a device (\\.\COM150: ports beyond the numbers
    // the window lists).
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("\\\\.\\"))) {
        e.m_kind = Device;
        e.m_device = text;
        return e;
    }
    // A colon suggests HOST:PORT typed without its scheme: "gateway:502" gives NoScheme, "gateway"
    // NotEndpoint.
    fail(problem, text.contains(QLatin1Char(':')) ? Problem::NoScheme : Problem::NotEndpoint);
    return e;
}

QString Endpoint::englishText(const Problem& p)
{
    const QString& s = p.subject;
    switch (p.code) {
    case Problem::None:
        break;
    case Problem::Empty:
        return QStringLiteral("empty endpoint");
    case Problem::ControlCharacter:
        return QStringLiteral("control character in the endpoint");
    case Problem::Blank:
        return QStringLiteral("blank in the endpoint");
    case Problem::UnknownScheme:
        return QStringLiteral("unknown scheme '%1' (tcp, rfc2217 or modbus-tcp)").arg(s);
    case Problem::NoHost:
        return QStringLiteral("no host");
    case Problem::UserName:
        return QStringLiteral("a user name has no place in an endpoint");
    case Problem::Path:
        return QStringLiteral("a path has no place in an endpoint");
    case Problem::UnclosedBracket:
        return QStringLiteral("'[' without ']'");
    case Problem::NotIpv6:
        return QStringLiteral("[%1] is not an IPv6 address").arg(s);
    case Problem::AfterAddress:
        return QStringLiteral("unexpected '%1' after the address").arg(s);
    case Problem::BareIpv6:
        return QStringLiteral("an IPv6 address goes in brackets: [%1]").arg(s);
    case Problem::NotIpv4:
        return QStringLiteral("%1 is not an IPv4 address").arg(s);
    case Problem::NotHostName:
        return QStringLiteral("%1 is not a host name").arg(s);
    case Problem::NoPort:
        return QStringLiteral("no port (HOST:PORT)");
    case Problem::PortNotNumber:
        return QStringLiteral("port %1 is not a number").arg(s);
    case Problem::PortOutOfRange:
        return QStringLiteral("port %1 is outside 1-65535").arg(s);
    case Problem::ComNumber:
        return QStringLiteral("port numbers run from COM1 to COM%1").arg(MaxComNumber);
    case Problem::NoScheme:
        return QStringLiteral("no scheme: write tcp://, rfc2217:// or modbus-tcp:// first");
    case Problem::NotEndpoint:
        return QStringLiteral(
            "not an endpoint: COMn, a device path or SCHEME://HOST:PORT expected");
    }
    return QString();
}

QString Endpoint::windowText(const Problem& p)
{
    const QString& s = p.subject;
    // The class is no QObject and has no tr() of its own; this one looks texts up in the context
    // "Endpoint". Without a translation the Chinese source text is what shows.
    auto tr = [](const char* text) { return QCoreApplication::translate("Endpoint", text); };
    switch (p.code) {
    case Problem::None:
        break;
    case Problem::Empty:
        return tr("地址为空");
    case Problem::ControlCharacter:
        return tr("地址中有控制字符");
    case Problem::Blank:
        return tr("地址中有空格");
    case Problem::UnknownScheme:
        return tr("未知的协议 '%1' (tcp、rfc2217 或 modbus-tcp)").arg(s);
    case Problem::NoHost:
        return tr("没有主机");
    case Problem::UserName:
        return tr("地址中不能有用户名");
    case Problem::Path:
        return tr("地址中不能有路径");
    case Problem::UnclosedBracket:
        return tr("'[' 缺少 ']'");
    case Problem::NotIpv6:
        return tr("[%1] 不是 IPv6 地址").arg(s);
    case Problem::AfterAddress:
        return tr("地址后多出 '%1'").arg(s);
    case Problem::BareIpv6:
        return tr("IPv6 地址须写在方括号中: [%1]").arg(s);
    case Problem::NotIpv4:
        return tr("%1 不是 IPv4 地址").arg(s);
    case Problem::NotHostName:
        return tr("%1 不是主机名").arg(s);
    case Problem::NoPort:
        return tr("没有端口 (主机:端口)");
    case Problem::PortNotNumber:
        return tr("端口 %1 不是数字").arg(s);
    case Problem::PortOutOfRange:
        return tr("端口 %1 不在 1~65535 之内").arg(s);
    case Problem::ComNumber:
        return tr("端口号为 COM1~COM%1").arg(MaxComNumber);
    case Problem::NoScheme:
        return tr("没有协议: 请以 tcp://、rfc2217:// 或 modbus-tcp:// 开头");
    case Problem::NotEndpoint:
        return tr("不是有效的地址: 应为 COMn、设备路径或 协议://主机:端口");
    }
    return QString();
}

QString Endpoint::shortened(const QString& text)
{
    const QString shown = displayText(text);
    if (shown.size() <= MaxQuoted)
        return shown;
    // The start says what it was meant to be, the end where it went wrong.
    const int tail = MaxQuoted / 3;
    return shown.left(MaxQuoted - tail - 1) + QChar(0x2026) + shown.right(tail);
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
        // m_host holds an IPv6 address without brackets; they go back on here, as parse() needs
        // them to tell its colons from the one before the port.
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

QString Endpoint::displayText(const QString& text) { return PlainText::shown(text); }

QString Endpoint::linkTarget(
    const QString& text, const std::function<QString(int)>& comDevice, QString* why)
{
    // `why` must not be null. A path starting with / is answered before parse(), so one with a
    // blank in it, which parse() would refuse, is still handed back.
    why->clear();
    if (text.startsWith(QLatin1Char('/')))
        return text;
    const Endpoint e = parse(text, why);
    if (!e.isValid())
        return QString();
    if (e.kind() != ComPort)
        return e.isNetwork() ? e.toString() : e.device();
    // The successful parse() has left *why empty, so a missing `comDevice` gives an empty answer
    // with an empty reason.
    return comDevice ? comDevice(e.comNumber()) : QString();
}
