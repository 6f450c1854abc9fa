#pragma once
// The frame the window system draws around a dialog or a message box: a title and a close
// button only, as on X11, and room enough in the title bar for the whole title.

#include <QString>

class QMessageBox;
class QWidget;

namespace orv::ui {

// Asks for a dialog's frame with its title and a close button, and no minimise or maximise
// button. Call it before the dialog is shown.
void askTitleAndCloseOnly(QWidget& dialog);

// The least width (in pixels of the window) at which a title bar shows `title` whole: the title
// in a bold title font, centred, clear of a window icon on the left and of up to three buttons on
// the right (Qt's own frame on Wayland draws those whatever is asked).
int titleBarWidth(const QString& title);

// A message box with the frame asked for above, at least as wide as its title bar needs.
void fitFrame(QMessageBox& box);

} // namespace orv::ui
