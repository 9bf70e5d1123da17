#include "StreamClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pitchlet::platform {

namespace {

// The loop's bandwidth once settled: it follows changes of pace slower than a second
// and averages out the jitter of single callbacks.
constexpr double kBandwidthHz = 1.0;
// Past this many callbacks the loop's gain no longer narrows.
constexpr uint32_t kSettledTicks = 1 << 16;

}  // namespace

void StreamClock::Lock(double now, uint64_t first, uint32_t frames, double rate) {
    rate_ = rate;
    period_ = frames / rate;
    start_ = now;
    next_ = now + period_;
    first_ = first;
    frames_ = frames;
    ticks_ = 0;
}

bool StreamClock::Tick(double now, uint64_t first, uint32_t frames) {
    if (frames != frames_ || first != first_ + frames_) {
        Lock(now, first, frames, rate_);
        return false;
    }
    const double error = now - next_;
    if (std::abs(error) > kRelock) {
        Lock(now, first, frames, rate_);
        return false;
    }
    // Wide at first, so that a stream whose pace is not the nominal one (the disk
    // driver sleeps in whole milliseconds) is followed within a few callbacks; then
    // narrowing to the settled bandwidth.
    if (ticks_ < kSettledTicks) ++ticks_;
    const double settled = 2 * std::numbers::pi * kBandwidthHz * period_;
    const double omega = std::max(settled, 0.5 / std::sqrt(double(ticks_)));
    start_ = next_;
    next_ += std::numbers::sqrt2 * omega * error + period_;
    period_ += omega * omega * error;
    first_ = first;
    return true;
}

double StreamClock::FrameAt(double when) const {
    return double(first_) + (when - start_) * frames_ / (next_ - start_);
}

}  // namespace pitchlet::platform
