#pragma once

#include <QRect>

class QCoreApplication;
class QWidget;

// A window restored from stored sizes, or one whose fixed size was chosen on a large monitor,
// must still fit the screen it opens on with its buttons in view. Once installed, every top-level
// window is clamped to the available geometry of its screen when it is shown.
namespace ScreenFit {

void install(QCoreApplication* app);

// The window's frame moved and shrunk, never grown, so that it lies inside `available`.
QRect fitRect(const QRect& window, const QRect& available);

// Clamps a top-level window to the available geometry of the screen it is on.
void fitToScreen(QWidget* window);

// A stored panel width clamped so that the window keeps `reserve` pixels for its other panels.
int clampPanelWidth(int width, int windowWidth, int reserve);

} // namespace ScreenFit
