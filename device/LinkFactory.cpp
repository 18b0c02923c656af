#include "device/LinkFactory.h"

#include "device/ModbusTcpLink.h"
#include "device/NetSerialLink.h"
#include "device/SerialLink.h"
#include "serial/Endpoint.h"
#include "serial/PortMap.h"

std::unique_ptr<ModbusLink> LinkFactory::create(const QString& target, const LineFormat& line)
{
    if (PortMap::isNetwork(target)) {
        // A malformed endpoint still gets a link, whose open fails; a caller that can say why
        // asks the parser first.
        const Endpoint e = Endpoint::parse(target);
        if (e.kind() == Endpoint::ModbusTcp
            || target.startsWith(QLatin1String("modbus-tcp:"), Qt::CaseInsensitive)) {
            auto link = std::make_unique<ModbusTcpLink>(e);
            link->setLine(line);
            return link;
        }
        return std::make_unique<NetSerialLink>(e, line);
    }
    return std::make_unique<SerialLink>(target, line);
}
