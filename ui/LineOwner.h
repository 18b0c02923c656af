#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The one state of the main window's line: closed, opening, open, a detection run's, or lent to
// one holder. A window that wants the line asks for a lease and gets it or the reason why not;
// the panel's and the parameter buttons' enabled states follow from the state alone.
class LineOwner : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Opening, Open, Detecting, Lent };
    // Who may hold the line. A parameter button's exchange is a weak lease: the module view
    // takes the line over it (the reply it awaited is the view's then) and it locks nothing.
    enum class Holder { None, Exchange, ModuleView, Station };
    enum class Port { Closed, Opening, Open };

    struct Lease {
        bool granted = false;
        QString reason; // why not, naming who has the line; empty when granted
        explicit operator bool() const { return granted; }
    };

    // What the window's widgets may do in a state; the Parts' own steps set them besides.
    struct Enables {
        bool portList = true; // ComboPort
        bool openPort = true; // cmdOpenPort
        bool closePort = false; // cmdClosePort
        bool lineSettings = true; // Combt, StopBit, Parity (a detection run's lock)
        bool detect = true; // Command1, after a lease comes or goes
        bool params = true; // every parameter button
    };

    // port: the window's port as it is now (asked, never cached, so no open can be missed).
    explicit LineOwner(std::function<Port()> port, QObject* parent = nullptr);

    State state() const;
    Holder holder() const { return m_holder; }
    bool detecting() const { return m_detecting; }
    // A window (the module view, the station) holds the line; an exchange does not count.
    bool held() const { return m_holder == Holder::ModuleView || m_holder == Holder::Station; }
    bool lentTo(Holder h) const { return m_holder == h && h != Holder::None; }

    // The lease or the reason. A holder asking again keeps what it has.
    Lease request(Holder holder);
    // Nothing when holder does not hold the line.
    void release(Holder holder);
    // A detection run owns the port from its click until its end; refused while a window holds
    // the line.
    Lease beginDetection();
    void endDetection();

    Enables enables() const { return enables(m_port(), m_detecting, m_holder); }
    static Enables enables(Port port, bool detecting, Holder holder);

    // The holder's name as a message names it.
    static QString holderName(Holder holder);

Q_SIGNALS:
    // The lease went to another holder (None when given back).
    void holderChanged(LineOwner::Holder holder, LineOwner::Holder before);
    void detectingChanged(bool detecting);

private:
    std::function<Port()> m_port;
    Holder m_holder = Holder::None;
    bool m_detecting = false;
};
