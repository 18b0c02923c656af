#pragma once

#include <QString>

class frmMain;

// For the README's picture: opens the window's port (the simulated module's, selected on the
// panel), opens the module view, reads everything, watches the temperatures for `seconds` and
// writes a PNG of the view; then ends the program.
void viewScreenshotLater(frmMain* w, const QString& file, int seconds = 40);
