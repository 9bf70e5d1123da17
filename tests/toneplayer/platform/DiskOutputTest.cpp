// The real path: DirectSoundCreate opens SDL's disk driver, which writes the mixed
// stream to a file that the test reads back. The driver paces its writes in whole
// milliseconds, so the file is judged by its content, never its length.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dsound.h"

namespace {

namespace fs = std::filesystem;

constexpr double kOutputRate = 44100.0;

// Gives each test its own folder and output file. The environment must be set before
// DirectSoundCreate, because SDL reads the driver and file names when audio is opened; setting
// both again for each test also undoes a driver name that an earlier test changed.
class DiskOutputTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pitchlet-disk-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern holds the real folder name
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = folder_ / "out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Reads the file as 16-bit samples in the machine's byte order, one per frame. A missing file
    // gives an empty vector, and an odd last byte is dropped by the division. Callers close the
    // stream first, so that everything written is in the file.
    std::vector<int16_t> ReadOutput() const {
        std::ifstream in(file_, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
        return samples;
    }

    fs::path folder_;
    fs::path file_;
};

// cycles whole periods of a cosine in count samples, starting at its peak so that
// the first frame of sound is not 0.
std::vector<int16_t> Cosine(size_t count, int cycles, double amplitude) {
    std::vector<int16_t> samples(count);
    // The product is already a double when it is divided by count, so no fraction is lost to
    // integer division.
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(amplitude * std::cos(2 * M_PI * cycles * i / count));
    return samples;
}

// The caller owns the result and must release it. It is nullptr when the buffer cannot be created;
// after a refused Lock the buffer comes back without the samples.
IDirectSoundBuffer *MakeBuffer(IDirectSound *device, const std::vector<int16_t> &samples,
                               uint32_t rate) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, rate, 2 * rate, 2, 16, 0};
    const DSBUFFERDESC desc{20, 0xE2, static_cast<uint32_t>(2 * samples.size()), 0, &format};
    IDirectSoundBuffer *buffer = nullptr;
    if (device->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) return nullptr;
    void *region1 = nullptr;
    uint32_t bytes1 = 0;
    // DSBLOCK_ENTIREBUFFER makes the byte count of 0 irrelevant and yields a single region, so the
    // second pointer and size can be null.
    if (buffer->Lock(0, 0, &region1, &bytes1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) != DS_OK)
        return buffer;
    std::copy(samples.begin(), samples.end(), static_cast<int16_t *>(region1));
    buffer->Unlock(region1, bytes1, nullptr, 0);
    return buffer;
}

int Identity(int s) { return s; }
int Half(int s) { return s / 2; }
// Clamps the sum, not each voice: 5 * 30000 = 150000 becomes 32767, and -150000 becomes -32768.
int FiveClipped(int s) {
    return std::clamp(5 * s, int{std::numeric_limits<int16_t>::min()},
                      int{std::numeric_limits<int16_t>::max()});
}

// The tone is given in source terms (cycles within samples at rate), while expectedHz is measured
// in the 44100 Hz output. The expected function maps one source sample to the mixed output sample,
// which may differ from it by tolerance.
struct DiskCase {
    const char *name;
    uint32_t rate;
    size_t samples;
    int cycles;
    double amplitude;
    int32_t volume;
    int voices;
    double expectedHz;
    int (*expected)(int sample);
    int tolerance;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const DiskCase &c, std::ostream *os) { *os << c.name; }

class DiskCaseTest : public DiskOutputTest, public testing::WithParamInterface<DiskCase> {};

TEST_P(DiskCaseTest, FileHoldsTheMixedBuffers) {
    const DiskCase &c = GetParam();
    const std::vector<int16_t> tone = Cosine(c.samples, c.cycles, c.amplitude);
    IDirectSound *device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    std::vector<IDirectSoundBuffer *> voices;
    for (int v = 0; v < c.voices; ++v) {
        voices.push_back(MakeBuffer(device, tone, c.rate));
        ASSERT_NE(voices.back(), nullptr);
        ASSERT_EQ(voices.back()->SetVolume(c.volume), DS_OK);
    }
    // Each Play takes effect at the frame of its own moment, so voices played one after
    // another would start a few frames apart. Held locked while they are played, they start
    // together when unlocked, which acts at once.
    std::vector<void *> regions(voices.size());
    std::vector<uint32_t> sizes(voices.size());
    for (size_t v = 0; v < voices.size(); ++v) {
        ASSERT_EQ(voices[v]->Lock(0, 0, &regions[v], &sizes[v], nullptr, nullptr,
                                  DSBLOCK_ENTIREBUFFER),
                  DS_OK);
        ASSERT_EQ(voices[v]->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every Play has been mixed
    for (size_t v = 0; v < voices.size(); ++v)
        ASSERT_EQ(voices[v]->Unlock(regions[v], sizes[v], nullptr, 0), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (IDirectSoundBuffer *voice : voices) {
        voice->Stop();
        voice->Release();
    }
    device->Release();  // closes the stream and the file

    const std::vector<int16_t> out = ReadOutput();
    const auto onset = std::find_if(out.begin(), out.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(onset, out.end()) << "no sound in " << out.size() << " frames";
    const size_t start = static_cast<size_t>(onset - out.begin());

    // Voices unlocked in the same callback begin together; one unlocked a callback
    // later is a whole 256 frames behind, which the five-voice tone's 128-sample
    // period absorbs once the first two callbacks are skipped.
    const size_t hold = static_cast<size_t>(kOutputRate) / c.rate;
    const size_t loop = c.samples * hold;
    const size_t skip = 512;
    const size_t loops = std::min<size_t>(3, (out.size() - start - skip) / loop);
    ASSERT_GE(loops, 1u) << "less than one loop after the onset";
    const size_t length = loops * loop;

    size_t mismatches = 0;
    size_t crossings = 0;
    for (size_t t = skip; t < skip + length; ++t) {
        const int got = out[start + t];
        const int want = c.expected(tone[(t / hold) % c.samples]);
        if (std::abs(got - want) > c.tolerance && mismatches++ == 0)
            ADD_FAILURE() << "first mismatch " << t << " frames after the onset: " << got
                          << " instead of " << want;
        if ((out[start + t - 1] < 0) != (got < 0)) ++crossings;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_NEAR(crossings / 2.0 / (length / kOutputRate), c.expectedHz, 0.5);

    if (c.voices == 5) {
        const auto [low, high] = std::minmax_element(out.begin(), out.end());
        EXPECT_EQ(*high, std::numeric_limits<int16_t>::max());
        EXPECT_EQ(*low, std::numeric_limits<int16_t>::min());
    }
}

// Volume is in hundredths of a decibel: -602 scales by 10^(-6.02 / 20), about 0.50003, so a
// tolerance of 1 absorbs the rounding against an exact half.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskCaseTest,
    testing::Values(
        // 22 periods of 440 Hz fill exactly 2205 samples at 44100 Hz, 44 at 22050.
        DiskCase{"Sine440FullVolumeIsCopied", 44100, 2205, 22, 10000, 0, 1, 440, Identity, 0},
        DiskCase{"Sine440AtMinus602IsHalved", 44100, 2205, 22, 10000, -602, 1, 440, Half, 1},
        DiskCase{"Sine440At22050KeepsItsPitch", 22050, 2205, 44, 10000, 0, 1, 440, Identity, 0},
        DiskCase{"FiveFullVolumeVoicesSaturate", 44100, 128, 1, 30000, 0, 5, 44100.0 / 128,
                 FiveClipped, 0}),
    [](const testing::TestParamInfo<DiskCase> &info) { return std::string(info.param.name); });

TEST_F(DiskOutputTest, StreamStaysOpenUntilTheLastBufferIsReleased) {
    IDirectSound *device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    IDirectSoundBuffer *buffer = MakeBuffer(device, Cosine(2205, 22, 10000), 44100);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // The device's count reaches 0 although its buffer is still playing. The buffer alone keeps
    // SDL's audio open from here until its own release.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    const std::vector<int16_t> out = ReadOutput();
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }))
        << "the buffer sounded after its device was released";
}

// The tone bank relies on this: its call sequences never release the primary buffer, so the
// device's release must be enough to close the stream.
TEST_F(DiskOutputTest, PrimaryBufferNeverReleasedDoesNotHoldTheStream) {
    IDirectSound *device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    const DSBUFFERDESC desc{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer *primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    EXPECT_EQ(primary->SetFormat(&format), DS_OK);

    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(DiskOutputTest, UnknownDriverMakesCreateFail) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // A non-null start value that is never dereferenced, so the null check below proves that the
    // failing call wrote to the pointer.
    auto *sentinel = reinterpret_cast<IDirectSound *>(uintptr_t{0x10});
    IDirectSound *device = sentinel;
    EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// The program that holds the stream must still end on the signals a desktop sends it.
TEST_F(DiskOutputTest, AnOpenStreamLeavesTerminationSignalsAlone) {
    // EXPECT_EXIT runs the block in a child process, so the signal does not end the test program.
    // SDL by default catches both signals and turns them into quit events; the child would then
    // reach exit code 4 instead of being killed. Code 3 means that the stream could not be opened.
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                IDirectSound *device = nullptr;
                if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK) std::exit(3);
                raise(signal);
                std::exit(4);
            },
            testing::KilledBySignal(signal), "")
            << strsignal(signal);
    }
}

// Bad arguments must be refused before SDL is touched, which the last check confirms.
TEST_F(DiskOutputTest, CreateRefusesADeviceIdOrAnOuterObject) {
    IDirectSound *device = nullptr;
    int other = 0;
    EXPECT_EQ(DirectSoundCreate(&other, &device, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(DirectSoundCreate(nullptr, &device, &other), DSERR_INVALIDPARAM);
    EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(DiskOutputTest, SeamReplacesSdlUntilCleared) {
    using pitchlet::platform::SetSoundBackendForTesting;
    int calls = 0;
    // The backend captures calls by reference, so it has to be removed before this test returns.
    SetSoundBackendForTesting([&calls](IDirectSound **device) {
        ++calls;
        *device = nullptr;
        return DSERR_GENERIC;
    });
    IDirectSound *device = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DSERR_GENERIC);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "SDL was opened behind the seam";

    // An empty function brings SDL back. The count staying at 1 shows that the replaced backend is
    // no longer asked.
    SetSoundBackendForTesting({});
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    device->Release();
}

}  // namespace
