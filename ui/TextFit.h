#pragma once

class QWidget;

// Texts that keep to their widgets at the window's fixed places, whatever the language and the
// fonts the system has in place of SimSun:
//  - an editable list's text is drawn in the list's own size, not the window's;
//  - a frame's caption sits higher in the room its font leaves above the glyphs, as far as it
//    must to clear the controls placed just under it (never above the frame's edge);
//  - a label whose text would run out of it (a translation's descenders, a longer text) is
//    drawn smaller until it fits.
// Places and sizes of the widgets do not change, and a text that fits is left as it is.
namespace TextFit {

void fitWindow(QWidget* window);

} // namespace TextFit
