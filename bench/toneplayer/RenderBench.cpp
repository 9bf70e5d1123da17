// sndInit's work: the device calls and the rendering of the sixty tones, against a
// device that does nothing else.
#include <benchmark/benchmark.h>

#include "NullSound.h"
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

}  // namespace

BENCHMARK_MAIN();
