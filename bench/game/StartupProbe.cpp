// Start-up and idle cost of the program as a user meets it, on a private X server:
// time from exec until the volume dialog is on screen, and until the main window is on
// screen after "ＯＫ"; peak resident memory; CPU used by an idle main window over 10 s,
// with a sound device open and without one. With the device open on SDL's disk driver and
// on each way to a private sound server, a bare SDL stream of the same block on the same
// driver is measured over the same 10 s beside it.
#include "Process.h"
#include "SoundServer.h"
#include "X11Session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Converts design twips to pixels at 15 twips each and drops the fraction: px(6855) is 457.
constexpr int px(int twips) { return twips / 15; }

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;  // it has ended
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoul(f);
        if (i == 15) stime = std::stoul(f);
    }
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

// VmHWM is the kernel's high-water mark, so one reading late in a run covers the whole run. stol
// skips the leading blanks and stops before the unit. With no such line the -1 loses against the
// caller's std::max.
long PeakResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Needs a process that outlives the span. 0.05 s of CPU time over 10 s gives 0.5.
double IdleCpuPercent(pid_t pid, seconds span) {
    double before = CpuSeconds(pid);
    std::this_thread::sleep_for(span);
    return 100.0 * (CpuSeconds(pid) - before) / double(span.count());
}

// Sorts its own copy, so the caller's order stays. Five values give the third; an even count gives
// the upper of the middle two. v must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The game's and a bare SDL stream's share of one core over the same 10 s, both through the
// driver that `env` names; the game idles in its main window.
struct IdlePair {
    double game = -1, bare = -1;
};
// What the window has above its 457 px of client height is taken as the menu bar; the click then
// lands 84 px right of and 416 px below the client corner.
void Quit(X11Session &x, const WindowInfo &main, pid_t game) {
    // "おしまい"; the menu bar above the client area is about 20 px, so aim at the button's middle.
    int menu = main.height - px(6855);
    x.click(main.x + px(360 + 1815 / 2), main.y + menu + px(5880 + 735 / 2));
    WaitForExit(game, 20s);
}

IdlePair IdleBesideBareStream(X11Session &x, const std::string &exe, const std::vector<std::string> &env) {
    IdlePair pair;
    pid_t game = Spawn({exe}, env);
    auto dialog = x.waitForWindow("Form2", 20s);
    if (!dialog) return pair;
    x.click(dialog->x + px(2280 + 1155 / 2), dialog->y + px(1080 + 555 / 2));
    auto main = x.waitForWindow("Echomemo", 20s, px(8580));
    if (!main) return pair;
    pid_t bare = Spawn({BARE_SDL_STREAM}, env);
    std::this_thread::sleep_for(1s);
    const double game0 = CpuSeconds(game), bare0 = CpuSeconds(bare);
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(10s);
    const double wall = duration<double>(steady_clock::now() - start).count();
    pair.game = 100.0 * (CpuSeconds(game) - game0) / wall;
    pair.bare = 100.0 * (CpuSeconds(bare) - bare0) / wall;
    kill(bare, SIGTERM);
    if (WaitForExit(bare, 5s) != 0) pair.bare = -1;  // it could not open the device
    Quit(x, *main, game);
    return pair;
}

void PrintIdle(const char *driver, const IdlePair &pair) {
    if (pair.game < 0 || pair.bare < 0) return (void)std::printf("idle, sound open on %-14s could not be measured\n", driver);
    std::printf("idle main window, sound open on %-14s %.2f %% of one core; bare SDL stream beside it %.2f %%\n",
                driver, pair.game, pair.bare);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-Echomemo [runs]\n", argv[0]);
        return 2;
    }
    const std::string exe = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    X11Session x(1280, 1024);
    const std::string audio = "/tmp/echomemo-bench-" + std::to_string(getpid()) + ".raw";
    const std::vector<std::string> withSound{"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                                             "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio};

    std::vector<double> toDialog, toMain;
    long peak = 0;
    double idleWith = 0, idleWithout = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = steady_clock::now();
        pid_t game = Spawn({exe}, withSound);
        auto dialog = x.waitForWindow("Form2", 20s);
        if (!dialog) return std::fprintf(stderr, "no volume dialog\n"), 1;
        toDialog.push_back(duration<double, std::milli>(steady_clock::now() - start).count());

        auto ok = steady_clock::now();
        x.click(dialog->x + px(2280 + 1155 / 2), dialog->y + px(1080 + 555 / 2));
        auto main = x.waitForWindow("Echomemo", 20s, px(8580));
        if (!main) return std::fprintf(stderr, "no main window\n"), 1;
        toMain.push_back(duration<double, std::milli>(steady_clock::now() - ok).count());

        if (run == 0) {
            std::this_thread::sleep_for(1s);
            idleWith = IdleCpuPercent(game, 10s);
        }
        peak = std::max(peak, PeakResidentKiB(game));
        Quit(x, *main, game);
    }
    unlink(audio.c_str());

    pid_t game = Spawn({exe}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=no-such-driver"});
    if (auto message = x.waitForWindow("Echomemo", 20s)) {
        x.pointTo(message->x + message->width / 2, message->y + 5);
        x.key("Return");
    }
    if (auto main = x.waitForWindow("Echomemo", 20s, px(8580))) {
        std::this_thread::sleep_for(1s);
        idleWithout = IdleCpuPercent(game, 10s);
        Quit(x, *main, game);
    }

    std::printf("exec to volume dialog on screen: median %.1f ms (min %.1f, max %.1f, %d runs)\n", Median(toDialog),
                *std::min_element(toDialog.begin(), toDialog.end()),
                *std::max_element(toDialog.begin(), toDialog.end()), runs);
    std::printf("OK to main window on screen:     median %.1f ms (min %.1f, max %.1f)\n", Median(toMain),
                *std::min_element(toMain.begin(), toMain.end()), *std::max_element(toMain.begin(), toMain.end()));
    std::printf("peak resident memory:            %.1f MB\n", peak / 1024.0);
    std::printf("idle main window, sound open:    %.2f %% of one core over 10 s\n", idleWith);
    std::printf("idle main window, no sound:      %.2f %% of one core over 10 s\n", idleWithout);

    PrintIdle("disk", IdleBesideBareStream(x, exe, withSound));
    unlink(audio.c_str());
    for (const SoundPath &path : kServerPaths) {
        if (!ServerInstalled(path.server)) {
            std::printf("%s: server not installed\n", path.name);
            continue;
        }
        const std::unique_ptr<SoundServer> server = StartServer(path.server);
        std::vector<std::string> env = server->ClientEnvironment();
        env.insert(env.end(), {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                               std::string("SDL_AUDIODRIVER=") + path.sdlDriver});
        PrintIdle(path.name, IdleBesideBareStream(x, exe, env));
    }
    return 0;
}
