#pragma once

#include "Ser2net.h"
#include "SimPort.h"

#include "serial/PortMap.h"

#include <QString>

// The simulated module on a pseudo-terminal behind a real ser2net, whose endpoint is pinned as
// COM<portNo> and nothing else.
struct ServedModule {
    SimPort sim;
    Ser2net server;
    QString error;
    bool up = false;

    ServedModule(int portNo, quint32 seed, Ser2net::Mode mode, SimLineParams line = {})
        : sim(0, seed, line)
        , server(mode, sim.link().devicePath(), line.baud)
    {
        up = sim.isOpen() && server.start(&error);
        if (!sim.isOpen())
            error = sim.error();
        sim.sio().setPortMap(PortMap::build({ { portNo, server.endpoint() } }, {}));
    }
};
