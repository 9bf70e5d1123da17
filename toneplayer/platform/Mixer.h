// The software mixer behind the sound device: sums looping voices into 16-bit
// mono frames. Pure, so it is tested without a sound device.
#pragma once

#include <cstdint>
#include <span>

namespace pitchlet::platform {

// Gain in 16.16 fixed point; unity is exact, so a full-volume voice is copied
// sample for sample.
constexpr int32_t kUnityGain = 1 << 16;

// 10^(volume / 2000), the volume an attenuation in hundredths of a decibel,
// clamped to the device's range (-10000..0).
int32_t GainFromVolume(int32_t volume);

struct Voice {
    std::span<const int16_t> samples;
    // Output frames per sample: 2 plays a 22050 Hz buffer at its true pitch on
    // the 44100 Hz stream.
    uint32_t hold = 1;
    // Play position in output frames, below samples.size() * hold.
    uint32_t position = 0;
    int32_t gain = kUnityGain;
    // What the mixer has reached: the voice sounds while playing and not locked.
    bool playing = false;
    bool locked = false;
};

// Writes the sum of the voices into out, saturated to 16 bits, and moves each
// voice's position on by out.size() frames, wrapping at its end (looping).
void MixVoices(std::span<Voice *const> voices, std::span<int16_t> out);

}  // namespace pitchlet::platform
