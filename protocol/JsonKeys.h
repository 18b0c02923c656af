#pragma once

#include <QByteArray>
#include <QString>

// Qt's JSON parser keeps the last of two equal keys in one object and says nothing, so a file
// could carry a value that nobody sees. This scanner reads the text itself and finds such keys.
namespace JsonKeys {

// The path of the first key that appears twice in one object, as "channels[0].k" (the top
// object's keys stand alone: "module"); empty when every object's keys differ, and also when the
// text is not JSON (the parser says why). Keys are compared after their escapes are decoded.
QString firstDuplicate(const QByteArray& text);

} // namespace JsonKeys
