// A private X server for window tests, and what a user does and sees on it: windows by
// title, their places and pixels, and real pointer and key input (XTest, through xdotool).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Xlib stays out of this header: its macros clash with the test framework.
struct _XDisplay;
using XWindowId = unsigned long;

// A client window: its place on the screen and its size are the client area's; the frame a
// window manager puts around it is given apart (zero without one).
struct WindowInfo {
    XWindowId id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;

    int outerX() const { return x - frameLeft; }
    int outerY() const { return y - frameTop; }
    int outerWidth() const { return width + frameLeft + frameRight; }
    int outerHeight() const { return height + frameTop + frameBottom; }
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};

class X11Session {
public:
    X11Session(int screenWidth, int screenHeight);  // starts Xvfb; throws when it cannot
    ~X11Session();
    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    // Starts a window manager (openbox) on the server and waits until it manages windows.
    void startWindowManager();

    const std::string &display() const { return display_; }
    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }

    // Top-level windows that are mapped and viewable now.
    std::vector<WindowInfo> visibleWindows();
    // Waits for a viewable window with this title (and, when given, this width).
    std::optional<WindowInfo> waitForWindow(const std::string &title, std::chrono::milliseconds timeout,
                                            std::optional<int> width = std::nullopt);
    bool waitUntilGone(XWindowId id, std::chrono::milliseconds timeout);

    // The window's pixels, row by row.
    std::vector<std::vector<Rgb>> grab(const WindowInfo &window);

    // Real input: the pointer moves to a point of the screen and clicks; a key is pressed.
    void click(int x, int y);
    void pointTo(int x, int y);
    void key(const std::string &keysym);

private:
    void xdotool(const std::vector<std::string> &args);

    int width_, height_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    _XDisplay *conn_ = nullptr;
};
