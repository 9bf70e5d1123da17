// libPitchlet.so loaded the way the game loads it (dlopen by path, routines by name),
// sounding through SDL's disk driver (the file it writes is what a listener would hear)
// and through private sound servers, whose sink is recorded: PulseAudio, PipeWire through
// its pulse service, and PipeWire through SDL's own driver.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NoteEdges.h"
#include "PitchletLibrary.h"
#include "SoundServer.h"
#include "ToneMath.h"
#include "toneplayer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pitchlet::kPriorityRate;
using pitchlet::kToneAmplitude;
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

// SDL's disk driver writing a file, or one of the ways to a private server.
struct Output {
    const char *name;
    const char *driver;
    std::optional<ServerKind> server;
};
const Output kDisk{"Disk", "disk", std::nullopt};
Output Through(const SoundPath &path) { return {path.name, path.sdlDriver, path.server}; }
const Output kPulseAudio = Through(kServerPaths[0]), kPipeWirePulse = Through(kServerPaths[1]),
             kPipeWire = Through(kServerPaths[2]);
const Output kOutputs[] = {kDisk, kPulseAudio, kPipeWirePulse, kPipeWire};

// The Q50 scale: notes 250 ms long, 500 ms apart.
constexpr const char *kQ50Scale = "T120 O2 Q50 CDEFGAB>C";
constexpr int kScaleNotes[] = {24, 26, 28, 29, 31, 33, 35, 36};

// A server's recording is read once it has been quiet this long after its last sound (longer
// than any rest in these strings), or at the latest after kSoundDueWithin: the lag of a stream
// that stalled at its start, and the recorder's own.
constexpr auto kQuietAfterTheSound = 400ms;
constexpr auto kSoundDueWithin = 5s;
// A run in which the server reports an underrun is played again, this many times in all.
constexpr int kAttempts = 5;

// One open device writing to a file in a folder of its own, or playing to a private sound
// server whose sink is recorded.
class AudioFixture : public ::testing::Test {
protected:
    void Use(const Output &output) {
        ASSERT_NE(Pitchlet().init, nullptr) << dlerror();
        char folder[] = "/tmp/pitchlet-disk-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        file_ = folder_ / "out.raw";
        setenv("SDL_AUDIODRIVER", output.driver, 1);
        if (output.server) {
            // CI has the servers installed (scripts/deps.sh); elsewhere they may be missing.
            if (!ServerInstalled(*output.server) && getenv("CI") == nullptr) {
                GTEST_SKIP() << "no " << output.name << " server installed";
            }
            try {
                server_ = StartServer(*output.server);
            } catch (const std::exception &e) {
                FAIL() << e.what();
            }
            server_->UseInThisProcess();
        } else {
            setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        }
        endCount = 0;
        Pitchlet().setCallback(CountEnd);
    }
    void TearDown() override {
        Pitchlet().setCallback(nullptr);
        Pitchlet().quit();
        server_.reset();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    bool Exact() const { return !server_ || server_->BitExact(); }
    // Below this a sample is silence.
    int Silence() const { return server_ ? server_->SilenceLevel() : 0; }

    // Plays what `play` plays with the server's sink recorded from before, and reads the
    // output; a run in which the server reported an underrun is played again.
    void Record(const std::function<void()> &play) {
        for (int attempt = 1;; ++attempt) {
            if (server_) {
                ASSERT_NO_THROW(server_->StartRecording());
            }
            endCount = 0;
            play();
            if (HasFatalFailure()) return;
            Close();
            const std::string underrun = server_ ? server_->UnderrunDuringRecording(samples_) : "";
            if (underrun.empty()) return;
            if (attempt == kAttempts) {
                std::printf("[ UNDERRUN ] %s, as in each of %d runs: judged as is\n", underrun.c_str(), kAttempts);
                return;
            }
            std::printf("[ UNDERRUN ] %s: played again (run %d of %d)\n", underrun.c_str(), attempt + 1, kAttempts);
            Pitchlet().setCallback(CountEnd);
        }
    }

    // The device writes from inside sndInit until sndQuit stops it; the time between the
    // two calls is the time it wrote for, to within the open's last steps.
    // A client may ask the server for more latency, and so for larger blocks; the recorder
    // keeps its own.
    void Open() {
        if (latencyMs_ > 0) setenv("PULSE_LATENCY_MSEC", std::to_string(latencyMs_).c_str(), 1);
        const int32_t opened = Pitchlet().init(0, -1);
        unsetenv("PULSE_LATENCY_MSEC");
        ASSERT_EQ(opened, 1);
        opened_ = Clock::now();
    }
    // Plays the string and waits for its end, with silence after it.
    void PlayToEnd(const char *text, int ends = 1) {
        const int before = endCount.load();
        Pitchlet().play(text);
        WaitForTheEnd(before + ends);
        std::this_thread::sleep_for(100ms);
    }
    void WaitForTheEnd(int ends = 1) {
        const auto deadline = Clock::now() + 10s;
        while ((endCount.load() < ends || Pitchlet().status() != 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(Pitchlet().status(), 0);
    }
    // Closes the device once the output holds what was due, and reads the whole output.
    void Close() {
        // A server that stalled at the start plays everything that late: wait for it.
        if (server_ && !server_->WaitForQuiet(kQuietAfterTheSound, kSoundDueWithin, Silence()))
            ADD_FAILURE() << "the recording did not fall quiet within " << kSoundDueWithin.count() << " s";
        const double wallSeconds = std::chrono::duration<double>(Clock::now() - opened_).count();
        Pitchlet().quit();
        if (server_) {
            const Recording recording = server_->StopRecording();
            samples_ = recording.samples;
            rate_ = recording.rate;
        } else {
            samples_ = ReadRawSamples(file_);
            rate_ = kPriorityRate;
        }
        ASSERT_GT(samples_.size(), 0u);
        // The disk driver paces its writes in whole milliseconds, so the file runs ahead of
        // the wall clock: lengths are mapped back by the file's length over the time it was
        // open. A server runs on the system clock.
        samplesPerWallMs_ = server_ ? rate_ / 1000.0 : static_cast<double>(samples_.size()) / (wallSeconds * 1000.0);
    }
    double WallMs(size_t samples) const { return static_cast<double>(samples) / samplesPerWallMs_; }
    double WallMs(const Sounding &run) const { return WallMs(run.end - run.start); }

    // Runs of sound parted by at least 10 ms of silence.
    std::vector<Sounding> Runs() const { return SoundingRuns(samples_, rate_ / 100, Silence()); }

    // Where the tone begins, near `from`: a mixer block that falls between one note's stop
    // and the next one's start is silent, so the next note may start a block later.
    size_t StartOf(const std::vector<int16_t> &tone, size_t from) const {
        for (size_t q = from > 2 ? from - 2 : 0; q < from + 1024 && q < samples_.size(); ++q)
            if (MatchLength(q, tone) >= 64) return q;
        return samples_.size();
    }
    // How many samples from `start` equal the looping tone, sample for sample.
    size_t MatchLength(size_t start, const std::vector<int16_t> &tone) const {
        size_t n = 0;
        while (start + n < samples_.size() && samples_[start + n] == tone[n % tone.size()]) ++n;
        return n;
    }
    // Positive-going zero crossings, each at its place between two samples.
    std::vector<double> Crossings(size_t start, size_t end) const {
        std::vector<double> at;
        for (size_t i = start + 1; i < end; ++i)
            if (samples_[i - 1] < 0 && samples_[i] >= 0)
                at.push_back(double(i - 1) + double(-samples_[i - 1]) / double(samples_[i] - samples_[i - 1]));
        return at;
    }
    // Cycles per second over [start, start + length).
    double Frequency(size_t start, size_t length) const {
        const std::vector<double> at = Crossings(start, start + length);
        return at.size() < 2 ? 0.0 : double(at.size() - 1) * rate_ / (at.back() - at.front());
    }
    // Over the run, its edges left out.
    double Frequency(const Sounding &run) const {
        const size_t margin = rate_ / 100;
        return Frequency(run.start + margin, run.end - run.start - 2 * margin);
    }
    // Peak amplitude of a sine over the run, its edges left out.
    double Amplitude(const Sounding &run) const {
        const size_t margin = rate_ / 100;
        double energy = 0;
        for (size_t i = run.start + margin; i < run.end - margin; ++i) energy += double(samples_[i]) * samples_[i];
        return std::sqrt(2.0 * energy / double(run.end - run.start - 2 * margin));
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
        const double w = 2.0 * std::numbers::pi * frequency / rate_;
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
    // The tone's pitch over the run (a tone loops over a whole number of samples, which moves
    // it by up to 0.12 %) and, where the path passes samples on unchanged, the tone bank's
    // samples from the run's first one.
    void ExpectTone(const Sounding &run, int note) const {
        EXPECT_NEAR(Frequency(run), ToneFrequency(note), ToneFrequency(note) * 0.002) << "note " << note;
        if (Exact()) {
            EXPECT_GE(MatchLength(run.start, Tone(note)) + 1, run.end - run.start) << "note " << note;
        }
    }

    // Notes that sound `onMs` every `everyMs`, each length and spacing within `toleranceMs`.
    // A server's output is judged at the system clock's pace, the disk driver's at the pace
    // that fits its edges best.
    void ExpectOnTheGrid(const std::vector<Sounding> &notes, double onMs, double everyMs, double toleranceMs) {
        const EdgeErrors edges = GridErrors(notes, onMs, everyMs, server_ ? rate_ / 1000.0 : 0.0);
        const std::vector<double> errors = LengthAndSpacingErrors(notes, onMs, everyMs, edges.pace);
        SCOPED_TRACE("edges, ms off: " + ::testing::PrintToString(edges.ms));
        SCOPED_TRACE("lengths, then spacings, ms off: " + ::testing::PrintToString(errors));
        if (!server_) {
            EXPECT_NEAR(edges.pace, samplesPerWallMs_, 0.03 * samplesPerWallMs_);
            for (size_t k = 0; k < edges.ms.size(); ++k)
                EXPECT_NEAR(edges.ms[k], 0.0, 10.0) << (k % 2 ? "end" : "onset") << " of note " << k / 2;
            size_t onBlockStarts = 0;
            for (const Sounding &note : notes) onBlockStarts += (note.start % 256 == 0) + (note.end % 256 == 0);
            // By chance one edge in 256 does.
            EXPECT_LE(onBlockStarts, 2u) << "edges waited for the next block";
        }
        const size_t count = notes.size();
        for (size_t k = 0; k < errors.size(); ++k)
            EXPECT_NEAR(errors[k], 0.0, toleranceMs)
                << (k < count ? "length of note " : "spacing before note ") << (k < count ? k : k - count + 1);
    }

    std::unique_ptr<SoundServer> server_;
    int latencyMs_ = 0;  // PULSE_LATENCY_MSEC at the open; 0: not set
    std::filesystem::path folder_, file_;
    Clock::time_point opened_;
    std::vector<int16_t> samples_;
    unsigned rate_ = kPriorityRate;
    double samplesPerWallMs_ = 0;
};

// The disk driver paces the file by sleeping a block at a time, which a busy machine
// stretches by a few blocks, and its lengths are mapped to ms by the file's average pace;
// any wrong length formula is off by a quarter of the note or more. A server runs on the
// system clock: a note lost or cut short by a stalled stream is tens of ms off or more, and
// a note whose edge waited for the next block is off by one (5.8 ms).
constexpr double kToleranceMs = 50.0;
constexpr double kServerToleranceMs = 5.0;
// Each edge on its own sample, whatever blocks the server takes.
constexpr double kEdgeToleranceMs = 1.0;

class AudioOutputTest : public AudioFixture, public ::testing::WithParamInterface<Output> {
protected:
    void SetUp() override { Use(GetParam()); }
    double Tolerance() const { return server_ ? kServerToleranceMs : kToleranceMs; }
};

std::string OutputName(const ::testing::TestParamInfo<Output> &info) { return info.param.name; }

TEST_P(AudioOutputTest, Note33AtFullVolumeIsTheToneAndAtMinus602IsHalved) {
    Record([&] {
        Open();
        PlayToEnd("O2 A");
        PlayToEnd("V50 A");
    });
    const std::vector<Sounding> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    const Sounding &full = runs[0], &half = runs[1];
    EXPECT_NEAR(WallMs(full), 500.0, Tolerance());
    EXPECT_NEAR(WallMs(half), 500.0, Tolerance());
    ExpectTone(full, 33);
    EXPECT_NEAR(Frequency(half), 440.0, 0.5);
    if (Exact()) {
        EXPECT_NEAR(Gain(half.start, half.end - half.start, Tone(33)), 0.5, 0.001);
    } else {
        EXPECT_NEAR(Amplitude(full), kToneAmplitude, 0.01 * kToneAmplitude);
        EXPECT_NEAR(Amplitude(half) / Amplitude(full), 0.5, 0.002);
    }
}

// Played right after sndInit, while a sound server may still be starting its stream: every
// note sounds, whole.
TEST_P(AudioOutputTest, TheTestScaleRightAfterTheOpen) {
    Record([&] {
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
    });
    // One run of sound: the notes follow one another, and nothing after the high C.
    const std::vector<Sounding> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    if (Exact()) {
        size_t at = runs[0].start;
        // The first note's samples are the tone bank's, from its sample 0.
        EXPECT_GE(MatchLength(at, Tone(24)), 1685u);
        for (int note : kScaleNotes) {
            SCOPED_TRACE(note);
            const std::vector<int16_t> tone = Tone(note);
            at = StartOf(tone, at);
            ASSERT_LT(at, samples_.size());
            const size_t length = MatchLength(at, tone);
            EXPECT_NEAR(WallMs(length), 500.0, Tolerance());
            EXPECT_NEAR(Frequency(at, length), ToneFrequency(note), ToneFrequency(note) * 0.002);
            at += length;
        }
        EXPECT_GE(at + 1, runs[0].end);
        return;
    }
    // Resampled, each note is told by its pitch: a tone starts at its sample 0, rising, so the
    // next note begins at the first rising zero crossing after which the periods are its own.
    const std::vector<double> crossings = Crossings(runs[0].start, runs[0].end);
    std::vector<double> starts{double(runs[0].start)};
    size_t c = 0;
    for (size_t n = 1; n < std::size(kScaleNotes); ++n) {
        const double period = rate_ / ToneFrequency(kScaleNotes[n]), before = rate_ / ToneFrequency(kScaleNotes[n - 1]);
        const auto closer = [&](size_t k) {
            const double p = crossings[k + 1] - crossings[k];
            return std::abs(p - period) < std::abs(p - before);
        };
        while (c + 3 < crossings.size() && !(closer(c) && closer(c + 1) && closer(c + 2))) ++c;
        ASSERT_LT(c + 3, crossings.size()) << "no note " << kScaleNotes[n];
        starts.push_back(crossings[c]);
    }
    starts.push_back(double(runs[0].end));
    for (size_t n = 0; n < std::size(kScaleNotes); ++n) {
        SCOPED_TRACE(kScaleNotes[n]);
        // The note sounds until the next one starts, or until a silent block before it.
        size_t end = size_t(starts[n + 1]);
        while (end > size_t(starts[n]) && std::abs(samples_[end - 1]) <= Silence()) --end;
        const Sounding note{size_t(starts[n]), end};
        EXPECT_NEAR(WallMs(note), 500.0, Tolerance());
        ExpectTone(note, kScaleNotes[n]);
    }
}

TEST_P(AudioOutputTest, AChordSoundsItsThreeTonesTogether) {
    Record([&] {
        Open();
        PlayToEnd("[CEG]2");
    });
    const std::vector<Sounding> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const size_t start = runs[0].start, length = runs[0].end - start;
    EXPECT_NEAR(WallMs(length), 1000.0, Tolerance());
    const size_t window = rate_ / 10;
    for (size_t at = start + rate_ / 100; at + window < start + length; at += window) {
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
    Record([&] {
        Open();
        Pitchlet().setCallback(PlayAAtTheEnd);
        PlayToEnd("Q50 C", 2);
    });
    // The second string starts right at the first one's end.
    const std::vector<Sounding> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    const Sounding &c = runs[0], &a = runs[1];
    EXPECT_NEAR(WallMs(c), 250.0, Tolerance());
    EXPECT_NEAR(WallMs(a), 500.0, Tolerance());
    ExpectTone(c, 24);
    ExpectTone(a, 33);
    // The rest part: silence until the string's end starts the next one.
    EXPECT_NEAR(WallMs(a.start - c.end), 250.0, Tolerance());
}

// Each edge on its own sample: notes keep their lengths and spacings to well under one mixer
// block (5.8 ms), however the callbacks fall. A server's stream is left to settle first (a
// stall at its start, then the filling of its buffer). The disk driver's file has a pace of
// its own, about 1.11 times the wall clock, which wanders by half a percent over a quarter of
// a second and by 3 ms and more from a straight line over six seconds (more on a busy
// machine), so its lengths, spacings and line are judged loosely; but its frames come in
// blocks of 256 from the file's start, and an edge that waited for the next block would sit
// on a block's first frame, which is judged exactly.
TEST_P(AudioOutputTest, NoteEdgesKeepTheirTimeOnTheirSamples) {
    // The Q50 scale, and notes whose edges fall at no common period with the blocks.
    struct Timing {
        const char *text;
        double onMs, everyMs;
    };
    const Timing timings[] = {{kQ50Scale, 250, 500},
                              // 37 * 480 / 8 / 25 = 88 ms on, 63 * 480 / 8 / 25 = 151 ms off.
                              {"T125 O2 L8 Q37 CDEFGAB>C", 88, 239}};
    Record([&] {
        Open();
        if (server_) std::this_thread::sleep_for(3s);
        for (const Timing &timing : timings) PlayToEnd(timing.text);
    });
    const std::vector<Sounding> runs = Runs();
    ASSERT_EQ(runs.size(), 16u);
    for (size_t t = 0; t < std::size(timings); ++t) {
        SCOPED_TRACE(timings[t].text);
        const std::vector<Sounding> notes(runs.begin() + 8 * t, runs.begin() + 8 * t + 8);
        ExpectOnTheGrid(notes, timings[t].onMs, timings[t].everyMs, server_ ? kEdgeToleranceMs : 6.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, AudioOutputTest, ::testing::ValuesIn(kOutputs), OutputName);

// The Q50 scale through a server, right after sndInit or once the stream has settled, at the
// server's own block or with the client asking for more latency (larger blocks).
struct BlockCase {
    Output output;
    int latencyMs;  // PULSE_LATENCY_MSEC; 0: not set
    int settleMs;   // from sndInit's return to sndPlay
};

class ServerBlockTest : public AudioFixture, public ::testing::WithParamInterface<BlockCase> {
protected:
    void SetUp() override {
        latencyMs_ = GetParam().latencyMs;
        Use(GetParam().output);
    }
};

std::string BlockCaseName(const ::testing::TestParamInfo<BlockCase> &info) {
    const BlockCase &c = info.param;
    return std::string(c.output.name) + (c.latencyMs ? "_" + std::to_string(c.latencyMs) + "ms" : "") +
           (c.settleMs ? "_Settled" : "_RightAfterTheOpen");
}

TEST_P(ServerBlockTest, Q50ScaleEdgesWithinAMillisecond) {
    Record([&] {
        Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().settleMs));
        PlayToEnd(kQ50Scale);
    });
    const std::vector<Sounding> notes = Runs();
    ASSERT_EQ(notes.size(), 8u);
    ExpectOnTheGrid(notes, 250, 500, kEdgeToleranceMs);
}

// The server's default block on each path right after the open (NoteEdgesKeepTheirTime...
// plays it settled), and PulseAudio's larger ones both ways.
INSTANTIATE_TEST_SUITE_P(Blocks, ServerBlockTest,
                         ::testing::Values(BlockCase{kPulseAudio, 0, 0}, BlockCase{kPipeWirePulse, 0, 0},
                                           BlockCase{kPipeWire, 0, 0}, BlockCase{kPulseAudio, 20, 0},
                                           BlockCase{kPulseAudio, 20, 3000}, BlockCase{kPulseAudio, 50, 0},
                                           BlockCase{kPulseAudio, 50, 3000}, BlockCase{kPulseAudio, 200, 0},
                                           BlockCase{kPulseAudio, 200, 3000}),
                         BlockCaseName);

// sndQuit through a server: what was due before it is heard, and it cuts what comes after.
class QuitTest : public AudioFixture, public ::testing::WithParamInterface<Output> {
protected:
    void SetUp() override { Use(GetParam()); }
};

TEST_P(QuitTest, RightAtTheEndOfAStringHearsItWhole) {
    // Played at once after sndInit (the stream may stall at its start), and 300 ms after.
    for (const auto settle : {0ms, 300ms}) {
        SCOPED_TRACE("sndPlay " + std::to_string(settle.count()) + " ms after sndInit");
        Record([&] {
            Open();
            std::this_thread::sleep_for(settle);
            Pitchlet().play(kQ50Scale);
            WaitForTheEnd();
            Pitchlet().quit();
        });
        const std::vector<Sounding> notes = Runs();
        ASSERT_EQ(notes.size(), 8u);
        for (size_t n = 0; n < notes.size(); ++n) {
            EXPECT_NEAR(WallMs(notes[n]), 250.0, kServerToleranceMs) << "note " << n;
            ExpectTone(notes[n], kScaleNotes[n]);
        }
    }
}

TEST_P(QuitTest, InTheMiddleOfANoteCutsItThereAndTheNextOpenFindsThePlayerIdle) {
    Clock::duration played{};
    Record([&] {
        Open();
        std::this_thread::sleep_for(1s);
        const auto start = Clock::now();
        Pitchlet().play("T120 O2 C1");  // 2 s
        std::this_thread::sleep_for(300ms);
        played = Clock::now() - start;
        Pitchlet().quit();
        ASSERT_EQ(Pitchlet().init(0, -1), 1);
        EXPECT_EQ(Pitchlet().status(), 0);
        std::this_thread::sleep_for(300ms);
        endCount = 0;
        Pitchlet().play("O2 A");
        EXPECT_EQ(Pitchlet().status(), 1);
        WaitForTheEnd();
    });
    const std::vector<Sounding> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    // On the output's timeline the note sounds from its sndPlay to sndQuit.
    const double playedMs = std::chrono::duration<double, std::milli>(played).count();
    EXPECT_NEAR(WallMs(runs[0]), playedMs, 3.0);
    ExpectTone(runs[0], 24);
    EXPECT_NEAR(WallMs(runs[1]), 500.0, kServerToleranceMs);
    ExpectTone(runs[1], 33);
}

INSTANTIATE_TEST_SUITE_P(Paths, QuitTest, ::testing::Values(kPulseAudio, kPipeWirePulse, kPipeWire), OutputName);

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
