#pragma once

#include "SimNetServer.h"

// The simulated module as a serial server in raw mode would offer it: the client's bytes go to
// the line unchanged and the module's bytes come back unchanged.
class SimTcpServer : public SimNetServer {
    Q_OBJECT
public:
    using SimNetServer::SimNetServer;

protected:
    void fromClient(const QByteArray& bytes) override { toLine(bytes); }
    void fromLine(const QByteArray& bytes) override { toClient(bytes); }
};
