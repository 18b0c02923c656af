#pragma once

#include <QString>

// Text that came from outside (a recipe, a record, an operator's entry) and is shown again. A
// control character or a direction override in it could move a terminal's cursor, recolour it,
// hide what follows or reorder a line, so such text is refused where it is taken and escaped
// where it is printed.
namespace PlainText {

// Whether c is one that must not reach a terminal or a record raw: C0 and C1 controls, DEL, the
// line and paragraph separators and the bidirectional embeddings, overrides and isolates.
bool isUnsafe(QChar c);

// The first unsafe character, as "control character U+001B at position 4" (positions count
// from 1); empty when the text has none.
QString fault(const QString& text);

// The text with each unsafe character written as \xNN (or \uNNNN above 0xFF), the rest as it is:
// one line that shows what was there.
QString shown(const QString& text);

// JSON text with each unsafe character inside its strings written as the escape \uNNNN: the
// same document, safe on a terminal. (Outside strings JSON has no such character.)
QString shownInJson(const QString& json);

} // namespace PlainText
