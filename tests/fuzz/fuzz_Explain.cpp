// Whatever arrives on the line, the explanation of a reply never reads beyond it and says what the
// field was given: the value the reply rules put there, an exception's code, a write's echo, or
// nothing for a reply that is not used.
//
// Input: the first byte picks the PendingCmd code, the second the request sent before (a channel
// read, a module read, a write or none), the rest is the reply; it is run as it came and with a
// CRC appended.
#include "protocol/FrameCodec.h"
#include "protocol/FrameExplainer.h"
#include "protocol/ParamCommands.h"
#include "protocol/RegisterMap.h"

#include <cstdint>
#include <cstdlib>

using namespace ParamCommands;

namespace {

constexpr int Codes[] = { -1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 30, 50, 51, 99 };
const char* const Requests[] = { "", "01 03 00 2A 00 01", "01 03 06 0F 00 01", "01 03 00 20 00 01",
    "01 06 01 F4 FF 80", "01 03 FF FF 00 01", "01" };

void check(bool ok)
{
    if (!ok)
        abort();
}

void explainOne(int code, const QByteArray& request, const QByteArray& reply)
{
    using Kind = FrameExplainer::Explanation::Kind;
    using Value = FrameExplainer::Explanation::Value;
    const FrameExplainer::Explanation e = FrameExplainer::explain(code, request, reply);
    const FrameExplainer::Explanation again = FrameExplainer::explain(code, request, reply);
    check(e.kind == again.kind && e.param == again.param && e.reg == again.reg
        && e.firstChannel == again.firstChannel && e.lastChannel == again.lastChannel
        && e.value == again.value && e.number == again.number && e.item == again.item
        && e.unknownCode == again.unknownCode && e.exceptionCode == again.exceptionCode);
    check(e.firstChannel >= -1 && e.lastChannel >= e.firstChannel);
    check(e.firstChannel < RegisterMap::ChannelCount);
    if (e.value == Value::Item)
        check(e.param && e.item >= 0
            && e.item < ModuleParams::items(ModuleParams::param(*e.param)).size());
    if (reply.size() < 2) {
        check(e.kind == Kind::None);
        return;
    }
    if (isException(reply)) {
        check(e.kind == Kind::Exception);
        check(e.exceptionCode == (reply.size() >= 5 ? int(quint8(reply.at(2))) : -1));
        return;
    }
    const ReplyEffect r = decodeReply(code, reply);
    if (r.kind == ReplyEffect::SetText)
        check(e.kind == Kind::Reading
            && (r.broken ? e.value == Value::Broken
                         : e.value == Value::Number && e.number == r.text));
    if (code == 0 && e.kind != Kind::None)
        check(reply.size() >= 8 && e.kind == Kind::Confirmed);
    if (code == -1 || code == 11 || code == 99)
        check(e.kind == Kind::None);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int code = Codes[data[0] % (sizeof(Codes) / sizeof(Codes[0]))];
    const char* text = Requests[data[1] % (sizeof(Requests) / sizeof(Requests[0]))];
    const QByteArray request
        = *text ? AppendCRC(GetByteArrForHexString(QLatin1String(text))) : QByteArray();
    const QByteArray reply(reinterpret_cast<const char*>(data + 2), int(size - 2));
    explainOne(code, request, reply);
    if (!reply.isEmpty())
        explainOne(code, request, AppendCRC(reply));
    return 0;
}
