// One-shot timers on one thread of the process. The thread starts at the first
// timer and is stopped and joined when the library is unloaded or the process
// exits; timers still pending then are dropped.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "DueTime.h"
#include "TimerQueue.h"
#include "mmtimer.h"

namespace pitchlet::platform {

namespace {

// The callback running on this thread, if a queue fired it: what a timer armed from it
// counts from.
struct Firing {
    const TimerQueue *queue = nullptr;
    TimerQueue::Clock::time_point due;
};
thread_local Firing firing;

}  // namespace

TimerQueue::TimerQueue() { pending_.reserve(kCapacity); }

uint32_t TimerQueue::Arm(uint32_t delayMs, TIMECALLBACK callback, uintptr_t user,
                         Clock::time_point now) {
    if (pending_.size() >= kCapacity) return 0;
    const bool chained = firing.queue == this && now - firing.due <= kLateBound;
    const Clock::time_point due = (chained ? firing.due : now) + std::chrono::milliseconds(delayMs);
    const uint32_t id = nextId_;
    nextId_ = nextId_ == UINT32_MAX ? 1 : nextId_ + 1;
    // After every timer due at the same time: they keep the order they were armed in.
    const auto place = std::upper_bound(pending_.begin(), pending_.end(), due,
                                        [](Clock::time_point t, const Timer &timer) { return t < timer.due; });
    pending_.insert(place, Timer{due, id, callback, user});  // within the reserved room
    return id;
}

std::optional<TimerQueue::Clock::time_point> TimerQueue::NextDue() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.front().due;
}

TimerQueue::Timer TimerQueue::TakeFirst() {
    const Timer first = pending_.front();
    pending_.erase(pending_.begin());
    return first;
}

void TimerQueue::Fire(const Timer &timer) const {
    struct Scope {
        Firing saved = firing;
        ~Scope() { firing = saved; }
    } scope;
    firing = {this, timer.due};
    // What the callback changes in the sound goes at the frame of this time.
    const ScopedDueTime due(std::chrono::duration<double>(timer.due.time_since_epoch()).count());
    timer.callback(timer.id, 0, timer.user, 0, 0);
}

void TimerQueue::Clear() { pending_.clear(); }

namespace {

using Clock = TimerQueue::Clock;

class TimerService {
public:
    TimerService() = default;
    TimerService(const TimerService &) = delete;
    TimerService &operator=(const TimerService &) = delete;

    ~TimerService() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.Clear();
        }
        wake_.notify_all();
        if (!thread_.joinable()) return;
        // A callback that ends the process runs on the timer thread itself.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    uint32_t Arm(uint32_t delayMs, TIMECALLBACK callback, uintptr_t user) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error &) {
                return 0;
            }
        }
        const std::optional<Clock::time_point> before = queue_.NextDue();
        const uint32_t id = queue_.Arm(delayMs, callback, user, now);
        // The thread sleeps until the earliest due time: wake it only for an earlier one.
        if (id != 0 && queue_.NextDue() != before) wake_.notify_one();
        return id;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // A copy: the wait reads it again after waking, when the timer may be gone.
            const std::optional<Clock::time_point> due = queue_.NextDue();
            if (!due) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < *due) {
                wake_.wait_until(lock, *due);
                continue;
            }
            const TimerQueue::Timer timer = queue_.TakeFirst();
            // Unlocked: the callback may arm the next timer.
            lock.unlock();
            queue_.Fire(timer);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    TimerQueue queue_;       // guarded by mutex_, but for Fire
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;     // started under mutex_
};

TimerService &Service() {
    static TimerService service;
    return service;
}
// Made when the library loads, so that no string pays for the timers' storage.
[[maybe_unused]] TimerService &loadedService = Service();

std::mutex backendMutex;
TimerBackend testBackend;  // guarded by backendMutex

}  // namespace

void SetTimerBackendForTesting(TimerBackend backend) {
    std::lock_guard lock(backendMutex);
    testBackend = std::move(backend);
}

}  // namespace pitchlet::platform

uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolutionMs, TIMECALLBACK callback,
                      uintptr_t user, uint32_t flags) {
    using namespace pitchlet::platform;
    TimerBackend backend;
    {
        std::lock_guard lock(backendMutex);
        backend = testBackend;
    }
    if (backend) return backend(delayMs, resolutionMs, callback, user, flags);
    if (!callback || flags != TIME_ONESHOT) return 0;
    try {
        return Service().Arm(delayMs, callback, user);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
