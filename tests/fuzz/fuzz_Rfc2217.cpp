// A serial server's side of the Telnet negotiation from anywhere: the client answers only with
// well-formed commands, agrees to nothing but binary, suppress-go-ahead and the COM port
// option, answers each event at most with one command for that option, never answers the same
// event twice in a row (no negotiation loop), and sends its line settings only once the server
// agrees, once per request.
#include "serial/ComPortNegotiation.h"
#include "serial/TelnetCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

using T = TelnetCodec;

bool negotiation(quint8 verb) { return verb >= T::WILL && verb <= T::DONT; }

// The commands in bytes the client sent; aborts on data bytes, which it never sends unasked.
QList<T::Event> commands(const QByteArray& bytes)
{
    TelnetCodec parser;
    QList<T::Event> out;
    if (!parser.feed(bytes, &out).isEmpty())
        abort();
    return out;
}

int lineRequests(const QList<T::Event>& sent)
{
    int n = 0;
    for (const T::Event& c : sent)
        if (c.verb == T::SB && !c.payload.isEmpty() && c.payload[0] == 1) // SET-BAUDRATE
            ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte cuts the stream into reads, the second says after how many events the
    // tool asks for another line.
    const int step = 1 + data[0] % 32;
    const int relineAt = data[1];
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, int(size - 2));

    ComPortNegotiation n;
    for (const T::Event& c : commands(n.offer()))
        if (!negotiation(c.verb))
            abort();
    TelnetCodec codec;
    int events = 0;
    int linesSent = 0;
    bool agreed = false;
    T::Event previous;
    bool hasPrevious = false;
    for (int at = 0; at < stream.size(); at += step) {
        QList<T::Event> in;
        codec.feed(stream.mid(at, step), &in);
        for (const T::Event& e : std::as_const(in)) {
            const QList<T::Event> sent = commands(n.handle(e));
            for (const T::Event& c : sent) {
                if (c.verb == T::SB && c.option != T::ComPortOption)
                    abort();
                if (c.verb == T::WILL && c.option != T::Binary && c.option != T::SuppressGoAhead
                    && c.option != T::ComPortOption)
                    abort();
                if (c.verb == T::DO && c.option != T::Binary && c.option != T::SuppressGoAhead)
                    abort();
            }
            int answers = 0;
            for (const T::Event& c : sent)
                if (negotiation(c.verb)) {
                    ++answers;
                    if (c.option != e.option || !negotiation(e.verb))
                        abort();
                }
            if (answers > 1)
                abort();
            const bool repeated = hasPrevious && negotiation(e.verb) && previous.verb == e.verb
                && previous.option == e.option;
            if (repeated && !sent.isEmpty())
                abort();
            previous = e;
            hasPrevious = true;

            // The line goes out once, when the server first agrees to the option.
            const int lines = lineRequests(sent);
            if (lines > 0 && (agreed || !n.comPortAgreed() || lines != 1))
                abort();
            linesSent += lines;
            agreed = n.comPortAgreed();
            if (n.settled() && !(n.confirmed() == n.wanted()))
                abort();

            if (++events == relineAt) {
                ComPortNegotiation::Line line;
                line.baud = 19200;
                line.parity = 2;
                const QList<T::Event> again = commands(n.setLine(line));
                if (lineRequests(again) != (agreed ? 1 : 0) || (agreed && n.allConfirmed()))
                    abort();
                for (const T::Event& c : again)
                    if (c.verb != T::SB)
                        abort();
                linesSent += lineRequests(again);
            }
        }
    }
    if (linesSent > 0 && !agreed)
        abort();
    return 0;
}
