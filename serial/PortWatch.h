#pragma once

#include "PortMap.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class QTimer;

// Notices serial devices coming and going without opening any: it compares, about once a second
// while started, the devices the system lists and which of a set of device paths exist with what
// it saw last. A device that comes and goes between two looks is never reported. Asking the
// system for its list is costly (all its terminals are gone through), so on Linux the list is
// asked for only when the device directory has changed since the last look.
class PortWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 1000;
    // What the system lists now; QSerialPortInfo::availablePorts() unless replaced.
    using Lister = std::function<QList<PortMap::Entry>()>;

    explicit PortWatch(QObject* parent = nullptr);

    void setLister(Lister lister);
    // Paths to watch for existence besides the listed devices (pinned devices, symbolic links).
    // Only absolute paths are looked at; anything else counts as always there.
    void setPaths(const QStringList& paths);

    // Takes what is there now as seen, so that only later changes are reported.
    void resetBaseline();
    // Looks at the devices (as a tick does) and reports a change; whether there was one.
    bool check();

    void start();
    void stop();
    bool isActive() const;

    static QList<PortMap::Entry> systemPorts();

Q_SIGNALS:
    // The devices differ from those seen last; `listed` is what the system lists now, and
    // listChanged whether that list is among what changed (else only watched paths did).
    void devicesChanged(const QList<PortMap::Entry>& listed, bool listChanged);

private:
    struct Seen {
        QStringList listed; // system locations, sorted
        QStringList present; // watched paths that exist, sorted
        bool operator==(const Seen& o) const { return listed == o.listed && present == o.present; }
    };
    Seen look(QList<PortMap::Entry>* listed);
    // Whether the system's list may have changed since the last call.
    bool listMayHaveChanged();

    Lister m_lister;
    bool m_systemLister = true;
    QList<PortMap::Entry> m_lastListed;
    bool m_listedOnce = false;
    qint64 m_devStamp = -1;
    QStringList m_paths;
    Seen m_seen;
    QTimer* m_timer = nullptr;
};
