#include "AdapterLatency.h"

#include <QFile>
#include <QFileInfo>

// The usb-serial drivers show the timer of each port in sysfs, by its terminal's name.
int AdapterLatency::ms(const QString& device)
{
    const QString tty = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (tty.isEmpty())
        return 0;
    QFile f(QStringLiteral("/sys/bus/usb-serial/devices/%1/latency_timer").arg(tty));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const int ms = f.readAll().trimmed().toInt(&ok);
    return ok && ms > 0 && ms <= 1000 ? ms : 0;
}
