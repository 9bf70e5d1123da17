// The one-shot timer service: when, where and how often callbacks run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "DueTime.h"
#include "TimerQueue.h"
#include "mmtimer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One callback run: which timer, with what user value, on which thread and when.
struct Firing {
    uint32_t id;
    uintptr_t user;
    std::thread::id thread;
    Clock::time_point at;
};

// What the callbacks saw. One for the process, since a C callback reaches it only
// through a global, and a stray firing may come after a test has ended.
class FiringLog {
public:
    // Runs on the timer thread while the test waits on its own, so the entry is added under the
    // mutex and the waiter is then woken.
    void Add(uint32_t id, uintptr_t user) {
        std::lock_guard lock(mutex_);
        firings_.push_back({id, user, std::this_thread::get_id(), Clock::now()});
        changed_.notify_all();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        firings_.clear();
    }
    // Waits (up to a generous bound) for count firings, then returns all of them.
    std::vector<Firing> WaitFor(size_t count) {
        // Returns a copy, so the caller can read it without the lock. On a timeout the copy holds
        // fewer than count firings, which is why tests check the size before they index it.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return firings_.size() >= count; });
        return firings_;
    }
    std::vector<Firing> Now() {
        std::lock_guard lock(mutex_);
        return firings_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Firing> firings_;
};

FiringLog &Log() {
    static FiringLog log;
    return log;
}

void Record(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) { Log().Add(id, user); }

// Arms the next link of a chain from inside the callback, as the note player does.
void RecordAndRearm(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    Log().Add(id, user);
    // The user value counts the links still to come: starting at 3 it records 3, 2, 1, 0, which
    // makes four firings. The run with 0 arms nothing and ends the chain.
    if (user > 0) {
        EXPECT_NE(timeSetEvent(1, 0, &RecordAndRearm, user - 1, TIME_ONESHOT), 0u);
    }
}

class TimerTest : public testing::Test {
protected:
    // Cleared before each test rather than after, so firings that arrived between tests are
    // dropped too.
    void SetUp() override { Log().Clear(); }
    FiringLog &log_ = Log();
};

TEST_F(TimerTest, EachRunsOnceInDueOrderOnOneOtherThreadNotEarly) {
    const uint32_t delays[] = {40, 10, 25, 0, 10};
    std::vector<uint32_t> ids;
    std::vector<Clock::time_point> armed;
    for (uintptr_t user = 0; user < std::size(delays); ++user) {
        // The clock is read before the call. Any delay counted from inside timeSetEvent therefore
        // ends no earlier than armed plus delay, and the check for early firing cannot fail by
        // mistake.
        armed.push_back(Clock::now());
        ids.push_back(timeSetEvent(delays[user], 0, &Record, user, TIME_ONESHOT));
        ASSERT_NE(ids.back(), 0u);
    }
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size()) << "ids repeat";

    std::vector<Firing> firings = log_.WaitFor(5);
    // Longer than the longest delay of 40 ms, so a timer that wrongly repeated would have time to
    // show up as a sixth firing.
    std::this_thread::sleep_for(milliseconds(60));
    firings = log_.Now();
    ASSERT_EQ(firings.size(), 5u);

    // Earlier due first; equal delays in the order they were armed.
    std::vector<uintptr_t> order;
    for (const Firing &f : firings) order.push_back(f.user);
    // User 3 has delay 0, users 1 and 4 have 10, user 2 has 25 and user 0 has 40. The tie at 10 is
    // settled by arming order.
    EXPECT_EQ(order, (std::vector<uintptr_t>{3, 1, 4, 2, 0}));
    for (const Firing &f : firings) {
        EXPECT_EQ(f.id, ids[f.user]);
        EXPECT_EQ(f.thread, firings[0].thread);
        EXPECT_GE(f.at, armed[f.user] + milliseconds(delays[f.user])) << "user " << f.user;
    }
    EXPECT_NE(firings[0].thread, std::this_thread::get_id());
}

TEST_F(TimerTest, CallbackCanArmTheNextTimer) {
    ASSERT_NE(timeSetEvent(1, 0, &RecordAndRearm, 3, TIME_ONESHOT), 0u);
    const std::vector<Firing> firings = log_.WaitFor(4);
    ASSERT_EQ(firings.size(), 4u);
    for (size_t i = 0; i < firings.size(); ++i) {
        // Firings arrive as 3, 2, 1, 0, all on one thread, although three of the timers were armed
        // from that thread itself.
        EXPECT_EQ(firings[i].user, 3 - i);
        EXPECT_EQ(firings[i].thread, firings[0].thread);
    }
    EXPECT_NE(firings[0].thread, std::this_thread::get_id());
}

TEST_F(TimerTest, ZeroDelayRunsOnTheTimerThreadNotInsideTheCall) {
    ASSERT_NE(timeSetEvent(0, 0, &Record, 7, TIME_ONESHOT), 0u);
    const std::vector<Firing> firings = log_.WaitFor(1);
    ASSERT_EQ(firings.size(), 1u);
    EXPECT_NE(firings[0].thread, std::this_thread::get_id());
}

TEST_F(TimerTest, InvalidArgumentsArmNothing) {
    EXPECT_EQ(timeSetEvent(1, 0, nullptr, 0, TIME_ONESHOT), 0u);
    // The flags double as the user value, so a stray firing in the log would show which call it
    // came from.
    for (uint32_t flags : {1u, 0x10u, 0x100u})
        EXPECT_EQ(timeSetEvent(1, 0, &Record, flags, flags), 0u) << flags;
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_TRUE(log_.Now().empty());
}

TEST(TimerExitTest, ProcessExitsPromptlyWithATimerPending) {
    // The threadsafe style starts the test program afresh for the child process instead of just
    // forking, so the child does not inherit a copy of a process whose timer thread is missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The service's destructor wakes and joins its thread and drops the timer; a
    // hang here would be a thread left waiting.
    EXPECT_EXIT(
        {
            timeSetEvent(0, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}, 0,
                         TIME_ONESHOT);
            timeSetEvent(60000, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
                // Exit code 3 would give away a pending timer that ran during shutdown, since the
                // test expects 0.
                std::_Exit(3);
            }, 0, TIME_ONESHOT);
            std::this_thread::sleep_for(milliseconds(20));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(TimerTest, SeamTakesEveryCallUntilCleared) {
    struct Call {
        uint32_t delay, resolution;
        TIMECALLBACK callback;
        uintptr_t user;
        uint32_t flags;
    };
    std::vector<Call> calls;
    // The lambda refers to the local calls vector, so it must be removed before the test returns.
    // The checks made while it is installed are EXPECT, which does not leave the function early.
    pitchlet::platform::SetTimerBackendForTesting(
        [&calls](uint32_t delay, uint32_t resolution, TIMECALLBACK callback, uintptr_t user,
                 uint32_t flags) {
            calls.push_back({delay, resolution, callback, user, flags});
            return 77u;
        });
    EXPECT_EQ(timeSetEvent(12, 3, &Record, 99, TIME_ONESHOT), 77u);
    EXPECT_EQ(timeSetEvent(5, 0, nullptr, 1, 0x10), 77u) << "even a call the timer would refuse";
    pitchlet::platform::SetTimerBackendForTesting({});

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].delay, 12u);
    EXPECT_EQ(calls[0].resolution, 3u);
    EXPECT_EQ(calls[0].callback, &Record);
    EXPECT_EQ(calls[0].user, 99u);
    EXPECT_EQ(calls[0].flags, TIME_ONESHOT);
    EXPECT_EQ(calls[1].flags, 0x10u);

    ASSERT_NE(timeSetEvent(0, 0, &Record, 5, TIME_ONESHOT), 0u);
    EXPECT_EQ(log_.WaitFor(1).size(), 1u) << "the real timer is back";
    // Still two entries, so the call after clearing did not reach the replacement.
    EXPECT_EQ(calls.size(), 2u);
}

// The due-time chain, on a clock of the test's own: steps fired at chosen moments and
// re-armed from inside their callback, as the note player does.
using pitchlet::platform::TimerQueue;

struct ChainStep {
    int firedAtMs;  // from the start; the step before was due at or before it
    uint32_t delayMs;
    int dueMs;  // of the timer it arms
};

struct Chain {
    TimerQueue queue;
    TimerQueue::Clock::time_point start = TimerQueue::Clock::now();
    TimerQueue::Clock::time_point now;
    uint32_t delayMs = 0;
    double sawDue = 0;  // the due time the callback acted for, in ms from the start
};
Chain *chain = nullptr;

void Rearm(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    const double start = std::chrono::duration<double>(chain->start.time_since_epoch()).count();
    chain->sawDue = (pitchlet::platform::DueTimeOr(-1.0) - start) * 1000.0;
    EXPECT_NE(chain->queue.Arm(chain->delayMs, &Rearm, 0, chain->now), 0u);
}

int DueMs(const Chain &c) {
    const std::optional<TimerQueue::Clock::time_point> due = c.queue.NextDue();
    if (!due) return -1;
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(*due - c.start).count());
}

TEST(TimerQueueTest, ArmedFromACallbackTheDelayCountsFromWhenItWasDue) {
    Chain c;
    chain = &c;
    // Armed outside a callback: from now.
    c.now = c.start + milliseconds(3);
    ASSERT_NE(c.queue.Arm(500, &Rearm, 0, c.now), 0u);
    ASSERT_EQ(DueMs(c), 503);
    const ChainStep steps[] = {
        {503, 250, 753},    // on time
        {757, 250, 1003},   // 4 ms late: the next one is still due on the beat
        {1010, 0, 1003},    // a 0 ms rest part after a late step is due at once
        {1023, 12, 1015},   // 20 ms late, the bound itself: still on the beat
        {1036, 500, 1536},  // 21 ms late, past the bound: from now, no rush
        {1536, 12, 1548},
    };
    int due = 503;
    for (const ChainStep &step : steps) {
        SCOPED_TRACE(step.firedAtMs);
        c.now = c.start + milliseconds(step.firedAtMs);
        c.delayMs = step.delayMs;
        c.queue.Fire(c.queue.TakeFirst());
        EXPECT_EQ(DueMs(c), step.dueMs);
        // However late it ran, the callback acted for the time it was due: its sound changes
        // go at that time's frame.
        EXPECT_NEAR(c.sawDue, due, 0.001);
        due = step.dueMs;
    }
    EXPECT_EQ(pitchlet::platform::DueTimeOr(-1.0), -1.0) << "the due time outlived the callback";
    // Once no callback runs, arming counts from now again.
    c.queue.Clear();
    c.now = c.start + milliseconds(2000);
    ASSERT_NE(c.queue.Arm(40, &Rearm, 0, c.now), 0u);
    EXPECT_EQ(DueMs(c), 2040);
    chain = nullptr;
}

TEST(TimerQueueTest, AFullQueueRefusesUntilATimerIsTaken) {
    TimerQueue queue;
    const TimerQueue::Clock::time_point now = TimerQueue::Clock::now();
    for (size_t i = 0; i < TimerQueue::kCapacity; ++i)
        ASSERT_NE(queue.Arm(static_cast<uint32_t>(i % 7), &Record, i, now), 0u) << i;
    EXPECT_EQ(queue.Arm(1, &Record, 99, now), 0u);
    EXPECT_EQ(queue.TakeFirst().user, 0u);
    EXPECT_NE(queue.Arm(1, &Record, 99, now), 0u);
}

}  // namespace
