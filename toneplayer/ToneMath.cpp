#include "ToneMath.h"

#include <cmath>

namespace pitchlet {

namespace {
// Twelfth root of two and two pi to the digits the tones have always been made with:
// the full-precision values would move samples by one here and there.
constexpr double kSemitoneRatio = 1.0594630943593;
constexpr double kTwoPi = 6.28318530717958;
}  // namespace

double ToneFrequency(int noteIndex) {
    const int octave = noteIndex / 12;
    const int semitone = noteIndex - 12 * octave;
    const double semitonePower = std::pow(kSemitoneRatio, semitone - 9);
    const double octavePower = std::pow(2.0, octave - 2);
    return semitonePower * octavePower * 440.0;
}

uint32_t ToneSampleCount(int noteIndex, uint32_t rate) {
    const uint32_t tenSeconds = 10 * rate;
    return static_cast<uint32_t>(std::floor(static_cast<double>(tenSeconds) / ToneFrequency(noteIndex)));
}

int16_t ToneSample(uint32_t i, double frequency, uint32_t rate) {
    const double phase = ((static_cast<double>(i) / static_cast<double>(rate)) * frequency) * kTwoPi;
    return static_cast<int16_t>(kToneAmplitude * std::sin(phase));
}

}  // namespace pitchlet
