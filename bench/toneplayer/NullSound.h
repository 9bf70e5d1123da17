// A sound device that does nothing but hold each buffer's bytes, behind the platform's
// sound seam; optionally it notes when each buffer was started and stopped.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound.h"

namespace pitchlet::bench {

// Lives around a whole sndInit to sndQuit span: it owns the devices, they own their buffers, and
// both refer back to it. Copying is ruled out because the installed hook holds this object's
// address.
class NullSound {
public:
    using Clock = std::chrono::steady_clock;
    struct Moment {
        bool play;  // false: stop
        Clock::time_point when;
    };

    NullSound() {
        pitchlet::platform::SetSoundBackendForTesting([this](IDirectSound **device) -> HRESULT {
            // Each device has its own heap block, so the pointer handed out stays valid when the
            // vector grows. Ownership stays here, which is why Release frees nothing.
            devices_.push_back(std::make_unique<Device>(*this));
            *device = devices_.back().get();
            return DS_OK;
        });
    }
    // Removes the hook before the captured this goes stale. PlayerLatency relies on it: it opens
    // the SDL stream only after its NullSound has left scope.
    ~NullSound() { pitchlet::platform::SetSoundBackendForTesting(nullptr); }
    NullSound(const NullSound &) = delete;
    NullSound &operator=(const NullSound &) = delete;

    void Record(bool on) { record_ = on; }
    // Returns a copy made under the lock, since steps on the timer thread may still be adding
    // entries.
    std::vector<Moment> Moments() {
        std::lock_guard<std::mutex> lock(mutex_);
        return moments_;
    }

private:
    class Buffer final : public IDirectSoundBuffer {
    public:
        Buffer(NullSound &owner, uint32_t bytes) : owner_(owner), bytes_(bytes) {}
        HRESULT SetFormat(const WAVEFORMATEX *) override { return DS_OK; }
        // Ignores offset, length and flags and offers the whole buffer as the first region. All
        // four out pointers are written, so none may be null.
        HRESULT Lock(uint32_t, uint32_t, void **region1, uint32_t *bytes1, void **region2,
                     uint32_t *bytes2, uint32_t) override {
            *region1 = bytes_.data();
            *bytes1 = static_cast<uint32_t>(bytes_.size());
            *region2 = nullptr;
            *bytes2 = 0;
            return DS_OK;
        }
        HRESULT Unlock(void *, uint32_t, void *, uint32_t) override { return DS_OK; }
        HRESULT Play(uint32_t, uint32_t, uint32_t) override { return owner_.Note(true); }
        HRESULT Stop() override { return owner_.Note(false); }
        HRESULT SetCurrentPosition(uint32_t) override { return DS_OK; }
        HRESULT SetVolume(int32_t) override { return DS_OK; }
        uint32_t Release() override { return 0; }

    private:
        NullSound &owner_;
        std::vector<uint8_t> bytes_;
    };
    class Device final : public IDirectSound {
    public:
        explicit Device(NullSound &owner) : owner_(owner) {}
        HRESULT SetCooperativeLevel(uintptr_t, uint32_t) override { return DS_OK; }
        HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, void *) override {
            // The size is fixed here for good, so the address that Lock gives out does not move.
            buffers_.push_back(std::make_unique<Buffer>(owner_, desc->dwBufferBytes));
            *buffer = buffers_.back().get();
            return DS_OK;
        }
        uint32_t Release() override { return 0; }

    private:
        NullSound &owner_;
        std::vector<std::unique_ptr<Buffer>> buffers_;
    };

    // Buffers call this from whichever thread plays or stops them. With recording off it costs one
    // test, which keeps it out of the play timings.
    HRESULT Note(bool play) {
        if (record_) {
            // Read before the lock is taken, so that waiting for the mutex does not shift the
            // recorded time.
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            moments_.push_back({play, now});
        }
        return DS_OK;
    }

    std::vector<std::unique_ptr<Device>> devices_;  // sndInit and sndQuit run on one thread
    std::mutex mutex_;
    std::vector<Moment> moments_;
    bool record_ = false;  // set before any string plays
};

}  // namespace pitchlet::bench
