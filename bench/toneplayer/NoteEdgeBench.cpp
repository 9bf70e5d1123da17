// What keeping time in the stream costs and gives, per driver, with libPitchlet.so loaded
// the way the game loads it:
//  - the Q50 scale's note edges against their grid from the first onset (at the pace that
//    fits them: the disk driver's own, the server's near the system clock's), median and
//    max of the error over a few runs; through the server once its stream has settled, and
//    played right after sndInit;
//  - sndInit's time on the disk, dummy and pulseaudio drivers.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NoteEdges.h"
#include "PitchletLibrary.h"
#include "PulseServer.h"
#include "toneplayer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Library = PitchletLibrary;

Library Load() { return LoadPitchlet(PITCHLET_LIBRARY); }

double Percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

constexpr int kRuns = 5;

// Plays the Q50 scale kRuns times and prints the spread of its edges' errors.
void ScaleEdges(const Library &pitchlet, const char *what, PulseServer *pulse, std::chrono::milliseconds settle) {
    const fs::path file = fs::temp_directory_path() / ("pitchlet-edges-" + std::to_string(getpid()) + ".raw");
    std::vector<double> edges, lengths;
    for (int run = 0; run < kRuns; ++run) {
        if (pulse) {
            pulse->StartRecording();
        } else {
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        }
        if (pitchlet.init(0, -1) != 1) return (void)std::printf("%s: cannot open\n", what);
        std::this_thread::sleep_for(settle);
        pitchlet.play("T120 O2 Q50 CDEFGAB>C");
        while (pitchlet.status() != 0) std::this_thread::sleep_for(1ms);
        // A stream that stalled at the start plays the scale that much later.
        std::this_thread::sleep_for(pulse ? 2500ms : 100ms);
        pitchlet.quit();
        const std::vector<Sounding> notes = SoundingRuns(ReadRawSamples(pulse ? pulse->StopRecording() : file));
        if (notes.size() != 8) return (void)std::printf("%s: %zu notes instead of 8\n", what, notes.size());
        const EdgeErrors grid = GridErrors(notes, 250, 500);
        for (double e : grid.ms) edges.push_back(std::abs(e));
        for (double e : LengthAndSpacingErrors(notes, 250, 500, grid.pace)) lengths.push_back(std::abs(e));
    }
    fs::remove(file);
    std::printf("%-34s edges off the grid: median %.2f ms, max %.2f;  lengths and spacings: median %.2f ms, max %.2f"
                "  (%d runs)\n",
                what, Percentile(edges, 0.5), Percentile(edges, 1.0), Percentile(lengths, 0.5),
                Percentile(lengths, 1.0), kRuns);
}

void InitTime(const Library &pitchlet, const char *driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
        const auto start = Clock::now();
        const int opened = pitchlet.init(0, -1);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        pitchlet.quit();
        if (opened != 1) return (void)std::printf("sndInit on %s: cannot open\n", driver);
    }
    std::printf("sndInit on %-11s median %.2f ms, max %.2f  (10 runs)\n", driver, Percentile(ms, 0.5),
                Percentile(ms, 1.0));
}

}  // namespace

int main() {
    const Library pitchlet = Load();
    if (!pitchlet.init) return std::fprintf(stderr, "cannot load %s\n", PITCHLET_LIBRARY), 1;
    const fs::path file = fs::temp_directory_path() / ("pitchlet-init-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::unique_ptr<PulseServer> pulse;
    if (PulseServer::Installed()) {
        pulse = std::make_unique<PulseServer>();
        pulse->UseInThisProcess();
    }
    for (const char *driver : {"disk", "dummy", "pulseaudio"})
        if (pulse || std::string(driver) != "pulseaudio") InitTime(pitchlet, driver);
    fs::remove(file);

    setenv("SDL_AUDIODRIVER", "disk", 1);
    ScaleEdges(pitchlet, "disk driver", nullptr, 0ms);
    if (!pulse) return std::printf("no pulseaudio program: no figures through a server\n"), 0;
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ScaleEdges(pitchlet, "pulseaudio, stream settled (3 s)", pulse.get(), 3000ms);
    ScaleEdges(pitchlet, "pulseaudio, right after sndInit", pulse.get(), 0ms);
    return 0;
}
