#include "AdapterLatency.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The system's name of the tty a device path stands for ("ttyUSB0"), empty when none.
QString ttyName(const QString& device)
{
    return QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
}

} // namespace

// The usb-serial drivers show the timer of each port in sysfs, by its terminal's name.
int AdapterLatency::ms(const QString& device)
{
    const QString tty = ttyName(device);
    if (tty.isEmpty())
        return 0;
    QFile f(QStringLiteral("/sys/bus/usb-serial/devices/%1/latency_timer").arg(tty));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const int ms = f.readAll().trimmed().toInt(&ok);
    return ok && ms > 0 && ms <= 1000 ? ms : 0;
}

bool AdapterLatency::passesBytesAsTheyCome(const QString& device)
{
    const QString tty = ttyName(device);
    if (tty.isEmpty())
        return false;
    if (QFileInfo::exists(QStringLiteral("/sys/bus/usb-serial/devices/%1/latency_timer").arg(tty)))
        return ms(device) == 1;
    // A serial driver's port has its device in the system; a pseudo-terminal has none.
    return QFileInfo::exists(QStringLiteral("/sys/class/tty/%1/device").arg(tty));
}
