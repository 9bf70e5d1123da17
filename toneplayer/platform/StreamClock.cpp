#include "StreamClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pitchlet::platform {

namespace {

// Callbacks closer together than this share of a block's time are one run, pulled at one
// moment.
constexpr double kRunShare = 0.25;
// A stream that pulled nothing for this long stood still (a server waking up, a stall):
// its pace and envelope are taken from what came after. Longer than any server's period.
constexpr double kStillSeconds = 0.3;
// The envelope the line is laid onto when it is resynced.
constexpr double kEnvelopeSeconds = 1.0;
// Sound clocks, a card's crystal or the system clock behind a server, run within a tenth of
// a percent or so of their nominal rate; a driver that paces itself by sleeping (SDL's disk
// and dummy drivers) is off by a tenth and more, and wanders.
constexpr double kNominalShare = 0.02;
// Until a stream has run this long its measured pace is no better than the nominal: on a
// busy machine its callbacks stray by several ms, which over a second sways a fit by tenths
// of a percent.
constexpr double kSettledSeconds = 2.5;
// A stream whose callbacks stray from their straight line by less than this share of a
// block's time pulls one block at a time: its pace is measured over its latest callbacks,
// from the first few on, and followed as it wanders. One that pulls in runs needs seconds.
constexpr double kSteadyShare = 0.25;
constexpr size_t kSteadyWindow = 64;
// A sound server's callbacks stray by a millisecond and more, so a few of them can look like
// a pace tenths off; a self-paced driver is told from the first few only where they keep
// to a tight line, else from this many.
constexpr size_t kFewCallbacks = 8;
constexpr double kTightShare = 0.05;
constexpr size_t kSteadyCallbacks = 32;
// A gap of this many blocks' time is no single-block pull (PulseAudio asked for 20 ms pulls
// five blocks at a quicker pace, then waits).
constexpr double kSteadyGapBlocks = 1.5;
constexpr double kRunsSeconds = kSettledSeconds;
// The pace is measured again every this many callbacks.
constexpr uint32_t kPaceEvery = 16;

// Sums for a least-squares line of frames over times.
struct LineSums {
    double n = 0, st = 0, sf = 0, stt = 0, stf = 0;
    void Add(double t, double f) {
        ++n;
        st += t;
        sf += f;
        stt += t * t;
        stf += t * f;
    }
    double Denominator() const { return n * stt - st * st; }
    double Slope() const { return (n * stf - st * sf) / Denominator(); }
};

}  // namespace

void StreamClock::Start(double now, uint32_t blockFrames, double rate) {
    rate_ = pace_ = rate;
    block_ = blockFrames;
    time0_ = lastTime_ = now;
    frame0_ = 0;
    lag_ = run_ = largestRun_ = 0;
    ticks_ = 0;
    head_ = count_ = stretch_ = 0;
}

double StreamClock::Tick(double now, uint64_t first, uint32_t frames, bool anchored) {
    const double blockSeconds = block_ / rate_;
    const double since = now - lastTime_;
    run_ = ticks_ > 0 && since < kRunShare * blockSeconds ? run_ + frames : frames;
    largestRun_ = std::max(largestRun_, run_);
    if (ticks_ > 0 && since > kStillSeconds) stretch_ = 0;
    lastTime_ = now;
    ++ticks_;

    const double end = double(first) + frames;
    if (count_ == kHistory) {
        head_ = (head_ + 1) % kHistory;
        --count_;
    }
    history_[(head_ + count_) % kHistory] = {now, end};
    ++count_;
    stretch_ = std::min(stretch_ + 1, count_);
    if (ticks_ % kPaceEvery == 0 || stretch_ == kFewCallbacks || stretch_ == kSteadyCallbacks) UpdatePace(now);

    const double excess = end - LineAt(now);
    lag_ = std::max(0.0, -excess);
    if (excess > 0 && (!anchored || excess > 0.5 * SlackFrames())) {
        // By whole frames, so that what moves with the line moves by just as much.
        const double move = std::ceil(excess);
        frame0_ += move;
        return move;
    }
    return 0;
}

size_t StreamClock::FirstSince(double from) const {
    size_t i = count_ - stretch_;
    while (i + 1 < count_ && At(i).time < from) ++i;
    return i;
}

void StreamClock::Resync() {
    if (count_ == 0) return;
    double top = -std::numeric_limits<double>::infinity();
    for (size_t i = FirstSince(lastTime_ - kEnvelopeSeconds); i < count_; ++i)
        top = std::max(top, At(i).end - pace_ * (At(i).time - time0_));
    frame0_ = top;
    lag_ = std::max(0.0, LineAt(lastTime_) - At(count_ - 1).end);
}

void StreamClock::SetPace(double pace, double now) {
    frame0_ = LineAt(now);
    time0_ = now;
    pace_ = pace;
}

void StreamClock::UpdatePace(double now) {
    if (stretch_ < kFewCallbacks) return;
    const size_t from = count_ - stretch_;
    const double span = At(count_ - 1).time - At(from).time;
    double pace = rate_;
    Fit latest{}, whole{};
    const bool fitted = LeastSquares(count_ - std::min(stretch_, kSteadyWindow), latest);
    if (!fitted || !latest.steady || (stretch_ < kSteadyCallbacks && !latest.tight)) {
        // Pulled in runs: measured through the runs' tops, which a run's size does not sway
        // as it does a fit through every callback.
        if (span >= kRunsSeconds) pace = RunTopsPace(from);
    } else if (LeastSquares(from, whole) && std::abs(whole.slope / rate_ - 1) >= kNominalShare) {
        // A driver that paces itself by sleeping wanders: followed over its latest callbacks.
        pace = latest.slope;
    } else if (span >= kSettledSeconds) {
        pace = whole.slope;
    }
    pace = std::clamp(pace, rate_ / 2, rate_ * 2);
    if (pace != pace_) SetPace(pace, now);
}

bool StreamClock::LeastSquares(size_t from, Fit &fit) const {
    const size_t n = count_ - from;
    if (n < 2) return false;
    const double t0 = At(from).time, f0 = At(from).end;
    LineSums sums;
    for (size_t i = from; i < count_; ++i) sums.Add(At(i).time - t0, At(i).end - f0);
    if (sums.Denominator() <= 0) return false;
    fit.slope = sums.Slope();
    const double intercept = (sums.sf - fit.slope * sums.st) / sums.n;
    double squares = 0;
    bool oneBlockPulls = true;
    for (size_t i = from; i < count_; ++i) {
        const double r = At(i).end - f0 - (intercept + fit.slope * (At(i).time - t0));
        squares += r * r;
        if (i == from) continue;
        const double gap = At(i).time - At(i - 1).time;
        oneBlockPulls = oneBlockPulls && gap >= kRunShare * block_ / rate_ &&
                        gap <= kSteadyGapBlocks * block_ / rate_;
    }
    const double rms = std::sqrt(squares / n);
    fit.steady = oneBlockPulls && rms < kSteadyShare * block_;
    fit.tight = fit.steady && rms < kTightShare * block_;
    return true;
}

double StreamClock::RunTopsPace(size_t from) const {
    // Least squares through the last callback of each run: what the stream had mixed when
    // it stopped pulling. The stretch's first run is left out: a server fills its buffer then.
    const double t0 = At(from).time, f0 = At(from).end;
    LineSums sums;
    bool first = true;
    // The latest callback's run may go on: only runs that a later callback ended count.
    for (size_t i = from; i + 1 < count_; ++i) {
        if (At(i + 1).time - At(i).time < kRunShare * block_ / rate_) continue;
        if (std::exchange(first, false)) continue;
        sums.Add(At(i).time - t0, At(i).end - f0);
    }
    return sums.Denominator() > 0 ? sums.Slope() : pace_;
}

}  // namespace pitchlet::platform
