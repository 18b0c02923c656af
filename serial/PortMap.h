#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QSettings;

// Which device each port number 1..100 stands for. On Windows port n is COMn. Elsewhere the
// settings group "Ports" pins numbers first (COM1=/dev/serial/by-id/...); then every device the
// system lists, in order of its location, takes the lowest free number; a simulated module added
// later takes the lowest number still free. A pin may name a serial server instead of a device
// (COM20=rfc2217://192.0.2.7:2217), on every system; it is listed like a device.
class PortMap {
public:
    struct Entry {
        int number = 0;
        QString device; // path or system name handed to QSerialPort, or a network endpoint
        QString description; // the adapter's description where known
        bool pinned = false; // from the settings' Ports group
        bool listed = false; // from the system's list, not pinned
    };

    static constexpr int MaxPort = 100;

    // The map of this machine: the pins of the Ports group in `settings` (the program's own store
    // when null), then the system's own ports (listedBySystem()).
    static PortMap fromSystem(QSettings* settings = nullptr);

    // The serial devices the system lists (QSerialPortInfo::availablePorts()), as entries without
    // numbers. None when the environment says ZK73_SYSTEM_PORTS=0: a rig (or a test run) that
    // must see only its pinned ports, whatever the machine's own ports are doing.
    static QList<Entry> listedBySystem();

    // Pins (number -> device) then listed devices in location order (ttyUSB2 before ttyUSB10),
    // skipping listed devices that a pin already names. Pins outside 1..100 are ignored.
    static PortMap build(const QMap<int, QString>& pins, const QList<Entry>& listed);
    // Windows' rule: port n is the device COMn, for every n, unless a pin names a serial server
    // there (a device pin means nothing where COMn is the device's own name). Listed ports lend
    // their descriptions; add() then takes the lowest number that no port of the system has.
    static PortMap byComNames(const QMap<int, QString>& pins, const QList<Entry>& listed);
    // The rule of the system built for: byComNames() on Windows, build() elsewhere.
    static PortMap forThisSystem(const QMap<int, QString>& pins, const QList<Entry>& listed);

    // The device of a port number; empty when the number has none.
    QString device(int number) const;
    const Entry* entry(int number) const;
    QList<int> numbers() const; // rising
    bool isEmpty() const { return m_entries.isEmpty(); }

    // Gives a device the lowest free number and answers it; 0 when all 100 are taken.
    int add(const QString& device, const QString& description = QString());

    // This map once the system lists `listed` instead: pinned entries and those given by add()
    // stay, listed devices still listed keep their numbers, devices no longer listed go, and newly
    // listed ones take the lowest free numbers. A port's number never moves to another device
    // while both are present.
    PortMap relisted(const QList<Entry>& listed) const;

    // "COM3: /dev/ttyUSB0 (FT232R USB UART)": the tool tip of a ComboPort entry.
    QString toolTip(int number) const;
    // "COM3 (/dev/ttyUSB0)": a port as messages name it, the device shown on one line. Only
    // "COM3" where the device is called so itself (as on Windows) or there is none.
    QString label(int number) const;

    // Whether a device text names a network endpoint (SCHEME://...) rather than a device. Such an
    // entry is opened over the network; a malformed one fails its open with the reason.
    static bool isNetwork(const QString& device);

    // A device path as shown to the user: control characters as \xNN, so that a path with a line
    // break in it stays on one line of the monitor pane.
    static QString displayName(const QString& device);

private:
    QMap<int, Entry> m_entries;
    bool m_comNames = false; // by byComNames()
};
