// The language's arithmetic and its byte table, without a string being played.
#include <gtest/gtest.h>

#include <string>

#include "NoteLanguage.h"

namespace pitchlet {
namespace {

TEST(NoteLanguageTest, VolumeIsTruncatedAttenuation) {
    const struct {
        int32_t n;
        int32_t volume;
    } cases[] = {{100, 0}, {90, -91}, {80, -193}, {50, -602}, {25, -1204}, {10, -2000}, {1, -4000}, {99, -8}};
    for (const auto &c : cases) EXPECT_EQ(VolumeFor(c.n), c.volume) << "V" << c.n;
}

// A length is a fraction of four quarters: 500 ms at length 8 is 2000 / 8 = 250, which gate 80
// splits into 200 sounding and 50 resting. Each part is truncated by itself, so the two may fall
// short of the whole: gate 99 at length 32 gives 61 and 0, not 62.
TEST(NoteLanguageTest, DurationsInTruncatingIntegerSteps) {
    enum Kind { Gate, RestPart, Rest, Tempo };
    const struct {
        Kind kind;
        // Tempo rows carry the tempo in the quarter column: 120 gives 60000 / 120 = 500 ms.
        // Columns a kind does not use are 0.
        int32_t gate, quarter, length;
        int32_t ms;
    } cases[] = {
        {Gate, 100, 500, 4, 500},   {Gate, 80, 500, 8, 200},    {RestPart, 80, 500, 8, 50},
        {Gate, 100, 500, 3, 666},   {Gate, 100, 500, 32, 62},   {Gate, 10, 200, 64, 1},
        {RestPart, 99, 500, 32, 0}, {Gate, 99, 500, 32, 61},    {Gate, 100, 6000, 1, 24000},
        {Rest, 0, 500, 1, 2000},    {Rest, 0, 200, 64, 12},     {Rest, 0, 500, 3, 666},
        {Tempo, 0, 120, 0, 500},    {Tempo, 0, 100, 0, 600},    {Tempo, 0, 90, 0, 666},
        {Tempo, 0, 300, 0, 200},    {Tempo, 0, 10, 0, 6000},
    };
    for (const auto &c : cases) {
        int32_t ms = 0;
        switch (c.kind) {
        case Gate: ms = GateTimeMs(c.gate, c.quarter, c.length); break;
        case RestPart: ms = RestPartMs(c.gate, c.quarter, c.length); break;
        case Rest: ms = RestMs(c.quarter, c.length); break;
        case Tempo: ms = QuarterMsForTempo(c.quarter); break;
        }
        EXPECT_EQ(ms, c.ms) << "kind " << c.kind << " gate " << c.gate << " quarter " << c.quarter
                            << " length " << c.length;
    }
}

TEST(NoteLanguageTest, EveryByteHasItsCommand) {
    const std::string notes = "CDEFGABH";
    // Runs parallel to the notes string: E at index 2 is semitone 4. B and H name the same tone,
    // 11.
    const int semitones[] = {0, 2, 4, 5, 7, 9, 11, 11};
    const std::string settings = "<>LOPQTV[";
    const Command settingCommands[] = {Command::OctaveDown, Command::OctaveUp, Command::Length,
                                       Command::Octave,     Command::Rest,     Command::Gate,
                                       Command::Tempo,      Command::Volume,   Command::ChordStart};
    // The counter is an int because a uint8_t would wrap before reaching 256 and never end the
    // loop.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const CommandEntry entry = CommandFor(static_cast<uint8_t>(byte));
        const size_t note = notes.find(static_cast<char>(byte));
        const size_t setting = settings.find(static_cast<char>(byte));
        if (byte != 0 && note != std::string::npos) {
            EXPECT_EQ(entry.command, Command::Note);
            EXPECT_EQ(entry.semitone, semitones[note]);
        } else if (byte != 0 && setting != std::string::npos) {
            // Settings pair up by index too: P at 4 is Rest. Digits and "]" are in neither string,
            // so they must come out as Other.
            EXPECT_EQ(entry.command, settingCommands[setting]);
        } else {
            // Lower case never reaches the table: the player reads its upper-cased copy.
            EXPECT_EQ(entry.command, Command::Other);
        }
    }
}

}  // namespace
}  // namespace pitchlet
