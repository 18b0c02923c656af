#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The Telnet framing of a serial server's stream: data bytes with 0xFF doubled, option
// negotiation (WILL/WONT/DO/DONT) and subnegotiations (SB ... SE). Pure bytes in, bytes out;
// the parser keeps its state across calls, so a command split between two reads still counts.
class TelnetCodec {
public:
    enum : quint8 {
        SE = 240,
        NOP = 241,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };
    // Options the serial link uses.
    enum : quint8 { Binary = 0, SuppressGoAhead = 3, ComPortOption = 44 };

    struct Event {
        quint8 verb = 0; // WILL, WONT, DO, DONT or SB
        quint8 option = 0;
        QByteArray payload; // SB: the bytes between the option and IAC SE, unescaped
    };

    // The data bytes of `in`; commands found are appended to `events`.
    QByteArray feed(const QByteArray& in, QList<Event>* events);
    void reset() { m_state = Data; }

    static QByteArray escape(const QByteArray& data);
    static QByteArray command(quint8 verb, quint8 option);
    static QByteArray subnegotiation(quint8 option, const QByteArray& payload);

    // Longest subnegotiation kept; a server that never ends one cannot fill memory.
    static constexpr int MaxPayload = 256;

private:
    enum State { Data, Iac, Verb, Sub, SubIac } m_state = Data;
    quint8 m_verb = 0;
    Event m_sub;
    bool m_subOption = false; // the option byte of the current SB has been read
};
