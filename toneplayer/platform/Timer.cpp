// One-shot timers on one thread of the process. The thread starts at the first
// timer and is stopped and joined when the library is unloaded or the process
// exits; timers still pending then are dropped.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "mmtimer.h"

namespace pitchlet::platform {

namespace {

using Clock = std::chrono::steady_clock;

class TimerService {
public:
    TimerService() = default;
    TimerService(const TimerService &) = delete;
    TimerService &operator=(const TimerService &) = delete;

    ~TimerService() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            pending_.clear();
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
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error &) {
                return 0;
            }
        }
        const uint32_t id = nextId_;
        nextId_ = nextId_ == UINT32_MAX ? 1 : nextId_ + 1;
        // Equal due times keep the order they were armed in (multimap inserts at the end).
        const auto entry = pending_.emplace(due, Timer{id, callback, user});
        if (entry == pending_.begin()) wake_.notify_one();
        return id;
    }

private:
    struct Timer {
        uint32_t id;
        TIMECALLBACK callback;
        uintptr_t user;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (pending_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const auto first = pending_.begin();
            // A copy: the wait reads it again after waking, when the entry may be gone.
            const Clock::time_point due = first->first;
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            const Timer timer = first->second;
            pending_.erase(first);
            // Unlocked: the callback may arm the next timer.
            lock.unlock();
            timer.callback(timer.id, 0, timer.user, 0, 0);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Timer> pending_;  // guarded by mutex_
    uint32_t nextId_ = 1;                              // guarded by mutex_
    bool stopping_ = false;                            // guarded by mutex_
    std::thread thread_;                               // started under mutex_
};

TimerService &Service() {
    static TimerService service;
    return service;
}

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
