/*
 * Reads the playing string one command at a time and turns its numbers into pitch, length, gate,
 * tempo and volume. A byte is first classified through a table built at compile time, then
 * PerformSetting carries out the settings while notes, rests and chords are left to the step
 * sequencer. All of this works on shared state that the caller must guard with playerLock and that
 * sndPlay resets for each string. The helpers leave readPos on the last byte they consumed, and
 * PerformSetting then steps past it. Numbers out of range are consumed but change nothing, which
 * keeps the later divisions and the logarithm valid.
 */
#include "NoteLanguage.h"

#include <array>
#include <cmath>

namespace pitchlet {

std::unique_ptr<char[]> noteText;
uint32_t noteTextLength = 0;
uint32_t readPos = 0;
int16_t currentNote = 0;
int32_t defaultLength = 0;
int32_t gatePercent = 0;
int32_t quarterMs = 0;
int32_t noteVolume = 0;

namespace {

constexpr uint8_t kTableFirst = '<';  // the table covers '<' (0x3C) to '[' (0x5B)
constexpr int kTableSize = 32;

// Every entry starts as Other, so bytes inside the range without a command of their own, such as
// ']', need no line here. 'C' (0x43) lands at index 7.
constexpr std::array<CommandEntry, kTableSize> MakeTable() {
    std::array<CommandEntry, kTableSize> table{};
    for (auto &entry : table) entry = {Command::Other, 0};
    auto set = [&table](char byte, Command command, int16_t semitone = 0) {
        table[static_cast<uint8_t>(byte) - kTableFirst] = {command, semitone};
    };
    set('<', Command::OctaveDown);
    set('>', Command::OctaveUp);
    set('C', Command::Note, 0);
    set('D', Command::Note, 2);
    set('E', Command::Note, 4);
    set('F', Command::Note, 5);
    set('G', Command::Note, 7);
    set('A', Command::Note, 9);
    set('B', Command::Note, 11);
    set('H', Command::Note, 11);
    set('L', Command::Length);
    set('O', Command::Octave);
    set('P', Command::Rest);
    set('Q', Command::Gate);
    set('T', Command::Tempo);
    set('V', Command::Volume);
    set('[', Command::ChordStart);
    return table;
}

constexpr std::array<CommandEntry, kTableSize> kCommands = MakeTable();

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Integer division drops the semitone within the octave: note 31 gives 24.
int16_t OctaveBase() { return static_cast<int16_t>(12 * (currentNote / 12)); }

}  // namespace

uint8_t ByteAt(uint32_t pos) {
    // The comparison is > and not >= because the index noteTextLength is valid: it holds the NUL.
    if (!noteText || pos > noteTextLength) return 0;
    return static_cast<uint8_t>(noteText[pos]);
}

int16_t ReadNumber() {
    int16_t value = 0;
    for (int digits = 0; digits < 3; ++digits) {
        // Looks one byte ahead and moves only onto a digit. "L1234" therefore reads 123 and leaves
        // the 4 to be taken as the next command.
        if (readPos >= noteTextLength || !IsDigit(ByteAt(readPos + 1))) break;
        ++readPos;
        value = static_cast<int16_t>(10 * value + (ByteAt(readPos) - '0'));
    }
    return value;
}

CommandEntry CommandFor(uint8_t byte) {
    // Looked up as a signed byte, so 0x80 and up fall below the table like any other byte.
    const int index = static_cast<int>(static_cast<int8_t>(byte)) - kTableFirst;
    if (index < 0 || index >= kTableSize) return {Command::Other, 0};
    return kCommands[static_cast<size_t>(index)];
}

void PerformSetting(Command command) {
    switch (command) {
    case Command::OctaveDown: {
        const int below = OctaveBase() - 12;
        currentNote = static_cast<int16_t>(below < 0 ? 0 : below);
        break;
    }
    case Command::OctaveUp: {
        // Octave steps land on the C of the new octave: from 31, '>' gives 36 and '<' gives 12.
        // The top C is 48, so '>' from 55 gives 48 rather than 60.
        const int above = OctaveBase() + 12;
        currentNote = static_cast<int16_t>(above > 48 ? 48 : above);
        break;
    }
    case Command::Octave:
        if (IsDigit(ByteAt(readPos + 1))) {
            ++readPos;
            currentNote = static_cast<int16_t>(12 * (ByteAt(readPos) - '0'));
        }
        // Applies without a digit as well: a bare O at note 55 drops to 48, while at 31 it changes
        // nothing. O9 gives 108 and is cut to 48.
        if (currentNote > 48) currentNote = 48;
        break;
    case Command::Length: {
        const int16_t n = ReadNumber();
        if (IsLength(n)) defaultLength = n;
        break;
    }
    case Command::Gate: {
        const int16_t n = ReadNumber();
        if (n >= 10 && n <= 100) gatePercent = n;
        break;
    }
    case Command::Tempo: {
        const int16_t n = ReadNumber();
        if (n >= 10 && n <= 300) quarterMs = QuarterMsForTempo(n);
        break;
    }
    case Command::Volume: {
        const int16_t n = ReadNumber();
        if (n >= 1 && n <= 100) noteVolume = VolumeFor(n);
        break;
    }
    case Command::Note:
    case Command::Rest:
    case Command::ChordStart:
    case Command::Other:
        // Returns before the step below, so readPos stays on the command byte.
        return;  // not settings: the step sequencer performs them
    }
    ++readPos;
}

void ReadAccidental() {
    const uint8_t next = ByteAt(readPos + 1);
    if (next == '+') {
        // At either end of the range the pitch stays put, but the sign is still consumed so that
        // it is not read as a command of its own.
        if (currentNote < 59) ++currentNote;
        ++readPos;
    } else if (next == '-') {
        if (currentNote > 0) --currentNote;
        ++readPos;
    }
}

bool IsLength(int32_t n) { return n >= 1 && n <= 64; }

// The length must not be 0. Gate 50, quarter 500 and length 7 give 25000 / 7 = 3571, then / 25 =
// 142. The rest part is also 142, so the two add up to 284 where RestMs gives 285.
int32_t GateTimeMs(int32_t gate, int32_t quarter, int32_t length) {
    return gate * quarter / length / 25;
}

int32_t RestPartMs(int32_t gate, int32_t quarter, int32_t length) {
    return (100 - gate) * quarter / length / 25;
}

int32_t RestMs(int32_t quarter, int32_t length) { return quarter * 4 / length; }

int32_t QuarterMsForTempo(int32_t tempo) { return 60000 / tempo; }

int32_t VolumeFor(int32_t n) {
    // The cast truncates toward zero: 50 gives -602.06, so -602. An argument of 0 has no finite
    // logarithm, and the Volume command keeps it out by requiring at least 1.
    return static_cast<int32_t>(2000.0 * std::log10(static_cast<double>(n) / 100.0));
}

}  // namespace pitchlet
