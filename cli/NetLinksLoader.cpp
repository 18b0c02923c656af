// zk73ctl starts without the network stack (its libraries, Kerberos among them, cost more than a
// serial read): the network links are a module loaded the first time an endpoint is asked for.

#include "device/LinkFactory.h"
#include "device/ModbusLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>

std::unique_ptr<ModbusLink> LinkFactory::createNetwork(
    const QString& target, const LineFormat& line)
{
    using Make = ModbusLink* (*)(const QString*, const LineFormat*);
    static Make make = []() -> Make {
        const QString dir = QCoreApplication::applicationDirPath();
        for (const QString& path : { dir + QStringLiteral("/zk73netlinks"),
                 dir + QStringLiteral("/../lib/zk73tool/zk73netlinks") }) {
            QLibrary lib(QDir::cleanPath(path));
            lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            if (!lib.load())
                continue;
            if (auto f = reinterpret_cast<Make>(lib.resolve("zk73_network_link")))
                return f; // kept loaded for the rest of the run
        }
        std::fprintf(stderr, "zk73ctl: the network links (zk73netlinks) cannot be loaded\n");
        return nullptr;
    }();
    return std::unique_ptr<ModbusLink>(make ? make(&target, &line) : nullptr);
}
