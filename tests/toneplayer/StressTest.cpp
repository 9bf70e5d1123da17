// Two threads calling all six routines at random while the real timer steps strings and
// callbacks start new ones; run under the thread and address sanitizers as well.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "PlayerHarness.h"

namespace pitchlet::testing {
namespace {

using namespace std::chrono_literals;

const char *const kStrings[] = {
    "T300 L64 CDE", "T300 L64 [CEG]", "T300 Q50 L64 C D", "", "T300 L64 P", "T300 L64 [C P E]",
    "T300 L64 O4B+C-", "[CE", "T300 Q99 L64 C32", "T300 L64 C [E Q50 G]", "]", "T300 L64 \xFF\x80",
};
constexpr size_t kStringCount = sizeof kStrings / sizeof kStrings[0];

std::atomic<bool> replayFromCallback{true};
std::atomic<unsigned> callbackCount{0};

void ReplayCallback() {
    const unsigned n = callbackCount.fetch_add(1);
    if (replayFromCallback.load() && n % 3 == 0) sndPlay(kStrings[n % kStringCount]);
}

void CallAtRandom(unsigned seed, std::chrono::steady_clock::time_point until) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int calls = 0; calls < 20000 && std::chrono::steady_clock::now() < until; ++calls) {
        const int p = pick(random);
        if (p < 35) {
            if (p % 7 == 0) {
                // Any bytes but a tempo, so that no step is armed for more than 800 ms.
                char garbage[16] = "T300";
                for (size_t i = 4; i < sizeof garbage - 1; ++i) {
                    do garbage[i] = static_cast<char>(random() % 255 + 1);
                    while (garbage[i] == 'T' || garbage[i] == 't');
                }
                garbage[sizeof garbage - 1] = '\0';
                sndPlay(garbage);
            } else {
                sndPlay(kStrings[random() % kStringCount]);
            }
        } else if (p < 55) {
            (void)sndStatus();
        } else if (p < 70) {
            sndAbort(static_cast<int32_t>(random()));
        } else if (p < 82) {
            sndSetCallback(p % 2 == 0 ? ReplayCallback : nullptr);
        } else if (p < 91) {
            sndQuit();
        } else {
            (void)sndInit(3, p % 2);
        }
        if (p % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    }
}

TEST(StressTest, RandomCallsFromTwoThreadsEndIdle) {
    EventLog log;
    log.SetEnabled(false);
    RecordingSound sound(log);
    ASSERT_EQ(sndInit(3, -1), 1);

    const auto until = std::chrono::steady_clock::now() + 3s;
    std::thread a(CallAtRandom, 1u, until);
    std::thread b(CallAtRandom, 2u, until);
    a.join();
    b.join();

    // Quiet down: no new strings from callbacks, then every string comes to its end.
    replayFromCallback = false;
    sndSetCallback(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sndStatus() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sndStatus(), 0);
    sndQuit();
    // Steps armed for strings that sndQuit ended come due and must do nothing.
    std::this_thread::sleep_for(850ms);

    EXPECT_EQ(sound.ViolationTexts(), std::vector<std::string>{});
    EXPECT_EQ(sound.LiveDeviceCount(), 0);
    EXPECT_EQ(sound.PlayingCount(), 0);
    EXPECT_EQ(sndStatus(), 0);
    EXPECT_GT(sound.DeviceCount(), 1u);
}

}  // namespace
}  // namespace pitchlet::testing
