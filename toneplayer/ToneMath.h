// The sixty tones: pitch, length and samples of each, with no sound device involved.
#pragma once

#include <cstdint>

namespace pitchlet {

// Note index = 12 x octave (0-4) + semitone (C = 0 ... B = 11); 24 is middle C.
constexpr int kNoteCount = 60;

// Output rate with the priority cooperative level, and with only the normal one.
constexpr uint32_t kPriorityRate = 44100;
constexpr uint32_t kNormalRate = 22050;

// Peak amplitude of every tone.
constexpr double kToneAmplitude = 10000.0;

// Equal-tempered frequency in Hz; A of octave 2 (note index 33) is 440 Hz.
double ToneFrequency(int noteIndex);

// About ten periods at the rate, rounded down.
uint32_t ToneSampleCount(int noteIndex, uint32_t rate);

// Sample i of a sine of the frequency at the rate, truncated toward zero.
int16_t ToneSample(uint32_t i, double frequency, uint32_t rate);

}  // namespace pitchlet
