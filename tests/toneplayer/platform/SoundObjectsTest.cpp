// The device and buffer objects, call by call, on a device without a stream: the
// test pulls the mixed frames itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SoundDevice.h"
#include "dsound.h"

namespace pitchlet::platform {
namespace {

// Mono 16-bit PCM. The derived fields must agree with the rest: one channel of 16 bits makes a
// block of 2 bytes, and the byte rate is twice the sample rate, 88200 for 44100.
WAVEFORMATEX PcmFormat(uint32_t rate) {
    return {WAVE_FORMAT_PCM, 1, rate, 2 * rate, 2, 16, 0};
}

// Gives each test its own device and cleans up after it. The device is held by shared_ptr, while
// the interface and the buffers are raw counted references that must be given back with Release.
class SoundObjectsTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = SoundDevice::Make();
        dsound_ = device_->Publish();
    }
    // Buffers go before the device interface, and device_ itself goes last, when the fixture is
    // destroyed. The null check lets a test release dsound_ itself, provided it also clears the
    // pointer.
    void TearDown() override {
        for (IDirectSoundBuffer *buffer : buffers_) buffer->Release();
        if (dsound_) dsound_->Release();
    }

    // A new secondary buffer of this many bytes, released at the end of the test.
    IDirectSoundBuffer *Empty(uint32_t bytes, uint32_t rate = 44100) {
        WAVEFORMATEX format = PcmFormat(rate);
        // The first field is the structure size. The description cases below show that 20 is
        // accepted and that 36 and 0 are refused.
        const DSBUFFERDESC desc{20, 0xE2, bytes, 0, &format};
        IDirectSoundBuffer *buffer = nullptr;
        EXPECT_EQ(dsound_->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        // Recorded at once, so TearDown still releases the buffer when a later assertion ends the
        // test early.
        if (buffer) buffers_.push_back(buffer);
        return buffer;
    }

    // A secondary buffer holding samples, written through Lock/Unlock.
    IDirectSoundBuffer *Buffer(const std::vector<int16_t> &samples, uint32_t rate = 44100) {
        // Sizes are in bytes and a sample takes two, so four samples ask for 8 bytes.
        IDirectSoundBuffer *buffer = Empty(static_cast<uint32_t>(2 * samples.size()), rate);
        if (!buffer) return nullptr;
        void *region1 = nullptr;
        void *region2 = nullptr;
        uint32_t bytes1 = 0;
        uint32_t bytes2 = 0;
        // With DSBLOCK_ENTIREBUFFER the offset and length are passed as 0. The first region then
        // spans the whole buffer, so a single copy fills it and nothing has to be written to the
        // second.
        EXPECT_EQ(buffer->Lock(0, 0, &region1, &bytes1, &region2, &bytes2, DSBLOCK_ENTIREBUFFER),
                  DS_OK);
        std::copy(samples.begin(), samples.end(), static_cast<int16_t *>(region1));
        EXPECT_EQ(buffer->Unlock(region1, bytes1, region2, bytes2), DS_OK);
        return buffer;
    }

    // Pulls the next frames from the device. Playing buffers advance with each call, so two calls
    // in a row return consecutive stretches of sound and the order of calls in a test matters.
    std::vector<int16_t> Mix(size_t frames) {
        std::vector<int16_t> out(frames);
        device_->Mix(out);
        return out;
    }

    std::shared_ptr<SoundDevice> device_;
    IDirectSound *dsound_ = nullptr;
    // Each entry stands for one reference that TearDown gives back. A test that releases a buffer
    // itself must take it out of this list first, or it would be released twice.
    std::vector<IDirectSoundBuffer *> buffers_;
};

using Frames = std::vector<int16_t>;

// The level is compared as a whole value, not as a set of bits: 1 and 2 are granted, yet 3, which
// combines them, is refused. The window handle is an arbitrary number.
TEST_F(SoundObjectsTest, GrantsBothCooperativeLevelsOnly) {
    EXPECT_EQ(dsound_->SetCooperativeLevel(0x1234, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(dsound_->SetCooperativeLevel(0x1234, DSSCL_NORMAL), DS_OK);
    for (uint32_t level : {0u, 3u, 4u}) EXPECT_EQ(dsound_->SetCooperativeLevel(0x1234, level),
                                                  DSERR_INVALIDPARAM) << level;
}

// One call to CreateSoundBuffer and its result. When withFormat is false a null format pointer is
// passed and the format field is ignored.
struct DescriptionCase {
    std::string name;
    uint32_t size, flags, bytes;
    bool withFormat;
    WAVEFORMATEX format;
    HRESULT expected;
};

void PrintTo(const DescriptionCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one that SoundObjectsTest already has.
class DescriptionTest : public SoundObjectsTest,
                        public testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionTest, CreatesOnlyWhatTheMixerPlays) {
    const DescriptionCase &c = GetParam();
    WAVEFORMATEX format = c.format;
    const DSBUFFERDESC desc{c.size, c.flags, c.bytes, 0, c.withFormat ? &format : nullptr};
    // A non-null marker that is not dereferenced. It tells a failed call that writes null to the
    // output apart from one that leaves the output untouched.
    auto *sentinel = reinterpret_cast<IDirectSoundBuffer *>(uintptr_t{0x10});
    IDirectSoundBuffer *buffer = sentinel;
    EXPECT_EQ(dsound_->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected);
    if (c.expected == DS_OK) {
        ASSERT_NE(buffer, nullptr);
        // A count of 0 shows that creation handed out exactly one reference. The buffer was not
        // put in buffers_, so it has to be released here.
        EXPECT_EQ(buffer->Release(), 0u);
    } else {
        EXPECT_EQ(buffer, nullptr);
    }
}

// Takes the format by value, so the shared k44 stays intact and a case can spoil one field while
// the others remain valid. The lambdas capture nothing, which lets them convert to a plain
// function pointer.
WAVEFORMATEX With(WAVEFORMATEX format, void (*change)(WAVEFORMATEX &)) {
    change(format);
    return format;
}

const WAVEFORMATEX k44 = PcmFormat(44100);

// Most refused cases differ from an accepted one in a single respect, so the refusal can be traced
// to it. For example, 2004 bytes hold 1002 samples but 2003 would split one, and a byte rate of
// 44100 contradicts the 88200 that 16-bit mono needs.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTest,
    testing::Values(
        DescriptionCase{"Primary", 20, DSBCAPS_PRIMARYBUFFER, 0, false, {}, DS_OK},
        DescriptionCase{"ToneAt44100", 20, 0xE2, 2004, true, k44, DS_OK},
        DescriptionCase{"ToneAt22050GlobalFocus", 20, 0x80E2, 1002, true, PcmFormat(22050), DS_OK},
        DescriptionCase{"SizeOfTheLongForm", 36, 0xE2, 2004, true, k44, DSERR_INVALIDPARAM},
        DescriptionCase{"SizeZero", 0, 0xE2, 2004, true, k44, DSERR_INVALIDPARAM},
        DescriptionCase{"NoBytes", 20, 0xE2, 0, true, k44, DSERR_INVALIDPARAM},
        DescriptionCase{"HalfASample", 20, 0xE2, 2003, true, k44, DSERR_INVALIDPARAM},
        DescriptionCase{"NoFormat", 20, 0xE2, 2004, false, {}, DSERR_INVALIDPARAM},
        DescriptionCase{"Stereo", 20, 0xE2, 2004, true,
                        With(k44, [](WAVEFORMATEX &f) { f.nChannels = 2; }), DSERR_INVALIDPARAM},
        DescriptionCase{"EightBit", 20, 0xE2, 2004, true,
                        With(k44, [](WAVEFORMATEX &f) { f.wBitsPerSample = 8; }),
                        DSERR_INVALIDPARAM},
        DescriptionCase{"Rate48000", 20, 0xE2, 2004, true, PcmFormat(48000), DSERR_INVALIDPARAM},
        DescriptionCase{"NotPcm", 20, 0xE2, 2004, true,
                        With(k44, [](WAVEFORMATEX &f) { f.wFormatTag = 3; }), DSERR_INVALIDPARAM},
        DescriptionCase{"BlockAlignWrong", 20, 0xE2, 2004, true,
                        With(k44, [](WAVEFORMATEX &f) { f.nBlockAlign = 4; }),
                        DSERR_INVALIDPARAM},
        DescriptionCase{"ByteRateWrong", 20, 0xE2, 2004, true,
                        With(k44, [](WAVEFORMATEX &f) { f.nAvgBytesPerSec = 44100; }),
                        DSERR_INVALIDPARAM},
        DescriptionCase{"PrimaryWithBytes", 20, DSBCAPS_PRIMARYBUFFER, 2004, false, {},
                        DSERR_INVALIDPARAM},
        DescriptionCase{"PrimaryWithFormat", 20, DSBCAPS_PRIMARYBUFFER, 0, true, k44,
                        DSERR_INVALIDPARAM}),
    [](const testing::TestParamInfo<DescriptionCase> &info) { return info.param.name; });

TEST_F(SoundObjectsTest, RefusesMissingArguments) {
    WAVEFORMATEX format = PcmFormat(44100);
    const DSBUFFERDESC desc{20, 0xE2, 2004, 0, &format};
    IDirectSoundBuffer *buffer = nullptr;
    EXPECT_EQ(dsound_->CreateSoundBuffer(nullptr, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(dsound_->CreateSoundBuffer(&desc, nullptr, nullptr), DSERR_INVALIDPARAM);
    // The last argument is COM's outer object for aggregation. Any non-null pointer will do here,
    // since the call must refuse it.
    int outer = 0;
    EXPECT_EQ(dsound_->CreateSoundBuffer(&desc, &buffer, &outer), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(SoundObjectsTest, LockOfTheEntireBufferGivesOneRegionSpanningIt) {
    IDirectSoundBuffer *buffer = Empty(13484);
    ASSERT_NE(buffer, nullptr);

    WAVEFORMATEX format = PcmFormat(44100);
    void *region1 = nullptr;
    // The second region starts out with a non-null pointer and a non-zero size, so the checks
    // below prove that Lock clears both instead of leaving them alone.
    void *region2 = &format;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 99;
    // ASSERT rather than EXPECT, because the test goes on to write through region1.
    ASSERT_EQ(buffer->Lock(0, 0, &region1, &bytes1, &region2, &bytes2, DSBLOCK_ENTIREBUFFER),
              DS_OK);
    EXPECT_NE(region1, nullptr);
    EXPECT_EQ(bytes1, 13484u);
    EXPECT_EQ(region2, nullptr);
    EXPECT_EQ(bytes2, 0u);
    // The whole region is writable (the address sanitizer sees an overrun).
    std::fill_n(static_cast<int16_t *>(region1), bytes1 / 2, int16_t{7});

    void *again = nullptr;
    uint32_t againBytes = 0;
    // A second Lock while the first is held fails. The two arguments for the second region may be
    // null.
    EXPECT_EQ(buffer->Lock(0, 0, &again, &againBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER),
              DSERR_INVALIDCALL);
    // Unlocking with a foreign pointer is refused and leaves the lock in place, so the correct
    // Unlock on the next line still succeeds. Once that is done, a further Unlock has nothing to
    // undo and fails.
    EXPECT_EQ(buffer->Unlock(&format, bytes1, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Unlock(region1, bytes1, region2, bytes2), DS_OK);
    EXPECT_EQ(buffer->Unlock(region1, bytes1, region2, bytes2), DSERR_INVALIDCALL);

    // Only whole-buffer locks, and the format is fixed at creation.
    EXPECT_EQ(buffer->Lock(0, 100, &again, &againBytes, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFormat(&format), DSERR_INVALIDCALL);

    // Playing the buffer shows that what was written through the locked region is what the mixer
    // reads.
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(3), (Frames{7, 7, 7}));
}

TEST_F(SoundObjectsTest, PrimaryBufferTakesAFormatAndStaysSilent) {
    const DSBUFFERDESC desc{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer *primary = nullptr;
    ASSERT_EQ(dsound_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    buffers_.push_back(primary);
    WAVEFORMATEX format = PcmFormat(44100);
    EXPECT_EQ(primary->SetFormat(&format), DS_OK);
    // One changed field is enough to make a format that was just accepted invalid. The same checks
    // apply here as at creation.
    format.nChannels = 2;
    EXPECT_EQ(primary->SetFormat(&format), DSERR_INVALIDPARAM);
    EXPECT_EQ(primary->SetFormat(nullptr), DSERR_INVALIDPARAM);
    void *region = nullptr;
    uint32_t bytes = 0;
    // The primary buffer was created with 0 bytes, so it has no samples to lock. Play and Stop
    // still succeed on it but add nothing to the mix.
    EXPECT_EQ(primary->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER),
              DSERR_INVALIDCALL);
    EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(4), (Frames{0, 0, 0, 0}));
    EXPECT_EQ(primary->Stop(), DS_OK);
}

TEST_F(SoundObjectsTest, NewBufferIsSilent) {
    IDirectSoundBuffer *buffer = Empty(8);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Eight bytes are four samples, so six frames read the whole buffer and go round into it
    // again.
    EXPECT_EQ(Mix(6), (Frames{0, 0, 0, 0, 0, 0}));
}

TEST_F(SoundObjectsTest, PlayOnAPlayingBufferKeepsItsPosition) {
    IDirectSoundBuffer *buffer = Buffer({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(3), (Frames{1, 2, 3}));
    // A repeated Play succeeds without rewinding, so the next frames go on from sample 4 rather
    // than from 1.
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(3), (Frames{4, 5, 6}));
}

TEST_F(SoundObjectsTest, StopHoldsThePositionAndRewindStartsOver) {
    IDirectSoundBuffer *buffer = Buffer({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Mix(2), (Frames{0, 0})) << "nothing plays before Play";
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(3), (Frames{1, 2, 3}));
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(Mix(2), (Frames{0, 0}));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(2), (Frames{4, 5}));
    ASSERT_EQ(buffer->Stop(), DS_OK);
    // Stop alone keeps the position, as the 4, 5 above show. Starting over takes an explicit
    // SetCurrentPosition(0) before Play.
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(2), (Frames{1, 2}));
}

// Byte 4 of the full-rate buffer is its third sample, 3, and byte 2 of the half-rate buffer is its
// second, 20. The half-rate buffer holds each sample for two frames, giving 20, 20, 30, 30, 10, 10
// under 3, 4, 1, 2, 3, 4. Its byte position therefore counts stored samples, not output frames.
TEST_F(SoundObjectsTest, PositionIsInBytesOfTheBuffer) {
    IDirectSoundBuffer *full = Buffer({1, 2, 3, 4});
    IDirectSoundBuffer *half = Buffer({10, 20, 30}, 22050);
    EXPECT_EQ(full->SetCurrentPosition(4), DS_OK);
    EXPECT_EQ(half->SetCurrentPosition(2), DS_OK);
    // Four samples take 8 bytes, so the last valid position is 6.
    EXPECT_EQ(full->SetCurrentPosition(8), DSERR_INVALIDPARAM) << "one past the end";
    ASSERT_EQ(full->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(half->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Mix(6), (Frames{3 + 20, 4 + 20, 1 + 30, 2 + 30, 3 + 10, 4 + 10}));
}

TEST_F(SoundObjectsTest, VolumeAttenuatesAndOutOfRangeIsRefused) {
    IDirectSoundBuffer *buffer = Buffer({10000, -10000});
    EXPECT_EQ(buffer->SetVolume(-602), DS_OK);
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(DSBVOLUME_MIN - 1), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Still halved after two refused calls, so a refused volume leaves the earlier one in force.
    const Frames halved = Mix(2);
    EXPECT_NEAR(halved[0], 5000, 1);
    EXPECT_NEAR(halved[1], -5000, 1);
    // A new volume applies to a buffer that is already playing. The first Mix consumed both
    // samples, so the second starts again at 10000.
    EXPECT_EQ(buffer->SetVolume(0), DS_OK);
    EXPECT_EQ(Mix(2), (Frames{10000, -10000}));
}

TEST_F(SoundObjectsTest, PlaysLoopingOnly) {
    IDirectSoundBuffer *buffer = Buffer({1, 2});
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Play(1, 0, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Play(0, 1, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);
    // Silence shows that none of the refused Play calls started the buffer.
    EXPECT_EQ(Mix(2), (Frames{0, 0}));
}

TEST_F(SoundObjectsTest, BufferReleasedAfterTheDeviceKeepsItAlive) {
    IDirectSoundBuffer *buffer = Buffer({1, 2, 3});
    // The test releases this buffer itself, so TearDown must not find it in the list.
    buffers_.clear();
    // A weak pointer observes the device without keeping it alive. After the reset below, the
    // references left are those behind the interface and the buffer.
    std::weak_ptr<SoundDevice> watch = device_;
    device_.reset();

    // The exchange nulls dsound_ before the release, which stops TearDown from releasing it a
    // second time.
    EXPECT_EQ(std::exchange(dsound_, nullptr)->Release(), 0u);
    ASSERT_FALSE(watch.expired()) << "the buffer still needs its device";
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Frames out(4);
    // The temporary shared_ptr from lock() dies at the end of this statement. Kept in a variable,
    // it would hold the device alive and break the expired() check at the end.
    watch.lock()->Mix(out);
    EXPECT_EQ(out, (Frames{1, 2, 3, 1}));

    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pitchlet::platform
