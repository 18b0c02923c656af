#pragma once

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 where there is none.
inline long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the high-water mark (VmHWM) back to what is resident now, so that the next figure shows
// the peak of what comes after; false where the kernel does not allow it.
inline bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
