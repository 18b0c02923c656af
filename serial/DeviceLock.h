#pragma once

#include <QString>
#include <QtGlobal>

// An exclusive hold on a serial device itself, whatever name it is opened by (a link in /tmp,
// /dev/serial/by-id/..., /dev/pts/N). QSerialPort's lock file is named after the name given, so
// two names of one device get two lock files; an advisory lock (flock) on a descriptor of the
// device holds across names and processes, and it goes with the descriptor, so a program that dies
// leaves nothing stale behind. The lock is taken before the port is opened: a second opener is
// refused before it can touch the line settings of the first.
//
// Where the holder is one of this system's programs, the name it opened the device by is kept in
// a small record keyed by the device number in the temporary directory, so that a refusal can
// name it. The record is only ever a hint; the lock alone decides.
class DeviceLock {
public:
    enum Result {
        Taken,
        InUse, // another descriptor holds the lock: holder() says who, where known
        NotTaken, // nothing to lock here (absent, not permitted, no terminal): the open reports it
    };

    // Who holds a device, as its record says; empty fields where not known.
    struct Holder {
        QString name; // the name it was opened by
        QString program; // "zk73ctl", "zk73tool"
        qint64 pid = 0;
        bool isKnown() const { return pid > 0 && !name.isEmpty(); }
    };

    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock on `device` (any lock held before is let go first).
    Result take(const QString& device);
    // Once the port is open on the device: no further open of the terminal by another
    // (TIOCEXCL), undone by release().
    void holdExclusive();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // After InUse.
    Holder holder() const { return m_holder; }

    // "in use as /tmp/zk73 by zk73ctl (process 1234)", or "in use by another program".
    static QString inUseText(const Holder& holder);

private:
    int m_fd = -1;
    bool m_exclusive = false;
    QString m_record; // our record's path while we hold the lock
    Holder m_holder;
};
