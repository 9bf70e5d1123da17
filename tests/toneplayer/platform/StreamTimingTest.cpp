// Voice changes against the stream's time: a device with a clock that the test sets, and
// a stream whose callbacks the test runs at chosen moments. A change takes effect at the
// output frame that matches its moment, however the callbacks around it fall and however
// many blocks the stream pulls at once, and a stream that stalls delays changes instead of
// losing them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DueTime.h"
#include "SoundDevice.h"
#include "StreamClock.h"
#include "dsound.h"

namespace pitchlet::platform {
namespace {

constexpr uint32_t kBlock = 256;
constexpr double kRate = 44100;
constexpr double kNominal = kBlock / kRate;  // 5.8 ms
// From a change's moment to its frame, on a stream that pulls a block at a time: the block
// being mixed, and the slack for the changing thread's lateness.
constexpr double kLatency = kBlock + 1.5 * kBlock;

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
    // The Q50 scale from `from`: eight notes of 250 ms every 500 ms.
    void Scale(double from) {
        for (int note = 0; note < 8; ++note) Sound(note % 2, from + 0.5 * note, from + 0.5 * note + 0.25);
    }
    // Each run's length against `on` and each onset's distance from the one before against
    // `every`, in frames off.
    std::vector<double> LengthAndSpacingErrors(double on, double every) const {
        const auto runs = Runs();
        std::vector<double> errors;
        for (size_t i = 0; i < runs.size(); ++i) {
            errors.push_back(double(runs[i].second - runs[i].first) - on * kRate);
            if (i > 0) errors.push_back(double(runs[i].first - runs[i - 1].first) - every * kRate);
        }
        return errors;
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
    double jitter;           // how early a callback may come, in seconds
};

class PaceTest : public StreamTimingTest, public testing::WithParamInterface<PaceCase> {};

// A note of 100 ms, started between two callbacks once the clock has settled, lands at the
// frames of its moments: neither edge snaps to a block's start.
TEST_P(PaceTest, EdgesLandOnTheFramesOfTheirMoments) {
    callbackAt_ = GetParam().callbackAt;
    const double pace = GetParam().framesPerSecond;
    const double start = 3.0 + 0.3 * kNominal, stop = start + 0.1;
    RunTo(start);
    buffers_[0]->Play(0, 0, DSBPLAY_LOOPING);
    RunTo(stop);
    buffers_[0]->Stop();
    RunTo(stop + 0.05);

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The stream's frame at `start`, a block and the slack later; up to the jitter earlier
    // callbacks may have taken.
    const double frameAtStart = (start - callbackAt_(0)) * pace;
    EXPECT_GE(double(runs[0].first), frameAtStart + kLatency - 0.001 * pace);
    EXPECT_LE(double(runs[0].first), frameAtStart + kLatency + GetParam().jitter * pace + 0.001 * pace);
    EXPECT_NEAR(double(runs[0].second - runs[0].first), 0.1 * pace, 0.0005 * pace);
    EXPECT_NE(runs[0].first % kBlock, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaceTest,
    testing::Values(
        PaceCase{"NominalPace", [](int k) { return k * kNominal; }, kRate, 0},
        // SDL's disk driver sleeps whole milliseconds: 256 frames every 5 ms or a little more.
        PaceCase{"DiskDriverPace", [](int k) { return k * 0.0052; }, kBlock / 0.0052, 0},
        // A sound server's callbacks come up to 1.4 ms early or late around a steady pace.
        PaceCase{"JitteryServer", [](int k) { return k * kNominal + (k % 3 == 1 ? 0.0014 : k % 3 == 2 ? -0.0014 : 0); },
                 kRate, 0.0014}),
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

// Servers pull in runs: PipeWire's PulseAudio service two blocks at once every 10.7 ms,
// PulseAudio asked for a long latency 50 or 200 ms at once; and their buffer's worth when the
// stream opens, often followed by a stall while an idle server wakes. None of it is a stall of
// the stream's pace: the Q50 scale keeps its lengths and spacings to the frame, played right
// at the open and once the stream has settled.
struct BurstCase {
    std::string name;
    int run;          // blocks pulled at one moment
    double every;     // seconds between runs
    int opening;      // blocks pulled at the open
    double wakesAt;   // when the steady runs begin
};

class BurstTest : public StreamTimingTest, public testing::WithParamInterface<BurstCase> {
protected:
    void SetUp() override {
        StreamTimingTest::SetUp();
        const BurstCase c = GetParam();
        callbackAt_ = [c](int k) {
            if (k < c.opening) return k * 1e-5;
            const int steady = k - c.opening;
            return c.wakesAt + (steady / c.run) * c.every + (steady % c.run) * 1e-5;
        };
    }
};

TEST_P(BurstTest, TheScaleKeepsItsTimeRightAtTheOpenAndSettled) {
    for (double from : {0.0001, 6.0001}) {
        SCOPED_TRACE(from);
        out_.clear();
        RunTo(from);
        out_.clear();
        Scale(from);
        RunTo(from + 5.0);
        const auto runs = Runs();
        ASSERT_EQ(runs.size(), 8u);
        const std::vector<double> errors = LengthAndSpacingErrors(0.25, 0.5);
        SCOPED_TRACE(testing::PrintToString(errors));
        for (double error : errors) EXPECT_NEAR(error, 0.0, 2.0);
    }
}

// The line stays above every frame the stream has mixed, with at least half the slack to
// spare for a late thread, and the stream is not taken to lag it by more than one run.
TEST_P(BurstTest, TheClockCoversEachRunAndFindsNoStall) {
    const BurstCase c = GetParam();
    StreamClock clock;
    clock.Start(0, kBlock, kRate);
    uint64_t first = 0;
    for (int k = 0; callbackAt_(k) < 6.0; ++k, first += kBlock) {
        const double at = callbackAt_(k);
        // Settled: the device lays the line onto the stream in silence.
        const bool settled = at > c.wakesAt + 1.0;
        clock.Tick(at, first, kBlock, settled);
        if (!settled) {
            clock.Resync();
            continue;
        }
        SCOPED_TRACE(at);
        ASSERT_GE(clock.FrameFor(at), double(first + kBlock) + 0.5 * clock.SlackFrames());
        ASSERT_LE(clock.Lag(), (c.run + 1) * double(kBlock));
        ASSERT_LE(clock.FrameFor(at) - double(first + kBlock), (c.run + 2) * double(kBlock));
    }
    EXPECT_GE(clock.LargestRun(), c.run * double(kBlock));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BurstTest,
    testing::Values(BurstCase{"TwoBlocksEvery10ms7", 2, 0.0107 * kBlock * 2 / (kRate * 0.0107), 3, 0.0267},
                    BurstCase{"FiftyMsAtOnce", 9, 9 * kNominal, 7, 0.95},
                    BurstCase{"TwoHundredMsAtOnce", 35, 35 * kNominal, 21, 0.66},
                    BurstCase{"OneBlockAfterAWake", 1, kNominal, 3, 0.97}),
    [](const testing::TestParamInfo<BurstCase> &info) { return info.param.name; });

// A stream that pulls nothing for a second is a stall: the clock finds it behind by that
// second, and what is placed meanwhile waits for it.
TEST_F(StreamTimingTest, AStreamThatPullsNothingForASecondLagsBehind) {
    StreamClock clock;
    clock.Start(0, kBlock, kRate);
    uint64_t first = 0;
    for (double at = 0; at < 2.0; at += kNominal, first += kBlock) clock.Tick(at, first, kBlock, true);
    clock.Tick(3.0, first, kBlock, true);
    EXPECT_NEAR(clock.Lag(), 1.0 * kRate, 2 * kBlock);
    EXPECT_GT(clock.FrameFor(3.0), double(first) + 1.0 * kRate);
}

// A step's changes go at the frame of the time it was due: run late by less than the slack,
// still there; later than that, at the next frame the stream mixes.
TEST_F(StreamTimingTest, ChangesGoAtTheirDueTimeUnlessTooLateForIt) {
    struct Late {
        double seconds;
        bool onTime;
    };
    double due = 2.0 + 0.3 * kNominal;
    for (const Late late : {Late{0.0, true}, Late{0.004, true}, Late{0.02, false}}) {
        SCOPED_TRACE(late.seconds);
        due += 3.0;  // silence between the cases
        out_.clear();
        RunTo(due + late.seconds);
        const size_t mixedThen = static_cast<size_t>(device_->MixedFrames());
        {
            const ScopedDueTime step(due);
            buffers_[0]->Play(0, 0, DSBPLAY_LOOPING);
        }
        RunTo(due + 0.1);
        buffers_[0]->Stop();
        RunTo(due + 0.2);
        const auto runs = Runs();
        ASSERT_EQ(runs.size(), 1u);
        const size_t onset = static_cast<size_t>(device_->MixedFrames()) - out_.size() + runs[0].first;
        if (late.onTime) {
            EXPECT_NEAR(double(onset), due * kRate + kLatency, 2);
        } else {
            EXPECT_EQ(onset, mixedThen);
        }
    }
}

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

// Released while it sounds, a buffer stops at the moment of its release, on the same
// timeline as a Stop, not at once.
TEST_F(StreamTimingTest, ABufferReleasedWhileSoundingStopsAtThatMoment) {
    RunTo(1.0);
    buffers_[0]->Play(0, 0, DSBPLAY_LOOPING);
    RunTo(1.2);
    buffers_[0]->Release();
    buffers_[0] = nullptr;
    RunTo(1.5);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(double(runs[0].second - runs[0].first), 0.2 * kRate, 2);
}

}  // namespace
}  // namespace pitchlet::platform
