// How far from its own length a long string ends: from just before sndPlay to its end
// callback, on the real timer thread against a device that does nothing. Every step of
// these strings is 12 ms, so a string of n steps is due to end 12 n ms after sndPlay.
//
//   toneplayer_endtime [runs]   (default 5 runs of each string)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "NullSound.h"
#include "toneplayer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::atomic<Clock::rep> endedAt{0};
void NoteEnd() { endedAt.store(Clock::now().time_since_epoch().count()); }

struct Kind {
    const char *name;
    const char *settings;
    int stepsPerNote;
};
// L64 at T300: one 12 ms step a note. Q50 L32 at T300: a 12 ms gate and a 12 ms rest part.
const Kind kKinds[] = {{"L64 notes at T300", "T300 L64 ", 1}, {"Q50 steps (L32 at T300)", "T300 L32 Q50 ", 2}};
constexpr int kStepMs = 12;

// The end time's error in ms (positive: late), or NaN when the string did not end.
double EndError(const Kind &kind, int steps) {
    std::string text = kind.settings;
    for (int i = 0; i < steps / kind.stepsPerNote; ++i) text += "CDEFGAB"[i % 7];
    endedAt.store(0);
    const Clock::time_point start = Clock::now();
    sndPlay(text.c_str());
    const Clock::time_point deadline = start + std::chrono::milliseconds(steps * kStepMs) + 5s;
    while (endedAt.load() == 0) {
        if (Clock::now() > deadline) return NAN;
        std::this_thread::sleep_for(1ms);
    }
    const Clock::time_point end{Clock::duration(endedAt.load())};
    return std::chrono::duration<double, std::milli>(end - start).count() - steps * kStepMs;
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    pitchlet::bench::NullSound sound;
    if (sndInit(1, -1) != 1) return 1;
    sndSetCallback(NoteEnd);
    for (const Kind &kind : kKinds) {
        for (const int steps : {100, 400, 800}) {
            std::vector<double> errors;
            for (int run = 0; run < runs; ++run) {
                const double error = EndError(kind, steps);
                if (std::isnan(error)) {
                    std::fprintf(stderr, "%s: a string of %d steps did not end\n", kind.name, steps);
                    return 1;
                }
                errors.push_back(error);
            }
            std::sort(errors.begin(), errors.end());
            const double worst = std::fabs(errors.front()) > std::fabs(errors.back()) ? errors.front() : errors.back();
            std::printf("end-time error, %3d steps of %-24s (%5d ms)  median %+7.2f ms  max %+7.2f ms  (%d runs)\n",
                        steps, kind.name, steps * kStepMs, errors[errors.size() / 2], worst, runs);
        }
    }
    sndSetCallback(nullptr);
    sndQuit();
    return 0;
}
