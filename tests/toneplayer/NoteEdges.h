// Where notes start and stop in recorded output, and how far each edge lies from where
// a string's timing puts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// 16-bit signed mono samples, as SDL's disk driver and parec write them.
std::vector<int16_t> ReadRawSamples(const std::string &path);

struct Sounding {
    size_t start, end;  // samples: the tone's sample 0, and one past its last sample
};

// Runs of sound parted by at least `gap` samples of silence. By default silence is exact
// zeros: the mixer's silence, which the disk driver and a sink at the stream's own format
// pass on unchanged, and a run then starts at the tone's sample 0. Output that was resampled
// rings for a few samples around each edge: silence is then samples no larger than `threshold`.
std::vector<Sounding> SoundingRuns(std::span<const int16_t> samples, size_t gap = 441, int threshold = 0);

// Each edge of notes that sound `onMs` every `everyMs`, against its place on that grid
// from the first onset: the error in ms of the pace (samples per ms), both edges of each
// note in turn. A pace of 0 is fitted to the edges (least squares), for output whose pace
// is its own.
struct EdgeErrors {
    double pace = 0;
    std::vector<double> ms;
};
EdgeErrors GridErrors(const std::vector<Sounding> &notes, double onMs, double everyMs, double pace = 0);
// Each note's length against `onMs`, then each onset's distance from the one before
// against `everyMs`, in ms of the pace.
std::vector<double> LengthAndSpacingErrors(const std::vector<Sounding> &notes, double onMs, double everyMs,
                                           double pace);
