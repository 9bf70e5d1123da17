// What keeping time in the stream costs and gives, per driver and per way to a private sound
// server, with libPitchlet.so loaded the way the game loads it:
//  - the Q50 scale's note edges against their grid from the first onset (at the disk driver's
//    own pace, at the system clock's through a server), median and max of the error, and of
//    the notes' lengths and spacings, over a few runs: played right after sndInit and once the
//    stream has settled, at the server's own block and, where the client asks for more latency
//    (PULSE_LATENCY_MSEC), at larger ones; runs in which the server reported an underrun are
//    counted and left out;
//  - from sndPlay to the scale's first sample in the recording, settled, through PipeWire (the
//    recording's start told from the pace at which its file grows);
//  - sndQuit's time, settled and right when a string that started with the stream ends;
//  - sndInit's time on each driver and path.
//
//   note_edge_bench [runs] [--busy]   (default 3 runs; --busy: one busy loop per core meanwhile)
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NoteEdges.h"
#include "PitchletLibrary.h"
#include "Process.h"
#include "SoundServer.h"
#include "toneplayer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Library = PitchletLibrary;

constexpr const char *kQ50Scale = "T120 O2 Q50 CDEFGAB>C";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

void WaitIdle(const Library &pitchlet) {
    for (const auto deadline = Clock::now() + 10s; pitchlet.status() != 0 && Clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
}

// When the recording's first frame was taken, on the steady clock: the file grows as the
// recorder delivers, and each delivery holds what was taken up to that moment, so the earliest
// start that fits every size seen is the latest one that can be true. Sampled every 0.5 ms
// from the clock's making on: an idle null sink renders as far ahead as its listeners allow
// (a second for this recorder), and only with a stream on it does it keep to the clock.
class RecordingClock {
public:
    explicit RecordingClock(const SoundServer &server) {
        thread_ = std::thread([this, &server] {
            const double framesPerMs = server.RecordingRate() / 1000.0;
            while (!stop_.load()) {
                const uintmax_t frames = server.RecordedFrames();
                const Clock::time_point now = Clock::now();
                if (frames > 0)
                    start_ = std::min(start_, now - std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double, std::milli>(frames / framesPerMs)));
                std::this_thread::sleep_for(500us);
            }
        });
    }
    ~RecordingClock() { Stop(); }
    Clock::time_point Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return start_;
    }

private:
    std::atomic<bool> stop_{false};
    Clock::time_point start_ = Clock::time_point::max();
    std::thread thread_;
};

// sndInit with the client asking the server for `latencyMs` (0: its own block); the recorder
// keeps its own latency.
bool Open(const Library &pitchlet, int latencyMs) {
    if (latencyMs > 0) setenv("PULSE_LATENCY_MSEC", std::to_string(latencyMs).c_str(), 1);
    const bool opened = pitchlet.init(0, -1) == 1;
    unsetenv("PULSE_LATENCY_MSEC");
    if (!opened) std::printf("cannot open\n");
    return opened;
}

struct Figures {
    std::vector<double> edges, lengths, latency;
    int whole = 0, underrun = 0;
};

// Plays the Q50 scale `runs` times through the server (or the disk driver when there is none).
Figures ScaleEdges(const Library &pitchlet, SoundServer *server, int latencyMs, std::chrono::milliseconds settle,
                   int runs, bool timed = false) {
    const fs::path file = fs::temp_directory_path() / ("pitchlet-edges-" + std::to_string(getpid()) + ".raw");
    Figures f;
    for (int run = 0; run < runs; ++run) {
        std::unique_ptr<RecordingClock> clock;
        if (server) {
            server->StartRecording();
        } else {
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        }
        if (!Open(pitchlet, latencyMs)) return f;
        std::this_thread::sleep_for(settle);
        // PulseAudio's null sink renders ahead of the clock by what its listeners allow, and
        // takes back what it rendered when a stream joins, so its monitor's timeline does not
        // tell when a sample was due; PipeWire's sink renders one cycle at a time.
        if (server && settle > 0ms && timed) clock = std::make_unique<RecordingClock>(*server);
        const Clock::time_point played = Clock::now();
        pitchlet.play(kQ50Scale);
        WaitIdle(pitchlet);
        // A stream that stalled at the start plays the scale that much later.
        if (server) {
            server->WaitForQuiet(400ms, 5s, server->SilenceLevel());
        } else {
            std::this_thread::sleep_for(100ms);
        }
        pitchlet.quit();
        Recording recording;
        Clock::time_point recordingStart{};
        if (server) {
            recording = server->StopRecording();
            if (clock) recordingStart = clock->Stop();
            if (!server->UnderrunDuringRecording(recording.samples).empty()) {
                ++f.underrun;
                continue;
            }
        } else {
            recording = {ReadRawSamples(file), 44100};
        }
        const int silence = server ? server->SilenceLevel() : 0;
        const std::vector<Sounding> notes = SoundingRuns(recording.samples, recording.rate / 100, silence);
        if (notes.size() != 8) {
            std::printf("  (a run with %zu notes instead of 8)\n", notes.size());
            continue;
        }
        ++f.whole;
        // The grid at the pace that fits the edges best; lengths and spacings at the system
        // clock's through a server.
        const EdgeErrors grid = GridErrors(notes, 250, 500);
        for (double e : grid.ms) f.edges.push_back(std::abs(e));
        for (double e : LengthAndSpacingErrors(notes, 250, 500, server ? recording.rate / 1000.0 : grid.pace))
            f.lengths.push_back(std::abs(e));
        if (clock)
            f.latency.push_back(Ms(recordingStart - played) + notes[0].start * 1000.0 / recording.rate);
    }
    fs::remove(file);
    return f;
}

void PrintEdges(const char *path, const char *block, const char *when, const Figures &f) {
    std::printf("%-14s %-8s %-17s edges off: median %5.2f ms, max %6.2f; lengths, spacings: median %5.2f, max %6.2f",
                path, block, when, Percentile(f.edges, 0.5), Percentile(f.edges, 1.0), Percentile(f.lengths, 0.5),
                Percentile(f.lengths, 1.0));
    if (!f.latency.empty())
        std::printf("; sndPlay to sound: median %.1f ms, max %.1f", Percentile(f.latency, 0.5),
                    Percentile(f.latency, 1.0));
    std::printf("  (%d whole runs", f.whole);
    if (f.underrun) std::printf(", %d with an underrun left out", f.underrun);
    std::printf(")\n");
    std::fflush(stdout);
}

void InitTime(const Library &pitchlet, const char *what) {
    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
        const auto start = Clock::now();
        const int opened = pitchlet.init(0, -1);
        ms.push_back(Ms(Clock::now() - start));
        pitchlet.quit();
        if (opened != 1) return (void)std::printf("sndInit on %s: cannot open\n", what);
    }
    std::printf("sndInit on %-14s median %6.2f ms, max %6.2f  (10 runs)\n", what, Percentile(ms, 0.5),
                Percentile(ms, 1.0));
    std::fflush(stdout);
}

// sndQuit right when a string ends: once the stream has settled, and when the string started
// with the stream (which may have stalled at its start).
void QuitTime(const Library &pitchlet, const char *what, int runs) {
    for (const bool settled : {true, false}) {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            if (pitchlet.init(0, -1) != 1) return (void)std::printf("sndQuit on %s: cannot open\n", what);
            if (settled) std::this_thread::sleep_for(2s);
            pitchlet.play(settled ? "T120 O2 Q50 C" : kQ50Scale);
            WaitIdle(pitchlet);
            const auto start = Clock::now();
            pitchlet.quit();
            ms.push_back(Ms(Clock::now() - start));
        }
        std::printf("sndQuit on %-14s %-30s median %6.2f ms, max %6.2f  (%d runs)\n", what,
                    settled ? "at a string's end, settled" : "at the end of a string from the open", Percentile(ms, 0.5),
                    Percentile(ms, 1.0), runs);
        std::fflush(stdout);
    }
}

// One busy loop per core, ended with this process at the latest.
std::vector<pid_t> BusyLoops() {
    std::vector<pid_t> loops;
    for (long core = 0; core < sysconf(_SC_NPROCESSORS_ONLN); ++core)
        loops.push_back(Spawn({"setpriv", "--pdeathsig", "KILL", "sh", "-c", "while :; do :; done"}, {}));
    return loops;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 3;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    const Library pitchlet = LoadPitchlet(PITCHLET_LIBRARY);
    if (!pitchlet.init) return std::fprintf(stderr, "cannot load %s\n", PITCHLET_LIBRARY), 1;
    const std::vector<pid_t> loops = busy ? BusyLoops() : std::vector<pid_t>{};
    std::printf("%s machine: %zu busy loops\n", busy ? "a busy" : "an idle", loops.size());

    const fs::path file = fs::temp_directory_path() / ("pitchlet-init-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    for (const char *driver : {"disk", "dummy"}) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        InitTime(pitchlet, driver);
    }
    fs::remove(file);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    PrintEdges("disk driver", "", "right after sndInit", ScaleEdges(pitchlet, nullptr, 0, 0ms, runs));

    for (const SoundPath &path : kServerPaths) {
        if (!ServerInstalled(path.server)) {
            std::printf("%s: server not installed\n", path.name);
            continue;
        }
        const std::unique_ptr<SoundServer> server = StartServer(path.server);
        server->UseInThisProcess();
        setenv("SDL_AUDIODRIVER", path.sdlDriver, 1);
        InitTime(pitchlet, path.name);
        QuitTime(pitchlet, path.name, runs);
        // PULSE_LATENCY_MSEC is the pulse protocol's, so SDL's pipewire driver keeps its block.
        const bool pulse = std::string(path.sdlDriver) == "pulseaudio";
        for (const int latency : {0, 20, 50, 200}) {
            if (latency > 0 && !pulse) break;
            const std::string block = latency ? std::to_string(latency) + " ms" : "default";
            PrintEdges(path.name, block.c_str(), "right after open", ScaleEdges(pitchlet, server.get(), latency, 0ms, runs));
            PrintEdges(path.name, block.c_str(), "settled (3 s)",
                       ScaleEdges(pitchlet, server.get(), latency, 3000ms, runs, path.server == ServerKind::PipeWire));
        }
    }
    for (const pid_t loop : loops) kill(loop, SIGKILL);
    for (const pid_t loop : loops) WaitForExit(loop, 1s);
    return 0;
}
