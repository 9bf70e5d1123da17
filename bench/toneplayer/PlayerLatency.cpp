// Two distributions: what one sndPlay that starts a note costs its caller, through the
// real SDL stream (disk driver into /dev/null) and timer; and how late each step of a long
// string runs after it was due, on the real timer thread.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "NullSound.h"
#include "toneplayer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void Print(const char *what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&values](double q) { return values[static_cast<size_t>(q * (values.size() - 1))]; };
    std::printf("%-44s n=%zu  median %.2f us  p99 %.2f us  max %.2f us\n", what, values.size(), at(0.5),
                at(0.99), values.back());
}

bool WaitIdle() {
    const auto deadline = Clock::now() + 10s;
    while (sndStatus() != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// One sndPlay per note, each measured alone; the note ends before the next call.
bool MeasurePlay(const char *label, int count) {
    std::vector<double> costs;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        sndPlay("T300 L64 C");
        costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!WaitIdle()) return false;
    }
    Print(label, costs);
    return true;
}

// 400 notes of L64 at T300: step n is due 12 n ms after the first.
bool MeasureLateness() {
    pitchlet::bench::NullSound sound;
    if (sndInit(1, -1) != 1) return false;
    sound.Record(true);
    std::string text = "T300 L64 ";
    text.append(400, 'C');
    sndPlay(text.c_str());
    if (!WaitIdle()) return false;
    sndQuit();
    // A step starts by stopping the note before. The first note's start was the first
    // step's last call before it armed the timer, and each later step is due 12 ms after
    // the one before was due.
    const std::vector<pitchlet::bench::NullSound::Moment> moments = sound.Moments();
    std::vector<double> lateness;
    for (size_t i = 1; i < moments.size(); ++i) {
        if (!moments[i - 1].play || moments[i].play) continue;
        const double since = std::chrono::duration<double, std::micro>(moments[i].when - moments[0].when).count();
        lateness.push_back(since - 12000.0 * static_cast<double>(lateness.size() + 1));
    }
    if (lateness.size() != 400) return false;
    Print("step lateness, 400 x L64 at T300", lateness);
    return true;
}

}  // namespace

int main() {
    {
        pitchlet::bench::NullSound sound;
        if (sndInit(1, -1) != 1) return 1;
        if (!MeasurePlay("sndPlay starting a note (null device)", 500)) return 1;
        sndQuit();
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    if (sndInit(1, -1) != 1) {
        std::fprintf(stderr, "no SDL audio device\n");
        return 1;
    }
    if (!MeasurePlay("sndPlay starting a note (SDL stream)", 500)) return 1;
    sndQuit();
    return MeasureLateness() ? 0 : 1;
}
