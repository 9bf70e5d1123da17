#include "SoundDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#include "DueTime.h"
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

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<SoundDevice> SoundDevice::Make(TimeSource now, uint32_t framesPerCallback) {
    return std::make_shared<SoundDevice>(std::move(now), framesPerCallback);
}

SoundDevice::SoundDevice(TimeSource now, uint32_t framesPerCallback)
    : now_(std::move(now)),
      // Silent from the start: the timeline follows the stream until something sounds.
      silentFrames_(static_cast<uint64_t>(kCatchUpSilenceSeconds * kOutputRate)),
      pending_(kMaxPendingChanges) {
    // Until the first callback the stream is taken to start now.
    if (now_) clock_.Start(now_(), framesPerCallback, kOutputRate);
}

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
        PlayOut();
        std::vector<Retired> retired;
        {
            std::lock_guard lock(mixMutex_);
            for (Retired &r : retired_) retired.push_back(std::move(r));
            retired_.clear();
        }
        // The retired buffers go outside the lock, and with them their hold on the device.
        retired.clear();
        // Goes now unless a buffer still holds the device.
        auto last = std::move(self_);
    }
    return left;
}

void SoundDevice::PlayOut() {
    if (!now_ || !stream_) return;
    uint64_t target = 0;
    {
        std::lock_guard lock(mixMutex_);
        // Played once the stream has pulled a run and a block past it: a server pulls again
        // only when it has played what it holds.
        target = lastFrame_ + static_cast<uint64_t>(clock_.LargestRun() + clock_.BlockFrames());
        if (!changed_ || mixed_.load(std::memory_order_relaxed) >= target) return;
    }
    // A stream that stalls (a server waking up) may resume late; one that died holds the
    // release no longer than the lag a stream may have.
    const double deadline = SteadySeconds() + kMaxLagSeconds;
    while (MixedFrames() < target && SteadySeconds() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SoundDevice::Retire(std::unique_ptr<SoundBuffer> buffer, Voice *voice) {
    std::vector<Retired> done;
    {
        std::lock_guard lock(mixMutex_);
        if (now_ && references_.load() > 0 && (voice->playing || HasPendingLocked(voice))) {
            ChangeLocked(voice, Change::Stop);
            ReapLocked(done);
            retired_.push_back({std::move(buffer), voice});  // within the room made for it
            return;
        }
    }
    // Destroyed here, outside the lock, with the buffers that finished meanwhile.
}

void SoundDevice::ReapLocked(std::vector<Retired> &done) {
    const auto finished = [this](const Retired &r) { return !r.voice->playing && !HasPendingLocked(r.voice); };
    for (Retired &r : retired_)
        if (finished(r)) done.push_back(std::move(r));
    std::erase_if(retired_, [](const Retired &r) { return !r.buffer; });
}

void SoundDevice::Mix(std::span<int16_t> out) {
    std::lock_guard lock(mixMutex_);
    const uint64_t first = mixed_.load(std::memory_order_relaxed);
    const auto frames = static_cast<uint32_t>(out.size());
    if (now_) {
        const double moved = clock_.Tick(now_(), first, frames, anchored_);
        // Nothing placed has sounded yet: what waits moves with the line, as if it had been
        // placed on it.
        if (moved > 0 && !anchored_) ShiftPendingLocked(static_cast<uint64_t>(std::llround(moved)));
        const double limit = kMaxLagSeconds * kOutputRate;
        if (clock_.Lag() > limit) {
            const double excess = clock_.Lag() - limit;
            clock_.Shift(-excess);
            GiveUpLocked(static_cast<uint64_t>(excess));
        }
        // Silent long enough, with nothing waiting: the line follows the stream again, and
        // a lag left by a stall goes.
        if (count_ == 0 && silentFrames_ >= kCatchUpSilenceSeconds * kOutputRate) {
            clock_.Resync();
            anchored_ = false;
        }
    }
    for (size_t done = 0; done < out.size();) {
        while (count_ > 0 && FrontLocked().frame <= first + done) PopLocked();
        const size_t until =
            count_ > 0 ? std::min<size_t>(out.size(), FrontLocked().frame - first) : out.size();
        MixVoices(audible_, out.subspan(done, until - done));
        done = until;
    }
    silentFrames_ = count_ == 0 && audible_.empty() ? silentFrames_ + frames : 0;
    mixed_.store(first + frames, std::memory_order_release);
}

void SoundDevice::ChangeLocked(Voice *voice, Change change, int32_t value) {
    // Stopping what neither plays nor is about to changes nothing, and would only keep a
    // release waiting for the stream.
    if (change == Change::Stop && !voice->playing && !HasPendingLocked(voice)) return;
    const uint64_t next = mixed_.load(std::memory_order_relaxed);
    uint64_t frame = next;
    if (now_) {
        // Made later than the slack allows, it goes at the next frame mixed.
        const double at = std::round(clock_.FrameFor(DueTimeOr(now_())));
        frame = std::max({next, lastFrame_, static_cast<uint64_t>(std::max(0.0, at))});
    }
    if (count_ == pending_.size()) PopLocked();
    pending_[(head_ + count_) % pending_.size()] = {frame, voice, value, change};
    ++count_;
    lastFrame_ = frame;
    changed_ = true;
}

bool SoundDevice::HasPendingLocked(const Voice *voice) const {
    for (size_t i = 0; i < count_; ++i)
        if (pending_[(head_ + i) % pending_.size()].voice == voice) return true;
    return false;
}

void SoundDevice::ShiftPendingLocked(uint64_t frames) {
    for (size_t i = 0; i < count_; ++i) pending_[(head_ + i) % pending_.size()].frame += frames;
    if (count_ > 0) lastFrame_ += frames;
}

void SoundDevice::GiveUpLocked(uint64_t frames) {
    // Moved earlier by what lies past the bound: whatever then falls before the next
    // block takes effect at its start.
    const auto earlier = [frames](uint64_t frame) { return frame > frames ? frame - frames : 0; };
    for (size_t i = 0; i < count_; ++i) {
        Pending &p = pending_[(head_ + i) % pending_.size()];
        p.frame = earlier(p.frame);
    }
    lastFrame_ = earlier(lastFrame_);
}

void SoundDevice::PopLocked() {
    ApplyLocked(FrontLocked());
    anchored_ = true;
    head_ = (head_ + 1) % pending_.size();
    --count_;
}

void SoundDevice::ApplyLocked(const Pending &pending) {
    Voice *voice = pending.voice;
    switch (pending.change) {
    case Change::Play: voice->playing = true; break;
    case Change::Stop: voice->playing = false; break;
    case Change::Position: voice->position = static_cast<uint32_t>(pending.value); break;
    case Change::Gain: voice->gain = pending.value; break;
    }
    UpdateAudibleLocked(voice);
}

void SoundDevice::AddVoice() {
    std::lock_guard lock(mixMutex_);
    audible_.reserve(voices_ + 1);
    retired_.reserve(voices_ + 1);
    ++voices_;
}

void SoundDevice::ForgetVoiceLocked(Voice *voice) {
    // Its pending changes go with it; the rest keep their order.
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Pending &p = pending_[(head_ + i) % pending_.size()];
        if (p.voice != voice) pending_[(head_ + kept++) % pending_.size()] = p;
    }
    count_ = kept;
    voice->playing = false;
    UpdateAudibleLocked(voice);
    --voices_;
}

void SoundDevice::UpdateAudibleLocked(Voice *voice) {
    const bool audible = voice->playing && !voice->locked;
    const auto found = std::find(audible_.begin(), audible_.end(), voice);
    if (audible && found == audible_.end()) {
        audible_.push_back(voice);
    } else if (!audible && found != audible_.end()) {
        audible_.erase(found);
    }
}

}  // namespace pitchlet::platform
