#pragma once

#include "device/LineFormat.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

// The one updating line on a terminal's stderr while a scan runs: the probe that went out last
// (port, rate, framing, address), how many of the planned probes have gone and an estimate of the
// time left. Ports are searched at once, so the time left is that of the slowest port, each at
// its own pace so far. Off unless stderr is a terminal.
class ScanProgress {
public:
    struct Port {
        QString label;
        bool setsLine = true; // false: the line is another's, no rate or framing is shown
        int lines = 1; // lines the scan will try on it
    };

    ScanProgress(const QList<Port>& ports, int probesPerLine, bool enabled);
    ~ScanProgress() { clear(); }

    bool isEnabled() const { return m_enabled; }

    void probing(int port, const LineFormat& line, int address);
    // A module answered on the port: its search ends with the line it is at.
    void found(int port);
    // The port failed or was lost: nothing more on it.
    void ended(int port);
    // Takes the line off the terminal, so that a message can be printed; the next probe draws it
    // again.
    void clear();

    // "about 45 s left", "about 3 min 5 s left".
    static QString timeLeftText(qint64 ms);

private:
    struct State {
        Port port;
        int total = 0; // probes planned
        int done = 0; // probes sent
        int linesSeen = 0;
        LineFormat lastLine;
        bool over = false;
    };
    void draw(const QString& text);
    qint64 timeLeftMs() const;

    QList<State> m_ports;
    int m_perLine;
    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1000;
};
