#include "device/LinkFactory.h"

#include "device/SerialLink.h"
#include "serial/PortMap.h"

std::unique_ptr<ModbusLink> LinkFactory::create(const QString& target, const LineFormat& line)
{
    if (PortMap::isNetwork(target)) {
        if (auto link = createNetwork(target, line))
            return link;
        // Without the network links the endpoint gets a link that does not open.
        return std::make_unique<SerialLink>(QString(), line);
    }
    return std::make_unique<SerialLink>(target, line);
}
