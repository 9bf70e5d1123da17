// The player across threads: the real timer thread, callbacks that call back in, and
// the races a caller can start against a step.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "PlayerHarness.h"

namespace pitchlet::testing {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Callbacks take no arguments: they report here.
struct CallbackRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
    std::vector<int32_t> statusInside;

    void Add() {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        statusInside.push_back(sndStatus());
        changed.notify_all();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        threads.clear();
        statusInside.clear();
    }
};
// Static: a callback may still be returning when a test's checks are done.
CallbackRecord callbacks;
CallbackRecord *record = &callbacks;
void RecordCallback() { record->Add(); }

// Bounded waits: a hang fails the test instead of stopping the run.
bool WaitIdle(std::chrono::milliseconds bound = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (sndStatus() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The callback runs just after the busy flag clears: wait for the player to be idle and
// for `expected` callbacks, then a little longer, so that an extra one would show.
size_t WaitEnd(size_t expected) {
    EXPECT_TRUE(WaitIdle());
    std::unique_lock<std::mutex> lock(callbacks.mutex);
    callbacks.changed.wait_for(lock, 5s, [expected] { return callbacks.threads.size() >= expected; });
    callbacks.changed.wait_for(lock, 10ms, [expected] { return callbacks.threads.size() > expected; });
    return callbacks.threads.size();
}

// The notes started, in order, from the log.
std::vector<std::string> Started(const std::vector<EventLog::Entry> &entries) {
    std::vector<std::string> notes;
    for (const EventLog::Entry &entry : entries) {
        const size_t dot = entry.text.find(".Play(");
        if (entry.text.rfind("tone", 0) == 0 && dot != std::string::npos)
            notes.push_back(entry.text.substr(4, dot - 4));
    }
    return notes;
}

class RealTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        callbacks.Clear();
        sndSetCallback(RecordCallback);
        ASSERT_EQ(sndInit(7, -1), 1);
        log.Clear();
    }
    void TearDown() override {
        EXPECT_TRUE(WaitIdle());
        sndSetCallback(nullptr);
        sndQuit();
        // Steps still armed for a string that sndQuit ended must find it stale.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(sound.ViolationTexts(), Events{});
    }
    EventLog log;
    RecordingSound sound{log};
};

TEST_F(RealTimerTest, FirstStepOnTheCallersThreadLaterStepsOnTheTimers) {
    const std::thread::id caller = std::this_thread::get_id();
    sndPlay("T300 L64 CD");
    EXPECT_EQ(sndStatus(), 1);
    ASSERT_EQ(WaitEnd(1), 1u);

    const std::vector<EventLog::Entry> entries = log.Entries();
    ASSERT_EQ(Started(entries), (Events{"24", "26"}));
    ASSERT_EQ(entries.at(1).text, "tone24.Play(looping)");
    EXPECT_EQ(entries[0].thread, caller);
    EXPECT_EQ(entries[1].thread, caller);
    const std::thread::id timerThread = entries.at(2).thread;
    EXPECT_NE(timerThread, caller);
    for (size_t i = 2; i < entries.size(); ++i) EXPECT_EQ(entries[i].thread, timerThread) << entries[i].text;
    EXPECT_EQ(callbacks.threads[0], timerThread);
    EXPECT_EQ(callbacks.statusInside[0], 0);

    // A string with nothing that takes time ends, and calls back, inside sndPlay.
    callbacks.Clear();
    sndPlay("T150 L8");
    EXPECT_EQ(sndStatus(), 0);
    ASSERT_EQ(callbacks.Count(), 1u);
    EXPECT_EQ(callbacks.threads[0], caller);
}

std::atomic<int> replays{0};
std::atomic<int32_t> statusAfterReplay{-1};
void ReplayOnce() {
    record->Add();
    if (replays.fetch_sub(1) > 0) {
        sndPlay("T300 L64 E");
        statusAfterReplay = sndStatus();
    }
}

TEST_F(RealTimerTest, ACallbackSeesTheEndAndStartsTheNextString) {
    sndSetCallback(ReplayOnce);
    replays = 1;
    sndPlay("T300 L64 C");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (callbacks.Count() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(callbacks.Count(), 2u);
    EXPECT_EQ(callbacks.statusInside[0], 0);
    EXPECT_EQ(statusAfterReplay.load(), 1);
    const std::vector<EventLog::Entry> entries = log.Entries();
    EXPECT_EQ(Started(entries), (Events{"24", "28"}));
    // The replayed string's first step ran on the callback's thread.
    for (const EventLog::Entry &entry : entries) {
        if (entry.text == "tone28.Play(looping)") {
            EXPECT_EQ(entry.thread, callbacks.threads[0]);
        }
    }
}

TEST_F(RealTimerTest, AbortDuringTheScale) {
    const struct {
        int32_t flag;
        size_t callbacks;
    } cases[] = {{0, 0}, {65536, 0}, {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flag);
        log.Clear();
        callbacks.Clear();
        sndPlay("T120 O2 CDEFGAB>C");
        std::this_thread::sleep_for(20ms);
        sndAbort(c.flag);
        EXPECT_EQ(sndStatus(), 1);  // the C sounds on to its end
        EXPECT_EQ(WaitEnd(c.callbacks), c.callbacks);
        EXPECT_EQ(Started(log.Entries()), Events{"24"});
    }
}

TEST_F(RealTimerTest, AbortWhileIdleLeavesTheNextStringWhole) {
    sndAbort(0);
    sndPlay("T300 L64 CDE");
    EXPECT_EQ(WaitEnd(1), 1u);
    EXPECT_EQ(Started(log.Entries()), (Events{"24", "26", "28"}));
}

TEST_F(RealTimerTest, ARegistrationSurvivesQuitAndInit) {
    EXPECT_EQ(sndSetCallback(RecordCallback), RecordCallback);
    sndQuit();
    ASSERT_EQ(sndInit(7, 0), 1);
    sndPlay("T300 L64 C");
    EXPECT_EQ(WaitEnd(1), 1u);
    EXPECT_EQ(sndSetCallback(nullptr), nullptr);
    sndPlay("T300 L64 C");
    EXPECT_EQ(WaitEnd(1), 1u);
}

TEST_F(RealTimerTest, TheCallerMayOverwriteItsTextAtOnce) {
    char text[] = "T300 L64 CDE";
    sndPlay(text);
    std::memset(text, 'G', std::strlen(text));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Started(log.Entries()), (Events{"24", "26", "28"}));
}

TEST_F(RealTimerTest, QuitDuringANoteThenAWholeStringAgain) {
    sndPlay("T120 CD");
    std::this_thread::sleep_for(50ms);
    sndQuit();
    EXPECT_EQ(sndStatus(), 0);
    EXPECT_EQ(sound.LiveDeviceCount(), 0);
    EXPECT_EQ(callbacks.Count(), 0u);

    ASSERT_EQ(sndInit(7, -1), 1);
    log.Clear();
    // Long enough that the ended string's pending step comes due in the middle of it.
    sndPlay("T120 EF");
    EXPECT_EQ(WaitEnd(1), 1u);
    EXPECT_EQ(PlayerEvents(log.Texts()), (Events{"play 28 v0", "stop 28", "play 29 v0", "stop 29"}));
    EXPECT_EQ(sound.PlayingCount(), 0);
}

// Races against the fake timer, whose steps a second thread fires.
class PlayerRaceTest : public FakePlatformTest {};

std::atomic<int> raceCallbacks{0};
void CountCallback() { raceCallbacks.fetch_add(1); }

TEST_F(PlayerRaceTest, TheEndingStringsOwnFlagDecidesItsCallback) {
    OpenBank();
    log.SetEnabled(false);
    sndSetCallback(CountCallback);
    for (int round = 0; round < 300; ++round) {
        raceCallbacks = 0;
        sndPlay("C");
        sndAbort(0);
        // The moment the aborted string clears its flag, a new string resets notifyAtEnd.
        std::thread next([] {
            while (sndStatus() != 0) {
            }
            sndPlay("");
        });
        timer.FireNext();
        next.join();
        ASSERT_EQ(raceCallbacks.load(), 1) << "round " << round;
    }
}

TEST_F(PlayerRaceTest, OfTwoPlaysAtOnceExactlyOneStarts) {
    OpenBank();
    for (int round = 0; round < 300; ++round) {
        log.Clear();
        std::atomic<int> ready{0};
        auto play = [&ready](const char *text) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            sndPlay(text);
        };
        std::thread a(play, "C");
        std::thread b(play, "E");
        a.join();
        b.join();
        const Events events = PlayerEvents(log.Texts());
        ASSERT_EQ(events.size(), 2u) << "round " << round;
        EXPECT_TRUE(events[0] == "play 24 v0" || events[0] == "play 28 v0") << events[0];
        EXPECT_EQ(events[1], "wait 500");
        ASSERT_EQ(timer.FireAll(10), 1);
        EXPECT_EQ(sndStatus(), 0);
    }
}

TEST_F(PlayerRaceTest, AbortAgainstARunningStepNeverReadsPastTheEnd) {
    OpenBank();
    log.SetEnabled(false);
    // Long runs of settings keep a step busy while the abort comes in; the copy is
    // exactly as long as the string, so a read past its NUL shows under the sanitizers.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "T120L4Q100V100O2<>";
    text += "C";
    for (int round = 0; round < 200; ++round) {
        std::thread aborter([] { sndAbort(1); });
        sndPlay(text.c_str());
        aborter.join();
        timer.FireAll(10);
        ASSERT_EQ(sndStatus(), 0) << "round " << round;
        ASSERT_EQ(sound.PlayingCount(), 0);
    }
}

}  // namespace
}  // namespace pitchlet::testing
