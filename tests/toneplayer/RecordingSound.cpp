/*
 * Stands in for the DirectSound device and its buffers, logging the calls the player makes and
 * keeping what they set. Constructing a RecordingSound installs a backend that hands out fake
 * devices, and those create the fake buffers. Each call takes one shared mutex, checks that its
 * object has not been released, logs its text and fails if a test refused that exact text. Calls
 * that break the expected protocol are kept as violations for the test to check at its end.
 * Released objects stay in memory until the RecordingSound goes, so late calls on them can be
 * recorded.
 */
#include "RecordingSound.h"

#include <cstring>
#include <mutex>

namespace pitchlet::testing {

// State shared by the backend, the devices and the buffers. It lives on the heap behind a pointer,
// so the references they hold to it stay valid. The mutex is not recursive: the helpers here
// expect it held and must not lock it.
struct RecordingSound::Impl {
    explicit Impl(EventLog &l) : log(l) {}
    EventLog &log;
    mutable std::mutex mutex;
    std::set<std::string> refused;
    std::vector<std::unique_ptr<FakeDevice>> devices;
    std::vector<std::string> violations;
    bool keepReleasedBytes = false;

    // Logs the call; true when it is to fail. Mutex held.
    bool Call(const std::string &text) {
        // Logged before the refusal check, so a refused call shows in the log with the same text
        // as one that succeeds.
        log.Add(text);
        return refused.count(text) != 0;
    }
    // Mutex held, as for Call. The log gets the marked text to show when it happened, and the list
    // keeps the plain text even when logging is disabled.
    void Violation(const std::string &text) {
        log.Add(text + " (violation)");
        violations.push_back(text);
    }
};

// Owned by its FakeDevice, not by the caller. Release marks it and does not delete it. A refused
// setter leaves the record as it was, so the record shows the calls that succeeded.
class RecordingSound::FakeBuffer final : public IDirectSoundBuffer {
public:
    FakeBuffer(Impl &impl, Buffer record) : impl_(impl), record_(std::move(record)) {}
    ~FakeBuffer() override = default;

    HRESULT SetFormat(const WAVEFORMATEX *format) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("SetFormat")) return DSERR_GENERIC;
        if (impl_.Call(record_.name + ".SetFormat")) return DSERR_GENERIC;
        if (format != nullptr) record_.setFormat = *format;
        return DS_OK;
    }
    HRESULT Lock(uint32_t offset, uint32_t bytes, void **region1, uint32_t *bytes1, void **region2,
                 uint32_t *bytes2, uint32_t flags) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("Lock")) return DSERR_GENERIC;
        if (impl_.Call(record_.name + ".Lock")) return DSERR_GENERIC;
        // Odd arguments are noted, but the lock still goes ahead, so the caller's further steps
        // can be observed too.
        if (offset != 0 || bytes != 0 || flags != DSBLOCK_ENTIREBUFFER)
            impl_.Violation(record_.name + ".Lock with unexpected arguments");
        *region1 = record_.bytes.data();
        *bytes1 = static_cast<uint32_t>(record_.bytes.size());
        // The whole buffer is locked from its start, so it does not wrap and the second region
        // stays empty.
        if (region2 != nullptr) *region2 = nullptr;
        if (bytes2 != nullptr) *bytes2 = 0;
        record_.locked = true;
        return DS_OK;
    }
    HRESULT Unlock(void *region1, uint32_t bytes1, void *region2, uint32_t bytes2) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("Unlock")) return DSERR_GENERIC;
        // The refusal is kept for the return value, because the regions must be checked and the
        // lock flag cleared even when the call is to fail.
        const bool refused = impl_.Call(record_.name + ".Unlock");
        if (!record_.locked || region1 != record_.bytes.data() || bytes1 != record_.bytes.size() ||
            region2 != nullptr || bytes2 != 0)
            impl_.Violation(record_.name + ".Unlock with other regions than Lock gave");
        record_.locked = false;
        return refused ? DSERR_GENERIC : DS_OK;
    }
    // The first two arguments are ignored. The flags become part of the logged text, so a test
    // refuses a looping start as "tone24.Play(looping)".
    HRESULT Play(uint32_t, uint32_t, uint32_t flags) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("Play")) return DSERR_GENERIC;
        const std::string how = flags == DSBPLAY_LOOPING ? "looping" : std::to_string(flags);
        if (impl_.Call(record_.name + ".Play(" + how + ")")) return DSERR_GENERIC;
        record_.playing = true;
        record_.playFlags = flags;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("Stop")) return DSERR_GENERIC;
        // A refused Stop leaves the buffer marked as playing, so PlayingCount still counts it.
        if (impl_.Call(record_.name + ".Stop")) return DSERR_GENERIC;
        record_.playing = false;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(uint32_t position) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("SetCurrentPosition")) return DSERR_GENERIC;
        if (impl_.Call(record_.name + ".SetCurrentPosition(" + std::to_string(position) + ")"))
            return DSERR_GENERIC;
        record_.position = position;
        return DS_OK;
    }
    HRESULT SetVolume(int32_t volume) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("SetVolume")) return DSERR_GENERIC;
        if (impl_.Call(record_.name + ".SetVolume(" + std::to_string(volume) + ")"))
            return DSERR_GENERIC;
        record_.volume = volume;
        return DS_OK;
    }
    uint32_t Release() override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("Release")) return 0;
        // The result is dropped: a release cannot be refused.
        impl_.Call(record_.name + ".Release");
        record_.released = true;
        record_.playing = false;
        // Swapping with an empty vector gives the storage back, which clear() need not do. A write
        // through a pointer kept from Lock then hits freed memory, where address checks can see
        // it.
        if (!impl_.keepReleasedBytes) std::vector<uint8_t>().swap(record_.bytes);
        return 0;
    }

    const Buffer &Record() const { return record_; }

private:
    bool Alive(const char *what) {
        if (!record_.released) return true;
        impl_.Violation(record_.name + "." + what + " after Release");
        return false;
    }
    Impl &impl_;
    Buffer record_;
};

// Owns its buffers through unique_ptr, so the pointers given to the player stay valid while the
// vector grows. Release marks the device and keeps them.
class RecordingSound::FakeDevice final : public IDirectSound {
public:
    explicit FakeDevice(Impl &impl) : impl_(impl) {}
    ~FakeDevice() override = default;

    HRESULT SetCooperativeLevel(uintptr_t window, uint32_t level) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("SetCooperativeLevel")) return DSERR_GENERIC;
        const std::string name = level == DSSCL_PRIORITY ? "PRIORITY"
                                 : level == DSSCL_NORMAL ? "NORMAL"
                                                         : std::to_string(level);
        // Stored before the refusal check, so windows_ also holds the handle of a refused call.
        windows_.push_back(window);
        return impl_.Call("SetCooperativeLevel(" + name + ")") ? DSERR_GENERIC : DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer,
                              void *outer) override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("CreateSoundBuffer")) return DSERR_GENERIC;
        const bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
        Buffer record;
        // The number counts requests, not successes: if tone5 is refused, the next request is
        // still tone6. It is also the name that Samples looks up.
        record.name = primary ? "primary" : "tone" + std::to_string(toneRequests_++);
        if (impl_.Call("CreateSoundBuffer " + record.name)) return DSERR_GENERIC;
        if (desc->dwSize != 20 || outer != nullptr)
            impl_.Violation("CreateSoundBuffer with a malformed request");
        record.desc = *desc;
        // The copied descriptor still points at the caller's format, which may be gone later, so
        // the format is copied by value as well.
        if (desc->lpwfxFormat != nullptr) record.format = *desc->lpwfxFormat;
        record.bytes.assign(desc->dwBufferBytes, 0xA5);  // not silence: unwritten bytes show
        buffers_.push_back(std::make_unique<FakeBuffer>(impl_, std::move(record)));
        *buffer = buffers_.back().get();
        return DS_OK;
    }
    uint32_t Release() override {
        std::lock_guard<std::mutex> lock(impl_.mutex);
        if (!Alive("Release")) return 0;
        impl_.Call("device.Release");
        released_ = true;
        // Each tone buffer still unreleased gives a violation of its own. The primary buffer is
        // exempt.
        for (const auto &buffer : buffers_)
            if (!buffer->Record().released && buffer->Record().name != "primary")
                impl_.Violation("device.Release before " + buffer->Record().name);
        return 0;
    }

    // Mutex held by the caller, as for Released and Playing below. The result is a full copy,
    // sample bytes included, so a test can read it without the lock.
    Device Snapshot() const {
        Device device;
        device.windows = windows_;
        device.released = released_;
        for (const auto &buffer : buffers_) device.buffers.push_back(buffer->Record());
        return device;
    }
    bool Released() const { return released_; }
    int Playing() const {
        int n = 0;
        for (const auto &buffer : buffers_) n += buffer->Record().playing ? 1 : 0;
        return n;
    }

private:
    bool Alive(const char *what) {
        if (!released_) return true;
        impl_.Violation(std::string("device.") + what + " after Release");
        return false;
    }
    Impl &impl_;
    std::vector<uintptr_t> windows_;
    std::vector<std::unique_ptr<FakeBuffer>> buffers_;
    int toneRequests_ = 0;
    bool released_ = false;
};

RecordingSound::RecordingSound(EventLog &log) : impl_(std::make_unique<Impl>(log)) {
    Impl *impl = impl_.get();
    // The lambda captures the Impl and not the RecordingSound. Each successful open adds a device,
    // and earlier ones are kept, so a late call on one of them is still caught.
    pitchlet::platform::SetSoundBackendForTesting([impl](IDirectSound **device) -> HRESULT {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->Call("DirectSoundCreate")) return DSERR_NODRIVER;
        impl->devices.push_back(std::make_unique<FakeDevice>(*impl));
        *device = impl->devices.back().get();
        return DS_OK;
    });
}

// The backend is removed before impl_ is destroyed, so no later open can reach freed state. The
// devices go with impl_, so the player must have let go of them by then, which takes an sndQuit
// beforehand.
RecordingSound::~RecordingSound() { pitchlet::platform::SetSoundBackendForTesting(nullptr); }

void RecordingSound::Refuse(const std::string &text) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->refused.insert(text);
}

void RecordingSound::ClearRefusals() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->refused.clear();
}

// Affects releases made after this call. Set it before the bank is closed if the samples are to be
// read afterwards.
void RecordingSound::SetKeepReleasedBytes(bool keep) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->keepReleasedBytes = keep;
}

size_t RecordingSound::DeviceCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->devices.size();
}

// Returns an empty record when no device was ever opened. A released device still counts as the
// last one.
RecordingSound::Device RecordingSound::LastDevice() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->devices.empty()) return {};
    return impl_->devices.back()->Snapshot();
}

std::vector<int16_t> RecordingSound::Samples(int k) const {
    // LastDevice takes the mutex itself, so locking it here as well would deadlock.
    const Device device = LastDevice();
    const std::string name = "tone" + std::to_string(k);
    for (const Buffer &buffer : device.buffers) {
        if (buffer.name != name) continue;
        // Bytes the player did not write read as 0xA5A5, which is -23131. The result is empty for
        // an unknown tone and for a buffer whose bytes were dropped at release.
        std::vector<int16_t> samples(buffer.bytes.size() / 2);
        std::memcpy(samples.data(), buffer.bytes.data(), samples.size() * 2);
        return samples;
    }
    return {};
}

int RecordingSound::Violations() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<int>(impl_->violations.size());
}

std::vector<std::string> RecordingSound::ViolationTexts() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->violations;
}

int RecordingSound::PlayingCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int n = 0;
    // Buffers of a released device are skipped even if they were not released themselves. That
    // case is reported as a violation instead.
    for (const auto &device : impl_->devices)
        if (!device->Released()) n += device->Playing();
    return n;
}

int RecordingSound::LiveDeviceCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int n = 0;
    for (const auto &device : impl_->devices) n += device->Released() ? 0 : 1;
    return n;
}

}  // namespace pitchlet::testing
