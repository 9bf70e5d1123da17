// A recording sound device behind the platform's sound seam. Every call is logged with
// its arguments; any call can be refused by naming its log text; every buffer keeps its
// bytes, so tests read the rendered tones; calls on released objects are counted.
//
// Log texts: "DirectSoundCreate", "SetCooperativeLevel(PRIORITY)" / "(NORMAL)",
// "CreateSoundBuffer primary", "CreateSoundBuffer tone<k>" (k counts the device's
// non-primary requests from 0, so tone<k> is note index k when the bank makes them),
// "<buffer>.SetFormat", ".Lock", ".Unlock", ".Play(looping)", ".Stop",
// ".SetCurrentPosition(<p>)", ".SetVolume(<v>)", ".Release", "device.Release".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EventLog.h"
#include "platform/dsound.h"

namespace pitchlet::testing {

class RecordingSound {
public:
    struct Buffer {
        std::string name;
        DSBUFFERDESC desc{};
        std::optional<WAVEFORMATEX> format;     // copied from the description
        std::optional<WAVEFORMATEX> setFormat;  // what SetFormat was given
        std::vector<uint8_t> bytes;
        bool playing = false;
        uint32_t playFlags = 0;
        int32_t volume = 0;
        uint32_t position = 0;
        bool locked = false;
        bool released = false;
    };
    struct Device {
        std::vector<uintptr_t> windows;  // as given to SetCooperativeLevel
        std::vector<Buffer> buffers;     // every buffer made, in order
        bool released = false;
    };

    explicit RecordingSound(EventLog &log);
    ~RecordingSound();  // puts the real backend back
    RecordingSound(const RecordingSound &) = delete;
    RecordingSound &operator=(const RecordingSound &) = delete;

    // Calls whose log text equals this one fail (and are still logged).
    void Refuse(const std::string &text);
    void ClearRefusals();
    // Each device keeps the bytes of its buffers only until they are released.
    void SetKeepReleasedBytes(bool keep);

    size_t DeviceCount() const;
    Device LastDevice() const;
    // The samples of tone buffer k of the latest device.
    std::vector<int16_t> Samples(int k) const;
    // Calls on released objects, double releases and mismatched Unlocks.
    int Violations() const;
    std::vector<std::string> ViolationTexts() const;
    // Buffers of live devices that are playing now.
    int PlayingCount() const;
    int LiveDeviceCount() const;

    class FakeDevice;
    class FakeBuffer;

private:
    friend class FakeDevice;
    friend class FakeBuffer;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pitchlet::testing
