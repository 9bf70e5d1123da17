// Voice changes against the stream's time: a device with a clock that the test sets, and
// a stream whose callbacks the test runs at chosen moments. A change takes effect at the
// output frame that matches its moment (one block and a half later), however the
// callbacks around it fall, and a stream that stalls delays changes instead of losing them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SoundDevice.h"
#include "dsound.h"

namespace pitchlet::platform {
namespace {

constexpr uint32_t kBlock = 256;
constexpr double kRate = 44100;
constexpr double kNominal = kBlock / kRate;  // 5.8 ms
constexpr double kLatency = 1.5 * kBlock;    // frames from a change's moment to its frame

class StreamTimingTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = SoundDevice::Make([this] { return now_; }, kBlock);
        dsound_ = device_->Publish();
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        for (IDirectSoundBuffer *&buffer : buffers_) {
            const DSBUFFERDESC desc{20, 0xE2, 2, 0, &format};
            ASSERT_EQ(dsound_->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
            void *region = nullptr;
            uint32_t bytes = 0;
            ASSERT_EQ(buffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
            *static_cast<int16_t *>(region) = 1000;  // a constant: sounding is non-zero
            ASSERT_EQ(buffer->Unlock(region, bytes, nullptr, 0), DS_OK);
        }
    }
    void TearDown() override {
        for (IDirectSoundBuffer *buffer : buffers_)
            if (buffer) buffer->Release();
        dsound_->Release();
    }

    // Runs the stream's callbacks that come due by `until`, the k-th at callbackAt(k).
    void RunTo(double until) {
        while (callbackAt_(callbacks_) <= until) {
            now_ = callbackAt_(callbacks_++);
            std::vector<int16_t> block(kBlock);
            device_->Mix(block);
            out_.insert(out_.end(), block.begin(), block.end());
        }
        now_ = until;
    }
    // The stream pulls once at 0, then not until `resume`, then steadily.
    void StallUntil(double resume) {
        callbackAt_ = [resume](int k) { return k == 0 ? 0.0 : resume + (k - 1) * kNominal; };
    }
    // Plays a buffer from one moment to another.
    void Sound(int buffer, double from, double to) {
        RunTo(from);
        buffers_[buffer]->Play(0, 0, DSBPLAY_LOOPING);
        RunTo(to);
        buffers_[buffer]->Stop();
    }
    // [first, last) frame of each run of sound in the output.
    std::vector<std::pair<size_t, size_t>> Runs() const {
        std::vector<std::pair<size_t, size_t>> runs;
        for (size_t i = 0; i < out_.size(); ++i) {
            if (out_[i] == 0) continue;
            const size_t start = i;
            while (i < out_.size() && out_[i] != 0) ++i;
            runs.push_back({start, i});
        }
        return runs;
    }

    double now_ = 0;
    std::function<double(int)> callbackAt_ = [](int k) { return k * kNominal; };
    int callbacks_ = 0;
    std::shared_ptr<SoundDevice> device_;
    IDirectSound *dsound_ = nullptr;
    IDirectSoundBuffer *buffers_[2] = {};
    std::vector<int16_t> out_;
};

struct PaceCase {
    std::string name;
    std::function<double(int)> callbackAt;
    double framesPerSecond;  // the stream's pace, which the edges follow
};

class PaceTest : public StreamTimingTest, public testing::WithParamInterface<PaceCase> {};

// A note of 100 ms, started between two callbacks once the clock has settled, lands at the
// frames of its moments: neither edge snaps to a block's start.
TEST_P(PaceTest, EdgesLandOnTheFramesOfTheirMoments) {
    callbackAt_ = GetParam().callbackAt;
    const double pace = GetParam().framesPerSecond;
    const double start = 1.0 + 0.3 * kNominal, stop = start + 0.1;
    RunTo(start);
    buffers_[0]->Play(0, 0, DSBPLAY_LOOPING);
    RunTo(stop);
    buffers_[0]->Stop();
    RunTo(stop + 0.05);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The stream's frame at `start`, one block and a half later.
    const double frameAtStart = (start - callbackAt_(0)) * pace;
    EXPECT_NEAR(double(runs[0].first), frameAtStart + kLatency, 0.002 * pace);
    EXPECT_NEAR(double(runs[0].second - runs[0].first), 0.1 * pace, 0.0005 * pace);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaceTest,
    testing::Values(
        PaceCase{"NominalPace", [](int k) { return k * kNominal; }, kRate},
        // SDL's disk driver sleeps whole milliseconds: 256 frames every 5 ms or a little more.
        PaceCase{"DiskDriverPace", [](int k) { return k * 0.0052; }, kBlock / 0.0052},
        // A sound server's callbacks come up to 1.4 ms early or late around a steady pace.
        PaceCase{"JitteryServer", [](int k) { return k * kNominal + (k % 3 == 1 ? 0.0014 : k % 3 == 2 ? -0.0014 : 0); },
                 kRate}),
    [](const testing::TestParamInfo<PaceCase> &info) { return info.param.name; });

// The server pulls once at the start and then not for half a second: a note started and
// stopped meanwhile sounds whole once the stream runs, and the next one keeps its distance.
TEST_F(StreamTimingTest, AStalledStreamDelaysNotesInsteadOfLosingThem) {
    StallUntil(0.6);
    Sound(0, 0.01, 0.26);
    Sound(1, 0.51, 0.76);
    RunTo(1.5);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto &[first, last] : runs) EXPECT_NEAR(double(last - first), 0.25 * kRate, 2);
    EXPECT_NEAR(double(runs[1].first - runs[0].first), 0.5 * kRate, 2);
}

// A server may pull several blocks at once to fill its buffer, when the stream opens or
// after a stall: the clock must not take that for the stream's pace. Notes played while it
// does sound whole.
struct BurstCase {
    std::string name;
    std::function<double(int)> callbackAt;
};

class BurstTest : public StreamTimingTest, public testing::WithParamInterface<BurstCase> {};

TEST_P(BurstTest, NotesPlayedDuringABurstSoundWhole) {
    callbackAt_ = GetParam().callbackAt;
    Sound(0, 0.0001, 0.2501);
    Sound(1, 0.6001, 0.8501);
    RunTo(2.0);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    // The line fitted through a burst is off the pace for a while, which stretches a note by
    // some ms; taken for the pace itself it would cut one to a fraction.
    for (const auto &[first, last] : runs) EXPECT_NEAR(double(last - first), 0.25 * kRate, 0.025 * kRate);
}

// Eight blocks pulled 10 µs apart, then the steady pace.
double Burst(int k, double at) { return k < 8 ? at + k * 1e-5 : at + 8e-5 + (k - 8) * kNominal; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BurstTest,
    testing::Values(BurstCase{"AtTheOpen", [](int k) { return Burst(k, 0.0); }},
                    BurstCase{"AtTheOpenAtOneMoment", [](int k) { return k < 8 ? 0.0 : (k - 7) * kNominal; }},
                    BurstCase{"AfterAStall", [](int k) { return k == 0 ? 0.0 : Burst(k - 1, 0.3); }}),
    [](const testing::TestParamInfo<BurstCase> &info) { return info.param.name; });

// Behind by a stall, the stream catches up once it has been silent for a while, so that
// later notes come at their own moment again, without shortening a rest inside a string.
TEST_F(StreamTimingTest, AfterAStallTheStreamCatchesUpInSilenceOnly) {
    const double resume = 0.5;
    StallUntil(resume);
    Sound(0, 0.01, 0.2);
    // A rest shorter than the catching up waits for.
    const double second = 0.2 + 0.8 * SoundDevice::kCatchUpSilenceSeconds;
    Sound(0, second, second + 0.1);
    // Then a long silence, and a note that comes when it is played.
    const double third = second + 0.1 + 2 * SoundDevice::kCatchUpSilenceSeconds + 0.5;
    Sound(0, third, third + 0.1);
    RunTo(third + 0.2);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NEAR(double(runs[1].first - runs[0].first), (second - 0.01) * kRate, 2) << "the rest was cut";
    const double third_frame = (third - resume) * kRate + kBlock;  // the stream's own frame
    EXPECT_NEAR(double(runs[2].first), third_frame + kLatency, 2);
}

// A stream that stops for longer than the bound gives up what is older than the bound:
// what was due longer ago takes effect at once, what is younger still waits its turn.
TEST_F(StreamTimingTest, AStreamFallsAtMostTheBoundBehind) {
    static_assert(SoundDevice::kMaxLagSeconds < 3.0);
    StallUntil(3.0);
    Sound(0, 0.5, 0.6);
    RunTo(2.9);
    buffers_[1]->Play(0, 0, DSBPLAY_LOOPING);
    RunTo(6.0);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u) << "the note older than the bound should be given up";
    // Played 0.1 s before the stream came back: it sounds the bound behind its moment.
    const double resumeFrame = kBlock;
    EXPECT_NEAR(double(runs[0].first), resumeFrame + (SoundDevice::kMaxLagSeconds - 0.1) * kRate + kLatency,
                0.002 * kRate);
}

TEST_F(StreamTimingTest, ABufferReleasedWithChangesPendingTakesThemAlong) {
    RunTo(0.1);
    buffers_[0]->Play(0, 0, DSBPLAY_LOOPING);
    buffers_[0]->SetVolume(-602);
    buffers_[0]->Release();  // the address sanitizer sees a pending change that outlives it
    buffers_[0] = nullptr;
    RunTo(0.2);
    EXPECT_TRUE(Runs().empty());
}

}  // namespace
}  // namespace pitchlet::platform
