// The output stream's timeline: the frame at which a change meant for a given moment goes.
//
// Sound servers pull a stream in runs: a few blocks at one moment and then nothing for a
// while (PipeWire's PulseAudio service two blocks every 10.7 ms, PulseAudio asked for a
// long latency tens of ms at once), their whole buffer when the stream opens, and nothing
// at all while an idle server wakes up. The timeline is therefore a straight line at the
// stream's pace that stays above every frame the stream has mixed (the upper envelope of
// its callbacks), so a change placed on it never lands in a block that was already mixed,
// plus a slack for the lateness of the thread that makes the change. One late callback
// moves nothing; a stream that falls behind the line simply lags it (what is placed waits
// for the stream), and the lag is measured against the line, frames pulled against time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pitchlet::platform {

class StreamClock {
public:
    // Callbacks remembered for the pace and the envelope: some seconds of any stream.
    static constexpr size_t kHistory = 512;

    // Starts over: the stream is taken to mix frame 0 at `now`, at the nominal rate.
    void Start(double now, uint32_t blockFrames, double rate);
    // A callback at `now` about to mix [first, first + frames). Moves the line up where
    // the stream got ahead of it: always while nothing placed on it has sounded yet
    // (`anchored` false), else only where the stream ate into the slack by more than half,
    // since each such move shifts later edges against earlier ones. Returns the move, in
    // whole frames.
    double Tick(double now, uint64_t first, uint32_t frames, bool anchored);
    // Lays the line onto the envelope of the last second's callbacks: for when nothing
    // placed on it is pending or sounding, so that a lag left by a stall goes.
    void Resync();
    // Moves the line by `frames` (negative: earlier).
    void Shift(double frames) { frame0_ += frames; }

    // The frame for a change meant for `when`: the line's frame then, plus the slack.
    double FrameFor(double when) const { return LineAt(when) + SlackFrames(); }
    // How far the stream's mixed frames were behind the line at its last callback.
    double Lag() const { return lag_; }
    // The largest run of frames the stream has pulled at one moment.
    double LargestRun() const { return largestRun_; }
    double Pace() const { return pace_; }
    uint32_t BlockFrames() const { return block_; }
    // Room for the changing thread's lateness: a busy machine holds a thread back by
    // several ms.
    double SlackFrames() const { return 1.5 * block_; }

private:
    struct Callback {
        double time;
        double end;  // the frame after the block it mixed
    };
    double LineAt(double when) const { return frame0_ + pace_ * (when - time0_); }
    void SetPace(double pace, double now);
    struct Fit {
        double slope;  // frames per second
        bool steady;   // the callbacks keep close to the line: one block at a time
        bool tight;    // and very close
    };
    void UpdatePace(double now);
    // Least squares of the frames over the times of the callbacks from `from` on.
    bool LeastSquares(size_t from, Fit &fit) const;
    double RunTopsPace(size_t from) const;
    // The oldest remembered callback at or after `from` of the current stretch.
    size_t FirstSince(double from) const;
    const Callback &At(size_t i) const { return history_[(head_ + i) % kHistory]; }

    double rate_ = 44100;   // nominal frames per second
    double pace_ = 44100;   // the line's
    double time0_ = 0;      // the line passes frame frame0_ at time0_
    double frame0_ = 0;
    uint32_t block_ = 256;
    double lag_ = 0;
    double run_ = 0, largestRun_ = 0;
    double lastTime_ = 0;
    uint32_t ticks_ = 0;
    std::array<Callback, kHistory> history_{};
    size_t head_ = 0, count_ = 0;
    size_t stretch_ = 0;  // callbacks in history_ since the stream last stood still
};

}  // namespace pitchlet::platform
