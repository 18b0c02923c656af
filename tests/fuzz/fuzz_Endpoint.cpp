// Endpoint texts from anywhere (a settings file, a command line, the dialog): each is refused with
// a reason or read as an endpoint whose canonical form reads back as itself, and shown on one line.
#include "serial/Endpoint.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const Endpoint e = Endpoint::parse(text, &error);
    if (!e.isValid()) {
        if (error.isEmpty())
            abort();
    } else {
        const Endpoint again = Endpoint::parse(e.toString());
        if (again.kind() != e.kind() || again.toString() != e.toString())
            abort();
        if (e.isNetwork() && (e.port() == 0 || e.host().isEmpty()))
            abort();
    }
    for (const QChar c : Endpoint::displayText(text))
        if (c.category() == QChar::Other_Control)
            abort();
    return 0;
}
