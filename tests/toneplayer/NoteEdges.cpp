#include "NoteEdges.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

std::vector<int16_t> ReadRawSamples(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

std::vector<Sounding> SoundingRuns(std::span<const int16_t> samples, size_t gap, int threshold) {
    std::vector<Sounding> runs;
    const auto sounds = [&](size_t i) { return std::abs(samples[i]) > threshold; };
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!sounds(i)) continue;
        // A tone starts at sample 0, which is 0.
        const size_t start = i == 0 || threshold > 0 ? i : i - 1;
        size_t end = i + 1;
        for (size_t quiet = 0; i < samples.size() && quiet < gap; ++i) {
            if (sounds(i)) {
                end = i + 1;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        runs.push_back({start, end});
        i = end;
    }
    return runs;
}

EdgeErrors GridErrors(const std::vector<Sounding> &notes, double onMs, double everyMs, double pace) {
    std::vector<double> offsets, grid;
    for (size_t n = 0; n < notes.size(); ++n) {
        offsets.push_back(double(notes[n].start) - double(notes[0].start));
        grid.push_back(n * everyMs);
        offsets.push_back(double(notes[n].end) - double(notes[0].start));
        grid.push_back(n * everyMs + onMs);
    }
    if (pace == 0) {
        double both = 0, square = 0;
        for (size_t k = 0; k < grid.size(); ++k) both += offsets[k] * grid[k], square += grid[k] * grid[k];
        pace = both / square;
    }
    EdgeErrors errors{pace, {}};
    for (size_t k = 0; k < grid.size(); ++k) errors.ms.push_back(offsets[k] / pace - grid[k]);
    return errors;
}

std::vector<double> LengthAndSpacingErrors(const std::vector<Sounding> &notes, double onMs, double everyMs,
                                           double pace) {
    std::vector<double> errors;
    for (const Sounding &note : notes) errors.push_back(double(note.end - note.start) / pace - onMs);
    for (size_t n = 1; n < notes.size(); ++n)
        errors.push_back(double(notes[n].start - notes[n - 1].start) / pace - everyMs);
    return errors;
}
