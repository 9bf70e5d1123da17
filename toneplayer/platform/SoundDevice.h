// The device object: hands out sound buffers and mixes the playing ones for the
// output stream. Buffers keep their device alive, so either may be released first.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Mixer.h"
#include "StreamClock.h"
#include "dsound.h"

namespace pitchlet::platform {

class SoundBuffer;

// Whatever drives Mix; destroying it must stop the calls (SdlSound.cpp).
class OutputStream {
public:
    virtual ~OutputStream() = default;
};

// Seconds on a monotonic clock.
using TimeSource = std::function<double()>;
double SteadySeconds();

class SoundDevice final : public IDirectSound, public std::enable_shared_from_this<SoundDevice> {
public:
    // The stream's rate; a 22050 Hz buffer holds each sample for two frames.
    static constexpr uint32_t kOutputRate = 44100;
    // How far behind the moment a change was made the stream may fall (a server that
    // stalls at start, a stream that pulls in bursts) before what was due longer ago is
    // given up: start-up stalls of sound servers last up to a second; a stream that
    // stops for longer has lost its device or its machine slept, and sound from that
    // far back no longer answers what the user did.
    static constexpr double kMaxLagSeconds = 2.0;
    // Silence the stream must have mixed, with no change pending, before it drops the
    // lag it fell behind by: longer than the rests inside a string, so that catching
    // up never shortens one.
    static constexpr double kCatchUpSilenceSeconds = 1.0;
    // Changes that may wait for the stream; past this the oldest takes effect at once.
    static constexpr size_t kMaxPendingChanges = 4096;

    // A device without a stream: something must call Mix (the SDL stream, or a test).
    // With a clock, every change goes on the stream's timeline (StreamClock.h) at the frame
    // of the moment it is meant for: a timer callback's due time (DueTime.h), else the
    // moment it is made. Without one, at the next frame mixed.
    static std::shared_ptr<SoundDevice> Make(TimeSource now = {}, uint32_t framesPerCallback = 256);
    // The outside reference that Release drops; the device lives on while a buffer holds it.
    // Dropping it waits, within kMaxLagSeconds, until the stream has played every change
    // made so far (the stops of the buffers released before it included), so that sound
    // already given is heard to its end.
    IDirectSound *Publish();
    void AttachStream(std::unique_ptr<OutputStream> stream);

    HRESULT SetCooperativeLevel(uintptr_t window, uint32_t level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer,
                              void *outer) override;
    uint32_t Release() override;

    // Called on the stream's thread: fills out with the playing buffers' sum, each change
    // applied at its own frame.
    void Mix(std::span<int16_t> out);
    // Frames mixed so far, and (for probes) the frame at which the latest change takes
    // effect: it has reached the stream once MixedFrames passes it.
    uint64_t MixedFrames() const { return mixed_.load(std::memory_order_acquire); }
    uint64_t LatestChangeFrame() {
        std::lock_guard lock(mixMutex_);
        return lastFrame_;
    }

    // For the buffers: the mixer's lock, and (under it) the voices' changes. Room for
    // every buffer's voice is made when the buffer is, so that starting one never allocates.
    enum class Change : uint8_t { Play, Stop, Position, Gain };
    std::mutex &MixLock() { return mixMutex_; }
    void AddVoice();
    void ChangeLocked(Voice *voice, Change change, int32_t value = 0);
    // Locking takes effect at once: the samples are being written.
    void UpdateAudibleLocked(Voice *voice);
    void ForgetVoiceLocked(Voice *voice);
    // A buffer whose last reference went: it stops at this moment on the timeline, and the
    // device keeps it until the stream has played to there, or destroys it at once where
    // nothing of it is left to play. Mixer lock not held.
    void Retire(std::unique_ptr<SoundBuffer> buffer, Voice *voice);

    SoundDevice(TimeSource now, uint32_t framesPerCallback);
    ~SoundDevice() override;

private:
    struct Pending {
        uint64_t frame;
        Voice *voice;
        int32_t value;
        Change change;
    };
    struct Retired {
        std::unique_ptr<SoundBuffer> buffer;
        Voice *voice;
    };
    void ApplyLocked(const Pending &pending);
    void PopLocked();
    void GiveUpLocked(uint64_t frames);
    void ShiftPendingLocked(uint64_t frames);
    bool HasPendingLocked(const Voice *voice) const;
    // Moves the retired buffers that have nothing left to play into `done`.
    void ReapLocked(std::vector<Retired> &done);
    void PlayOut();
    const Pending &FrontLocked() const { return pending_[head_]; }

    std::shared_ptr<SoundDevice> self_;
    std::atomic<uint32_t> references_{0};

    std::mutex mixMutex_;
    // Guarded by mixMutex_.
    std::vector<Voice *> audible_;
    size_t voices_ = 0;
    const TimeSource now_;
    StreamClock clock_;
    // Something placed on the timeline has sounded since it was last resynced: the line
    // then keeps its phase, so that later edges keep their distance from earlier ones.
    bool anchored_ = false;
    bool changed_ = false;       // any change made at all
    uint64_t silentFrames_;      // mixed since something last sounded or was pending
    uint64_t lastFrame_ = 0;     // of the latest change: changes stay in order
    std::vector<Pending> pending_;  // a ring of kMaxPendingChanges, oldest at head_
    size_t head_ = 0, count_ = 0;
    std::vector<Retired> retired_;  // room for every voice, made with it
    std::atomic<uint64_t> mixed_{0};

    // Last, so it is destroyed first: no Mix runs once the rest goes.
    std::unique_ptr<OutputStream> stream_;
};

// Accepts only what the mixer plays: 16-bit mono PCM at 44100 or 22050 Hz.
bool IsPlayableFormat(const WAVEFORMATEX *format);

}  // namespace pitchlet::platform
