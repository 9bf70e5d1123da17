#include "SoundBuffer.h"

#include "SoundDevice.h"

namespace pitchlet::platform {

namespace {

class Primary final : public IDirectSoundBuffer {
public:
    HRESULT SetFormat(const WAVEFORMATEX *format) override {
        return IsPlayableFormat(format) ? DS_OK : DSERR_INVALIDPARAM;
    }
    // No samples of its own to lock or place.
    HRESULT Lock(uint32_t, uint32_t, void **, uint32_t *, void **, uint32_t *, uint32_t) override {
        return DSERR_INVALIDCALL;
    }
    HRESULT Unlock(void *, uint32_t, void *, uint32_t) override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(uint32_t) override { return DSERR_INVALIDCALL; }
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override {
        return reserved == 0 && priority == 0 && flags == DSBPLAY_LOOPING ? DS_OK
                                                                          : DSERR_INVALIDPARAM;
    }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetVolume(int32_t volume) override {
        return volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX ? DSERR_INVALIDPARAM : DS_OK;
    }
    uint32_t Release() override { return 0; }
};

}  // namespace

IDirectSoundBuffer *PrimaryBuffer() {
    static Primary primary;
    return &primary;
}

// AddVoice grows the device's list now, so that a later Play finds room in it without allocating.
SoundBuffer::SoundBuffer(std::shared_ptr<SoundDevice> device) : device_(std::move(device)) {
    device_->AddVoice();
}

// Leaves the mixer's list before samples_ is freed. The guard unlocks at the end of the body,
// before device_ lets go of what may be the last share of the device and its mutex.
SoundBuffer::~SoundBuffer() {
    std::lock_guard lock(device_->MixLock());
    device_->ForgetVoiceLocked(&voice_);
}

IDirectSoundBuffer *SoundBuffer::Create(std::shared_ptr<SoundDevice> device, uint32_t bytes,
                                        const WAVEFORMATEX &format) {
    auto buffer = std::make_unique<SoundBuffer>(std::move(device));
    buffer->samples_.assign(bytes / sizeof(int16_t), 0);
    // The voice views the vector's storage, so samples_ must not be resized after this.
    buffer->voice_.samples = buffer->samples_;
    // 44100 / 22050 gives 2 output frames per sample, 44100 / 44100 gives 1.
    buffer->voice_.hold = SoundDevice::kOutputRate / format.nSamplesPerSec;
    SoundBuffer *raw = buffer.get();
    raw->self_ = std::move(buffer);
    return raw;
}

// A secondary buffer's format is fixed when it is made.
HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX *) { return DSERR_INVALIDCALL; }

HRESULT SoundBuffer::Lock(uint32_t, uint32_t, void **region1, uint32_t *bytes1, void **region2,
                          uint32_t *bytes2, uint32_t flags) {
    if (!region1 || !bytes1) return DSERR_INVALIDPARAM;
    // Only whole-buffer locks: the tones are written once, from the start.
    if (flags != DSBLOCK_ENTIREBUFFER) return DSERR_INVALIDPARAM;
    {
        std::lock_guard lock(device_->MixLock());
        if (voice_.locked) return DSERR_INVALIDCALL;
        voice_.locked = true;
        device_->UpdateAudibleLocked(&voice_);
    }
    *region1 = samples_.data();
    *bytes1 = Bytes();
    if (region2) *region2 = nullptr;
    if (bytes2) *bytes2 = 0;
    return DS_OK;
}

HRESULT SoundBuffer::Unlock(void *region1, uint32_t bytes1, void *region2, uint32_t) {
    std::lock_guard lock(device_->MixLock());
    if (!voice_.locked) return DSERR_INVALIDCALL;
    if (region1 != samples_.data() || bytes1 > Bytes() || region2) return DSERR_INVALIDPARAM;
    voice_.locked = false;
    device_->UpdateAudibleLocked(&voice_);
    return DS_OK;
}

HRESULT SoundBuffer::Play(uint32_t reserved, uint32_t priority, uint32_t flags) {
    // Buffers only loop; a one-shot play is not supported.
    if (reserved != 0 || priority != 0 || flags != DSBPLAY_LOOPING) return DSERR_INVALIDPARAM;
    std::lock_guard lock(device_->MixLock());
    device_->ChangeLocked(&voice_, SoundDevice::Change::Play);
    return DS_OK;
}

HRESULT SoundBuffer::Stop() {
    std::lock_guard lock(device_->MixLock());
    device_->ChangeLocked(&voice_, SoundDevice::Change::Stop);
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(uint32_t position) {
    if (position >= Bytes()) return DSERR_INVALIDPARAM;
    std::lock_guard lock(device_->MixLock());
    device_->ChangeLocked(&voice_, SoundDevice::Change::Position,
                          static_cast<int32_t>(position / sizeof(int16_t) * voice_.hold));
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(int32_t volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    const int32_t gain = GainFromVolume(volume);  // the power outside the lock
    std::lock_guard lock(device_->MixLock());
    device_->ChangeLocked(&voice_, SoundDevice::Change::Gain, gain);
    return DS_OK;
}

uint32_t SoundBuffer::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        // Stops at this moment, and goes once the stream has played to it; nothing below
        // touches the object.
        const std::shared_ptr<SoundDevice> device = device_;  // outlives this object
        device->Retire(std::move(self_), &voice_);
    }
    return left;
}

}  // namespace pitchlet::platform
