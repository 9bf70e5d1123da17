// The pending one-shot timers of the timer thread (Timer.cpp), kept apart from the
// thread and the clock so that their due times can be followed with a clock of one's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mmtimer.h"

namespace pitchlet::platform {

// Timers in due order, in storage made once: arming never allocates.
//
// A timer armed from inside a callback that this queue fires counts its delay from the
// time that callback was due, not from when it ran, so a chain of steps keeps its tempo
// however late single steps run. A callback that runs more than kLateBound late (a
// stalled machine) counts from now instead, so the chain never rushes to catch up.
//
// Not locked: its owner serialises every call but Fire, which runs outside the lock.
class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;

    // One string pends one step; the rest is room for steps of strings that sndQuit
    // ended, which stay pending until their time (the stress test, quitting and
    // reopening at random, leaves up to about 50).
    static constexpr size_t kCapacity = 128;
    // Far above the thread's usual lateness (well under 1 ms), and a note this much
    // shorter still sounds on the beat.
    static constexpr Clock::duration kLateBound = std::chrono::milliseconds(20);

    struct Timer {
        Clock::time_point due;
        uint32_t id;
        TIMECALLBACK callback;
        uintptr_t user;
    };

    TimerQueue();

    // Returns the timer's id, or 0 when kCapacity timers are pending already.
    uint32_t Arm(uint32_t delayMs, TIMECALLBACK callback, uintptr_t user, Clock::time_point now);
    std::optional<Clock::time_point> NextDue() const;
    // Removes and returns the earliest timer; the queue must not be empty.
    Timer TakeFirst();
    // Runs the timer's callback on the calling thread.
    void Fire(const Timer &timer) const;
    void Clear();

private:
    std::vector<Timer> pending_;  // earliest first; equal due times in the order armed
    uint32_t nextId_ = 1;
};

}  // namespace pitchlet::platform
