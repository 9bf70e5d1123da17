// One-shot millisecond timers, each callback run once on the process's one timer
// thread, on the monotonic clock (Timer.cpp).
#pragma once

#include <cstdint>
#include <functional>

using TIMECALLBACK = void (*)(uint32_t timerId, uint32_t msg, uintptr_t user, uintptr_t reserved1,
                              uintptr_t reserved2);

constexpr uint32_t TIME_ONESHOT = 0;

// Arms a one-shot timer; returns its id, or 0 when it cannot be armed (then the
// callback never runs).
uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolutionMs, TIMECALLBACK callback,
                      uintptr_t user, uint32_t flags);

namespace pitchlet::platform {

// Test seam: while set, timeSetEvent forwards every call here instead of to the
// timer thread. An empty function puts the real timer back.
using TimerBackend = std::function<uint32_t(uint32_t delayMs, uint32_t resolutionMs,
                                            TIMECALLBACK callback, uintptr_t user, uint32_t flags)>;
void SetTimerBackendForTesting(TimerBackend backend);

}  // namespace pitchlet::platform
