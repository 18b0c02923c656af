#pragma once

#include "monitor/FrameCutter.h"

#include <QList>
#include <optional>

// Pairs what a listener hears: each request with the reply that answers it. A line carries both
// directions without saying which is which, so a frame is the reply when it answers the open
// request (same station, its function or that function's exception, the length that request
// asks for); otherwise it is a request when it has a request's form.
class ExchangePairer {
public:
    using Frame = FrameCutter::Frame;
    struct Exchange {
        enum Status {
            Answered, // a reply of the form asked
            Exception, // an exception reply
            Damaged, // bytes came back, no good frame
            TimedOut, // no reply before the next request or the time-out
            Broadcast, // to station 0: no reply is due (the module answers one all the same)
            Unpaired, // a reply (or damaged bytes) with no request before it
        };
        Status status = Unpaired;
        std::optional<Frame> request;
        std::optional<Frame> reply;
        int station() const;
        int function() const;
        // From the request's last byte read to the reply's first, where both are known.
        std::optional<qint64> responseNs() const;
    };

    explicit ExchangePairer(qint64 timeoutNs);

    QList<Exchange> take(const Frame& frame);
    // A request open since before nowNs - timeout has timed out.
    QList<Exchange> idle(qint64 nowNs);
    qint64 deadlineNs() const; // when the open request times out; -1 for none
    QList<Exchange> flush();

    static bool isRequestForm(const QByteArray& f);
    static bool answers(const QByteArray& request, const QByteArray& reply);

private:
    qint64 m_timeoutNs;
    std::optional<Frame> m_open;
};
