#include "StreamClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pitchlet::platform {

namespace {

// The loop's bandwidth: it follows changes of pace slower than a second and averages out
// the jitter of single callbacks.
constexpr double kBandwidthHz = 1.0;
// Callbacks after a lock that are fitted with a straight line before the loop takes over:
// a loop wide enough to find a pace far from the nominal one (the disk driver's, 11 %
// fast) would follow every callback's jitter while it does.
constexpr uint32_t kFittedTicks = 64;
// How far the pace may be taken from the nominal one: well beyond any real stream (the disk
// driver is 11 % fast), but never the pace of a burst, in which a server pulls several
// blocks at one moment to fill its buffer.
constexpr double kPaceRange = 2.0;

}  // namespace

void StreamClock::Lock(double now, uint64_t first, uint32_t frames, double rate) {
    rate_ = rate;
    nominal_ = period_ = frames / rate;
    locked_ = now;
    start_ = now;
    next_ = now + period_;
    first_ = first;
    frames_ = frames;
    ticks_ = 0;
    sumK_ = sumT_ = sumKK_ = sumKT_ = 0;
}

void StreamClock::Rephase(double now, uint64_t first) {
    // The pace found so far still holds; a fit under way starts again from here.
    locked_ = start_ = now;
    next_ = now + period_;
    first_ = first;
    if (ticks_ + 1 < kFittedTicks) ticks_ = 0;
    sumK_ = sumT_ = sumKK_ = sumKT_ = 0;
}

bool StreamClock::Tick(double now, uint64_t first, uint32_t frames) {
    if (frames != frames_ || first != first_ + frames_) {
        Lock(now, first, frames, rate_);
        return false;
    }
    // Two blocks late is no jitter but a stall: the stream stands where it now is. Early
    // callbacks need no such care: a stream that pulls ahead (a server filling its buffer
    // at the start) is followed, and the fit soon outweighs it.
    const double error = now - next_;
    if (error > 2 * period_) {
        Rephase(now, first);
        return false;
    }
    first_ = first;
    if (ticks_ + 1 < kFittedTicks) {
        ++ticks_;
        // Least squares of the callbacks' times over their block numbers, the lock's
        // callback being block 0 at time 0.
        const double k = ticks_, t = now - locked_, n = k + 1;
        sumK_ += k;
        sumT_ += t;
        sumKK_ += k * k;
        sumKT_ += k * t;
        period_ = Bounded((n * sumKT_ - sumK_ * sumT_) / (n * sumKK_ - sumK_ * sumK_));
        start_ = locked_ + (sumT_ - period_ * sumK_) / n + period_ * k;
        next_ = start_ + period_;
        return true;
    }
    const double omega = 2 * std::numbers::pi * kBandwidthHz * period_;
    start_ = next_;
    next_ = std::max(next_ + std::numbers::sqrt2 * omega * error + period_,
                     start_ + nominal_ / kPaceRange);
    period_ = Bounded(period_ + omega * omega * error);
    return true;
}

double StreamClock::Bounded(double period) const {
    return std::clamp(period, nominal_ / kPaceRange, nominal_ * kPaceRange);
}

double StreamClock::FrameAt(double when) const {
    return double(first_) + (when - start_) * frames_ / (next_ - start_);
}

}  // namespace pitchlet::platform
