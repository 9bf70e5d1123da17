// Sound buffers: a secondary buffer holds 16-bit mono samples that loop at a volume
// while playing; the primary buffer only takes a format (the stream has its own).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Mixer.h"
#include "dsound.h"

namespace pitchlet::platform {

class SoundDevice;

class SoundBuffer final : public IDirectSoundBuffer {
public:
    // bytes: even and non-zero; format: IsPlayableFormat. The returned pointer
    // carries the one reference that Release drops. Throws std::bad_alloc.
    static IDirectSoundBuffer *Create(std::shared_ptr<SoundDevice> device, uint32_t bytes,
                                      const WAVEFORMATEX &format);

    HRESULT SetFormat(const WAVEFORMATEX *format) override;
    HRESULT Lock(uint32_t offset, uint32_t bytes, void **region1, uint32_t *bytes1, void **region2,
                 uint32_t *bytes2, uint32_t flags) override;
    HRESULT Unlock(void *region1, uint32_t bytes1, void *region2, uint32_t bytes2) override;
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(uint32_t position) override;
    HRESULT SetVolume(int32_t volume) override;
    uint32_t Release() override;

    explicit SoundBuffer(std::shared_ptr<SoundDevice> device);
    ~SoundBuffer() override;

private:
    uint32_t Bytes() const { return static_cast<uint32_t>(samples_.size() * sizeof(int16_t)); }

    const std::shared_ptr<SoundDevice> device_;
    std::unique_ptr<SoundBuffer> self_;
    std::atomic<uint32_t> references_{1};

    std::vector<int16_t> samples_;
    // Guarded by the device's mixer lock. The voice is what the mixer has reached; Play,
    // Stop, the position and the volume reach it at their own frame (SoundDevice::ChangeLocked).
    Voice voice_;
};

// The primary buffer. It has no state and needs no device, so one object serves
// every device: callers may drop it before or after their device, or never release
// it at all, and nothing is kept alive or lost. Release does nothing.
IDirectSoundBuffer *PrimaryBuffer();

}  // namespace pitchlet::platform
