// sndInit's work (the device calls and the rendering of the sixty tones) and the CPU cost
// of one sndPlay that starts a note, against a device and a timer that do nothing else.
#include <benchmark/benchmark.h>

#include "NullSound.h"
#include "platform/mmtimer.h"
#include "toneplayer.h"

namespace {

void BM_RenderSixtyTones(benchmark::State &state) {
    pitchlet::bench::NullSound sound;
    for (auto _ : state) {
        if (sndInit(1, -1) != 1) state.SkipWithError("sndInit failed");
        state.PauseTiming();
        sndQuit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RenderSixtyTones)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The armed step is kept and run outside the timing, so each call starts a note on an
// idle player; caches stay warm (PlayerLatency measures calls that come after a pause).
TIMECALLBACK armedStep = nullptr;
uintptr_t armedUser = 0;

void BM_PlayStartingANote(benchmark::State &state) {
    pitchlet::bench::NullSound sound;
    if (sndInit(1, -1) != 1) state.SkipWithError("sndInit failed");
    pitchlet::platform::SetTimerBackendForTesting(
        [](uint32_t, uint32_t, TIMECALLBACK callback, uintptr_t user, uint32_t) -> uint32_t {
            armedStep = callback;
            armedUser = user;
            return 1;
        });
    for (auto _ : state) {
        sndPlay("T120 O2 E");
        state.PauseTiming();
        armedStep(0, 0, armedUser, 0, 0);
        state.ResumeTiming();
    }
    pitchlet::platform::SetTimerBackendForTesting(nullptr);
    sndQuit();
}
BENCHMARK(BM_PlayStartingANote)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
