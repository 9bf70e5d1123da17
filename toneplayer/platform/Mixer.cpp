#include "Mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsound.h"

namespace pitchlet::platform {

int32_t GainFromVolume(int32_t volume) {
    volume = std::clamp(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
    if (volume == 0) return kUnityGain;
    return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, volume / 2000.0)));
}

void MixVoices(std::span<Voice *const> voices, std::span<int16_t> out) {
    constexpr int64_t kMin = std::numeric_limits<int16_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int16_t>::max();
    for (int16_t &frame : out) {
        int64_t sum = 0;
        for (Voice *voice : voices) {
            sum += int64_t{voice->samples[voice->position / voice->hold]} * voice->gain;
            if (++voice->position == voice->samples.size() * voice->hold) voice->position = 0;
        }
        // One shift of the whole sum: exact at unity gain, and a sum of loud voices
        // clips instead of wrapping.
        frame = static_cast<int16_t>(std::clamp(sum >> 16, kMin, kMax));
    }
}

}  // namespace pitchlet::platform
