// The links that go over the network. Linked into zk73device, and built on their own as the
// module zk73ctl loads when it is given a network endpoint (ZK73_NETLINKS_MODULE).

#include "device/LinkFactory.h"
#include "device/ModbusTcpLink.h"
#include "device/NetSerialLink.h"
#include "serial/Endpoint.h"

namespace {

std::unique_ptr<ModbusLink> make(const QString& target, const LineFormat& line)
{
    // A malformed endpoint still gets a link, whose open fails; a caller that can say why asks
    // the parser first.
    const Endpoint e = Endpoint::parse(target);
    if (e.kind() == Endpoint::ModbusTcp
        || target.startsWith(QLatin1String("modbus-tcp:"), Qt::CaseInsensitive)) {
        auto link = std::make_unique<ModbusTcpLink>(e);
        link->setLine(line);
        return link;
    }
    return std::make_unique<NetSerialLink>(e, line);
}

} // namespace

#ifdef ZK73_NETLINKS_MODULE
extern "C" Q_DECL_EXPORT ModbusLink* zk73_network_link(
    const QString* target, const LineFormat* line)
{
    return make(*target, *line).release();
}
#else
std::unique_ptr<ModbusLink> LinkFactory::createNetwork(
    const QString& target, const LineFormat& line)
{
    return make(target, line);
}
#endif
