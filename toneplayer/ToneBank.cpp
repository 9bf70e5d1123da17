#include "ToneBank.h"

#include <cstring>

#include "StepSequencer.h"
#include "toneplayer.h"

namespace pitchlet {

IDirectSound *soundDevice = nullptr;
IDirectSoundBuffer *toneBuffers[kNoteCount] = {};

void ReleaseAll() {
    for (IDirectSoundBuffer *&buffer : toneBuffers) {
        if (buffer != nullptr) {
            buffer->Stop();
            buffer->Release();
            buffer = nullptr;
        }
    }
    if (soundDevice != nullptr) soundDevice->Release();
    soundDevice = nullptr;
}

namespace {

constexpr uint32_t kToneFlags =
    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;

void WriteTone(int noteIndex, uint32_t rate, uint32_t count, void *region) {
    const double frequency = ToneFrequency(noteIndex);
    auto *bytes = static_cast<unsigned char *>(region);
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t sample = ToneSample(i, frequency, rate);
        std::memcpy(bytes + 2 * static_cast<size_t>(i), &sample, sizeof sample);
    }
}

// The bank is closed on entry. Lock held.
int32_t OpenBank(uintptr_t windowHandle, int32_t flag) {
    if (DirectSoundCreate(nullptr, &soundDevice, nullptr) != DS_OK) {
        soundDevice = nullptr;
        return 0;
    }

    uint32_t rate = 0;
    if (soundDevice->SetCooperativeLevel(windowHandle, DSSCL_PRIORITY) == DS_OK) {
        rate = kPriorityRate;
    } else if (soundDevice->SetCooperativeLevel(windowHandle, DSSCL_NORMAL) == DS_OK) {
        rate = kNormalRate;
    } else {
        soundDevice->Release();
        soundDevice = nullptr;
        return 0;
    }

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = 2 * rate;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    format.cbSize = 0;

    DSBUFFERDESC desc{};
    desc.dwSize = 20;

    if (rate == kPriorityRate) {
        // Asks the device for the tones' own format; the result does not matter.
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer *primary = nullptr;
        if (soundDevice->CreateSoundBuffer(&desc, &primary, nullptr) == DS_OK && primary != nullptr)
            primary->SetFormat(&format);
    }

    desc.dwFlags = flag != 0 ? kToneFlags | DSBCAPS_GLOBALFOCUS : kToneFlags;
    desc.lpwfxFormat = &format;

    for (IDirectSoundBuffer *&buffer : toneBuffers) buffer = nullptr;

    for (int n = 0; n < kNoteCount; ++n) {
        const uint32_t count = ToneSampleCount(n, rate);
        desc.dwBufferBytes = format.nBlockAlign * count;
        if (soundDevice->CreateSoundBuffer(&desc, &toneBuffers[n], nullptr) != DS_OK ||
            toneBuffers[n] == nullptr) {
            toneBuffers[n] = nullptr;
            ReleaseAll();
            return 0;
        }
        void *region1 = nullptr;
        uint32_t bytes1 = 0;
        void *region2 = nullptr;
        uint32_t bytes2 = 0;
        if (toneBuffers[n]->Lock(0, 0, &region1, &bytes1, &region2, &bytes2,
                                 DSBLOCK_ENTIREBUFFER) != DS_OK) {
            ReleaseAll();
            return 0;
        }
        // The first region holds the whole buffer; never write past what it gave.
        if (region1 != nullptr) {
            const uint32_t fits = bytes1 / 2;
            WriteTone(n, rate, count < fits ? count : fits, region1);
        }
        toneBuffers[n]->Unlock(region1, bytes1, region2, bytes2);
    }
    return 1;
}

}  // namespace

}  // namespace pitchlet

using namespace pitchlet;

extern "C" int32_t sndInit(uintptr_t windowHandle, int32_t flag) {
    try {
        std::lock_guard<std::mutex> lock(playerLock);
        try {
            // Called on an open bank: release it first, so the caller gets a fresh one.
            if (soundDevice != nullptr) {
                EndStringForRelease();
                ReleaseAll();
            }
            return OpenBank(windowHandle, flag);
        } catch (...) {
            ReleaseAll();
            return 0;
        }
    } catch (...) {
        return 0;
    }
}

extern "C" void sndQuit(void) {
    try {
        std::lock_guard<std::mutex> lock(playerLock);
        // A string still playing ends here, with sound or stepping in silence: its pending
        // step finds itself stale, so no step touches a buffer once the release has begun,
        // and a later sndInit finds the player idle. On a closed bank neither makes a
        // platform call.
        EndStringForRelease();
        ReleaseAll();
    } catch (...) {
    }
}
