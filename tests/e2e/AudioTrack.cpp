#include "AudioTrack.h"

#include <cmath>

// Returns the squared strength of one frequency, not scaled by n, so results compare only between
// windows of equal length.
static double Goertzel(const int16_t *x, size_t n, double freq, int rate) {
    const double k = 2.0 * std::cos(2.0 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

std::vector<HeardNote> HearNotes(const std::vector<int16_t> &samples, int rate) {
    const size_t window = 2048, hop = 512;
    std::vector<int> heard;  // per hop: note index, or -1 for silence
    for (size_t at = 0; at + window <= samples.size(); at += hop) {
        double energy = 0;
        for (size_t i = 0; i < window; ++i) energy += double(samples[at + i]) * samples[at + i];
        if (std::sqrt(energy / window) < 500) {
            heard.push_back(-1);
            continue;
        }
        int best = 0;
        double bestPower = -1;
        for (int n = 0; n < 60; ++n) {
            // Index 33 is 440 Hz and 12 steps make an octave, so the range runs from about 65 Hz
            // to 1976 Hz.
            double power = Goertzel(&samples[at], window, 440.0 * std::pow(2.0, (n - 33) / 12.0), rate);
            if (power > bestPower) bestPower = power, best = n;
        }
        heard.push_back(best);
    }
    std::vector<HeardNote> notes;
    // At 44100 samples a second this is 2205 / 512, so runs under 4 hops are dropped.
    const size_t shortest = (rate / 20) / hop;
    for (size_t i = 0; i < heard.size();) {
        size_t j = i;
        while (j < heard.size() && heard[j] == heard[i]) ++j;
        if (heard[i] >= 0 && j - i >= shortest) {
            // Equal notes less than 4096 samples apart are joined, so a quick repeat of one pitch
            // counts as a single note.
            if (!notes.empty() && notes.back().noteIndex == heard[i] &&
                notes.back().start + notes.back().length + 2 * window > i * hop)
                notes.back().length = j * hop - notes.back().start;  // one note split by an edge
            else
                notes.push_back({heard[i], i * hop, (j - i) * hop});
        }
        i = j;
    }
    return notes;
}
