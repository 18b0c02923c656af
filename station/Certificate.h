#pragma once

#include "station/RunRecord.h"

#include <QString>
#include <QStringList>

#include <functional>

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

// The words of a certificate, English unless the caller words them in its own language (the
// window gives its translations). Record data (serials, names) is printed as recorded, a step's
// message too unless stepMessage words it; QR code, file name and hashes never change with the
// language.
struct Texts {
    QString title = QStringLiteral("Commissioning certificate");
    QString subtitle = QStringLiteral("12-channel temperature module");
    QString failedStep = QStringLiteral("Failed step: %1");
    QString serial = QStringLiteral("Serial"), model = QStringLiteral("Model"),
            firmware = QStringLiteral("Firmware"), identifier = QStringLiteral("Identifier");
    QString run = QStringLiteral("Run");
    QString runText = QStringLiteral("%1 (attempt %2%3)"); // id, attempt, retest
    QString retestOf = QStringLiteral(", retest of run %1");
    QString station = QStringLiteral("Station");
    QString stationText = QStringLiteral("%1, nest %2");
    QString operatorName = QStringLiteral("Operator"), recipe = QStringLiteral("Recipe"),
            recipeSha256 = QStringLiteral("Recipe SHA-256"), started = QStringLiteral("Started"),
            ended = QStringLiteral("Ended"), tool = QStringLiteral("Tool"),
            reference = QStringLiteral("Reference");
    QString referenceText = QStringLiteral("%1, serial %2, calibration due %3");
    // The channel table's columns, then the steps'.
    QStringList channelColumns = { QStringLiteral("Ch"), QStringLiteral("Type"),
        QStringLiteral("Reference"), QStringLiteral("As found"), QStringLiteral("As left"),
        QStringLiteral("Limits"), QStringLiteral("Offset"), QStringLiteral("Verdict") };
    QStringList stepColumns = { QStringLiteral("#"), QStringLiteral("Step"),
        QStringLiteral("Verdict"), QStringLiteral("Message") };
    QString broken = QStringLiteral("broken");
    QString recordSha256 = QStringLiteral("Record SHA-256: %1");
    QString qr = QStringLiteral("QR: %1");
    QString pdfTitle = QStringLiteral("Certificate %1");
    // A verdict and a step's name as shown; unset: the record's own names (PASS, readings).
    std::function<QString(Station::Verdict)> verdictName;
    std::function<QString(const QString&)> stepName;
    // A step's message as shown; unset: its English as recorded.
    std::function<QString(const Station::StepRecord&)> stepMessage;
};

// SERIAL_YYYYMMDDTHHMMSSZ_runID_VERDICT.pdf, the run's start in UTC, the serial kept to
// letters, digits, '-', '_' and '.' (anything else becomes '_'); the run's id makes it unique.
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

// The same in words of the caller's language.
bool writePdf(
    const Station::RunRecord& run, const QString& path, const Texts& texts, QString* error);
QString writePdfInto(
    const Station::RunRecord& run, const QString& dir, const Texts& texts, QString* error);
bool print(const Station::RunRecord& run, QPrinter* printer, const Texts& texts, QString* error);
bool paint(
    const Station::RunRecord& run, QPagedPaintDevice* device, const Texts& texts, QString* error);

} // namespace Certificate
