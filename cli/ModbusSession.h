#pragma once

#include <QModbusRequest>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QVector>

class QModbusRtuSerialClient;

// Line settings of one port as zk73ctl opens it.
struct LineSettings {
    QString device; // path or system name for QSerialPort
    QString name; // the port as given: "COM3" or the path
    QString label; // how messages name the port: "COM3 (/dev/ttyUSB0)" or the path
    int baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    int timeoutMs = 500;
    int retries = 2;
};

// True when the device is a pseudo-terminal, which takes no parity.
bool isPseudoTerminal(const QString& device);

// Modbus RTU requests on one port, each run to its end in a local event loop.
//
// Requests to a station address go through QModbusRtuSerialClient. Qt treats address 0 as a
// broadcast and awaits no reply, yet the module answers address 0 (the detection probe relies on
// it), so requests to address 0 go over a plain QSerialPort with the same timeout and retries.
// The two never hold the device at the same time.
class ModbusSession : public QObject {
    Q_OBJECT
public:
    enum class Status { Ok, OpenFailed, NoReply, Exception, BadReply };
    struct Result {
        Status status = Status::Ok;
        QByteArray data; // the reply's bytes after the function code
        int exceptionCode = 0;
        QString message; // one line for stderr when status is not Ok
        bool ok() const { return status == Status::Ok; }
    };

    explicit ModbusSession(const LineSettings& settings, QObject* parent = nullptr);
    ~ModbusSession() override;

    const LineSettings& settings() const { return m_settings; }

    // Opens the port for requests to a station address; false with the reason in message.
    Result open();
    void close();

    Result exchange(int address, const QModbusRequest& request);

    // 0x03 of count registers from first; values filled only when the result is Ok.
    Result readRegisters(int address, quint16 first, int count, QVector<quint16>* values);
    // 0x06.
    Result writeRegister(int address, quint16 reg, quint16 value);
    // 0x10 of all values from first, in one frame.
    Result writeRegisters(int address, quint16 first, const QVector<quint16>& values);

    static QString exceptionName(int code);

private:
    Result openClient();
    Result openRaw();
    Result clientExchange(int address, const QModbusRequest& request);
    Result rawExchange(int address, const QModbusRequest& request);
    QString openFailure(const QString& why) const;
    Result notASerialDevice() const;
    int wireTimeMs(int bytes) const;

    LineSettings m_settings;
    QModbusRtuSerialClient* m_client = nullptr;
    QSerialPort* m_raw = nullptr;
};
