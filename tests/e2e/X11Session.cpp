/*
 * Runs a virtual X server as a child process and works on it over two routes. Windows, titles,
 * frames and pixels are read through one Xlib connection, while pointer and key input goes through
 * a separate xdotool process that finds the server by its display name. The waiting calls repeat
 * the same snapshot of the viewable windows until it matches or time runs out. A WindowInfo is
 * therefore a picture of one moment, and its window may have moved or vanished by the time it is
 * used.
 */
#include "X11Session.h"

#include <X11/Xlib.h>

#include "Process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Windows come and go between the calls that look at them. Xlib's default handler ends the
// process on the error a vanished window raises; every call here reports its failure instead.
static int IgnoreXError(Display *, XErrorEvent *) { return 0; }

X11Session::X11Session(int screenWidth, int screenHeight) : width_(screenWidth), height_(screenHeight) {
    // The handler is process-wide, so it holds for every Xlib connection in the test program.
    XSetErrorHandler(IgnoreXError);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Xvfb picks a free display and writes its number to the pipe once it accepts clients.
    std::string geometry = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry, "-nolisten",
                     "tcp", "-dpi", "96"},
                    {});
    // Xvfb now holds the only write end that matters here: if it dies early, the read below sees
    // end of file at once and does not sit out the 10 s poll.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Both a timeout before the first digit and an early end of file leave the number empty. An
    // answer of "7" and a newline becomes the display ":7".
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    conn_ = XOpenDisplay(display_.c_str());
    if (!conn_) throw std::runtime_error("cannot connect to " + display_);
}

// Clients go before the server: closing a connection whose server is already dead would run into
// Xlib's fatal I/O error handler, which exits the process. The pid checks matter too, because kill
// with -1 signals every process it may reach.
X11Session::~X11Session() {
    if (manager_ > 0) {
        kill(manager_, SIGTERM);
        waitpid(manager_, nullptr, 0);
    }
    if (conn_) XCloseDisplay(conn_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

// Reads only the UTF-8 _NET_WM_NAME; a window without it gives an empty title, which ClientIn
// takes as "not a client". The length is counted in 32-bit units, so 1024 allows 4096 bytes.
static std::string TitleOf(Display *d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return title;
}

// Up to 16 values of a CARDINAL property, or an empty list when the window lacks it or is gone.
static std::vector<long> CardinalsOf(Display *d, Window w, const char *name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 16, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        const long *longs = reinterpret_cast<const long *>(data);  // format 32 arrives as long
        values.assign(longs, longs + count);
        XFree(data);
    }
    return values;
}

void X11Session::startWindowManager() {
    manager_ = Spawn({"openbox"}, {"DISPLAY=" + display_});
    // A window manager announces itself on the root window once it has taken it over.
    Atom check = XInternAtom(conn_, "_NET_SUPPORTING_WM_CHECK", False);
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(conn_, DefaultRootWindow(conn_), check, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            XFree(data);
            // Data can come back non-null with no items in it, so the count decides whether the
            // property really names a window.
            if (count == 1) return;
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("the window manager did not start");
}

// The titled window at or below `w` (a window manager puts each client inside a frame of its own).
static std::optional<Window> ClientIn(Display *d, Window w, int depth) {
    // The window itself is tested before its children, so the outermost titled window wins and the
    // search goes no deeper.
    if (!TitleOf(d, w).empty()) return w;
    if (depth == 0) return std::nullopt;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(d, w, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && !found; ++i) found = ClientIn(d, children[i], depth - 1);
    if (children) XFree(children);
    return found;
}

// Takes one snapshot of the root's children. A window that disappears between two of these calls
// makes the later one fail and is skipped, so the rest of the list still comes through.
std::vector<WindowInfo> X11Session::visibleWindows() {
    std::vector<WindowInfo> found;
    Window root = DefaultRootWindow(conn_), parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(conn_, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(conn_, children[i], &a) || a.map_state != IsViewable) continue;
        // Without a window manager the child is the client itself; with one, the client is looked
        // for up to three levels inside the frame.
        const std::optional<Window> client = ClientIn(conn_, children[i], 3);
        if (!client) continue;
        XWindowAttributes c;
        Window ignored;
        int x = 0, y = 0;
        // The client's own attributes give its position relative to its parent, which may be a
        // frame. Translating its corner (0, 0) to the root gives the screen position: a client at
        // (1, 20) in a borderless frame at (100, 50) comes out at (101, 70).
        if (!XGetWindowAttributes(conn_, *client, &c) ||
            !XTranslateCoordinates(conn_, *client, root, 0, 0, &x, &y, &ignored))
            continue;
        WindowInfo info{*client, TitleOf(conn_, *client), x, y, c.width, c.height};
        const std::vector<long> frame = CardinalsOf(conn_, *client, "_NET_FRAME_EXTENTS");
        // The property lists left, right, top, bottom in that order. With any other count the
        // extents stay zero and the outer size equals the client size.
        if (frame.size() == 4) {
            info.frameLeft = int(frame[0]);
            info.frameRight = int(frame[1]);
            info.frameTop = int(frame[2]);
            info.frameBottom = int(frame[3]);
        }
        found.push_back(info);
    }
    if (children) XFree(children);
    return found;
}

std::optional<WindowInfo> X11Session::waitForWindow(const std::string &title, std::chrono::milliseconds timeout,
                                                    std::optional<int> width) {
    auto until = std::chrono::steady_clock::now() + timeout;
    // Looks once before checking the clock, so even a zero timeout gets one try. The width tells
    // apart windows that share a title.
    do {
        for (const WindowInfo &w : visibleWindows())
            if (w.title == title && (!width || w.width == *width)) return w;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

bool X11Session::waitUntilGone(XWindowId id, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    do {
        bool seen = false;
        // Only viewable windows are listed, so one that is merely unmapped counts as gone too.
        for (const WindowInfo &w : visibleWindows()) seen = seen || w.id == id;
        if (!seen) return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

std::vector<std::vector<Rgb>> X11Session::grab(const WindowInfo &window) {
    std::vector<std::vector<Rgb>> rows;
    // Coordinates are relative to the client window, so the frame is left out. The call fails when
    // the window is no longer viewable, and the caller then gets no rows at all.
    XImage *image = XGetImage(conn_, window.id, 0, 0, window.width, window.height, AllPlanes, ZPixmap);
    if (!image) return rows;
    rows.assign(window.height, std::vector<Rgb>(window.width));
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            // The server runs at depth 24 with 8 bits per channel: 0x00FFFF splits into red 0,
            // green 255, blue 255, which is cyan.
            unsigned long p = XGetPixel(image, x, y);
            rows[y][x] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
        }
    XDestroyImage(image);
    return rows;
}

// Blocks until the tool has finished, so successive inputs are sent in the order of the calls. A
// timeout or a non-zero exit throws.
void X11Session::xdotool(const std::vector<std::string> &args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = Spawn(argv, {"DISPLAY=" + display_});
    auto status = WaitForExit(pid, 10s);
    if (!status || *status != 0) throw std::runtime_error("xdotool failed");
}

void X11Session::pointTo(int x, int y) { xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }

// The button press carries no position of its own and lands wherever the pointer is, so the move
// has to be complete first.
void X11Session::click(int x, int y) {
    pointTo(x, y);
    xdotool({"click", "1"});
}

// No window is named, so the key goes to whichever one has the keyboard focus at that moment.
void X11Session::key(const std::string &keysym) { xdotool({"key", keysym}); }
