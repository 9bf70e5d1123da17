// The sixty tones as the bank writes them into its buffers, at both output rates.
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "PlayerHarness.h"
#include "ToneMath.h"

namespace pitchlet::testing {
namespace {

class ToneTableTest : public FakePlatformTest {
protected:
    // Opens the bank at the rate by granting or refusing the priority level.
    void OpenAt(uint32_t rate) {
        // With the priority level refused, the bank falls back to the normal level and renders at
        // 22050 Hz instead of 44100. Earlier refusals are dropped first, since tests call this
        // once per rate on the same fixture.
        sound.ClearRefusals();
        if (rate == kNormalRate) sound.Refuse("SetCooperativeLevel(PRIORITY)");
        ASSERT_EQ(sndInit(1, 0), 1);
    }
};

struct TellingRow {
    int note;
    double frequency;
    uint32_t at44100;
    uint32_t at22050;
};

const TellingRow kTellingRows[] = {
    {0, 65.4064, 6742, 3371},     {9, 110.0000, 4009, 2004},   {12, 130.8128, 3371, 1685},
    {24, 261.6256, 1685, 842},    {25, 277.1826, 1591, 795},   {28, 329.6276, 1337, 668},
    {33, 440.0000, 1002, 501},    {35, 493.8833, 892, 446},    {36, 523.2511, 842, 421},
    {45, 880.0000, 501, 250},     {48, 1046.5023, 421, 210},   {57, 1760.0000, 250, 125},
    {59, 1975.5332, 223, 111},
};

// Needs no open bank. The tolerance is half a unit of the table's fourth decimal.
TEST_F(ToneTableTest, FrequenciesOfTheTellingRows) {
    for (const TellingRow &row : kTellingRows)
        EXPECT_NEAR(ToneFrequency(row.note), row.frequency, 0.00005) << "note " << row.note;
}

TEST_F(ToneTableTest, SampleCountsAtBothRates) {
    for (uint32_t rate : {kPriorityRate, kNormalRate}) {
        SCOPED_TRACE(rate);
        OpenAt(rate);
        std::vector<size_t> counts;
        for (int n = 0; n < kNoteCount; ++n) counts.push_back(sound.Samples(n).size());
        for (const TellingRow &row : kTellingRows)
            EXPECT_EQ(counts[row.note], rate == kPriorityRate ? row.at44100 : row.at22050)
                << "note " << row.note;
        // The sum also covers the notes that have no row in the table. Twice 58156 falls 35 short
        // of 116347 because halving an odd count drops half a sample, as 1337 gives 668.
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), size_t{0}),
                  rate == kPriorityRate ? 116347u : 58156u);
        for (int n = 1; n < kNoteCount; ++n) EXPECT_LE(counts[n], counts[n - 1]) << "note " << n;
        sndQuit();
    }
}

// The values fit 10000 times a sine, cut toward zero: sample 3 of note 33 is 1869.6 and is stored
// as 1869. At half the rate every second value remains, so 0, 1250, 2481 are samples 0, 2 and 4 of
// the 44100 Hz row. The last value is -797 because ten periods end 1.27 samples after sample 1001.
// An empty list checks nothing at that end.
TEST_F(ToneTableTest, SampleValuesOfNotes33And24) {
    struct Case {
        uint32_t rate;
        int note;
        std::vector<int16_t> first;
        std::vector<int16_t> last;
    };
    const Case cases[] = {
        {kPriorityRate, 33, {0, 626, 1250, 1869, 2481}, {-2037, -1419, -797}},
        {kNormalRate, 33, {0, 1250, 2481, 3673}, {}},
        {kPriorityRate, 24, {0, 372, 744, 1115, 1485}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "note " << c.note << " at " << c.rate);
        OpenAt(c.rate);
        const std::vector<int16_t> samples = sound.Samples(c.note);
        ASSERT_GE(samples.size(), c.first.size() + c.last.size());
        EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + c.first.size()), c.first);
        EXPECT_EQ(std::vector<int16_t>(samples.end() - c.last.size(), samples.end()), c.last);
        sndQuit();
    }
}

TEST_F(ToneTableTest, EveryToneStartsAtZeroAndStaysBelow10000) {
    for (uint32_t rate : {kPriorityRate, kNormalRate}) {
        SCOPED_TRACE(rate);
        OpenAt(rate);
        for (int n = 0; n < kNoteCount; ++n) {
            const std::vector<int16_t> samples = sound.Samples(n);
            ASSERT_FALSE(samples.empty());
            EXPECT_EQ(samples[0], 0) << "note " << n;
            int peak = 0;
            // Widened to int before taking the absolute value, so that even -32768 would have a
            // valid result.
            for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
            // Unwritten bytes of the fake read as -23131, far beyond.
            EXPECT_LE(peak, 9999) << "note " << n;
        }
        sndQuit();
    }
}

}  // namespace
}  // namespace pitchlet::testing
