// A serial server's Telnet stream from anywhere: however it is cut into reads, it gives the same
// data and commands, and data escaped for the wire comes back unchanged.
#include "serial/TelnetCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool sameEvents(const QList<TelnetCodec::Event>& a, const QList<TelnetCodec::Event>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].verb != b[i].verb || a[i].option != b[i].option || a[i].payload != b[i].payload)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where the stream is cut.
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const int cut = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);

    TelnetCodec whole;
    QList<TelnetCodec::Event> wholeEvents;
    const QByteArray wholeData = whole.feed(stream, &wholeEvents);

    TelnetCodec split;
    QList<TelnetCodec::Event> splitEvents;
    QByteArray splitData = split.feed(stream.left(cut), &splitEvents);
    splitData += split.feed(stream.mid(cut), &splitEvents);
    if (splitData != wholeData || !sameEvents(splitEvents, wholeEvents))
        abort();
    for (const TelnetCodec::Event& e : wholeEvents)
        if (e.payload.size() > TelnetCodec::MaxPayload)
            abort();

    TelnetCodec fresh;
    QList<TelnetCodec::Event> none;
    if (fresh.feed(TelnetCodec::escape(stream), &none) != stream || !none.isEmpty())
        abort();
    return 0;
}
