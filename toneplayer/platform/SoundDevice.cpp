/*
 * Checks buffer requests, keeps the list of audible voices and mixes them for the output stream.
 * Mix and the buffers' changes to their voices run under one mutex, so a change falls between two
 * mixed blocks. A published device holds a share of itself until Release brings the count to zero,
 * and each SoundBuffer holds another, so the device and its stream stay until the last share goes.
 */
#include "SoundDevice.h"

#include <algorithm>
#include <new>

#include "SoundBuffer.h"

namespace pitchlet::platform {

namespace {

constexpr uint32_t kDescriptionSize = 20;
// Keeps every play position (in output frames) within 32 bits.
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

}  // namespace

bool IsPlayableFormat(const WAVEFORMATEX *format) {
    if (!format) return false;
    const uint32_t rate = format->nSamplesPerSec;
    return format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels == 1 &&
           format->wBitsPerSample == 16 && format->nBlockAlign == 2 &&
           (rate == SoundDevice::kOutputRate || rate == SoundDevice::kOutputRate / 2) &&
           format->nAvgBytesPerSec == 2 * rate;
}

std::shared_ptr<SoundDevice> SoundDevice::Make() { return std::make_shared<SoundDevice>(); }

// The device must already belong to a shared_ptr, as Make arranges; otherwise shared_from_this
// throws.
IDirectSound *SoundDevice::Publish() {
    self_ = shared_from_this();
    references_ = 1;
    return this;
}

void SoundDevice::AttachStream(std::unique_ptr<OutputStream> stream) { stream_ = std::move(stream); }

SoundDevice::~SoundDevice() {
    // Stop the stream's calls before the voices' list goes.
    stream_.reset();
}

HRESULT SoundDevice::SetCooperativeLevel(uintptr_t, uint32_t level) {
    // There is no other program's sound to yield to: both levels are granted.
    return level == DSSCL_NORMAL || level == DSSCL_PRIORITY ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT SoundDevice::CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer,
                                       void *outer) {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!desc || outer || desc->dwSize != kDescriptionSize) return DSERR_INVALIDPARAM;
    try {
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            *buffer = PrimaryBuffer();
            return DS_OK;
        }
        const uint32_t bytes = desc->dwBufferBytes;
        // At least one whole 16-bit sample: MixVoices reads a sample before it tests for the end,
        // so an empty voice would be read out of bounds.
        if (bytes == 0 || bytes % 2 != 0 || bytes > kMaxBufferBytes ||
            !IsPlayableFormat(desc->lpwfxFormat))
            return DSERR_INVALIDPARAM;
        *buffer = SoundBuffer::Create(shared_from_this(), bytes, *desc->lpwfxFormat);
        return DS_OK;
    } catch (const std::bad_alloc &) {
        return DSERR_OUTOFMEMORY;
    }
}

uint32_t SoundDevice::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        // Goes now unless a buffer still holds the device.
        auto last = std::move(self_);
    }
    return left;
}

void SoundDevice::Mix(std::span<int16_t> out) {
    std::lock_guard lock(mixMutex_);
    // With no audible voice this still fills out with zeros.
    MixVoices(audible_, out);
    mixCount_.fetch_add(1, std::memory_order_release);
}

void SoundDevice::AddVoice() {
    std::lock_guard lock(mixMutex_);
    // Reserving comes first: if it throws, the count is unchanged.
    audible_.reserve(voices_ + 1);
    ++voices_;
}

void SoundDevice::ForgetVoiceLocked(Voice *voice) {
    SetAudibleLocked(voice, false);
    --voices_;
}

// Asking for the state a voice already has changes nothing; a voice listed twice would be mixed
// twice and advance at double speed. AddVoice has reserved a place for each voice, so push_back
// does not allocate.
void SoundDevice::SetAudibleLocked(Voice *voice, bool audible) {
    const auto found = std::find(audible_.begin(), audible_.end(), voice);
    if (audible && found == audible_.end()) {
        audible_.push_back(voice);
    } else if (!audible && found != audible_.end()) {
        audible_.erase(found);
    }
}

}  // namespace pitchlet::platform
