// Window sizes and places are designed in twips; Qt works in logical pixels.
#pragma once

#include <QMargins>

#include <functional>

class QWidget;

namespace Twips {

// 1440 twips an inch at 96 logical pixels an inch.
inline constexpr int PerPixel = 15;

// Nearest whole pixel.
int ToPixels(double twips);
double FromPixels(double pixels);

// One edge of a centred window: the difference rounded to a whole number (a half going to the
// even neighbour), then halved toward zero. Negative when the window is larger than the screen.
int CenterEdge(double screenTwips, double windowOuterTwips);

}  // namespace Twips

// Centres a top-level window on its whole screen from its outer size (frame included, as far as
// the platform knows it yet): the left edge first, then the top edge. A window manager frames a
// window only once it is shown; if that frame differs from the one known now, the window is
// centred again then, from the client size it had at this call and its real frame.
void CenterOnScreen(QWidget *window);

// The frame around the window's client area, as far as the platform knows it yet.
QMargins FrameMargins(QWidget *window);

// Runs `then` once, when the frame the window manager puts around the shown window first differs
// from the one the platform reports now. Nothing runs where no window manager frames windows.
void WhenFramed(QWidget *window, std::function<void()> then);
