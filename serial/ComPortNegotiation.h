#pragma once

#include "LineSettings.h"
#include "TelnetCodec.h"

#include <QByteArray>
#include <QtGlobal>

// The client's side of a serial server's Telnet negotiation (RFC 2217): binary and
// suppress-go-ahead both ways, the COM port option on our side, the line settings sent once the
// server agrees to it and its confirmations collected. Every other option is refused, and each
// refusal or change is answered once only, so that two ends never talk in a loop. Pure: Telnet
// events in, bytes for the server out; the port sends them and decides what a refusal means.
class ComPortNegotiation {
public:
    using Line = LineSettings;

    ComPortNegotiation();

    // What the client sends once connected.
    QByteArray offer();
    // The answer to one event from the server; often nothing.
    QByteArray handle(const TelnetCodec::Event& e);

    // The server agreed to the COM port option (DO), or refused it (DONT).
    bool comPortAgreed() const { return m_comPortAgreed; }
    bool comPortRefused() const { return m_comPortRefused; }

    // The line to ask for; what to send for it now (nothing until the option is agreed, when
    // it goes out by itself). Its confirmations are collected anew.
    QByteArray setLine(const Line& line);
    // flow: 0 none, 1 hardware, 2 XON/XOFF. What to send for it now, as for setLine().
    QByteArray setControl(int flow, bool dtr, bool rts);

    const Line& wanted() const { return m_wanted; }
    // What the server confirmed; complete once allConfirmed().
    const Line& confirmed() const { return m_confirmed; }
    bool allConfirmed() const { return m_confirmedMask == GotAll; }
    // The server confirmed all four settings, as asked.
    bool settled() const { return allConfirmed() && m_confirmed == m_wanted; }

private:
    enum { GotBaud = 1, GotData = 2, GotParity = 4, GotStop = 8, GotAll = 15 };
    QByteArray lineBytes() const;
    QByteArray controlBytes() const;

    Line m_wanted;
    Line m_confirmed;
    int m_confirmedMask = 0; // which of rate, data bits, parity, stop bits the server confirmed
    int m_flow = 0;
    bool m_dtr = true;
    bool m_rts = true;
    bool m_comPortAgreed = false;
    bool m_comPortRefused = false;
    // Telnet option state, per option: asked for (WILL or DO sent), agreed, refused once.
    QByteArray m_us; // our side (WILL/WONT)
    QByteArray m_him; // the server's side (DO/DONT)
};
