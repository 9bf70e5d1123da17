// libPitchlet.so loaded the way the game loads it (dlopen by path, routines by name),
// sounding through SDL's disk driver (the file it writes is what a listener would hear)
// and through a private PulseAudio server, whose sink is recorded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NoteEdges.h"
#include "PitchletLibrary.h"
#include "PulseServer.h"
#include "ToneMath.h"
#include "toneplayer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pitchlet::kPriorityRate;
using pitchlet::ToneFrequency;
using pitchlet::ToneSample;
using pitchlet::ToneSampleCount;

using Library = PitchletLibrary;

// Loaded once and never unloaded, as in the game.
const Library &Pitchlet() {
    static const Library library = LoadPitchlet(PITCHLET_LIBRARY);
    return library;
}

std::vector<int16_t> Tone(int note) {
    std::vector<int16_t> samples(ToneSampleCount(note, kPriorityRate));
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = ToneSample(i, ToneFrequency(note), kPriorityRate);
    return samples;
}

std::atomic<int> endCount{0};
void CountEnd() { endCount.fetch_add(1); }

// Starts "A" the moment the first string ends.
void PlayAAtTheEnd() {
    if (endCount.fetch_add(1) == 0) Pitchlet().play("A");
}

enum class Driver { Disk, Pulse };

std::string DriverName(const ::testing::TestParamInfo<Driver> &info) {
    return info.param == Driver::Disk ? "Disk" : "PulseAudio";
}

// One open device writing to a file in a folder of its own, or playing to a private
// sound server whose sink is recorded.
class AudioOutputTest : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override {
        ASSERT_NE(Pitchlet().init, nullptr) << dlerror();
        char folder[] = "/tmp/pitchlet-disk-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        file_ = folder_ / "out.raw";
        if (GetParam() == Driver::Pulse) {
            // CI has the server installed (scripts/deps.sh); elsewhere it may be missing.
            if (!PulseServer::Installed() && getenv("CI") == nullptr) {
                GTEST_SKIP() << "no pulseaudio program";
            }
            ASSERT_NO_THROW(pulse_ = std::make_unique<PulseServer>());
            pulse_->UseInThisProcess();
            setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        } else {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        }
        endCount = 0;
        Pitchlet().setCallback(CountEnd);
    }
    void TearDown() override {
        Pitchlet().setCallback(nullptr);
        pulse_.reset();
        std::filesystem::remove_all(folder_);
    }

    // The device writes from inside sndInit until sndQuit stops it; the time between the
    // two calls is the time it wrote for, to within the open's last steps. The server's
    // sink is recorded from before the open.
    void Open() {
        if (pulse_) {
            ASSERT_NO_THROW(pulse_->StartRecording());
        }
        ASSERT_EQ(Pitchlet().init(0, -1), 1);
        opened_ = Clock::now();
    }
    // Plays the string and waits for its end, with silence after it.
    void PlayToEnd(const char *text, int ends = 1) {
        const int before = endCount.load();
        Pitchlet().play(text);
        const auto deadline = Clock::now() + 10s;
        while ((endCount.load() < before + ends || Pitchlet().status() != 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(Pitchlet().status(), 0);
        std::this_thread::sleep_for(100ms);
    }
    // Closes the device and reads the whole output.
    void Close() {
        // A server that stalled at the start plays everything that late: wait for it.
        if (pulse_) std::this_thread::sleep_for(2500ms);
        const double wallSeconds = std::chrono::duration<double>(Clock::now() - opened_).count();
        Pitchlet().quit();
        samples_ = ReadRawSamples(pulse_ ? pulse_->StopRecording() : file_);
        ASSERT_GT(samples_.size(), 0u);
        // The disk driver paces its writes in whole milliseconds, so the file runs ahead of
        // the wall clock: lengths are mapped back by the file's length over the time it was
        // open. The server runs on the system clock.
        fileSamplesPerWallMs_ =
            pulse_ ? kPriorityRate / 1000.0 : static_cast<double>(samples_.size()) / (wallSeconds * 1000.0);
    }
    double WallMs(size_t samples) const { return static_cast<double>(samples) / fileSamplesPerWallMs_; }

    // The first sounding sample at or after `from`, backed up onto the tone's sample 0.
    size_t Onset(size_t from) const {
        size_t i = from;
        while (i < samples_.size() && samples_[i] == 0) ++i;
        return i == 0 ? 0 : i - 1;
    }
    // Where the tone begins, near `from`: a mixer block that falls between one note's stop
    // and the next one's start is silent, so the next note may start a block later.
    size_t StartOf(const std::vector<int16_t> &tone, size_t from) const {
        for (size_t q = from > 2 ? from - 2 : 0; q < from + 1024 && q < samples_.size(); ++q)
            if (MatchLength(q, tone) >= 64) return q;
        return samples_.size();
    }
    // How many samples from `start` equal the looping tone, sample for sample.
    size_t MatchLength(size_t start, const std::vector<int16_t> &tone, int gainShift = 0) const {
        size_t n = 0;
        while (start + n < samples_.size() && samples_[start + n] == (tone[n % tone.size()] >> gainShift)) ++n;
        return n;
    }
    // Positive-going zero crossings per second over [start, start + length).
    double Frequency(size_t start, size_t length) const {
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t i = start + 1; i < start + length; ++i) {
            if (samples_[i - 1] < 0 && samples_[i] >= 0) {
                if (crossings++ == 0) first = i;
                last = i;
            }
        }
        return crossings < 2 ? 0.0 : (crossings - 1) * double(kPriorityRate) / double(last - first);
    }
    // Least-squares gain of [start, start + length) against the looping tone.
    double Gain(size_t start, size_t length, const std::vector<int16_t> &tone) const {
        double dot = 0, norm = 0;
        for (size_t i = 0; i < length; ++i) {
            const double t = tone[i % tone.size()];
            dot += samples_[start + i] * t;
            norm += t * t;
        }
        return dot / norm;
    }
    // Goertzel power of a frequency over a window, relative to the window's energy.
    double Share(size_t start, size_t length, double frequency) const {
        const double w = 2.0 * std::numbers::pi * frequency / kPriorityRate;
        double s1 = 0, s2 = 0, energy = 0;
        for (size_t i = 0; i < length; ++i) {
            const double x = samples_[start + i];
            const double s = x + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s;
            energy += x * x;
        }
        const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
        return 2.0 * power / (static_cast<double>(length) * energy);
    }
    size_t SoundingEnd(size_t from) const {
        size_t end = from;
        for (size_t i = from; i < samples_.size(); ++i)
            if (samples_[i] != 0) end = i + 1;
        return end;
    }

    std::unique_ptr<PulseServer> pulse_;
    std::filesystem::path folder_, file_;
    Clock::time_point opened_;
    std::vector<int16_t> samples_;
    double fileSamplesPerWallMs_ = 0;
};

// The disk driver paces the file by sleeping a block at a time, which a busy machine
// stretches by a few blocks, and its lengths are mapped to ms by the file's average pace;
// any wrong length formula is off by a quarter of the note or more. The server runs on the
// system clock; right after the open the stream's clock has seen only its first callbacks
// (which a server pulls ahead of its pace), so a note then may come a few ms off, but a note
// lost or cut short by a stalled stream is tens of ms or more.
constexpr double kToleranceMs = 50.0;
constexpr double kServerToleranceMs = 10.0;
double Tolerance() { return getenv("SDL_AUDIODRIVER") == std::string("pulseaudio") ? kServerToleranceMs : kToleranceMs; }

TEST_P(AudioOutputTest, Note33AtFullVolumeIsTheToneAndAtMinus602IsHalved) {
    Open();
    PlayToEnd("O2 A");
    PlayToEnd("V50 A");
    Close();
    const std::vector<int16_t> a = Tone(33);

    const size_t full = Onset(0);
    const size_t fullLength = MatchLength(full, a);
    EXPECT_NEAR(WallMs(fullLength), 500.0, Tolerance());
    EXPECT_NEAR(Frequency(full, fullLength), 440.0, 0.5);

    const size_t half = Onset(full + fullLength);
    ASSERT_LT(half, samples_.size());
    const size_t halfLength = SoundingEnd(half) - half;
    EXPECT_NEAR(WallMs(halfLength), 500.0, Tolerance());
    EXPECT_NEAR(Gain(half, halfLength, a), 0.5, 0.001);
    EXPECT_NEAR(Frequency(half, halfLength), 440.0, 0.5);
}

// Played right after sndInit, while a sound server may still be starting its stream: every
// note sounds, whole.
TEST_P(AudioOutputTest, TheTestScaleRightAfterTheOpen) {
    Open();
    const auto started = Clock::now();
    Pitchlet().play("T120 O2 CDEFGAB>C");
    std::vector<int32_t> statuses;
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(1s);
        statuses.push_back(Pitchlet().status());
    }
    while (Pitchlet().status() != 0 && Clock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    statuses.push_back(Pitchlet().status());
    EXPECT_EQ(statuses, (std::vector<int32_t>{1, 1, 1, 0}));
    std::this_thread::sleep_for(100ms);
    Close();

    const int notes[] = {24, 26, 28, 29, 31, 33, 35, 36};
    size_t at = Onset(0);
    // The first note's samples are the tone bank's, from its sample 0.
    EXPECT_GE(MatchLength(at, Tone(24)), 1685u);
    for (int note : notes) {
        SCOPED_TRACE(note);
        const std::vector<int16_t> tone = Tone(note);
        at = StartOf(tone, at);
        ASSERT_LT(at, samples_.size());
        const size_t length = MatchLength(at, tone);
        EXPECT_NEAR(WallMs(length), 500.0, Tolerance());
        EXPECT_NEAR(Frequency(at, length), ToneFrequency(note), ToneFrequency(note) * 0.002);
        at += length;
    }
    // Nothing after the high C.
    EXPECT_EQ(SoundingEnd(at), at);
}

TEST_P(AudioOutputTest, AChordSoundsItsThreeTonesTogether) {
    Open();
    PlayToEnd("[CEG]2");
    Close();
    const size_t start = Onset(0);
    const size_t length = SoundingEnd(start) - start;
    EXPECT_NEAR(WallMs(length), 1000.0, Tolerance());
    const size_t window = 4410;
    for (size_t at = start + 441; at + window < start + length; at += window) {
        double shares = 0;
        for (int note : {24, 28, 31}) {
            const double share = Share(at, window, ToneFrequency(note));
            EXPECT_GT(share, 0.25) << "note " << note << " at " << at;
            shares += share;
        }
        EXPECT_GT(shares, 0.9) << "at " << at;
        // And no other note of the octave.
        for (int note : {25, 26, 27, 29, 30, 32, 33})
            EXPECT_LT(Share(at, window, ToneFrequency(note)), 0.05) << "note " << note << " at " << at;
    }
}

TEST_P(AudioOutputTest, GateHalfSoundsHalfAndRestsHalf) {
    Open();
    Pitchlet().setCallback(PlayAAtTheEnd);
    PlayToEnd("Q50 C", 2);
    Close();
    // The second string starts right at the first one's end.
    const size_t c = Onset(0);
    const size_t sounding = MatchLength(c, Tone(24));
    const size_t a = Onset(c + sounding);
    EXPECT_NEAR(WallMs(sounding), 250.0, Tolerance());
    EXPECT_NEAR(WallMs(MatchLength(a, Tone(33))), 500.0, Tolerance());
    // The rest part: silence until the string's end starts the next one.
    EXPECT_NEAR(WallMs(a - (c + sounding)), 250.0, Tolerance());
}

// Each edge on its own sample: notes keep their lengths and spacings to well under one mixer
// block (5.8 ms), however the callbacks fall. Both outputs are judged at the pace that fits
// their edges best. The server's is the system clock's, give or take its buffer settling; its
// stream is left to settle first (a stall at its start, then the filling of its buffer). The
// disk driver's file has a pace of its own, about 1.11 times the wall clock, which wanders by
// half a percent over a quarter of a second and by 3 ms and more from a straight line over
// six seconds (more on a busy machine), so its lengths, spacings and line are judged loosely;
// but its frames come in blocks of 256 from the file's start, and an edge that waited for
// the next block would sit on a block's first frame, which is judged exactly.
TEST_P(AudioOutputTest, NoteEdgesKeepTheirTimeOnTheirSamples) {
    // The Q50 scale, and notes whose edges fall at no common period with the blocks.
    struct Timing {
        const char *text;
        double onMs, everyMs;
    };
    const Timing timings[] = {{"T120 O2 Q50 CDEFGAB>C", 250, 500},
                              // 37 * 480 / 8 / 25 = 88 ms on, 63 * 480 / 8 / 25 = 151 ms off.
                              {"T125 O2 L8 Q37 CDEFGAB>C", 88, 239}};
    Open();
    if (pulse_) std::this_thread::sleep_for(3s);
    for (const Timing &timing : timings) PlayToEnd(timing.text);
    Close();
    const std::vector<Sounding> runs = SoundingRuns(samples_);
    ASSERT_EQ(runs.size(), 16u);
    for (size_t t = 0; t < std::size(timings); ++t) {
        SCOPED_TRACE(timings[t].text);
        const std::vector<Sounding> notes(runs.begin() + 8 * t, runs.begin() + 8 * t + 8);
        const EdgeErrors edges = GridErrors(notes, timings[t].onMs, timings[t].everyMs);
        const std::vector<double> errors =
            LengthAndSpacingErrors(notes, timings[t].onMs, timings[t].everyMs, edges.pace);
        SCOPED_TRACE("edges, ms off: " + ::testing::PrintToString(edges.ms));
        SCOPED_TRACE("lengths, then spacings, ms off: " + ::testing::PrintToString(errors));
        if (pulse_) {
            // The system clock's, within what a late timer or the server's buffer settling adds.
            EXPECT_NEAR(edges.pace, kPriorityRate / 1000.0, 0.005 * kPriorityRate / 1000.0);
        } else {
            EXPECT_NEAR(edges.pace, fileSamplesPerWallMs_, 0.03 * fileSamplesPerWallMs_);
            for (size_t k = 0; k < edges.ms.size(); ++k)
                EXPECT_NEAR(edges.ms[k], 0.0, 10.0) << (k % 2 ? "end" : "onset") << " of note " << k / 2;
            size_t onBlockStarts = 0;
            for (const Sounding &note : notes) onBlockStarts += (note.start % 256 == 0) + (note.end % 256 == 0);
            // By chance one edge in 256 does.
            EXPECT_LE(onBlockStarts, 2u) << "edges waited for the next block";
        }
        const double tolerance = pulse_ ? 1.0 : 6.0;
        for (size_t k = 0; k < errors.size(); ++k)
            EXPECT_NEAR(errors[k], 0.0, tolerance) << (k < 8 ? "length of note " : "spacing before note ")
                                                   << (k < 8 ? k : k - 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AudioOutputTest, ::testing::Values(Driver::Disk, Driver::Pulse), DriverName);

TEST(DiskAudioNoDevice, AnUnknownDriverFailsAndHoldsNothing) {
    ASSERT_NE(Pitchlet().init, nullptr) << dlerror();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(Pitchlet().init(0, -1), 0);
    Pitchlet().quit();
    // The player still takes strings and steps them through in silence.
    Pitchlet().play("T300 L64 CDE");
    EXPECT_EQ(Pitchlet().status(), 1);
    const auto deadline = Clock::now() + 5s;
    while (Pitchlet().status() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(Pitchlet().status(), 0);
    EXPECT_EQ(Pitchlet().init(0, -1), 0);
}

}  // namespace
