#include "AdapterLatency.h"

#include <QSettings>

// The FTDI-style driver keeps each adapter's settings in its device key:
// HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\<device>\<instance>\Device Parameters, where
// PortName is the COM name it was given and LatencyTimer the timer in milliseconds. Only read.
int AdapterLatency::ms(const QString& device)
{
    QString port = device;
    if (port.startsWith(QLatin1String("\\\\.\\")))
        port = port.mid(4);
    if (port.isEmpty())
        return 0;
    QSettings bus(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS"),
        QSettings::NativeFormat);
    const QStringList devices = bus.childGroups();
    for (const QString& d : devices) {
        bus.beginGroup(d);
        const QStringList instances = bus.childGroups();
        for (const QString& i : instances) {
            bus.beginGroup(i + QStringLiteral("/Device Parameters"));
            const QString name = bus.value(QStringLiteral("PortName")).toString();
            const QVariant timer = bus.value(QStringLiteral("LatencyTimer"));
            bus.endGroup();
            if (name.compare(port, Qt::CaseInsensitive) != 0)
                continue;
            bool ok = false;
            const int ms = timer.toInt(&ok);
            return ok && ms > 0 && ms <= 1000 ? ms : 0;
        }
        bus.endGroup();
    }
    return 0;
}

// Only an adapter whose timer is known to be at 1 ms is taken for one that passes bytes on as they
// come; what the registry does not tell is judged by whole replies, the safe side for a scan.
bool AdapterLatency::passesBytesAsTheyCome(const QString& device) { return ms(device) == 1; }
