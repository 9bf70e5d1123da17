// The sound device interface the tone bank and the player are written against:
// a device that hands out sound buffers, and buffers that loop at a volume.
// Behind it sits one SDL2 output stream with a software mixer (SdlSound.cpp).
// Every call returns 0 (DS_OK) on success.
#pragma once

#include <cstdint>
#include <functional>

using HRESULT = int32_t;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
// A call that does not fit the object's kind or state (locking the primary buffer,
// unlocking a buffer that is not locked).
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

// Cooperative levels.
constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

// Buffer capabilities.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_STATIC = 0x2;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;

constexpr uint32_t DSBLOCK_ENTIREBUFFER = 2;
constexpr uint32_t DSBPLAY_LOOPING = 1;

// Volume is an attenuation in hundredths of a decibel.
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBVOLUME_MIN = -10000;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// The five-field description; callers set dwSize to 20.
struct DSBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    WAVEFORMATEX *lpwfxFormat;
};

class IDirectSoundBuffer {
public:
    virtual HRESULT SetFormat(const WAVEFORMATEX *format) = 0;
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void **region1, uint32_t *bytes1,
                         void **region2, uint32_t *bytes2, uint32_t flags) = 0;
    virtual HRESULT Unlock(void *region1, uint32_t bytes1, void *region2, uint32_t bytes2) = 0;
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetCurrentPosition(uint32_t position) = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    // Drops the caller's reference; the buffer is gone after it. Returns the references left.
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirectSoundBuffer() = default;
};

class IDirectSound {
public:
    virtual HRESULT SetCooperativeLevel(uintptr_t window, uint32_t level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer,
                                      void *outer) = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirectSound() = default;
};

// deviceId must be null (the default device); outer must be null.
HRESULT DirectSoundCreate(const void *deviceId, IDirectSound **device, void *outer);

namespace pitchlet::platform {

// Test seam: while set, DirectSoundCreate hands its out-parameter to this function
// instead of opening SDL. An empty function puts the SDL backend back.
using SoundBackend = std::function<HRESULT(IDirectSound **device)>;
void SetSoundBackendForTesting(SoundBackend backend);

}  // namespace pitchlet::platform
