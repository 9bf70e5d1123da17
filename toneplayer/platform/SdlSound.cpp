// The output stream: one SDL2 audio device, 44100 Hz 16-bit mono, whose callback
// runs the device's mixer; and DirectSoundCreate, which opens it.
#include <SDL.h>

#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "SoundDevice.h"
#include "dsound.h"

namespace pitchlet::platform {

namespace {

constexpr Uint16 kFramesPerCallback = 256;  // about 5.8 ms at 44100 Hz

class SdlStream final : public OutputStream {
public:
    SdlStream() = default;
    SdlStream(const SdlStream &) = delete;
    SdlStream &operator=(const SdlStream &) = delete;

    // False when SDL's audio or its default device cannot be opened.
    bool Open(SoundDevice &device) {
        // SDL would otherwise take over SIGINT and SIGTERM to queue quit events that nobody
        // reads, and the program could no longer be stopped by them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        audioStarted_ = true;
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(SoundDevice::kOutputRate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = kFramesPerCallback;
        wanted.callback = &SdlStream::Callback;
        wanted.userdata = &device;
        // No changes allowed: SDL converts to whatever the device wants.
        id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (id_ == 0) return false;
        // Runs from now on, also while nothing plays: a paused SDL2 device keeps its
        // thread cycling and costs the same, and an unpaused one starts a note
        // within one callback.
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

    ~SdlStream() override {
        // Closing waits for a running callback to return.
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static void Callback(void *device, Uint8 *stream, int length) {
        std::span<int16_t> frames(reinterpret_cast<int16_t *>(stream),
                                  static_cast<size_t>(length) / sizeof(int16_t));
        static_cast<SoundDevice *>(device)->Mix(frames);
    }

    bool audioStarted_ = false;
    SDL_AudioDeviceID id_ = 0;
};

std::mutex backendMutex;
SoundBackend testBackend;  // guarded by backendMutex

HRESULT OpenSdlDevice(IDirectSound **out) {
    std::shared_ptr<SoundDevice> device = SoundDevice::Make(SteadySeconds, kFramesPerCallback);
    auto stream = std::make_unique<SdlStream>();
    if (!stream->Open(*device)) return DSERR_NODRIVER;
    device->AttachStream(std::move(stream));
    *out = device->Publish();
    return DS_OK;
}

}  // namespace

void SetSoundBackendForTesting(SoundBackend backend) {
    std::lock_guard lock(backendMutex);
    testBackend = std::move(backend);
}

}  // namespace pitchlet::platform

HRESULT DirectSoundCreate(const void *deviceId, IDirectSound **device, void *outer) {
    using namespace pitchlet::platform;
    if (!device) return DSERR_INVALIDPARAM;
    *device = nullptr;
    if (deviceId || outer) return DSERR_INVALIDPARAM;
    SoundBackend backend;
    {
        std::lock_guard lock(backendMutex);
        backend = testBackend;
    }
    if (backend) return backend(device);
    try {
        return OpenSdlDevice(device);
    } catch (const std::bad_alloc &) {
        return DSERR_OUTOFMEMORY;
    }
}
