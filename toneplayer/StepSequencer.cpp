#include "StepSequencer.h"

#include "NoteLanguage.h"
#include "ToneBank.h"
#include "platform/mmtimer.h"

namespace pitchlet {

std::mutex playerLock;

int16_t voiceNotes[kVoiceCount] = {};
int16_t inChord = 0;
int16_t gateOpen = 0;
int32_t noteLength = 0;
std::atomic<int16_t> playing{0};
int16_t notifyAtEnd = 0;
std::atomic<PlayEndCallback> endCallback{nullptr};
uint64_t stringGeneration = 0;

namespace {

struct StepResult {
    bool ended;
    uint32_t delayMs;  // when not ended
};

StepResult Wait(int32_t ms) { return {false, static_cast<uint32_t>(ms < 0 ? 0 : ms)}; }

// Buffers exist only between a successful sndInit and sndQuit: without them the string
// steps through in silence with its usual timing.
IDirectSoundBuffer *Voice(int slot) { return toneBuffers[voiceNotes[slot]]; }

void StartVoices() {
    for (int slot = 0; slot < kVoiceCount && voiceNotes[slot] != -1; ++slot) {
        if (IDirectSoundBuffer *buffer = Voice(slot)) {
            buffer->SetVolume(noteVolume);
            buffer->Play(0, 0, DSBPLAY_LOOPING);
        }
    }
}

void TakeVoice(int16_t note) {
    for (int16_t &slot : voiceNotes) {
        if (slot == -1) {
            slot = note;
            return;
        }
    }
}

// One pass of the step: lock held.
StepResult Step() {
    for (;;) {
        if (inChord == 0) StopVoices();
        if (gatePercent < 100 && gateOpen != 0) {
            gateOpen = 0;
            // Inside a chord a note without a number leaves 0 here.
            const int32_t length = noteLength == 0 ? defaultLength : noteLength;
            return Wait(RestPartMs(gatePercent, quarterMs, length));
        }
        const int16_t octaveBase = static_cast<int16_t>(12 * (currentNote / 12));
        while (ByteAt(readPos) == ' ') ++readPos;
        if (readPos >= noteTextLength) return {true, 0};

        const CommandEntry entry = CommandFor(ByteAt(readPos));
        switch (entry.command) {
        case Command::Rest: {
            const int16_t n = ReadNumber();
            ++readPos;
            StopVoices();
            return Wait(RestMs(quarterMs, IsLength(n) ? n : defaultLength));
        }
        case Command::ChordStart:
            inChord = 1;
            ++readPos;
            continue;
        case Command::Note:
            currentNote = static_cast<int16_t>(octaveBase + entry.semitone);
            break;
        case Command::Other:
            break;
        default:
            PerformSetting(entry.command);
            continue;
        }

        // The note tail.
        ReadAccidental();
        if (ByteAt(readPos) == ']')
            inChord = 0;
        else
            TakeVoice(currentNote);
        noteLength = ReadNumber();
        ++readPos;
        if (inChord != 0) continue;
        StartVoices();
        gateOpen = 1;
        if (!IsLength(noteLength)) noteLength = defaultLength;
        return Wait(GateTimeMs(gatePercent, quarterMs, noteLength));
    }
}

// The end of the string: lock held. Returns the callback to run once the lock is gone,
// decided by this string's own flag before another string can be accepted.
PlayEndCallback EndString() {
    noteText.reset();
    const PlayEndCallback callback = notifyAtEnd != 0 ? endCallback.load() : nullptr;
    playing.store(0);
    return callback;
}

}  // namespace

void StopVoices() {
    for (int slot = 0; slot < kVoiceCount && voiceNotes[slot] != -1; ++slot) {
        if (IDirectSoundBuffer *buffer = Voice(slot)) {
            buffer->Stop();
            buffer->SetCurrentPosition(0);
        }
        voiceNotes[slot] = -1;
    }
}

void EndStringForRelease() {
    if (playing.load() == 0) return;
    for (int16_t &slot : voiceNotes) slot = -1;
    noteText.reset();
    ++stringGeneration;
    playing.store(0);
}

void RunSteps(uint64_t generation) {
    for (;;) {
        PlayEndCallback callback = nullptr;
        StepResult result{};
        {
            std::lock_guard<std::mutex> lock(playerLock);
            if (playing.load() == 0 || generation != stringGeneration) return;
            try {
                result = Step();
            } catch (...) {
                // Only a misbehaving sound layer gets here: end the string rather than
                // leave the player busy for good.
                result = {true, 0};
                notifyAtEnd = 0;
            }
            if (result.ended) callback = EndString();
        }
        if (result.ended) {
            if (callback != nullptr) callback();
            return;
        }
        uint32_t timer = 0;
        try {
            timer = timeSetEvent(result.delayMs, 0, StepPlayer, static_cast<uintptr_t>(generation),
                                 TIME_ONESHOT);
        } catch (...) {
            timer = 0;
        }
        if (timer != 0) return;
        // No timer: run the next step here and now, so the string still reaches its end.
    }
}

void StepPlayer(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    try {
        RunSteps(static_cast<uint64_t>(user));
    } catch (...) {
    }
}

}  // namespace pitchlet
