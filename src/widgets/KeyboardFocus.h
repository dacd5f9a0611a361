#pragma once

class QCoreApplication;

// Where the keyboard goes between windows, also on a desktop that has no window manager to
// decide it:
// - a window that opens while the program has the keyboard takes it (a window that only shows
//   something is shown without activating);
// - a window or message box that closes hands the keyboard back to the widget that had it when
//   the window opened (when that widget and its window are still shown);
// - a click into a window that is not the active one makes it active, so the typing that
//   follows goes to that window (the counter, after the calculator);
// - Esc closes a list window (a plain top-level window, not the main one) when none of its
//   controls took the key.
namespace KeyboardFocus {

void install(QCoreApplication* app);

} // namespace KeyboardFocus
