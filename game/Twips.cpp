#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Twips {

int ToPixels(double twips) {
    return static_cast<int>(std::lround(twips / PerPixel));
}

double FromPixels(double pixels) {
    return pixels * PerPixel;
}

int CenterEdge(double screenTwips, double windowOuterTwips) {
    const double diff = screenTwips - windowOuterTwips;
    // Round half to even by hand: the result must not depend on the FPU's rounding mode.
    const double low = std::floor(diff);
    const double frac = diff - low;
    long long whole = static_cast<long long>(low);
    if (frac > 0.5 || (frac == 0.5 && (whole % 2 != 0))) {
        ++whole;
    }
    return static_cast<int>(whole / 2);  // integer division truncates toward zero
}

}  // namespace Twips

void CenterOnScreen(QWidget *window) {
    QScreen *screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect whole = screen->geometry();
    // The platform can report a frame only for a window it has made; before the window manager
    // has framed it, frameGeometry() is geometry().
    window->winId();
    const QRect outer = window->frameGeometry();
    const int left = Twips::CenterEdge(Twips::FromPixels(whole.width()),
                                       Twips::FromPixels(outer.width()));
    window->move(whole.x() + Twips::ToPixels(left), window->frameGeometry().y());
    const int top = Twips::CenterEdge(Twips::FromPixels(whole.height()),
                                      Twips::FromPixels(outer.height()));
    window->move(window->frameGeometry().x(), whole.y() + Twips::ToPixels(top));
}
