// sndInit and sndQuit against the recording device: the calls made, in order, and what
// is held after each way of failing.
#include "PlayerHarness.h"
#include "ToneMath.h"

namespace pitchlet::testing {
namespace {

using Events = std::vector<std::string>;

// Takes the left operand by value, so the shared sequences such as kCreate stay unchanged when
// longer ones are built from them.
Events operator+(Events a, const Events &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Tone(int k) { return "tone" + std::to_string(k); }

// Making and rendering tones [from, to).
Events MakeTones(int from, int to) {
    // Each tone is locked and unlocked before the next one is created. MakeTones(0, 17) gives 51
    // texts, the last being "tone16.Unlock"; an empty range gives none.
    Events events;
    for (int k = from; k < to; ++k)
        events = events + Events{"CreateSoundBuffer " + Tone(k), Tone(k) + ".Lock", Tone(k) + ".Unlock"};
    return events;
}

// Releasing tones [0, count), then the device.
Events ReleaseTones(int count) {
    // Tones go in ascending order, each stopped before it is released, and the device goes last. A
    // count of 0 leaves just "device.Release", which is what a failure at tone 0 expects.
    Events events;
    for (int k = 0; k < count; ++k) events = events + Events{Tone(k) + ".Stop", Tone(k) + ".Release"};
    return events + Events{"device.Release"};
}

const Events kCreate = {"DirectSoundCreate"};
const Events kPriority = {"SetCooperativeLevel(PRIORITY)"};
// Holds both levels because a refused call is still logged: the normal level is asked for after
// the priority level was turned down.
const Events kNormal = {"SetCooperativeLevel(PRIORITY)", "SetCooperativeLevel(NORMAL)"};
// No expected sequence holds a "primary.Release": the primary buffer is left to the device's own
// release.
const Events kPrimary = {"CreateSoundBuffer primary", "primary.SetFormat"};

class ToneBankTest : public FakePlatformTest {};

// Each case compares one log that spans sndInit and the sndQuit after it, so it does not show
// which of the two made the releases. The last test in this file settles that for a failing open
// by checking sndInit alone.
TEST_F(ToneBankTest, CallSequencesOfInitAndTheQuitAfterIt) {
    struct Case {
        const char *name;
        Events refused;
        int32_t result;
        Events expected;  // sndInit, then sndQuit
    };
    // The release count follows from the step that failed. When tone17 cannot be made, 17 buffers
    // exist (0 to 16) and 17 are released; when it is made but its Lock fails, it exists too, so
    // 18 are released and no Unlock is logged. Only the device, both levels, or a tone's creation
    // or Lock turn the result to 0; a refused primary buffer, Unlock, Stop or Release changes
    // neither the result nor the calls that follow.
    const Case cases[] = {
        {"priority granted", {}, 1,
         kCreate + kPriority + kPrimary + MakeTones(0, 60) + ReleaseTones(60)},
        {"only normal granted: no primary buffer", {"SetCooperativeLevel(PRIORITY)"}, 1,
         kCreate + kNormal + MakeTones(0, 60) + ReleaseTones(60)},
        {"both levels refused",
         {"SetCooperativeLevel(PRIORITY)", "SetCooperativeLevel(NORMAL)"}, 0,
         kCreate + kNormal + Events{"device.Release"}},
        {"no device", {"DirectSoundCreate"}, 0, kCreate},
        {"tone 17 cannot be made", {"CreateSoundBuffer tone17"}, 0,
         kCreate + kPriority + kPrimary + MakeTones(0, 17) + Events{"CreateSoundBuffer tone17"} +
             ReleaseTones(17)},
        {"tone 17 cannot be locked", {"tone17.Lock"}, 0,
         kCreate + kPriority + kPrimary + MakeTones(0, 17) +
             Events{"CreateSoundBuffer tone17", "tone17.Lock"} + ReleaseTones(18)},
        {"tone 0 cannot be made", {"CreateSoundBuffer tone0"}, 0,
         kCreate + kPriority + kPrimary + Events{"CreateSoundBuffer tone0"} + ReleaseTones(0)},
        {"tone 59 cannot be locked", {"tone59.Lock"}, 0,
         kCreate + kPriority + kPrimary + MakeTones(0, 59) +
             Events{"CreateSoundBuffer tone59", "tone59.Lock"} + ReleaseTones(60)},
        {"no primary buffer", {"CreateSoundBuffer primary"}, 1,
         kCreate + kPriority + Events{"CreateSoundBuffer primary"} + MakeTones(0, 60) +
             ReleaseTones(60)},
        {"primary format refused", {"primary.SetFormat"}, 1,
         kCreate + kPriority + kPrimary + MakeTones(0, 60) + ReleaseTones(60)},
        {"an unlock refused", {"tone5.Unlock"}, 1,
         kCreate + kPriority + kPrimary + MakeTones(0, 60) + ReleaseTones(60)},
        {"releases refused", {"tone3.Stop", "tone3.Release"}, 1,
         kCreate + kPriority + kPrimary + MakeTones(0, 60) + ReleaseTones(60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the previous case's refusals and log must go before this
        // one starts.
        sound.ClearRefusals();
        for (const std::string &text : c.refused) sound.Refuse(text);
        log.Clear();
        EXPECT_EQ(sndInit(0x5678, -1), c.result);
        sndQuit();
        EXPECT_EQ(log.Texts(), c.expected);
        EXPECT_EQ(sound.LiveDeviceCount(), 0);
        // Closed again: quitting once more calls nothing.
        log.Clear();
        sndQuit();
        EXPECT_EQ(log.Texts(), Events{});
    }
}

// Covers a bank that was never opened and one already closed. The log is cleared after the first
// real quit, so that its releases are not counted against the second.
TEST_F(ToneBankTest, QuitWithoutInitAndTwiceCallsNothing) {
    sndQuit();
    sndQuit();
    EXPECT_EQ(log.Texts(), Events{});
    ASSERT_EQ(sndInit(1, 1), 1);
    sndQuit();
    log.Clear();
    sndQuit();
    EXPECT_EQ(log.Texts(), Events{});
}

TEST_F(ToneBankTest, ToneBufferFlagsFollowTheFocusFlag) {
    const struct {
        int32_t flag;
        // Any nonzero flag adds the bit 0x8000 to the same base flags. 65536 is in the list
        // because its low 16 bits are zero: a flag narrowed to 16 bits would read as 0 there.
        uint32_t toneFlags;
    } cases[] = {{0, 0xE2}, {1, 0x80E2}, {-1, 0x80E2}, {65536, 0x80E2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flag);
        ASSERT_EQ(sndInit(0x42, c.flag), 1);
        const RecordingSound::Device device = sound.LastDevice();
        ASSERT_EQ(device.buffers.size(), 61u);
        // Starts at 1 because buffer 0 is the primary one at the priority level, which makes 61
        // buffers with the sixty tones.
        for (size_t i = 1; i < device.buffers.size(); ++i)
            EXPECT_EQ(device.buffers[i].desc.dwFlags, c.toneFlags) << device.buffers[i].name;
        sndQuit();
    }
}

TEST_F(ToneBankTest, DescriptionsAndFormatsAsTheDeviceSeesThem) {
    for (uint32_t rate : {kPriorityRate, kNormalRate}) {
        SCOPED_TRACE(rate);
        sound.ClearRefusals();
        if (rate == kNormalRate) sound.Refuse("SetCooperativeLevel(PRIORITY)");
        ASSERT_EQ(sndInit(0x42, 0), 1);
        const RecordingSound::Device device = sound.LastDevice();
        for (uintptr_t window : device.windows) EXPECT_EQ(window, 0x42u);

        // Index of tone 0 among the device's buffers: 1 after a primary buffer, 0 at the normal
        // level, where none is made.
        size_t first = 0;
        if (rate == kPriorityRate) {
            const RecordingSound::Buffer &primary = device.buffers.at(0);
            ASSERT_EQ(primary.name, "primary");
            EXPECT_EQ(primary.desc.dwSize, 20u);
            EXPECT_EQ(primary.desc.dwFlags, DSBCAPS_PRIMARYBUFFER);
            EXPECT_EQ(primary.desc.dwBufferBytes, 0u);
            EXPECT_EQ(primary.desc.dwReserved, 0u);
            EXPECT_FALSE(primary.format.has_value());
            ASSERT_TRUE(primary.setFormat.has_value());
            EXPECT_EQ(primary.setFormat->nSamplesPerSec, 44100u);
            EXPECT_EQ(primary.setFormat->nChannels, 1);
            EXPECT_EQ(primary.setFormat->wBitsPerSample, 16);
            first = 1;
        }
        ASSERT_EQ(device.buffers.size(), first + 60);
        for (int n = 0; n < kNoteCount; ++n) {
            const RecordingSound::Buffer &tone = device.buffers[first + n];
            SCOPED_TRACE(tone.name);
            EXPECT_EQ(tone.desc.dwSize, 20u);
            EXPECT_EQ(tone.desc.dwBufferBytes, 2 * ToneSampleCount(n, rate));
            EXPECT_EQ(tone.desc.dwReserved, 0u);
            ASSERT_TRUE(tone.format.has_value());
            EXPECT_EQ(tone.format->wFormatTag, 1);
            EXPECT_EQ(tone.format->nChannels, 1);
            EXPECT_EQ(tone.format->nSamplesPerSec, rate);
            EXPECT_EQ(tone.format->nAvgBytesPerSec, 2 * rate);
            EXPECT_EQ(tone.format->nBlockAlign, 2);
            EXPECT_EQ(tone.format->wBitsPerSample, 16);
            EXPECT_EQ(tone.format->cbSize, 0);
            // Stopped at position 0: the bank never plays a tone itself.
            EXPECT_FALSE(tone.playing);
            EXPECT_EQ(tone.position, 0u);
        }
        // Fixed sizes that do not lean on ToneSampleCount, at two bytes a sample: 6742 samples
        // take 13484 bytes for note 0, and 223 samples take 446 for note 59.
        EXPECT_EQ(device.buffers[first].bytes.size(), rate == kPriorityRate ? 13484u : 6742u);
        EXPECT_EQ(device.buffers[first + 59].bytes.size(), rate == kPriorityRate ? 446u : 222u);
        sndQuit();
    }
}

TEST_F(ToneBankTest, InitQuitInitOpensAFreshBankWithTheSameTones) {
    ASSERT_EQ(sndInit(1, -1), 1);
    std::vector<std::vector<int16_t>> first;
    // The samples are copied out now because Samples reads the latest device, which will be the
    // second one after the next sndInit.
    for (int n = 0; n < kNoteCount; ++n) first.push_back(sound.Samples(n));
    const Events firstInit = log.Texts();
    sndQuit();
    log.Clear();

    ASSERT_EQ(sndInit(1, -1), 1);
    EXPECT_EQ(log.Texts(), firstInit);
    // The device count includes the released first device, while the live count does not.
    EXPECT_EQ(sound.DeviceCount(), 2u);
    EXPECT_EQ(sound.LiveDeviceCount(), 1);
    for (int n = 0; n < kNoteCount; ++n) EXPECT_EQ(sound.Samples(n), first[n]) << "note " << n;
}

TEST_F(ToneBankTest, InitOnAnOpenBankReleasesItAndOpensAFreshOne) {
    ASSERT_EQ(sndInit(1, -1), 1);
    log.Clear();
    ASSERT_EQ(sndInit(1, -1), 1);
    // The old bank is released completely before the new device is requested, so two devices are
    // never held at once.
    EXPECT_EQ(log.Texts(), ReleaseTones(60) + kCreate + kPriority + kPrimary + MakeTones(0, 60));
    EXPECT_EQ(sound.LiveDeviceCount(), 1);

    // A failing second open leaves the bank closed, not the old one half-held.
    sound.Refuse("CreateSoundBuffer tone3");
    log.Clear();
    EXPECT_EQ(sndInit(1, -1), 0);
    // There is no sndQuit here, so these releases come from the failing sndInit itself: first the
    // sixty old tones and their device, then the three new tones made before the refusal and the
    // new device.
    EXPECT_EQ(log.Texts(), ReleaseTones(60) + kCreate + kPriority + kPrimary + MakeTones(0, 3) +
                               Events{"CreateSoundBuffer tone3"} + ReleaseTones(3));
    EXPECT_EQ(sound.LiveDeviceCount(), 0);
}

}  // namespace
}  // namespace pitchlet::testing
