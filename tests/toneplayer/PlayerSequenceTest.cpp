// Note strings played against the recording device and the fake timer: the exact events
// of each (voices started with their volume, voices stopped, every delay armed, the
// callback, and whether the player is idle once no timer is pending).
#include <atomic>
#include <cstring>
#include <thread>

#include "PlayerHarness.h"

namespace pitchlet::testing {
namespace {

using Events = std::vector<std::string>;

// The callback takes no arguments, so it reaches the running test's log through this global. Each
// test has its own fixture and log, so SetUp points it anew.
EventLog *callbackLog = nullptr;

// The status is read inside the callback, so a call made before the player has gone idle yields
// another text and fails the comparison.
void LogCallback() {
    callbackLog->Add(sndStatus() == 0 ? "callback" : "callback while playing");
}

class PlayerSequenceTest : public FakePlatformTest {
protected:
    // The base SetUp comes first because it clears the callback and the log. The pointer is set
    // before LogCallback is registered, since the callback dereferences it without a check.
    void SetUp() override {
        FakePlatformTest::SetUp();
        callbackLog = &log;
        sndSetCallback(LogCallback);
    }
    // Fires every timer to the end, then notes whether the player is idle.
    Events Finish() {
        // A string may already have ended inside sndPlay, in which case nothing is left to fire.
        // The idle entry is added after all steps, so it comes last, behind any callback.
        timer.FireAll(100000);
        log.Add(sndStatus() == 0 ? "idle" : "busy");
        Events events = PlayerEvents(log.Texts());
        // Clearing here lets one test play many strings in a row, each compared with its own
        // events alone.
        log.Clear();
        return events;
    }
    Events Play(const std::string &text) {
        sndPlay(text.c_str());
        return Finish();
    }
};

struct Case {
    std::string text;
    Events expected;
};

// All strings of a table run on the same player one after another, so a setting that leaked from
// one string would show in the next. The trace names the string that failed.
#define EXPECT_PLAYS(cases)                                   \
    for (const Case &c : cases) {                             \
        SCOPED_TRACE("string \"" + c.text + "\"");            \
        EXPECT_EQ(Play(c.text), c.expected);                  \
    }

// The usual end of a string that was not aborted silently: the callback runs with the player
// already idle, then Finish adds its own entry.
const Events kEnd = {"callback", "idle"};

// Here ms is the sounding part alone. With Q below 100 the test appends the remaining wait itself,
// as in Note(24, 250) followed by "wait 250" for a 500 ms note at Q50. Volume 0 is full volume,
// the default.
Events Note(int note, int ms, int volume = 0) {
    return {"play " + std::to_string(note) + " v" + std::to_string(volume), "wait " + std::to_string(ms),
            "stop " + std::to_string(note)};
}

// Events is an alias of a std::vector, so argument-dependent lookup would not search this
// namespace. The operator is found because the tests using it live in the same namespace.
Events operator+(Events a, const Events &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Voices count semitones, twelve to an octave: O2 C is 2 * 12 = 24 and >C is 36. The bare "c4"
// expects the same as "T120 O2 C", which pins the defaults. Strings holding just settings or
// spaces arm no timer and still call back.
TEST_F(PlayerSequenceTest, TheGamesStringsAndCase) {
    OpenBank();
    const std::vector<Case> cases = {
        {"T120 O2 C", Note(24, 500) + kEnd},
        {"T120 O2 >C", Note(36, 500) + kEnd},
        {"T120 O2 A+", Note(34, 500) + kEnd},
        {"t120 o2 a+", Note(34, 500) + kEnd},
        {"c4", Note(24, 500) + kEnd},
        {"T120 O2 CDEFGAB>C", Note(24, 500) + Note(26, 500) + Note(28, 500) + Note(29, 500) +
                                  Note(31, 500) + Note(33, 500) + Note(35, 500) + Note(36, 500) + kEnd},
        {"", kEnd},
        {"T120 L8 Q50 V10 O3 <", kEnd},
        {"   ", kEnd},
    };
    EXPECT_PLAYS(cases);
}

// A length L at tempo T lasts 240000 / (T * L) ms with the fraction dropped: T120 L64 gives 31.25,
// so 31, and T90 L4 gives 666. Volume V maps to 2000 * log10(V / 100), so V50 is -602 and V10 is
// -2000. A number out of range leaves the earlier setting in force, as L65 after L8 still gives
// 250 ms.
TEST_F(PlayerSequenceTest, NumbersAndSettings) {
    OpenBank();
    const std::vector<Case> cases = {
        // The fourth digit is not read: it sounds the current pitch.
        {"T1200", Note(24, 500) + kEnd},
        {"T1500", Note(24, 400) + kEnd},
        {"C1000", Note(24, 500) + Note(24, 500) + kEnd},
        {"L064 C", Note(24, 31) + kEnd},
        {"L3 C", Note(24, 666) + kEnd},
        {"L32 C", Note(24, 62) + kEnd},
        {"T90 C", Note(24, 666) + kEnd},
        {"T10 C", Note(24, 6000) + kEnd},
        {"T300 C", Note(24, 200) + kEnd},
        {"L8 L0 C", Note(24, 250) + kEnd},
        {"L8 L65 C", Note(24, 250) + kEnd},
        {"L8 L C", Note(24, 250) + kEnd},
        {"Q50 Q9 C", Note(24, 250) + Events{"wait 250"} + kEnd},
        {"Q50 Q101 C", Note(24, 250) + Events{"wait 250"} + kEnd},
        {"T60 T9 C", Note(24, 1000) + kEnd},
        {"T60 T301 C", Note(24, 1000) + kEnd},
        {"V50 V0 C", Note(24, 500, -602) + kEnd},
        {"V50 V101 C", Note(24, 500, -602) + kEnd},
        {"V50 C V100 D V1 E", Note(24, 500, -602) + Note(26, 500) + Note(28, 500, -4000) + kEnd},
        {"V10 C V25 D", Note(24, 500, -2000) + Note(26, 500, -1204) + kEnd},
        {"C16", Note(24, 125) + kEnd},
        {"C+4", Note(25, 500) + kEnd},
        {"C4+", Note(24, 500) + Note(24, 500) + kEnd},
        // A space ends a command.
        {"C 4", Note(24, 500) + Note(24, 500) + kEnd},
        {"L 8", Note(24, 500) + kEnd},
        {"T 60 C", Note(24, 500) + Note(24, 500) + kEnd},
    };
    EXPECT_PLAYS(cases);
}

// Octaves stop at 4 and pitches at 0 and 59. Setting or shifting the octave also moves the current
// pitch to that octave's C, which the unknown letter X makes audible: O2>X sounds 36. An
// accidental that crosses an octave border takes the octave along, so after C- (23) the D is 14
// and not 26.
TEST_F(PlayerSequenceTest, OctavesAndAccidentals) {
    OpenBank();
    const std::vector<Case> cases = {
        {"O10", Note(12, 500) + kEnd},
        {"O7C", Note(48, 500) + kEnd},
        {"O9X", Note(48, 500) + kEnd},
        {"O0C", Note(0, 500) + kEnd},
        {"O4B O X", Note(59, 500) + Note(48, 500) + kEnd},
        {"O4>X", Note(48, 500) + kEnd},
        {"O0<X", Note(0, 500) + kEnd},
        {"O2>X", Note(36, 500) + kEnd},
        {"E<4", Note(28, 500) + Note(12, 500) + kEnd},
        {"B+C", Note(36, 500) + Note(36, 500) + kEnd},
        {"C-D", Note(23, 500) + Note(14, 500) + kEnd},
        {"O4B+", Note(59, 500) + kEnd},
        {"O0C-", Note(0, 500) + kEnd},
        {"B++", Note(36, 500) + Note(36, 500) + kEnd},
        {"H", Note(35, 500) + kEnd},
        {"G-", Note(30, 500) + kEnd},
    };
    EXPECT_PLAYS(cases);
}

TEST_F(PlayerSequenceTest, OtherBytesSoundTheCurrentPitch) {
    OpenBank();
    // "\xFF" "16" is split in two because a hex escape takes every hex digit that follows, and the
    // 16 would otherwise become part of it. The unknown byte then takes 16 as its length, 2000 /
    // 16 = 125 ms.
    const std::vector<Case> cases = {
        {"R4", Note(24, 500) + kEnd},
        {"N4", Note(24, 500) + kEnd},
        {"#", Note(24, 500) + kEnd},
        {"\n", Note(24, 500) + kEnd},
        {"\t8", Note(24, 250) + kEnd},
        {"E=?@", Note(28, 500) + Note(28, 500) + Note(28, 500) + Note(28, 500) + kEnd},
        {"D\x80", Note(26, 500) + Note(26, 500) + kEnd},
        {"\xFF" "16", Note(24, 125) + kEnd},
        {"\xE3+2", Note(25, 1000) + kEnd},
        {"A9", Note(33, 222) + kEnd},
    };
    EXPECT_PLAYS(cases);
}

// Q splits a note into a sounding part and a rest, each cut to whole milliseconds from the
// unrounded length. C64 at T300 lasts 12.5 ms, so Q10 gives 1.25 and 11.25, armed as 1 and 11. C32
// at T120 lasts 62.5 ms, so Q99 gives 61 and 0, which is why the two waits need not add up to 62.
TEST_F(PlayerSequenceTest, RestsAndGate) {
    OpenBank();
    const std::vector<Case> cases = {
        {"P4 C", Events{"wait 500"} + Note(24, 500) + kEnd},
        {"P1", Events{"wait 2000"} + kEnd},
        {"L8 P", Events{"wait 250"} + kEnd},
        {"L8 P0", Events{"wait 250"} + kEnd},
        {"L8 P65", Events{"wait 250"} + kEnd},
        {"T300 P64", Events{"wait 12"} + kEnd},
        {"Q50 C", Note(24, 250) + Events{"wait 250"} + kEnd},
        {"L8 Q80 C", Note(24, 200) + Events{"wait 50"} + kEnd},
        {"T300 Q10 C64", Note(24, 1) + Events{"wait 11"} + kEnd},
        // A rest part of 0 ms is still a step of its own.
        {"Q99 C32 D", Note(24, 61) + Events{"wait 0"} + Note(26, 495) + Events{"wait 5"} + kEnd},
        {"C Q50 D", Note(24, 500) + Events{"wait 250"} + Note(26, 250) + Events{"wait 250"} + kEnd},
        // The rest part owed to a note is armed before the rest that follows.
        {"Q50 C P", Note(24, 250) + Events{"wait 250", "wait 500"} + kEnd},
        {"CC", Note(24, 500) + Note(24, 500) + kEnd},
    };
    EXPECT_PLAYS(cases);
}

// A chord holds at most five voices: in [CDEFGA] the A is left out but still moves the current
// pitch, so X sounds 33. The length and volume in force at the ']' govern the whole chord. Lengths
// on the inner notes do not change it, so [C8E8G8] lasts 500 ms.
TEST_F(PlayerSequenceTest, Chords) {
    OpenBank();
    const Events ceg = {"play 24 v0", "play 28 v0", "play 31 v0"};
    const Events cegOff = {"stop 24", "stop 28", "stop 31"};
    const std::vector<Case> cases = {
        {"[CEG]2", ceg + Events{"wait 1000"} + cegOff + kEnd},
        {"[C8E8G8]", ceg + Events{"wait 500"} + cegOff + kEnd},
        {"[C E G]", ceg + Events{"wait 500"} + cegOff + kEnd},
        {"[CDEFGA]X",
         Events{"play 24 v0", "play 26 v0", "play 28 v0", "play 29 v0", "play 31 v0", "wait 500",
                "stop 24", "stop 26", "stop 28", "stop 29", "stop 31"} +
             Note(33, 500) + kEnd},
        {"[CC]", Events{"play 24 v0", "play 24 v0", "wait 500", "stop 24", "stop 24"} + kEnd},
        // ']' alone is a silent note.
        {"]", Events{"wait 500"} + kEnd},
        {"]8C", Events{"wait 250"} + Note(24, 500) + kEnd},
        // ']' with an accidental is a note: outside a chord it sounds, inside it joins.
        {"]+", Note(25, 500) + kEnd},
        {"[C]+", kEnd},
        {"[CE", kEnd},
        {"C[E", Note(24, 500) + kEnd},
        // The rest frees the notes collected so far; E alone sounds at the ']'.
        {"[C P E]", Events{"stop 24", "wait 500"} + Note(28, 500) + kEnd},
        // Q50 inside the chord owes the C a rest part, taken with the default length.
        {"C [E Q50 G]",
         Note(24, 500) + Events{"wait 250", "play 28 v0", "play 31 v0", "wait 250", "stop 28",
                                "stop 31", "wait 250"} +
             kEnd},
        {"C [E4 Q50 G]", Note(24, 500) + Events{"wait 250", "play 28 v0", "play 31 v0", "wait 250",
                                                 "stop 28", "stop 31", "wait 250"} +
                             kEnd},
        {"L8 C [E Q50 G]", Note(24, 250) + Events{"wait 125", "play 28 v0", "play 31 v0", "wait 125",
                                                   "stop 28", "stop 31", "wait 125"} +
                               kEnd},
        {"C [E8 Q50 G]", Note(24, 500) + Events{"wait 125", "play 28 v0", "play 31 v0", "wait 250",
                                                 "stop 28", "stop 31", "wait 250"} +
                             kEnd},
        {"[V50 C V100 E]", Events{"play 24 v0", "play 28 v0", "wait 500", "stop 24", "stop 28"} + kEnd},
    };
    EXPECT_PLAYS(cases);
}

// The second string expects every default back: tempo 120, length 4, octave 2, full volume and no
// gate. The first one changes all five, and its D in octave 4 is 4 * 12 + 2 = 50.
TEST_F(PlayerSequenceTest, NothingCarriesOverToTheNextString) {
    OpenBank();
    EXPECT_EQ(Play("T60 L8 V50 Q50 O4 D"), Note(50, 250, -602) + Events{"wait 250"} + kEnd);
    EXPECT_EQ(Play("C"), Note(24, 500) + kEnd);
}

// The log must hold the C alone. If the E were queued or replaced the C, a voice 28 would appear
// before the end.
TEST_F(PlayerSequenceTest, AStringOfferedWhilePlayingIsDropped) {
    OpenBank();
    sndPlay("C");
    EXPECT_EQ(sndStatus(), 1);
    sndPlay("E");
    EXPECT_EQ(Finish(), Note(24, 500) + kEnd);
}

// Abort leaves the step already armed to run out, so the status stays 1 until the timers fire. The
// low 16 bits of the flag decide the callback: 65536 has them all zero and ends silently, while
// 0x10002 and -1 do not and call back.
TEST_F(PlayerSequenceTest, AbortEndsAfterTheCurrentNote) {
    OpenBank();
    const struct {
        std::string text;
        int32_t flag;
        Events expected;
    } cases[] = {
        {"T120 O2 CDEFGAB>C", 0, Note(24, 500) + Events{"idle"}},
        {"T120 O2 CDEFGAB>C", 65536, Note(24, 500) + Events{"idle"}},
        {"T120 O2 CDEFGAB>C", 1, Note(24, 500) + kEnd},
        {"T120 O2 CDEFGAB>C", -1, Note(24, 500) + kEnd},
        {"T120 O2 CDEFGAB>C", 0x10002, Note(24, 500) + kEnd},
        // The rest part owed is still waited for.
        {"Q50 CDE", 1, Note(24, 250) + Events{"wait 250"} + kEnd},
        {"P2 C", 0, Events{"wait 1000", "idle"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " aborted with " + std::to_string(c.flag));
        sndPlay(c.text.c_str());
        sndAbort(c.flag);
        EXPECT_EQ(sndStatus(), 1);
        EXPECT_EQ(Finish(), c.expected);
    }
}

// Both orders are tried, so neither the first flag nor a nonzero one may win by itself. 0x20000
// counts as zero because its low 16 bits are zero.
TEST_F(PlayerSequenceTest, TheLastAbortBeforeTheEndDecides) {
    OpenBank();
    sndPlay("CDE");
    sndAbort(0);
    sndAbort(1);
    EXPECT_EQ(Finish(), Note(24, 500) + kEnd);
    sndPlay("CDE");
    sndAbort(1);
    sndAbort(0x20000);
    EXPECT_EQ(Finish(), Note(24, 500) + Events{"idle"});
}

// An abort remembered from the idle time would cut this string after the C or suppress its
// callback.
TEST_F(PlayerSequenceTest, AbortWhileIdleChangesNothing) {
    OpenBank();
    sndAbort(0);
    EXPECT_EQ(Play("CD"), Note(24, 500) + Note(26, 500) + kEnd);
}

TEST_F(PlayerSequenceTest, CallbackRegistration) {
    OpenBank();
    // SetUp has registered LogCallback, so getting nullptr back shows that the call returns the
    // pointer now in force and not the one it replaced.
    EXPECT_EQ(sndSetCallback(nullptr), nullptr);
    EXPECT_EQ(Play("C"), Note(24, 500) + Events{"idle"});
    EXPECT_EQ(sndSetCallback(LogCallback), LogCallback);
    // Registered while the string plays: it is called at this string's end.
    sndSetCallback(nullptr);
    sndPlay("C");
    sndSetCallback(LogCallback);
    EXPECT_EQ(Finish(), Note(24, 500) + kEnd);
}

// Refusing -1 holds for every arm of the string, so both notes run through inside sndPlay, each
// started and stopped in order. Refusing 1 holds for the first arm alone: the C stops at once, and
// its owed rest is armed normally.
TEST_F(PlayerSequenceTest, ATimerThatCannotBeArmedRunsTheNextStepAtOnce) {
    OpenBank();
    timer.RefuseArms(-1);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(Play("CD"), (Events{"play 24 v0", "wait 500 refused", "stop 24", "play 26 v0",
                                  "wait 500 refused", "stop 26", "callback", "idle"}));
    timer.RefuseArms(1);
    EXPECT_EQ(Play("Q50 CD"), (Events{"play 24 v0", "wait 250 refused", "stop 24", "wait 250"} +
                               Note(26, 250) + Events{"wait 250"} + kEnd));
}

// Without a bank no voice is started or stopped, yet each note, chord and rest keeps its time and
// the callback still comes. At Q50 the chord of length 2 splits into 500 and 500, and P8 adds 250.
TEST_F(PlayerSequenceTest, WithoutABankStringsStepInSilence) {
    const std::vector<Case> cases = {
        {"CDE", Events{"wait 500", "wait 500", "wait 500"} + kEnd},
        {"Q50 [CEG]2 P8", Events{"wait 500", "wait 500", "wait 250"} + kEnd},
        {"", kEnd},
    };
    // Before any sndInit, after a failed one, and after sndQuit.
    EXPECT_PLAYS(cases);
    // The refusal matches the exact text logged for opening the device, so sndInit fails before
    // any buffer exists. It stays in force until ClearRefusals, which must therefore come before
    // OpenBank.
    sound.Refuse("DirectSoundCreate");
    ASSERT_EQ(sndInit(1, -1), 0);
    log.Clear();
    EXPECT_PLAYS(cases);
    sound.ClearRefusals();
    OpenBank();
    sndQuit();
    log.Clear();
    EXPECT_PLAYS(cases);
}

TEST_F(PlayerSequenceTest, QuitWhilePlayingEndsTheStringWithSoundOrInSilence) {
    Events release;
    for (int k = 0; k < 60; ++k) release = release + Events{"tone" + std::to_string(k) + ".Stop", "tone" + std::to_string(k) + ".Release"};
    release.push_back("device.Release");
    const struct {
        std::string bank;
        Events quit;  // what sndQuit asks of the device
    } cases[] = {{"open", release}, {"never opened", {}}, {"failed to open", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE("bank " + c.bank);
        if (c.bank == "open") OpenBank();
        if (c.bank == "failed to open") {
            sound.Refuse("DirectSoundCreate");
            ASSERT_EQ(sndInit(1, -1), 0);
            sound.ClearRefusals();
        }
        sndPlay("CDE");
        log.Clear();
        sndQuit();
        EXPECT_EQ(sndStatus(), 0);
        EXPECT_EQ(log.Texts(), c.quit);
        log.Clear();

        // The step still pending belongs to the ended string: it does nothing, and the
        // new string plays whole.
        OpenBank();
        sndPlay("G");
        ASSERT_EQ(timer.Pending(), 2u);
        ASSERT_TRUE(timer.FireNext());
        EXPECT_EQ(sndStatus(), 1);
        EXPECT_EQ(Finish(), Note(31, 500) + kEnd);
        sndQuit();
    }
}

// A second sndInit ends the running string just as sndQuit does, and the step left over from it
// must not move the E forward.
TEST_F(PlayerSequenceTest, InitOnAnOpenBankEndsThePlayingString) {
    OpenBank();
    sndPlay("CDE");
    ASSERT_EQ(sndInit(1, -1), 1);
    EXPECT_EQ(sndStatus(), 0);
    log.Clear();
    sndPlay("E");
    ASSERT_TRUE(timer.FireNext());
    EXPECT_EQ(sndStatus(), 1);
    EXPECT_EQ(Finish(), Note(28, 500) + kEnd);
}

// Neither a null string nor a failed copy may leave the player busy, or every later string would
// be dropped. Such a string also makes no callback, so "idle" stands alone. The last play shows
// that the player still works.
TEST_F(PlayerSequenceTest, AStringThatCannotBeTakenLeavesThePlayerIdle) {
    OpenBank();
    sndPlay(nullptr);
    EXPECT_EQ(sndStatus(), 0);
    SetCopyAllocationFailsForTesting(true);
    sndPlay("CDE");
    EXPECT_EQ(sndStatus(), 0);
    EXPECT_EQ(Finish(), Events{"idle"});
    SetCopyAllocationFailsForTesting(false);
    EXPECT_EQ(Play("C"), Note(24, 500) + kEnd);
}

TEST_F(PlayerSequenceTest, TheCallersTextMayChangeRightAfterPlay) {
    OpenBank();
    char text[] = "CDE";
    sndPlay(text);
    // Three bytes are overwritten and the NUL stays. A player that read the caller's buffer would
    // go on with G, voice 31, in place of D and E.
    std::memset(text, 'G', 3);
    EXPECT_EQ(Finish(), Note(24, 500) + Note(26, 500) + Note(28, 500) + kEnd);
}

// How many strings the callback may still start. fetch_sub returns the value before the
// subtraction, so 1 allows one more string and the next callback finds 0. The counter ends at -1,
// so each use has to set it again.
std::atomic<int> chainedStrings{0};
void PlayNextFromCallback() {
    callbackLog->Add("callback");
    if (chainedStrings.fetch_sub(1) > 0) {
        sndPlay("E");
        callbackLog->Add(sndStatus() == 1 ? "started" : "not started");
    }
}

// "started" comes after "play 28" and "wait 500" because sndPlay runs the first step before it
// returns, here within the callback. With the empty string that callback itself runs inside the
// outer sndPlay, so a lock held across it would block.
TEST_F(PlayerSequenceTest, ACallbackMayStartTheNextString) {
    OpenBank();
    sndSetCallback(PlayNextFromCallback);
    chainedStrings = 1;
    EXPECT_EQ(Play("C"), (Note(24, 500) + Events{"callback", "play 28 v0", "wait 500", "started",
                                                  "stop 28", "callback", "idle"}));
    chainedStrings = 1;
    EXPECT_EQ(Play(""), (Events{"callback", "play 28 v0", "wait 500", "started", "stop 28",
                                "callback", "idle"}));
}

}  // namespace
}  // namespace pitchlet::testing
