// The device object: hands out sound buffers and mixes the playing ones for the
// output stream. Buffers keep their device alive, so either may be released first.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Mixer.h"
#include "dsound.h"

namespace pitchlet::platform {

// Whatever drives Mix; destroying it must stop the calls (SdlSound.cpp).
class OutputStream {
public:
    virtual ~OutputStream() = default;
};

class SoundDevice final : public IDirectSound, public std::enable_shared_from_this<SoundDevice> {
public:
    // The stream's rate; a 22050 Hz buffer holds each sample for two frames.
    static constexpr uint32_t kOutputRate = 44100;

    // A device without a stream: something must call Mix (the SDL stream, or a test).
    static std::shared_ptr<SoundDevice> Make();
    // The outside reference that Release drops; the device lives on while a buffer holds it.
    IDirectSound *Publish();
    void AttachStream(std::unique_ptr<OutputStream> stream);

    HRESULT SetCooperativeLevel(uintptr_t window, uint32_t level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer,
                              void *outer) override;
    uint32_t Release() override;

    // Called on the stream's thread: fills out with the playing buffers' sum.
    void Mix(std::span<int16_t> out);
    // Mix calls so far. A Play is in the mix whose count is first seen after Play
    // returned, which lets a probe time a note's way to the stream.
    uint64_t MixCount() const { return mixCount_.load(std::memory_order_acquire); }

    // For the buffers: the mixer's lock, and (under it) which voices it mixes.
    // Room for every buffer's voice is made when the buffer is, so that starting one
    // never allocates.
    std::mutex &MixLock() { return mixMutex_; }
    void AddVoice();
    void SetAudibleLocked(Voice *voice, bool audible);
    void ForgetVoiceLocked(Voice *voice);

    SoundDevice() = default;
    ~SoundDevice() override;

private:
    std::shared_ptr<SoundDevice> self_;
    std::atomic<uint32_t> references_{0};

    std::mutex mixMutex_;
    // Guarded by mixMutex_.
    std::vector<Voice *> audible_;
    size_t voices_ = 0;
    std::atomic<uint64_t> mixCount_{0};

    // Last, so it is destroyed first: no Mix runs once the rest goes.
    std::unique_ptr<OutputStream> stream_;
};

// Accepts only what the mixer plays: 16-bit mono PCM at 44100 or 22050 Hz.
bool IsPlayableFormat(const WAVEFORMATEX *format);

}  // namespace pitchlet::platform
