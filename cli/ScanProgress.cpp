#include "cli/ScanProgress.h"

#include "cli/Console.h"
#include "serial/PortMap.h"

#include <cstdio>

namespace {

// Redrawn at most this often: a scan probes many times a second on every port.
constexpr qint64 DrawEveryMs = 100;

} // namespace

ScanProgress::ScanProgress(const QList<Port>& ports, int probesPerLine, bool enabled)
    : m_perLine(qMax(1, probesPerLine))
    , m_enabled(enabled)
{
    for (const Port& p : ports) {
        State s;
        s.port = p;
        s.total = qMax(1, p.lines) * m_perLine;
        m_ports << s;
    }
    m_clock.start();
}

void ScanProgress::probing(int port, const LineFormat& line, int address)
{
    if (port < 0 || port >= m_ports.size())
        return;
    State& s = m_ports[port];
    if (s.done == 0 || !(line == s.lastLine))
        ++s.linesSeen;
    s.lastLine = line;
    ++s.done;
    s.total = qMax(s.total, s.done);
    if (!m_enabled || m_clock.elapsed() - m_lastDraw < DrawEveryMs)
        return;
    m_lastDraw = m_clock.elapsed();

    int done = 0, total = 0;
    for (const State& p : std::as_const(m_ports)) {
        done += p.done;
        total += p.total;
    }
    QString text = QStringLiteral("scan: %1").arg(PortMap::displayName(s.port.label));
    if (s.port.setsLine)
        text += QStringLiteral(" %1 %2").arg(line.baud).arg(line.name());
    text += address > 0 ? QStringLiteral(" address %1").arg(address)
                        : QStringLiteral(" address 0 (any)");
    text += QStringLiteral(" - %1 of %2 probes").arg(done).arg(total);
    const qint64 left = timeLeftMs();
    if (left >= 0)
        text += QStringLiteral(", ") + timeLeftText(left);
    draw(text);
}

void ScanProgress::found(int port)
{
    if (port < 0 || port >= m_ports.size())
        return;
    // The modules of one bus share its line: the search ends with the line it is at.
    State& s = m_ports[port];
    s.total = qMax(s.done, s.linesSeen * m_perLine);
}

void ScanProgress::ended(int port)
{
    if (port < 0 || port >= m_ports.size())
        return;
    m_ports[port].over = true;
    m_ports[port].total = m_ports[port].done;
}

qint64 ScanProgress::timeLeftMs() const
{
    // Each port at its own pace so far; they run at once, so the slowest one decides.
    const qint64 elapsed = m_clock.elapsed();
    qint64 left = 0;
    bool known = false;
    for (const State& s : m_ports) {
        if (s.over || s.done >= s.total)
            continue;
        if (s.done < 2)
            return -1;
        known = true;
        left = qMax(left, elapsed * (s.total - s.done) / s.done);
    }
    return known ? left : 0;
}

QString ScanProgress::timeLeftText(qint64 ms)
{
    const qint64 s = (ms + 999) / 1000;
    if (s < 60)
        return QStringLiteral("about %1 s left").arg(s);
    return QStringLiteral("about %1 min %2 s left").arg(s / 60).arg(s % 60);
}

void ScanProgress::draw(const QString& text)
{
    // One line, never wrapped: a wrapped line could not be drawn over.
    const QString fitted = text.left(qMax(10, Console::stderrColumns() - 1));
    std::fputs(("\r\033[K" + fitted).toUtf8().constData(), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void ScanProgress::clear()
{
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}
