// zk73ctl starts without the network stack (its libraries, Kerberos among them, cost more than a
// serial read): the network links are a module loaded the first time an endpoint is asked for.

#include "cli/ModuleLoader.h"
#include "device/LinkFactory.h"
#include "device/ModbusLink.h"

std::unique_ptr<ModbusLink> LinkFactory::createNetwork(
    const QString& target, const LineFormat& line)
{
    using Make = ModbusLink* (*)(const QString*, const LineFormat*);
    static const Make make
        = reinterpret_cast<Make>(resolveModuleSymbol("zk73netlinks", "zk73_network_link"));
    return std::unique_ptr<ModbusLink>(make ? make(&target, &line) : nullptr);
}
