// What a listener hears in a recording of the tone player: which tone sounds when.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NoteEdges.h"  // ReadRawSamples

struct HeardNote {
    int noteIndex;         // 0-59
    size_t start, length;  // in samples of the recording
};

// The tones that sound one after another, silence left out; a run shorter than about
// 50 ms is taken for the edge between two notes and dropped.
std::vector<HeardNote> HearNotes(const std::vector<int16_t> &samples, int rate = 44100);
