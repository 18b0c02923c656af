// Whatever an exported records file holds, reading it either fails with a reason or gives runs
// whose own export reads back as the same runs, each sealed exactly as before.
#include "station/RecordExport.h"

#include <QJsonDocument>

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
    const auto runs = RecordExport::fromJson(text, &error);
    check(runs.has_value() == error.isEmpty());
    if (!runs)
        return 0;
    for (const Station::RunRecord& r : *runs) {
        check(r.id >= 0 && r.nest >= 1 && r.nest <= 16 && r.attempt >= 1 && r.retestOf >= 0);
        // The hand-written compact form is the one the seal is taken over.
        check(RecordExport::compactJson(r)
            == QJsonDocument(r.toJson()).toJson(QJsonDocument::Compact));
    }
    const auto back = RecordExport::fromJson(RecordExport::toJson(*runs), &error);
    check(back && back->size() == runs->size());
    for (int i = 0; i < runs->size(); ++i)
        check((*back)[i].sha256() == (*runs)[i].sha256());
    (void)RecordExport::toCsv(*runs);
    return 0;
}
