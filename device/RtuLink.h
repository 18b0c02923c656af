#pragma once

#include "device/LineFormat.h"
#include "device/ModbusLink.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>

class QIODevice;
class QTimer;

// Modbus RTU over any QIODevice: a reply is framed by the length its first bytes announce and
// taken the moment it is whole; bytes that cannot become the reply (noise, another station, a
// bad CRC, more than announced) make a bad reply once the line has gone quiet. The line format
// only sets the timing here.
class RtuLink : public ModbusLink {
    Q_OBJECT
public:
    // The device is not owned and must be open for open() to succeed.
    explicit RtuLink(QIODevice* device, QObject* parent = nullptr);
    ~RtuLink() override;

    void setLine(const LineFormat& line) override { m_line = line; }
    LineFormat line() const override { return m_line; }

    void open() override;
    void close() override;
    bool isOpen() const override;
    void exchange(const ModbusRequest& request, const ModbusTiming& timing) override;
    bool isBusy() const override { return m_busy; }

    // Time the link leaves between the end of one exchange and the next request: 3.5 characters,
    // at least 2 ms.
    int frameGapMs() const;

protected:
    explicit RtuLink(QObject* parent);
    void attach(QIODevice* device);
    QIODevice* device() const { return m_device; }
    // Drops whatever was received before a request.
    virtual void discardInput();
    // The transport went away: stop at once, report it.
    void deviceLost(const QString& why);
    // Closes the device as this link's own doing (no loss reported); a later open may report
    // a new loss.
    void closeDevice();
    void resetLoss() { m_lostReported = false; }
    void finishLater(const ModbusResult& result);
    void signalLater(const std::function<void()>& f);

private:
    void send();
    void onReadyRead();
    void onDeadline();
    void finish(ModbusResult result);
    void stopExchange();

    QPointer<QIODevice> m_device;
    LineFormat m_line;
    bool m_busy = false;
    bool m_gapWait = false;
    ModbusRequest m_request;
    ModbusTiming m_timing;
    QByteArray m_received;
    QTimer* m_deadline = nullptr;
    QTimer* m_gap = nullptr;
    QElapsedTimer m_sinceEnd; // since the end of the last exchange
    bool m_closing = false; // our own close, not a loss
    bool m_lostReported = false;
    quint64 m_generation = 0;
};
