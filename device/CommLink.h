#pragma once

#include "device/RtuLink.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>

class cComm;
class FineTimer;

// The window's open port as a byte device: writes go out through cComm::SendData, and the bytes
// cComm gathers are taken as they come (GetData), not only once it has seen the silence that ends
// a frame. From a request to its answer the line is read (cComm::PollNow) about once a character
// (every 0.1 ms to 1 ms), not only on cComm's 50 ms tick.
class CommDevice : public QIODevice {
    Q_OBJECT
public:
    explicit CommDevice(cComm* comm, QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // No request of ours is waiting: stop reading the line between cComm's ticks.
    void idle();
    // How often the line is read while a request waits.
    void setPollNs(qint64 ns) { m_pollNs = ns; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    void poll();

    QPointer<cComm> m_comm;
    FineTimer* m_poll;
    qint64 m_pollNs = 1'000'000;
    QElapsedTimer m_sinceWrite;
    QByteArray m_in;
};

// Modbus RTU over the window's open cComm, for views that share the window's line. The port
// stays the window's: close() only lets go of it. Every request and every valid reply can be
// logged as the buttons log theirs (monitorEntry).
class CommLink : public RtuLink {
    Q_OBJECT
public:
    CommLink(cComm* comm, const LineFormat& line, QObject* parent = nullptr);

    void setLine(const LineFormat& line) override;
    void open() override;
    void close() override;
    bool isOpen() const override;

Q_SIGNALS:
    // "发送: " / "接收: ", CR LF, the frame text: the monitor pane's entries for the buttons.
    void monitorEntry(const QString& text);

private:
    QPointer<cComm> m_comm;
    CommDevice m_device;
};
