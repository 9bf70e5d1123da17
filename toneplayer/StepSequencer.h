// The step sequencer: one step reads commands up to the next thing that takes time,
// starts it and arms a one-shot timer; the timer runs the next step.
//
// Sharing: playerLock guards every player field (NoteLanguage.h and below) and the
// tone bank (ToneBank.h). A step holds it for its whole pass, so sndAbort, sndQuit and
// a new string never meet a step half-way; it is released before the timer is armed
// and before the end callback runs, so a callback may call any routine. `playing` and
// `endCallback` are atomics besides, so sndStatus and sndSetCallback never wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "toneplayer.h"

namespace pitchlet {

extern std::mutex playerLock;

constexpr int kVoiceCount = 5;

extern int16_t voiceNotes[kVoiceCount];  // note index per voice, -1 = free; used slots first
extern int16_t inChord;                  // 1 from '[' until the ']' that closes it
extern int16_t gateOpen;                 // 1 while a rest part is still owed to the last note
extern int32_t noteLength;               // latest note's length; 1-64 once it sounds
extern std::atomic<int16_t> playing;     // 1 while a string plays
extern int16_t notifyAtEnd;              // non-zero: call endCallback when the string ends
extern std::atomic<PlayEndCallback> endCallback;

// Each accepted string gets a new number, carried by its timers as their user value, so
// a step armed for a string that sndQuit ended finds itself stale and does nothing.
extern uint64_t stringGeneration;

// The timer's callback form; user is the string's generation.
void StepPlayer(uint32_t timerId, uint32_t msg, uintptr_t user, uintptr_t reserved1,
                uintptr_t reserved2);

// Runs the steps of the string with this generation on the calling thread until one
// arms a timer or the string ends; playerLock must not be held.
void RunSteps(uint64_t generation);

// Stops the sounding voices and frees their slots. Lock held.
void StopVoices();

// Ends the playing string on the spot, without touching a buffer and without a
// callback, for the release of the tone bank. Lock held.
void EndStringForRelease();

}  // namespace pitchlet
