// A private sound server for audio tests: its own folder and runtime folder, one null sink,
// nothing shared with the user's own sound; every program it starts ends with the object, and
// with this process when it is killed before any destructor runs. What reaches the sink is
// recorded from its monitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

// 16-bit mono samples at their rate (of a stereo monitor, its first channel).
struct Recording {
    std::vector<int16_t> samples;
    unsigned rate = 0;
};

class SoundServer {
public:
    // Seconds of the steady clock (CLOCK_MONOTONIC, which the servers' logs give their times in).
    using Seconds = double;

    virtual ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // "NAME=value" entries that send a client to this server.
    const std::vector<std::string> &ClientEnvironment() const { return clientEnv_; }
    // The same, set in this process.
    void UseInThisProcess() const;

    // Records the sink's monitor from now on, and returns once the recorder delivers.
    void StartRecording();
    // Waits until the recording holds sound and then `quiet` of silence (samples no larger
    // than `threshold`), at most `timeout`; false when it did not.
    bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout, int threshold = 0) const;
    // What has been recorded so far, and how many frames it is.
    Recording Recorded() const;
    uintmax_t RecordedFrames() const;
    // Ends the recording and returns it. The recorder goes on, for the next one.
    Recording StopRecording();
    // How a playback stream ran dry while the recording (the samples StopRecording returned)
    // held sound, or "" when it did not: the server reported it, or the sound has a gap that no
    // note has. What a stream does as it starts or ends, in the silence around the sound,
    // moves nothing that is heard.
    std::string UnderrunDuringRecording(std::span<const int16_t> samples) const;

    // The recording's rate, and whether its samples are the ones the client wrote (no
    // resampling, no mixing).
    unsigned RecordingRate() const { return rate_; }
    bool BitExact() const { return bitExact_; }
    // What a resampled edge rings by, at most; and the loudest sample of this server's
    // recording that is still silence.
    static constexpr int kRinging = 64;
    int SilenceLevel() const { return bitExact_ ? 0 : kRinging; }

protected:
    // Makes the folder (with run/ and home/ in it) that the server lives in.
    SoundServer(const std::string &name, unsigned rate, unsigned channels, bool bitExact);
    const std::filesystem::path &Folder() const { return folder_; }
    // Starts a program, its output in NAME.log in the folder, that ends with this object or
    // with this process.
    pid_t StartProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env);
    // Polls `ready` until it holds; throws with the server's logs when it does not in time
    // or when one of the programs started has ended.
    void WaitUntil(const char *what, std::chrono::milliseconds timeout, const std::function<bool()> &ready) const;
    // Runs a command of the server's tools and tells whether it succeeded within 5 s.
    bool Succeeds(const std::string &shellCommand, const std::vector<std::string> &env) const;
    // The lines of one of the folder's log files.
    std::vector<std::string> LogLines(const char *file) const;

    std::vector<std::string> clientEnv_;

private:
    // The recorder's command line; it writes raw samples to its output.
    virtual std::vector<std::string> RecorderCommand() const = 0;
    // How many times the server's logs say a playback stream ran dry between the two moments.
    // A server whose log has no times counts every time it has logged so far.
    virtual long Underruns(Seconds from, Seconds to) const = 0;
    // The server's logs, for a failure message.
    std::string Logs() const;
    [[noreturn]] void ThrowWithLogs(const std::string &what) const;
    // Frames in the recorder's file.
    uintmax_t FileFrames() const;

    std::filesystem::path folder_;
    unsigned rate_, channels_;
    bool bitExact_;
    std::vector<pid_t> programs_;  // in the order started
    pid_t recorder_ = -1;
    uintmax_t start_ = 0;  // the recording's first frame in the recorder's file
    Seconds started_ = 0;  // when it was the file's last
    long underrunsBefore_ = 0;
};

enum class ServerKind { PulseAudio, PipeWire };

// False when the server's programs are not installed (outside CI a test may skip then).
bool ServerInstalled(ServerKind kind);
// Starts a server of that kind at its defaults; throws with its logs when it cannot.
std::unique_ptr<SoundServer> StartServer(ServerKind kind);

// How a client's stream reaches a private server: SDL's driver, and the server behind it.
struct SoundPath {
    const char *name;       // as the names of test cases and figures give it
    const char *sdlDriver;  // SDL_AUDIODRIVER
    ServerKind server;
};
// PulseAudio; PipeWire through its pulse service, the way SDL takes on a PipeWire desktop
// when no driver is named; and PipeWire through SDL's own driver for it.
inline constexpr SoundPath kServerPaths[] = {{"PulseAudio", "pulseaudio", ServerKind::PulseAudio},
                                             {"PipeWirePulse", "pulseaudio", ServerKind::PipeWire},
                                             {"PipeWire", "pipewire", ServerKind::PipeWire}};
