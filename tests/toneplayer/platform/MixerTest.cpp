// The mixer, offline: exact output frames for small voices.
#include "Mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pitchlet::platform {
namespace {

constexpr int16_t kMax = std::numeric_limits<int16_t>::max();
constexpr int16_t kMin = std::numeric_limits<int16_t>::min();

// Position counts output frames, not samples. Three samples with hold 2 make a loop of 6 frames,
// so a voice that starts at 1 and mixes 6 frames ends at 7 mod 6 = 1.
struct VoiceSetup {
    std::vector<int16_t> samples;
    uint32_t hold = 1;
    uint32_t position = 0;
    int32_t volume = 0;
    uint32_t endPosition = 0;  // where the voice must stand after the mix
};

struct MixCase {
    std::string name;
    std::vector<VoiceSetup> voices;
    std::vector<int16_t> expected;
    // Gains below unity need a tolerance of 1. Volume -602 becomes 32770/65536, a little over
    // half, so kMin scales to -16385 while the table lists -16384.
    int tolerance = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const MixCase &c, std::ostream *os) { *os << c.name; }

class MixVoicesTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixVoicesTest, WritesTheSaturatedSumAndAdvances) {
    const MixCase &c = GetParam();
    std::vector<Voice> voices;
    for (const VoiceSetup &setup : c.voices)
        voices.push_back({setup.samples, setup.hold, setup.position, GainFromVolume(setup.volume)});
    // The pointers are taken in a second loop because push_back may reallocate voices, which would
    // leave earlier pointers dangling.
    std::vector<Voice *> pointers;
    for (Voice &voice : voices) pointers.push_back(&voice);
    // Stale data in the output must not leak into the mix.
    std::vector<int16_t> out(c.expected.size(), 1234);

    MixVoices(pointers, out);

    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], c.expected[i], c.tolerance) << "frame " << i;
    // The mixer changes the voices through their pointers, so the local copies show how far each
    // one advanced.
    for (size_t v = 0; v < voices.size(); ++v)
        EXPECT_EQ(voices[v].position, c.voices[v].endPosition) << "voice " << v;
}

// Five of these sum to 100000 in the third frame, which would wrap to -31072 in 16 bits but must
// clip to 32767. The last frame sums to 5, so small sums have to come through unclipped.
const VoiceSetup kFullScale{{kMax, kMin, 20000, -20000, 0, 1}, 1, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, MixVoicesTest,
    testing::Values(
        MixCase{"UnityGainCopiesExactly",
                {{{0, 1, -1, kMax, kMin, 12345, -9999}, 1, 0, 0, 0}},
                {0, 1, -1, kMax, kMin, 12345, -9999}},
        MixCase{"Minus602Halves",
                {{{10000, -10000, kMax, kMin, 1, 9999}, 1, 0, -602, 0}},
                {5000, -5000, 16384, -16384, 0, 5000},
                1},
        MixCase{"LoopsAtTheEnd", {{{1, 2, 3}, 1, 0, 0, 1}}, {1, 2, 3, 1, 2, 3, 1}},
        MixCase{"StartsWhereItStands", {{{1, 2, 3, 4}, 1, 2, 0, 2}}, {3, 4, 1, 2}},
        MixCase{"HalfRateHoldsEachSampleTwice", {{{1, 2, 3}, 2, 0, 0, 2}},
                {1, 1, 2, 2, 3, 3, 1, 1}},
        MixCase{"HalfRateFromBetweenTwoFrames", {{{1, 2, 3}, 2, 1, 0, 1}}, {1, 2, 2, 3, 3, 1}},
        MixCase{"VoicesAddUp",
                {{{1000, 1000}, 1, 0, 0, 0}, {{2000, -2000}, 1, 0, -602, 0}},
                {2000, 0},
                1},
        MixCase{"FiveFullScaleVoicesClipNeverWrap",
                {kFullScale, kFullScale, kFullScale, kFullScale, kFullScale},
                {kMax, kMin, kMax, kMin, 0, 5}},
        MixCase{"TwoLoudVoicesClipAtTheTop",
                {{{30000, -30000}, 1, 0, 0, 0}, {{30000, -30000}, 1, 0, 0, 0}},
                {kMax, kMin}},
        MixCase{"NoVoiceIsSilence", {}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<MixCase> &info) { return info.param.name; });

struct GainCase {
    int32_t volume;
    int32_t gain;  // 16.16
};

// The expected gain is 65536 * 10^(volume / 2000), rounded to nearest: -2000 gives 6553.6, so
// 6554, and -4000 gives 655.36, so 655. At -10000 the result 0.65536 rounds up to 1, so even the
// lowest volume does not reach zero gain.
TEST(GainFromVolumeTest, FollowsTheDecibelCurveWithinTheDeviceRange) {
    const GainCase cases[] = {
        {0, 65536},                                     // exact unity
        {1, 65536},         {5000, 65536},              // above full volume: clamped
        {-602, 32770},                                  // 10^(-0.301)
        {-2000, 6554},      {-4000, 655},               // V10 and V1
        {-10000, 1},                                    // 10^-5 still audible as 1/65536
        {-10001, 1},        {std::numeric_limits<int32_t>::min(), 1},  // below: clamped
    };
    for (const GainCase &c : cases) EXPECT_EQ(GainFromVolume(c.volume), c.gain) << c.volume;
}

}  // namespace
}  // namespace pitchlet::platform
