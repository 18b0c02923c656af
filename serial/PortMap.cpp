/*
 * Gives serial devices and network endpoints the port numbers 1 to MaxPort that the rest of the
 * program uses. Pins read from the settings take their numbers first, and devices the system lists
 * fill the gaps through add(). relisted() later makes a new map from an old one, so that devices
 * still present keep their numbers. Outside the COM-name map, devices are compared by identity()
 * and not by their text, which keeps one device from holding two numbers under two names.
 */
#include "PortMap.h"

#include "Endpoint.h"
#include "serial/ProgramSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {

// A pin written through a symlink (/dev/serial/by-id/...) names the same device as the listed
// /dev/ttyUSB0; compare what both resolve to.
QString identity(const QString& device)
{
    // Going through Endpoint makes different spellings of one address compare equal; an invalid
    // address stands for itself as written.
    if (PortMap::isNetwork(device)) {
        const Endpoint e = Endpoint::parse(device);
        return e.isValid() ? e.toString() : device;
    }
    const QString resolved = QFileInfo(device).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, such as that of an unplugged
    // adapter, so the written text is compared then.
    return resolved.isEmpty() ? device : resolved;
}

// "COM7" -> 7; 0 for anything that is not COM followed by a plain whole number 1..100.
int pinNumber(const QString& key)
{
    if (!key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    const QString digits = key.mid(3);
    bool ok = false;
    const int n = digits.toInt(&ok);
    // The round trip rejects signs, blanks and leading zeros ("COM+1", "COM 1", "COM01").
    if (!ok || QString::number(n) != digits || n < 1 || n > PortMap::MaxPort)
        return 0;
    return n;
}

// Location order with numbers compared as numbers, so ttyUSB2 comes before ttyUSB10.
bool locationLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            const QString na = a.mid(i, ei - i), nb = b.mid(j, ej - j);
            const qulonglong va = na.toULongLong(), vb = nb.toULongLong();
            // Digit runs of equal value are stepped over whole, even if their lengths differ, as
            // in "01" and "1".
            if (va != vb)
                return va < vb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name has run out by now, and the one with less left goes first: "ttyS" before "ttyS0".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Reached by names that differ only in leading zeros, or not at all. Comparing the text keeps
    // the order strict, as sorting requires.
    return a < b;
}

} // namespace

// The entries carry number 0, which is no port: build() and relisted() assign the real ones.
// Setting ZK73_SYSTEM_PORTS to exactly "0" empties the list; any other value leaves it as the
// system gives it.
QList<PortMap::Entry> PortMap::listedBySystem()
{
    QList<Entry> listed;
    if (qEnvironmentVariable("ZK73_SYSTEM_PORTS") == QLatin1String("0"))
        return listed;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        listed.append(Entry { 0, info.systemLocation(), info.description(), false });
    return listed;
}

PortMap PortMap::fromSystem(QSettings* settings)
{
    const QList<Entry> listed = listedBySystem();

    // Owns the settings opened here until the function returns; settings passed in stay the
    // caller's.
    std::unique_ptr<QSettings> own;
    if (!settings) {
        own = ProgramSettings::open();
        settings = own.get();
    }
    QMap<int, QString> pins;
    settings->beginGroup(QStringLiteral("Ports"));
    const QStringList keys = settings->childKeys();
    for (const QString& key : keys) {
        const int n = pinNumber(key);
        const QVariant value = settings->value(key);
        // A list or a group is not a path; QVariant::toString() would answer empty anyway.
        const QString device = value.canConvert<QString>() ? value.toString().trimmed() : QString();
        // Keys are matched without regard to case, so "COM7" and "com7" can both give 7; the first
        // one read wins.
        if (n > 0 && !device.isEmpty() && !pins.contains(n))
            pins.insert(n, device);
    }
    // Puts a caller's QSettings back into the group it was in.
    settings->endGroup();
    return forThisSystem(pins, listed);
}

PortMap PortMap::byComNames(const QMap<int, QString>& pins, const QList<Entry>& listed)
{
    // Port n is COMn unless a serial server is pinned there; the system's list only lends
    // descriptions.
    PortMap map;
    map.m_comNames = true;
    for (int n = 1; n <= MaxPort; ++n) {
        Entry e { n, QStringLiteral("COM%1").arg(n), QString(), false };
        // Only network pins count here; a pin that names a local device is ignored, and the number
        // stays COMn.
        if (isNetwork(pins.value(n))) {
            e.device = pins.value(n);
            e.pinned = true;
        }
        // The system may give the location as "COM3" or with a device prefix that ends in a
        // backslash, as in "\\.\COM3"; both match entry 3.
        for (const Entry& l : std::as_const(listed))
            if (!e.pinned
                && (l.device.compare(e.device, Qt::CaseInsensitive) == 0
                    || l.device.endsWith(QLatin1String("\\") + e.device, Qt::CaseInsensitive))) {
                e.description = l.description;
                // Also protects the entry: add() may give an unlisted COMn to another device.
                e.listed = true;
            }
        map.m_entries.insert(n, e);
    }
    return map;
}

// Pins are placed before any listed device, so that no listed one can take a pinned number. With
// ttyUSB0 pinned to 1 and both ttyUSB0 and ttyUSB1 listed, the first is skipped as taken and
// ttyUSB1 gets 2.
PortMap PortMap::build(const QMap<int, QString>& pins, const QList<Entry>& listed)
{
    PortMap map;
    QSet<QString> taken;
    // QMap runs through its keys in ascending order, which is what makes the lower number win
    // below.
    for (auto it = pins.cbegin(); it != pins.cend(); ++it) {
        if (it.key() < 1 || it.key() > MaxPort || it.value().isEmpty())
            continue;
        Entry e { it.key(), it.value(), QString(), true };
        const QString id = identity(e.device);
        // One device under two numbers could be opened twice; the lower number keeps it.
        if (taken.contains(id))
            continue;
        // A pinned device the system lists too keeps the adapter's description.
        for (const Entry& l : listed)
            if (identity(l.device) == id && !l.description.isEmpty()) {
                e.description = l.description;
                break;
            }
        taken.insert(id);
        map.m_entries.insert(e.number, e);
    }
    QList<Entry> inOrder = listed;
    std::stable_sort(inOrder.begin(), inOrder.end(),
        [](const Entry& a, const Entry& b) { return locationLess(a.device, b.device); });
    for (const Entry& l : std::as_const(inOrder)) {
        if (l.device.isEmpty())
            continue;
        const QString id = identity(l.device);
        if (taken.contains(id))
            continue;
        const int n = map.add(l.device, l.description);
        // All numbers are used up; the remaining devices are left out.
        if (n == 0)
            break;
        // Marks the entry as one that relisted() may drop once the system no longer lists the
        // device. Pinned entries do not get the mark here and so stay.
        map.m_entries[n].listed = true;
        taken.insert(id);
    }
    return map;
}

// Keeps every surviving entry under its number and puts new devices on the lowest free ones, which
// may have just been freed. With ttyUSB0 on 1 and ttyUSB1 on 2, replacing ttyUSB0 by ttyUSB2
// leaves ttyUSB1 on 2 and gives 1 to ttyUSB2.
PortMap PortMap::relisted(const QList<Entry>& listed) const
{
    // Every COMn is in such a map whatever the system lists.
    if (m_comNames)
        return *this;
    PortMap map;
    QSet<QString> stillListed;
    for (const Entry& l : listed)
        stillListed.insert(identity(l.device));
    QSet<QString> taken;
    // All survivors have to be in the new map before the first add(), or a new device could be
    // given a number still in use.
    for (const Entry& e : m_entries) {
        if (e.listed && !stillListed.contains(identity(e.device)))
            continue;
        map.m_entries.insert(e.number, e);
        taken.insert(identity(e.device));
    }
    QList<Entry> fresh;
    for (const Entry& l : listed)
        if (!l.device.isEmpty() && !taken.contains(identity(l.device)))
            fresh.append(l);
    std::stable_sort(fresh.begin(), fresh.end(),
        [](const Entry& a, const Entry& b) { return locationLess(a.device, b.device); });
    for (const Entry& l : std::as_const(fresh)) {
        const int n = map.add(l.device, l.description);
        if (n == 0)
            break;
        map.m_entries[n].listed = true;
        taken.insert(identity(l.device));
    }
    return map;
}

QString PortMap::device(int number) const
{
    const Entry* e = entry(number);
    return e ? e->device : QString();
}

// The pointer leads into m_entries, so it must not be kept across a change to the map; null means
// that the number has no entry.
const PortMap::Entry* PortMap::entry(int number) const
{
    const auto it = m_entries.constFind(number);
    return it == m_entries.cend() ? nullptr : &it.value();
}

QList<int> PortMap::numbers() const { return m_entries.keys(); }

// Returns the number given, or 0 if none is free. The new entry is neither pinned nor listed; a
// caller that wants a mark sets it afterwards.
int PortMap::add(const QString& device, const QString& description)
{
    for (int n = 1; n <= MaxPort; ++n) {
        if (!m_entries.contains(n)) {
            m_entries.insert(n, Entry { n, device, description, false });
            return n;
        }
    }
    // Every number is some COMn on Windows: the lowest that no port of the system has is free.
    for (Entry& e : m_entries)
        if (!e.pinned && !e.listed
            && e.device.compare(QStringLiteral("COM%1").arg(e.number), Qt::CaseInsensitive) == 0) {
            e = Entry { e.number, device, description, false };
            return e.number;
        }
    return 0;
}

QString PortMap::toolTip(int number) const
{
    const Entry* e = entry(number);
    if (!e)
        return QString();
    const QString name = QStringLiteral("COM%1").arg(number);
    // An entry that is just its own COMn shows the name once instead of "COM3: COM3".
    QString tip = e->device.compare(name, Qt::CaseInsensitive) == 0
        ? name
        : QStringLiteral("%1: %2").arg(name, displayName(e->device));
    if (isNetwork(e->device)) {
        const Endpoint::Kind kind = Endpoint::parse(e->device).kind();
        tip += kind == Endpoint::Rfc2217
            ? QCoreApplication::translate("PortMap", " (串口服务器, RFC 2217)")
            : kind == Endpoint::Tcp
            ? QCoreApplication::translate("PortMap", " (串口服务器, 原始 TCP)")
            : kind == Endpoint::ModbusTcp
            ? QCoreApplication::translate("PortMap", " (Modbus TCP 网关)")
            : QCoreApplication::translate("PortMap", " (地址无效)");
    } else if (!e->description.isEmpty())
        tip += QStringLiteral(" (%1)").arg(e->description);
    return tip;
}

// Unlike toolTip(), which is empty for an unknown number, this always gives at least the COMn
// name.
QString PortMap::label(int number) const
{
    const QString name = QStringLiteral("COM%1").arg(number);
    const QString dev = device(number);
    if (dev.isEmpty() || dev.compare(name, Qt::CaseInsensitive) == 0)
        return name;
    return QStringLiteral("%1 (%2)").arg(name, displayName(dev));
}

// Looks only for "://" and not at the scheme, so a mistyped address still counts as network and
// toolTip() can call it invalid.
bool PortMap::isNetwork(const QString& device) { return device.contains(QLatin1String("://")); }

QString PortMap::displayName(const QString& device) { return Endpoint::displayText(device); }
