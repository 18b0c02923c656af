// Whatever a recipe file holds, reading it either fails with the field named, or gives a recipe
// whose strings hold no control character and whose own JSON form reads back as the same recipe.
#include "protocol/PlainText.h"
#include "station/Recipe.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Says which property failed, so that a crash file is read quickly.
void checkAt(bool ok, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s:%d: property failed\n", __FILE__, line);
    abort();
}
#define check(ok) checkAt((ok), __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const auto r = Station::Recipe::fromJson(text, &error);
    check(r.has_value() == error.isEmpty());
    if (!r) {
        // "field: why", and printable as it is.
        check(error.contains(QStringLiteral(": ")));
        check(PlainText::fault(error).isEmpty());
        return 0;
    }
    check(PlainText::fault(r->name).isEmpty() && PlainText::fault(r->serialPrefix).isEmpty());
    for (const QString& n : r->nests)
        check(PlainText::fault(n).isEmpty());
    check(!r->nests.isEmpty() && r->nests.size() <= Station::Recipe::MaxNests);
    check(r->addressStart >= 1 && r->addressStart <= 247);
    const auto back = Station::Recipe::fromJson(r->canonicalJson(), &error);
    check(back.has_value());
    check(back->canonicalJson() == r->canonicalJson());
    (void)r->summary();
    return 0;
}
