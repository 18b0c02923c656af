#pragma once

#include "station/RunRecord.h"

#include <QString>

class QPagedPaintDevice;
class QPrinter;

// A run's certificate: the unit, what was set, what was measured against which limits, the
// verdict, the record's SHA-256 and a QR code of the run. Painted the same on a PDF and on a
// printer. Text stays text (it can be searched and copied). Needs a QGuiApplication (fonts); in
// a program without a window, one on the "offscreen" platform does.
//
// The channel table reads a channel's measurements by name: "reference" (the reference value),
// "as_found" / "as_left" (the readings before and after a trim; without them, the channel's first
// and last reading), "offset_as_found" / "offset_as_left" (else the two configurations' offsets),
// and the limits of the last measurement that has any. A channel fails when any of its
// measurements failed.
namespace Certificate {

// SERIAL_YYYYMMDDTHHMMSSZ_VERDICT.pdf, the run's start in UTC, the serial kept to letters,
// digits, '-', '_' and '.' (anything else becomes '_').
QString fileName(const Station::RunRecord& run);
// What the QR code holds: "zk73 run=42 serial=SN0001 verdict=PASS".
QString qrText(const Station::RunRecord& run);

// Writes the PDF to path (replacing it only once it is whole).
bool writePdf(const Station::RunRecord& run, const QString& path, QString* error);
// Writes fileName(run) into dir; the path written, or empty with the reason in *error.
QString writePdfInto(const Station::RunRecord& run, const QString& dir, QString* error);
// Paints the pages on a printer the caller has set up (QPrintDialog).
bool print(const Station::RunRecord& run, QPrinter* printer, QString* error);
// Paints the pages on any paged device (a QPdfWriter, a QPrinter).
bool paint(const Station::RunRecord& run, QPagedPaintDevice* device, QString* error);

} // namespace Certificate
