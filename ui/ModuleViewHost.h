#pragma once

#include "device/LineFormat.h"

#include <QString>

class cComm;

// What the module view takes from the window that owns the line: the open port, the framing set
// on its panel, the station address typed there, whether a detection run has the port, and the
// monitor pane for the frames.
class ModuleViewHost {
public:
    virtual ~ModuleViewHost() = default;
    virtual cComm* comm() const = 0;
    virtual LineFormat line() const = 0;
    virtual QString stationText() const = 0;
    virtual bool detecting() const = 0;
    virtual void monitor(const QString& entry) = 0;
    // The monitor pane's text as it would be saved, for a service report; none by default.
    virtual QString monitorText() const { return QString(); }
};
