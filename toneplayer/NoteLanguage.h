// The note language: the reading position and settings of the playing string, how
// numbers are read, what each byte does, and how lengths become milliseconds.
// Every field here is guarded by playerLock (StepSequencer.h).
#pragma once

#include <cstdint>
#include <memory>

namespace pitchlet {

extern std::unique_ptr<char[]> noteText;  // upper-cased copy of the string, NUL-terminated
extern uint32_t noteTextLength;           // bytes before the NUL
extern uint32_t readPos;                  // index of the byte being read
extern int16_t currentNote;               // 0-59; its octave is the current octave
extern int32_t defaultLength;             // L: 1-64
extern int32_t gatePercent;               // Q: 10-100
extern int32_t quarterMs;                 // T: 60000 / tempo, 200-6000
extern int32_t noteVolume;                // V: attenuation in 1/100 dB, -4000-0

// The byte at pos; the NUL for pos at or past the end, so no look-ahead leaves the copy.
uint8_t ByteAt(uint32_t pos);

// Up to three digits directly after readPos (0-999, 0 when none); readPos is left on
// the last digit read.
int16_t ReadNumber();

enum class Command : uint8_t {
    OctaveDown,  // <
    OctaveUp,    // >
    Note,        // C D E F G A B H
    Length,      // L
    Octave,      // O
    Rest,        // P
    Gate,        // Q
    Tempo,       // T
    Volume,      // V
    ChordStart,  // [
    Other,       // every other byte, ] included: a note at the current pitch
};

struct CommandEntry {
    Command command;
    int16_t semitone;  // notes only: offset from the octave's C
};

CommandEntry CommandFor(uint8_t byte);

// Performs a setting command (< > L O Q T V) whose byte is at readPos and leaves readPos
// on the byte after it and its number.
void PerformSetting(Command command);

// The accidental after a note's byte, if any: moves currentNote and readPos onto it.
void ReadAccidental();

bool IsLength(int32_t n);  // 1-64

// Milliseconds, 32-bit signed, each division truncating, in this order.
int32_t GateTimeMs(int32_t gate, int32_t quarter, int32_t length);
int32_t RestPartMs(int32_t gate, int32_t quarter, int32_t length);
int32_t RestMs(int32_t quarter, int32_t length);
int32_t QuarterMsForTempo(int32_t tempo);

// V1-V100 as an attenuation in hundredths of a decibel.
int32_t VolumeFor(int32_t n);

}  // namespace pitchlet
