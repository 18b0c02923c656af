#pragma once

#include <QString>
#include <QStringList>

// The command line of zk73ctl, read but not yet acted on.
struct CtlOptions {
    QString port = QStringLiteral("COM1");
    QString baud = QStringLiteral("9600");
    QString parity = QStringLiteral("none");
    QString stop = QStringLiteral("1");
    QString address = QStringLiteral("1");
    QString timeout; // empty: 500 ms, for a scan 100 ms
    QString retries = QStringLiteral("2");
    bool json = false;
    bool single = false;
    bool verbose = false; // bytes the link dropped, on standard error
    bool help = false;
    bool version = false;

    QString command;
    QStringList args; // the command's own positional arguments

    // Options of single commands; empty when not given.
    QString channel; // get, set
    bool force = false; // set: a line setting no PC port here can follow
    QString ports, bauds, addresses; // scan
    QString interval, count; // watch
    QString wait; // readdress: seconds to wait for one module
    bool powerUp = false; // readdress: through the reset window after power-up
    QString framings; // scan
    QString delivery; // scan, census: auto, bytes or whole
    bool quiet = false; // scan: no progress line
    bool csv = false; // census
    bool lineSettings = false; // apply
    bool noHeader = false, reconnect = false; // watch
    bool stats = false; // watch: the line's health at the end

    // Reads argv without the program name. A token with one leading '-' followed by a digit
    // or a point is a value ("set offset -1.5"), not an option. False with the reason in error.
    bool parse(const QStringList& arguments, QString* error);
};

QString usageText();
