#pragma once

#include <QByteArray>

// How the simulated module tells requests in the bytes it has heard, whatever carries them.
namespace SimFraming {

struct Found {
    int at = -1; // -1: no request in the bytes yet
    int length = 0;
};

// The earliest complete request with a good CRC; bytes before it are garbage. After a silence
// (`silent`), what is left may still end in a request of a function whose length is unknown
// (it gets its exception reply).
Found next(const QByteArray& bytes, bool silent);

} // namespace SimFraming
