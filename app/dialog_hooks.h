// Connects the core's message and beep hooks to the desktop: message boxes
// with an OK button, and the system's beep.
#ifndef VOREL_APP_DIALOG_HOOKS_H_
#define VOREL_APP_DIALOG_HOOKS_H_

class QWidget;

namespace vorel {

// Installs the hooks for the rest of the program. Every message, whatever its
// owner, is shown centred on main_window (watched, so it may go first; with
// it gone, a box has no parent window). Boxes are modal and return when closed.
// From now on the window under any dialog that closes (a box, a file or
// folder dialog) is made active again, with or without a window manager.
void InstallDialogHooks(QWidget* main_window);

}  // namespace vorel

#endif  // VOREL_APP_DIALOG_HOOKS_H_
