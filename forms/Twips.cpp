#include "Twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <utility>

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

QMargins FrameMargins(QWidget *window) {
    window->winId();  // the platform can report a frame only for a window it has made
    return window->windowHandle()->frameMargins();
}

namespace {

void CenterOuter(QWidget *window, QSize outer) {
    QScreen *screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect whole = screen->geometry();
    const int left = Twips::CenterEdge(Twips::FromPixels(whole.width()),
                                       Twips::FromPixels(outer.width()));
    window->move(whole.x() + Twips::ToPixels(left), window->frameGeometry().y());
    const int top = Twips::CenterEdge(Twips::FromPixels(whole.height()),
                                      Twips::FromPixels(outer.height()));
    window->move(window->frameGeometry().x(), whole.y() + Twips::ToPixels(top));
}

// Watches the platform window rather than the widget: the window manager frames a window before
// mapping it, and the map brings the platform window an expose event even when the widget itself
// has nothing left to paint or move.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget *window, std::function<void()> then)
        : QObject(window), window_(window), known_(FrameMargins(window)), then_(std::move(then)) {
        window->windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *) override {
        // The frame arrives with no event of its own, so look at every event of the shown
        // window; the platform keeps the margins it has asked for.
        if (watched == window_->windowHandle() && window_->isVisible() &&
            FrameMargins(window_) != known_) {
            watched->removeEventFilter(this);
            const std::function<void()> then = std::move(then_);
            deleteLater();
            then();
        }
        return false;
    }

private:
    QWidget *window_;
    QMargins known_;
    std::function<void()> then_;
};

}  // namespace

void WhenFramed(QWidget *window, std::function<void()> then) {
    new FrameWatch(window, std::move(then));
}

void CenterOnScreen(QWidget *window) {
    const auto centre = [window, client = window->size()] {
        CenterOuter(window, client.grownBy(FrameMargins(window)));
    };
    centre();
    if (!window->isVisible()) {
        WhenFramed(window, centre);
    }
}
