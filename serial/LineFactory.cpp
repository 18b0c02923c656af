#include "LineFactory.h"

std::unique_ptr<LineDevice> LineFactory::open(
    const Endpoint& endpoint, const LineSettings& line, QObject* parent)
{
    if (endpoint.isNetwork()) // a gateway is refused there: it carries no bytes of a line
        return openNetwork(endpoint, line, parent);
    return openDevice(
        endpoint.kind() == Endpoint::Device ? endpoint.device() : QString(), line, parent);
}
