#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// What a listener on an RTU line hears, cut into frames. Two rules together: a silence of at
// least the line's frame gap ends a burst, and a burst that holds several frames (a PC's reads
// blur the gaps) is split where the frames' own lengths and CRCs say. A CRC match alone is not
// trusted: a split counts only when every piece of the burst is a frame of a known form, and a
// frame of a function whose length cannot be told must end its burst.
class FrameCutter {
public:
    struct Frame {
        QByteArray bytes;
        qint64 startNs = 0; // when its first byte was read
        qint64 endNs = 0; // when its last byte was read
        bool crcOk = false;
    };

    explicit FrameCutter(qint64 gapNs);

    // Bytes read at nowNs (a monotonic clock). Returns the frames of every burst this closes.
    QList<Frame> feed(const QByteArray& bytes, qint64 nowNs);
    // Time goes by without bytes: the burst ends once the gap has passed.
    QList<Frame> idle(qint64 nowNs);
    // When the open burst ends if nothing more comes; -1 when none is open.
    qint64 burstDeadlineNs() const;
    // Ends the open burst at once (the line closes).
    QList<Frame> flush();

    // A burst's bytes as frames, by the rules above (exposed for the tests and the benchmark).
    static QList<QByteArray> split(const QByteArray& burst, QList<bool>* crcOk = nullptr);
    // Every frame length that the bytes at `at` could have as a request or a reply; 0 in the
    // list for "to the end of the burst" (a function whose length is unknown).
    static QList<int> candidateLengths(const QByteArray& b, int at);

    static constexpr int MaxBurst = 4096; // bytes; a longer run without a gap is cut as damaged

private:
    QList<Frame> closeBurst();

    qint64 m_gapNs;
    QByteArray m_burst;
    QList<qint64> m_times; // per byte
    qint64 m_lastNs = 0;
};
