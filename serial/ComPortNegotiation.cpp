/*
 * Builds and reads the Telnet messages that set up a remote serial port, without sending anything
 * itself. offer() opens the negotiation and marks what it asked for; handle() then turns each
 * server event into a reply and updates the option state. The server's first agreement to the COM
 * port option releases the line and control settings stored until then, and later changes to them
 * are returned as commands at once.
 */
#include "ComPortNegotiation.h"

namespace {

// COM port option commands (client to server; the server confirms with the code + 100).
enum : quint8 {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    ServerOffset = 100,
};
// Bits of one option's state byte. UsAsked tells an awaited answer, which needs no reply, from a
// request the server starts, which does.
enum : quint8 { UsAsked = 1, UsOn = 2, Refused = 4 };

QByteArray comPort(quint8 command, const QByteArray& value)
{
    return TelnetCodec::subnegotiation(TelnetCodec::ComPortOption, char(command) + value);
}

QByteArray oneByte(int v) { return QByteArray(1, char(quint8(v))); }

} // namespace

// One state byte per possible option number, 0 to 255, so a quint8 option indexes both arrays
// without a range check.
ComPortNegotiation::ComPortNegotiation()
    : m_us(256, '\0')
    , m_him(256, '\0')
{
}

QByteArray ComPortNegotiation::offer()
{
    QByteArray offer;
    for (quint8 o : { TelnetCodec::Binary, TelnetCodec::SuppressGoAhead }) {
        offer += TelnetCodec::command(TelnetCodec::WILL, o);
        offer += TelnetCodec::command(TelnetCodec::DO, o);
        m_us[o] = char(UsAsked);
        m_him[o] = char(UsAsked);
    }
    offer += TelnetCodec::command(TelnetCodec::WILL, TelnetCodec::ComPortOption);
    m_us[TelnetCodec::ComPortOption] = char(UsAsked);
    return offer;
}

QByteArray ComPortNegotiation::handle(const TelnetCodec::Event& e)
{
    using T = TelnetCodec;
    const quint8 o = e.option;
    const bool ours = o == T::Binary || o == T::SuppressGoAhead || o == T::ComPortOption;
    const bool his = o == T::Binary || o == T::SuppressGoAhead;
    QByteArray out;
    switch (e.verb) {
    case T::DO:
        if (!ours) {
            // The bit remembers that WONT went out, so a repeated DO gets no second answer.
            if (!(quint8(m_us[o]) & Refused))
                out += T::command(T::WONT, o);
            m_us[o] = char(quint8(m_us[o]) | Refused);
            break;
        }
        // After offer() a DO is the awaited answer and is met with silence; WILL goes out only
        // when we had neither asked nor agreed.
        if (!(quint8(m_us[o]) & UsAsked) && !(quint8(m_us[o]) & UsOn))
            out += T::command(T::WILL, o);
        m_us[o] = char(UsOn);
        // The flag keeps a repeated DO from sending the settings again.
        if (o == T::ComPortOption && !m_comPortAgreed) {
            m_comPortAgreed = true;
            out += lineBytes() + controlBytes();
        }
        break;
    case T::DONT:
        if (o == T::ComPortOption) {
            m_comPortRefused = true;
            break;
        }
        if (quint8(m_us[o]) & UsOn)
            out += T::command(T::WONT, o);
        // This clears the asked and agreed bits too, so a later DO for the option is answered with
        // WILL again.
        m_us[o] = char(Refused);
        break;
    case T::WILL:
        if (!his) {
            if (!(quint8(m_him[o]) & Refused))
                out += T::command(T::DONT, o);
            m_him[o] = char(quint8(m_him[o]) | Refused);
            break;
        }
        if (!(quint8(m_him[o]) & UsAsked) && !(quint8(m_him[o]) & UsOn))
            out += T::command(T::DO, o);
        m_him[o] = char(UsOn);
        break;
    case T::WONT:
        if (quint8(m_him[o]) & UsOn)
            out += T::command(T::DONT, o);
        m_him[o] = char(Refused);
        break;
    case T::SB: {
        if (o != T::ComPortOption || e.payload.isEmpty())
            break;
        const quint8 cmd = quint8(e.payload[0]);
        const QByteArray v = e.payload.mid(1);
        if (cmd == ServerOffset + SetBaudRate && v.size() >= 4) {
            // Most significant byte first. The quint8 casts matter where char is signed: in 00 00
            // 25 80 (9600) the last byte would otherwise extend to FFFFFF80 and spoil the sum.
            m_confirmed.baud = qint32((quint32(quint8(v[0])) << 24) | (quint32(quint8(v[1])) << 16)
                | (quint32(quint8(v[2])) << 8) | quint32(quint8(v[3])));
            m_confirmedMask |= GotBaud;
        } else if (cmd == ServerOffset + SetDataSize && v.size() >= 1) {
            m_confirmed.dataBits = quint8(v[0]);
            m_confirmedMask |= GotData;
        } else if (cmd == ServerOffset + SetParity && v.size() >= 1) {
            // Undoes the + 1 of lineBytes(), so that settled() compares both lines on the same
            // scale.
            m_confirmed.parity = quint8(v[0]) - 1;
            m_confirmedMask |= GotParity;
        } else if (cmd == ServerOffset + SetStopSize && v.size() >= 1) {
            // 3 is 1.5 stop bits, which the tool never asks for.
            m_confirmed.stopBits = quint8(v[0]) == 3 ? 3 : quint8(v[0]);
            m_confirmedMask |= GotStop;
        }
        break;
    }
    default:
        break;
    }
    return out;
}

QByteArray ComPortNegotiation::setLine(const Line& line)
{
    m_wanted = line;
    if (!m_comPortAgreed)
        return QByteArray();
    // Confirmations of the previous line must not count for this one.
    m_confirmedMask = 0;
    return lineBytes();
}

QByteArray ComPortNegotiation::setControl(int flow, bool dtr, bool rts)
{
    m_flow = flow;
    m_dtr = dtr;
    m_rts = rts;
    return m_comPortAgreed ? controlBytes() : QByteArray();
}

QByteArray ComPortNegotiation::lineBytes() const
{
    const quint32 b = quint32(m_wanted.baud);
    QByteArray rate;
    for (int shift : { 24, 16, 8, 0 })
        rate += char(quint8(b >> shift));
    return comPort(SetBaudRate, rate) + comPort(SetDataSize, oneByte(m_wanted.dataBits))
        + comPort(SetParity, oneByte(m_wanted.parity + 1))
        + comPort(SetStopSize, oneByte(m_wanted.stopBits));
}

// Each value sets one thing, hence three commands: flow 2 with DTR on and RTS off sends 2, 8 and
// 12.
QByteArray ComPortNegotiation::controlBytes() const
{
    return comPort(SetControl,
               oneByte(m_flow == 1   ? 3
                       : m_flow == 2 ? 2
                                     : 1))
        + comPort(SetControl, oneByte(m_dtr ? 8 : 9))
        + comPort(SetControl, oneByte(m_rts ? 11 : 12));
}
