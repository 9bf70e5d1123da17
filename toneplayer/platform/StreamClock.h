// Where the output stream stands at a given moment, in frames: a delay-locked loop over
// the callbacks' wall times and frame counts. One callback's time is off by the driver's
// jitter (a millisecond and more on a sound server); the loop follows the stream's
// average pace and phase instead, so a moment maps to the same frame however the
// callbacks around it were scheduled.
#pragma once

#include <cstdint>

namespace pitchlet::platform {

class StreamClock {
public:
    // Starts over: the block of `frames` frames from frame `first` begins at `now`.
    void Lock(double now, uint64_t first, uint32_t frames, double rate);
    // A callback at `now` that mixes `frames` frames from frame `first`. Returns false
    // when the callback came so much later than expected (a stall) that the loop started
    // over from it instead of following it.
    bool Tick(double now, uint64_t first, uint32_t frames);
    // The frame that the stream mixes at `when`: the last block's first frame, moved on
    // at the stream's pace; later than the last callback, it runs on from there.
    double FrameAt(double when) const;
    uint32_t BlockFrames() const { return frames_; }

private:
    void Rephase(double now, uint64_t first);
    double Bounded(double period) const;  // within the range of real paces

    double rate_ = 44100;      // nominal frames per second
    double nominal_ = 0;       // a block's nominal length, in seconds
    double locked_ = 0;        // when the loop was last locked
    double start_ = 0;         // smoothed time of the last block's start
    double next_ = 0;          // expected time of the next block's start
    double period_ = 0;        // smoothed length of a block, in seconds
    uint64_t first_ = 0;       // the last block's first frame
    uint32_t frames_ = 0;      // and its length
    uint32_t ticks_ = 0;       // callbacks since the loop was locked, while they are fitted
    double sumK_ = 0, sumT_ = 0, sumKK_ = 0, sumKT_ = 0;  // of block numbers and times
};

}  // namespace pitchlet::platform
