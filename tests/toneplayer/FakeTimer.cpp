/*
 * Installs a backend that queues each timer armed, so a test steps time by hand, oldest first and
 * whatever the delay. The backend captures this object, so the destructor must remove it.
 */
#include "FakeTimer.h"

#include <string>

namespace pitchlet::testing {

FakeTimer::FakeTimer(EventLog &log) : log_(log) {
    pitchlet::platform::SetTimerBackendForTesting(
        [this](uint32_t delay, uint32_t resolution, TIMECALLBACK callback, uintptr_t user,
               uint32_t flags) -> uint32_t {
            std::lock_guard<std::mutex> lock(mutex_);
            std::string text = "wait " + std::to_string(delay);
            if (resolution != 0 || flags != TIME_ONESHOT) text += " (not one-shot at resolution 0)";
            if (refuse_ != 0) {
                // A negative count is never used up, so -1 refuses for good.
                if (refuse_ > 0) --refuse_;
                log_.Add(text + " refused");
                return 0;
            }
            log_.Add(text);
            const uint32_t id = nextId_++;
            pending_.push_back({delay, callback, user, id});
            return id;
        });
}

FakeTimer::~FakeTimer() { pitchlet::platform::SetTimerBackendForTesting(nullptr); }

void FakeTimer::RefuseArms(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = count;
}

bool FakeTimer::FireNext() {
    Armed armed{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) return false;
        armed = pending_.front();
        pending_.pop_front();
    }
    // Called with the mutex released: a callback that arms its next timer comes back into the
    // backend, which locks it again.
    armed.callback(armed.id, 0, armed.user, 0, 0);
    return true;
}

int FakeTimer::FireAll(int limit) {
    // The limit ends the loop when callbacks keep arming new timers.
    int fired = 0;
    while (fired < limit && FireNext()) ++fired;
    return fired;
}

size_t FakeTimer::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

}  // namespace pitchlet::testing
