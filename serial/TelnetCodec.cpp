/*
 * A state machine takes the received stream one byte at a time, returning its data and listing
 * commands as events, while static builders frame what is sent. The builders touch no parser
 * state, so sending between two reads cannot disturb a half-received command. Events keep their
 * own order but not their place among the data bytes.
 */
#include "TelnetCodec.h"

QByteArray TelnetCodec::feed(const QByteArray& in, QList<Event>* events)
{
    QByteArray data;
    data.reserve(in.size());
    for (const char ch : in) {
        const quint8 c = quint8(ch);
        switch (m_state) {
        case Data:
            if (c == IAC)
                m_state = Iac;
            else
                data += ch;
            break;
        case Iac:
            if (c == IAC) {
                data += ch;
                m_state = Data;
            } else if (c == WILL || c == WONT || c == DO || c == DONT) {
                m_verb = c;
                m_state = Verb;
            } else if (c == SB) {
                // Starting afresh drops the payload of a subnegotiation that was cut short.
                m_sub = Event { SB, 0, {} };
                m_subOption = false;
                m_state = Sub;
            } else {
                // NOP, GA, BRK and the like carry nothing for a serial link.
                m_state = Data;
            }
            break;
        case Verb:
            if (events)
                events->append(Event { m_verb, c, {} });
            m_state = Data;
            break;
        case Sub:
            if (c == IAC) {
                m_state = SubIac;
            } else if (!m_subOption) {
                // A flag marks the option as read, since 0 (Binary) is itself a valid option.
                m_sub.option = c;
                m_subOption = true;
            } else if (m_sub.payload.size() < MaxPayload) {
                // Bytes past the limit are dropped but parsing goes on to IAC SE, so the event
                // arrives truncated.
                m_sub.payload += ch;
            }
            break;
        case SubIac:
            if (c == IAC) {
                if (!m_subOption) {
                    m_sub.option = c;
                    m_subOption = true;
                } else if (m_sub.payload.size() < MaxPayload) {
                    m_sub.payload += ch;
                }
                m_state = Sub;
            } else if (c == SE) {
                // IAC SB IAC SE names no option and gives no event.
                if (events && m_subOption)
                    events->append(m_sub);
                m_state = Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; the command is dropped.
                m_state = Data;
            }
            break;
        }
    }
    return data;
}

QByteArray TelnetCodec::escape(const QByteArray& data)
{
    if (!data.contains(char(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char ch : data) {
        out += ch;
        // 01 FF 02 goes out as 01 FF FF 02.
        if (quint8(ch) == IAC)
            out += ch;
    }
    return out;
}

QByteArray TelnetCodec::command(quint8 verb, quint8 option)
{
    QByteArray out;
    out += char(IAC);
    out += char(verb);
    out += char(option);
    return out;
}

QByteArray TelnetCodec::subnegotiation(quint8 option, const QByteArray& payload)
{
    QByteArray out;
    out += char(IAC);
    out += char(SB);
    out += char(option);
    // Unescaped, a payload holding FF F0 would read as IAC SE and end the subnegotiation early.
    out += escape(payload);
    out += char(IAC);
    out += char(SE);
    return out;
}
