// Figures for the platform layers, printed as a table:
//  - play to stream: from a buffer's Play to the end of the mixer callback that holds
//    its first sample (SDL's disk driver, so the stream runs without a sound card);
//  - idle cost of an open stream, against a bare SDL2 stream, running and paused;
//  - lateness of the one-shot timer, and the mixer's cost per callback.
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "BareSdlStream.h"
#include "Mixer.h"
#include "SoundDevice.h"
#include "TimerQueue.h"
#include "dsound.h"
#include "mmtimer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pitchlet::platform::SoundDevice;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sums user and system time over all threads of the process, so the work of SDL's audio thread is
// included although the caller sleeps.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Percent of one core that the process uses while this thread sleeps.
double IdlePercent(std::chrono::seconds span) {
    const double cpu0 = CpuSeconds();
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(span);
    // Divides by the time that really passed, as sleep_for may overrun its span.
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    return 100.0 * (CpuSeconds() - cpu0) / wall;
}

struct Spread {
    double median, p90, p99, max;
};

// Picks values by rank, without interpolation: of 300 sorted samples the median is index 150, p90
// index 270 and p99 index 297. The clamp keeps the index inside the vector; v must not be empty.
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    return {at(0.5), at(0.9), at(0.99), v.back()};
}

// Builds a looping tone: 2004 bytes are 1002 samples of 16 bits, and exactly ten sine periods fit
// in them, so the end joins the start without a jump. At 44100 Hz that is about 440 Hz. Returns
// null if the device refuses; otherwise the caller releases the buffer.
IDirectSoundBuffer *ToneBuffer(IDirectSound *device) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    const DSBUFFERDESC desc{20, 0xE2, 2004, 0, &format};
    IDirectSoundBuffer *buffer = nullptr;
    if (device->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) return nullptr;
    void *region = nullptr;
    uint32_t bytes = 0;
    buffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    auto *samples = static_cast<int16_t *>(region);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        samples[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 10 * i / (bytes / 2)));
    buffer->Unlock(region, bytes, nullptr, 0);
    return buffer;
}

void PlayToStream(IDirectSound *device, IDirectSoundBuffer *buffer) {
    auto &mixer = dynamic_cast<SoundDevice &>(*device);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pause(3000, 12000);  // us: any phase of the callback
    std::vector<double> latencies;
    for (int play = 0; play < 300; ++play) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const auto start = Clock::now();
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        const uint64_t lands = mixer.LatestChangeFrame();
        while (mixer.MixedFrames() <= lands) std::this_thread::yield();
        latencies.push_back(Ms(Clock::now() - start));
        buffer->Stop();
        buffer->SetCurrentPosition(0);
    }
    const Spread s = SpreadOf(latencies);
    std::printf("play to stream (300 plays)   median %.2f ms  p90 %.2f  p99 %.2f  max %.2f"
                "   (one buffer: 256 frames = %.2f ms; a change lands 1.5 buffers after its moment)\n",
                s.median, s.p90, s.p99, s.max, 256 * 1000.0 / 44100);
}

// A bare SDL2 stream of the same format: what SDL itself costs.
void BareSdlIdle() {
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    const SDL_AudioDeviceID id = OpenBareSdlStream();
    if (id == 0) {
        std::printf("bare SDL stream: cannot open (%s)\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_PauseAudioDevice(id, 0);
    std::this_thread::sleep_for(200ms);
    std::printf("bare SDL2 stream, running    %.2f %% of a core\n", IdlePercent(4s));
    SDL_PauseAudioDevice(id, 1);
    std::printf("bare SDL2 stream, paused     %.2f %% of a core\n", IdlePercent(4s));
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Shared by the waiting thread and the timer callbacks; the mutex guards the results and the
// count. It is a global because the callback is a lambda without captures.
struct TimerProbe {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<double> lateness;
    Clock::time_point due;
    std::mt19937 random{7};
    int left = 500;
};
TimerProbe probe;

void ArmNext() {
    const uint32_t delay = std::uniform_int_distribution<uint32_t>(1, 10)(probe.random);
    // Armed from inside a callback that was not too late, the delay counts from the time
    // that callback was due.
    const bool chained = !probe.lateness.empty() &&
                         probe.lateness.back() <= Ms(pitchlet::platform::TimerQueue::kLateBound);
    probe.due = (chained ? probe.due : Clock::now()) + std::chrono::milliseconds(delay);
    timeSetEvent(delay, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
        std::lock_guard lock(probe.mutex);
        probe.lateness.push_back(Ms(Clock::now() - probe.due));
        if (--probe.left > 0) {
            ArmNext();
        } else {
            probe.done.notify_all();
        }
    }, 0, TIME_ONESHOT);
}

void TimerLateness() {
    // Holding the lock while arming keeps an early callback waiting until wait releases it. The
    // predicate covers spurious wake-ups, and the lock is held again when the results are read.
    std::unique_lock lock(probe.mutex);
    ArmNext();
    probe.done.wait(lock, [] { return probe.left == 0; });
    const Spread s = SpreadOf(probe.lateness);
    std::printf("timer lateness (500 steps of 1-10 ms)  median %.3f ms  p99 %.3f  max %.3f\n",
                s.median, s.p99, s.max);
}

void MixerCost() {
    std::vector<int16_t> tone(1002, 1234);
    std::vector<pitchlet::platform::Voice> voices(5, {tone, 1, 0, pitchlet::platform::kUnityGain});
    std::vector<pitchlet::platform::Voice *> pointers;
    // The pointers refer into voices, which must not grow after this.
    for (auto &voice : voices) pointers.push_back(&voice);
    std::vector<int16_t> out(256);
    constexpr int kRounds = 100000;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        pitchlet::platform::MixVoices(pointers, out);
        // Emits no instruction, but makes the compiler assume that the output is read, so it
        // cannot drop the mixing.
        asm volatile("" : : "r"(out.data()) : "memory");
    }
    // A total of 250 ms over 100000 rounds would print as 2.50 us.
    std::printf("mixer, 5 voices x 256 frames  %.2f us a callback\n",
                Ms(Clock::now() - start) * 1000 / kRounds);
}

}  // namespace

int main() {
    const fs::path file = fs::temp_directory_path() / ("pitchlet-bench-" + std::to_string(getpid()) + ".raw");
    // Must be set before the first device is opened, because SDL picks its driver when audio
    // starts. The bare stream later uses the same driver, which keeps the two comparable.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

    IDirectSound *device = nullptr;
    if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK) {
        std::fprintf(stderr, "cannot open the disk driver\n");
        return 1;
    }
    IDirectSoundBuffer *buffer = ToneBuffer(device);
    std::this_thread::sleep_for(200ms);
    std::printf("open stream, nothing playing %.2f %% of a core\n", IdlePercent(4s));
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::printf("open stream, one voice       %.2f %% of a core\n", IdlePercent(4s));
    buffer->Stop();
    buffer->SetCurrentPosition(0);
    PlayToStream(device, buffer);
    // Closes this stream first, so that BareSdlIdle measures its own stream alone.
    buffer->Release();
    device->Release();

    BareSdlIdle();
    TimerLateness();
    MixerCost();
    fs::remove(file);
    return 0;
}
