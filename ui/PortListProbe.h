#pragma once

#include <QObject>
#include <QVector>

class QTimer;

// Finds the port numbers 1..100 that open, as cComm::GetComPortList does (every number tried is
// closed again), but a slice at a time from a zero timer: opening a hundred devices one after
// the other would keep the window from its events for a tenth of a second. Only for when the
// window's own port is closed: a probe of that port would close it.
class PortListProbe : public QObject {
    Q_OBJECT
public:
    // The longest a slice goes on trying ports before it lets the event loop run.
    static constexpr int SliceMs = 10;

    explicit PortListProbe(QObject* parent = nullptr);

    // Begins anew from port 1 once the event loop runs; a probe under way is dropped.
    void start();
    // Drops the probe under way; finished is not raised for it.
    void cancel();
    // Tries the ports left at once, raising finished before returning.
    void finishNow();
    bool running() const;

Q_SIGNALS:
    // The numbers that opened, rising.
    void finished(const QVector<int>& ports);

private:
    // Tries ports until the slice's time is up or all are done.
    void step(bool toTheEnd);

    QTimer* m_timer = nullptr;
    int m_next = 0; // the next number to try; 0 when no probe is under way
    QVector<int> m_found;
};
