// A timer behind the platform's timer seam: logs each delay asked for ("wait <ms>",
// "wait <ms> refused"), keeps the pending callbacks and fires them only on demand.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "EventLog.h"
#include "platform/mmtimer.h"

namespace pitchlet::testing {

class FakeTimer {
public:
    explicit FakeTimer(EventLog &log);
    ~FakeTimer();  // puts the real timer back
    FakeTimer(const FakeTimer &) = delete;
    FakeTimer &operator=(const FakeTimer &) = delete;

    // The next `count` arms fail (-1: every one from now on).
    void RefuseArms(int count);
    // Fires the oldest pending timer on the calling thread; false when none is pending.
    bool FireNext();
    // Fires until none is pending or `limit` have fired; returns how many fired.
    int FireAll(int limit);
    size_t Pending() const;

private:
    struct Armed {
        uint32_t delay;
        TIMECALLBACK callback;
        uintptr_t user;
        uint32_t id;
    };
    EventLog &log_;
    mutable std::mutex mutex_;
    std::deque<Armed> pending_;
    int refuse_ = 0;
    uint32_t nextId_ = 1;
};

}  // namespace pitchlet::testing
