// A private PulseAudio server for audio tests: its own runtime folder, one null sink,
// no D-Bus, nothing shared with the user's own server; it ends with the object, however
// the test ends. What reaches the sink is recorded from its monitor with parec.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

class PulseServer {
public:
    // Starts the server and waits until it answers; throws with its log when it cannot.
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // False when there is no pulseaudio program to run (outside CI a test may skip then).
    static bool Installed();
    // "NAME=value" entries that send a client (SDL's pulseaudio driver) to this server.
    const std::vector<std::string> &ClientEnvironment() const { return clientEnv_; }
    // The same, set in this process.
    void UseInThisProcess() const;

    // Records the sink's monitor (44100 Hz 16-bit mono) into a raw file, from the moment
    // the recording delivers: parec takes a second or two before it does.
    void StartRecording();
    // Ends the recording; the file it returns lasts as long as the server.
    std::filesystem::path StopRecording();

private:
    std::filesystem::path folder_;
    std::vector<std::string> clientEnv_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
};
