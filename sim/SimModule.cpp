/*
 * Plays a Modbus RTU slave in memory. A request frame enters handle(), which checks length, CRC
 * and station, passes it on by function code and returns the reply bytes. The methods share one
 * register array, and an accepted read first recalculates temperatures and resistances from the
 * sensor type, offset and enable registers. Writes are checked before they are stored; restart and
 * reset commands are only noted in m_after, and handle() carries them out once the reply is built.
 * The address and line in use are separate members, copied from their registers on a restart or
 * reset.
 */
#include "SimModule.h"

#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"

#include <QRandomGenerator>

using namespace RegisterMap;

namespace {

// A reply gives its data length in one byte; 125 registers take 250 bytes, which still fits.
constexpr int MaxReadCount = 125;
constexpr int MaxWriteCount = 123;

// High byte first: 01 F4 gives 500. The casts to quint8 keep a byte above 0x7F from being
// sign-extended over the other one. The caller has to know that at + 1 lies inside b.
quint16 word(const QByteArray& b, int at)
{
    return quint16(quint8(b[at]) << 8 | quint8(b[at + 1]));
}

void putWord(QByteArray& b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// The search starts at position 2, so 0 is the answer for a rate that is not found from there on.
int baudPosition(int baud)
{
    for (int i = 2; i < ModuleBaudCount; ++i)
        if (ModuleBauds[i] == baud)
            return i;
    return 0;
}

// Start-up sensor types: a mix, so that a read of all channels shows different ranges.
constexpr quint8 StartTypes[ChannelCount]
    = { 0x00, 0x00, 0x00, 0x01, 0x10, 0x10, 0x10, 0x11, 0x14, 0x17, 0x1F, 0x10 };

constexpr quint16 StartK = 10000;

} // namespace

// A seed of 0 is replaced by a random one with its lowest bit set, so seed() never returns 0 and
// its value can be used to repeat the run. m_rng is built from m_seed, which therefore has to stay
// declared before it.
SimModule::SimModule(quint8 address, LineParams line, quint32 seed)
    : m_address(address)
    , m_line(line)
    , m_seed(seed ? seed : QRandomGenerator::system()->generate() | 1u)
    , m_rng(m_seed)
{
    m_regs[RegIdentFirst + 0] = ModelCode;
    m_regs[RegIdentFirst + 1] = FirmwareVersion;
    m_regs[RegIdentFirst + 2] = ChannelCount;
    m_regs[RegIdentFirst + 3] = HardwareRevision;
    m_regs[RegIdentFirst + 4] = ProtocolVersion;

    m_regs[RegStationAddress] = address;
    m_regs[RegBaud] = quint16(baudPosition(line.baud));
    m_regs[RegStopBits] = line.stopBits == 2 ? 2 : 0;
    m_regs[RegParity] = quint16(qBound(0, line.parity, 2));
    // The remainder is 0 to 65534, so the identifier is 1 to 65535 and never 0. It is the
    // generator's first draw and so depends on the seed alone.
    m_regs[RegRandomId] = quint16(m_rng() % 65535 + 1);

    for (int ch = 0; ch < ChannelCount; ++ch) {
        m_regs[RegSensorType + ch] = StartTypes[ch];
        m_regs[RegOffset + ch] = 0;
        m_regs[RegChannelEnable + ch] = 1;
        m_regs[RegB + ch] = 0;
        m_regs[RegK + ch] = StartK;
    }
    refreshMeasurements();
}

bool SimModule::isServed(quint16 a) { return ModuleParams::isServed(a); }

bool SimModule::isMeasured(quint16 a)
{
    const ModuleParams::Param* p = ModuleParams::atRegister(a);
    // Read-only parameters but the identifier, which is drawn once.
    return p && !p->writable() && p->id != ModuleParams::Id::RandomId;
}

bool SimModule::isWritable(quint16 a) { return ModuleParams::isWritable(a); }

// Does not refresh: a measured register gives its value from the last accepted read, or from the
// constructor.
quint16 SimModule::reg(quint16 address) const
{
    return address < RegisterSpace && isServed(address) ? m_regs[address] : 0;
}

void SimModule::setReg(quint16 address, quint16 value)
{
    if (address >= RegisterSpace)
        return;
    m_regs[address] = value;
    if (isMeasured(address))
        m_pinned[address] = true;
}

// Each channel lies half a degree above the one before, so that equal sensors can be told apart:
// type 0x10 on channel index 4 gives 2560 + 20 = 2580, or 258.0 degrees. An unknown type gives
// BrokenSensor, which refreshMeasurements() treats as a broken channel.
int SimModule::nominalTemperature(int typeCode, int channel)
{
    // Room temperature for resistance thermometers, a warm process for thermocouples.
    int base = 0;
    switch (typeCode) {
    case 0x00:
        base = 235;
        break; // PT100
    case 0x01:
        base = 241;
        break; // PT1000
    case 0x10:
        base = 2560;
        break; // K
    case 0x11:
        base = 1805;
        break; // J
    case 0x12:
        base = 8000;
        break; // R
    case 0x13:
        base = 7500;
        break; // S
    case 0x14:
        base = 952;
        break; // T
    case 0x15:
        base = 3100;
        break; // E
    case 0x16:
        base = 10000;
        break; // B
    case 0x17:
        base = 4200;
        break; // N
    case 0x23:
        base = 125;
        break; // +-100mV: tenths of a millivolt
    case 0x1E:
        base = 1000;
        break; // RES
    case 0x1F:
        base = 250;
        break; // NTC
    default:
        return BrokenSensor;
    }
    return base + 5 * channel;
}

void SimModule::refreshMeasurements()
{
    // Noise is drawn from the module's own generator, so a given seed and request sequence
    // always gives the same readings.
    auto noise = [this] { return int(m_rng() % 7) - 3; };
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const quint16 t = quint16(RegTemperature + ch);
        const quint16 r = quint16(RegResistance + ch);
        const int type = m_regs[RegSensorType + ch];
        int tenths = nominalTemperature(type, ch);
        const bool broken = ch == BrokenChannel || tenths == BrokenSensor;
        // Broken wins over disabled. For a working channel the offset is read as signed, so 0xFFF6
        // takes off 1.0 degree, and the lower bound stays one above BrokenSensor so that no offset
        // can make it look broken.
        if (broken)
            tenths = BrokenSensor;
        else if (m_regs[RegChannelEnable + ch] == 0)
            tenths = 0;
        else
            tenths = qBound(
                BrokenSensor + 1, tenths + qint16(m_regs[RegOffset + ch]) + noise(), 32767);
        if (!m_pinned[t])
            m_regs[t] = quint16(qint16(tenths));

        // Ohms: the sensor's own resistance at that temperature, a thermocouple loop's few ohms,
        // and an open circuit for the broken one.
        int ohms = 5;
        const double celsius = tenths / 10.0;
        // A PT100 at 23.5 degrees gives 109.05, stored as 109 ohms. The NTC line falls 4 % a
        // degree from 10000 at 25, so 30.0 gives 8000; from 50 degrees up it would reach 0 or
        // less, hence the bound at 1. A disabled channel is calculated at 0 degrees.
        if (broken)
            ohms = 65535;
        else if (type == 0x00)
            ohms = int(100.0 * (1 + 0.00385 * celsius) + 0.5);
        else if (type == 0x01)
            ohms = int(1000.0 * (1 + 0.00385 * celsius) + 0.5);
        else if (type == 0x1E)
            ohms = 1000;
        else if (type == 0x1F)
            ohms = qBound(1, int(10000.0 * (1 - 0.04 * (celsius - 25)) + 0.5), 65535);
        if (!m_pinned[r])
            m_regs[r] = quint16(ohms);
    }
    if (!m_pinned[RegModuleTemperature])
        m_regs[RegModuleTemperature] = quint16(315 + noise());
}

// The top bit of the function code marks an exception: a refused 0x03 comes back as 0x83.
QByteArray SimModule::exceptionReply(quint8 station, quint8 function, quint8 code)
{
    QByteArray r;
    r.append(char(station));
    r.append(char(function | 0x80));
    r.append(char(code));
    return AppendCRC(r);
}

QByteArray SimModule::handle(const QByteArray& req, qint64 nowMs)
{
    // Four bytes are station, function and CRC, the least that req[0] and req[1] below can rely
    // on. A damaged frame gets silence, not an exception.
    if (req.size() < 4 || !CheckCRC(req, int(req.size())))
        return {};
    const quint8 station = quint8(req[0]);
    // Station 0 is answered too: the tool's default address and the detection probe use it.
    if (station != m_address && station != 0)
        return {};

    m_after = After::Nothing;
    QByteArray reply;
    switch (quint8(req[1])) {
    case 0x03:
        reply = readRegisters(req);
        break;
    case 0x06:
        reply = writeSingle(req, nowMs);
        break;
    case 0x10:
        reply = writeMultiple(req, nowMs);
        break;
    default:
        reply = exceptionReply(station, quint8(req[1]), IllegalFunction);
        break;
    }
    // The reply still goes out with the old parameters; they change once it is built.
    if (m_after == After::Restart) {
        restart(nowMs);
    } else if (m_after == After::Reset) {
        // A reset takes effect at once but, unlike restart(), leaves the start of the reset window
        // where it was.
        m_regs[RegStationAddress] = 1;
        m_regs[RegBaud] = quint16(baudPosition(9600));
        m_regs[RegParity] = 0;
        m_regs[RegStopBits] = 0;
        applyPendingLine();
    }
    m_after = After::Nothing;
    return reply;
}

QByteArray SimModule::readRegisters(const QByteArray& req)
{
    const quint8 station = quint8(req[0]);
    if (req.size() != 8)
        return exceptionReply(station, 0x03, IllegalValue);
    const quint16 first = word(req, 2);
    const int count = word(req, 4);
    if (count < 1 || count > MaxReadCount)
        return exceptionReply(station, 0x03, IllegalValue);
    // The sum is an int, so a range past the end shows as 0x10000 and does not wrap round to
    // register 0.
    for (int i = 0; i < count; ++i)
        if (first + i > 0xFFFF || !isServed(quint16(first + i)))
            return exceptionReply(station, 0x03, IllegalAddress);
    // Refreshed only after the checks, so a refused read draws no noise and leaves the sequence of
    // readings as it was.
    refreshMeasurements();
    QByteArray r;
    r.append(char(station));
    r.append(char(0x03));
    r.append(char(count * 2));
    for (int i = 0; i < count; ++i) {
        const quint16 a = quint16(first + i);
        // The guards are write-only and read as 0.
        putWord(r, a == RegRestart || a == RegResetComm ? 0 : m_regs[a]);
    }
    return AppendCRC(r);
}

// Changes nothing, so writeMultiple() can test a whole request first. The window includes its last
// millisecond: after a restart at 5000 a reset is taken up to 7000.
quint8 SimModule::checkWrite(quint16 a, quint16 v, qint64 nowMs) const
{
    if (!isWritable(a))
        return IllegalAddress;
    bool ok = ModuleParams::accepts(a, v);
    // The reset is taken only within its window after a start or restart.
    if (a == RegResetComm)
        ok = ok && nowMs >= m_windowStartMs && nowMs - m_windowStartMs <= ResetWindowMs;
    return ok ? 0 : IllegalValue;
}

// If one request writes both guards, the later one decides what handle() does.
void SimModule::applyWrite(quint16 a, quint16 v)
{
    if (a == RegRestart)
        m_after = After::Restart;
    else if (a == RegResetComm)
        m_after = After::Reset;
    else
        m_regs[a] = v;
}

QByteArray SimModule::writeSingle(const QByteArray& req, qint64 nowMs)
{
    const quint8 station = quint8(req[0]);
    if (req.size() != 8)
        return exceptionReply(station, 0x06, IllegalValue);
    const quint16 a = word(req, 2);
    const quint16 v = word(req, 4);
    if (const quint8 ex = checkWrite(a, v, nowMs))
        return exceptionReply(station, 0x06, ex);
    applyWrite(a, v);
    // The reply to a single write is the request itself, so its CRC already fits.
    return req;
}

QByteArray SimModule::writeMultiple(const QByteArray& req, qint64 nowMs)
{
    const quint8 station = quint8(req[0]);
    if (req.size() < 9)
        return exceptionReply(station, 0x10, IllegalValue);
    const quint16 first = word(req, 2);
    const int count = word(req, 4);
    const int bytes = quint8(req[6]);
    // Nine bytes are the frame without data: two registers need a byte count of 4 and 13 bytes in
    // all.
    if (count < 1 || count > MaxWriteCount || bytes != 2 * count || req.size() != 9 + bytes)
        return exceptionReply(station, 0x10, IllegalValue);
    // All or nothing: every register and value is checked before any is written.
    for (int i = 0; i < count; ++i)
        if (first + i > 0xFFFF || !isWritable(quint16(first + i)))
            return exceptionReply(station, 0x10, IllegalAddress);
    // Runs after the address check of the whole range, so a bad address is reported before a bad
    // value.
    for (int i = 0; i < count; ++i)
        if (const quint8 ex = checkWrite(quint16(first + i), word(req, 7 + 2 * i), nowMs))
            return exceptionReply(station, 0x10, ex);
    for (int i = 0; i < count; ++i)
        applyWrite(quint16(first + i), word(req, 7 + 2 * i));
    return AppendCRC(req.left(6));
}

// A baud position without a positive rate keeps the rate in use, so the line never gets a rate of
// 0.
void SimModule::applyPendingLine()
{
    m_address = quint8(m_regs[RegStationAddress]);
    const int pos = m_regs[RegBaud];
    if (pos >= 0 && pos < ModuleBaudCount && ModuleBauds[pos] > 0)
        m_line.baud = ModuleBauds[pos];
    m_line.parity = m_regs[RegParity];
    m_line.stopBits = m_regs[RegStopBits] == 0 ? 1 : 2;
}

void SimModule::restart(qint64 nowMs)
{
    applyPendingLine();
    m_windowStartMs = nowMs;
}
