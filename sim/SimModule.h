#pragma once

#include "protocol/ModbusException.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <random>

// Line of the simulated module; outside the class so that it can be a default argument there.
struct SimLineParams {
    int baud = 9600;
    int parity = 0; // 0 none, 1 odd, 2 even
    int stopBits = 1; // 1 or 2 (a module set to 1.5 runs its line with two)
};

// The simulated transmitter module: a Modbus RTU slave over the shared register map. Pure logic,
// request bytes in, reply bytes out; the caller supplies the clock and the line.
class SimModule {
public:
    using LineParams = SimLineParams;

    // Identification block 0x0000..0x0004.
    static constexpr quint16 ModelCode = 0x0073;
    static constexpr quint16 FirmwareVersion = 0x0105; // 1.05
    static constexpr quint16 HardwareRevision = 0x0002;
    static constexpr quint16 ProtocolVersion = 0x0001;

    // The channel with a broken sensor (index 0..11): its temperature reads BrokenSensor.
    static constexpr int BrokenChannel = 11;
    // How long after a start or restart the communication parameters may be reset.
    static constexpr qint64 ResetWindowMs = 2000;

    // seed 0 draws a random seed. The module counts as powered up at time 0 of the caller's clock.
    explicit SimModule(quint8 address = 1, LineParams line = {}, quint32 seed = 0);

    // One complete request frame (with its CRC); the reply, or empty for no reply.
    QByteArray handle(const QByteArray& request, qint64 nowMs);

    // Raw register access, bypassing the guards; 0 for a register that is not served. Setting a
    // measured register (temperatures, resistances, module temperature) pins it to that value.
    quint16 reg(quint16 address) const;
    void setReg(quint16 address, quint16 value);
    static bool isServed(quint16 address);
    static bool isWritable(quint16 address);

    // The live station address and line; written values take effect at a restart or a reset.
    quint8 address() const { return m_address; }
    LineParams line() const { return m_line; }
    quint32 seed() const { return m_seed; }

    // As at power-up: applies the pending station address and line, starts the reset window.
    void restart(qint64 nowMs);

    // Nominal temperature (tenths) of a sensor type code before offset and noise.
    static int nominalTemperature(int typeCode, int channel);

    // Modbus exception codes.
    enum Exception : quint8 {
        IllegalFunction = ModbusException::IllegalFunction,
        IllegalAddress = ModbusException::IllegalAddress,
        IllegalValue = ModbusException::IllegalValue,
    };
    static QByteArray exceptionReply(quint8 station, quint8 function, quint8 code);

private:
    static constexpr int RegisterSpace = 0x0680;

    QByteArray readRegisters(const QByteArray& req);
    QByteArray writeSingle(const QByteArray& req, qint64 nowMs);
    QByteArray writeMultiple(const QByteArray& req, qint64 nowMs);
    // Exception code for writing value to address, 0 when the write is taken.
    quint8 checkWrite(quint16 address, quint16 value, qint64 nowMs) const;
    void applyWrite(quint16 address, quint16 value);
    void applyPendingLine();
    void refreshMeasurements();
    static bool isMeasured(quint16 address);

    quint8 m_address;
    LineParams m_line;
    quint32 m_seed;
    std::mt19937 m_rng;
    std::array<quint16, RegisterSpace> m_regs {};
    std::array<bool, RegisterSpace> m_pinned {};
    qint64 m_windowStartMs = 0;
    enum class After { Nothing, Restart, Reset } m_after = After::Nothing;
};
