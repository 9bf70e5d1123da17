// A private PulseAudio server: one null sink at the stream's own format (44100 Hz 16-bit
// mono), so the recording holds the samples a client wrote; no D-Bus. Recorded with parec.
#pragma once

#include "SoundServer.h"

class PulseServer final : public SoundServer {
public:
    // Starts the server and waits until it answers; throws with its log when it cannot.
    PulseServer();

    static bool Installed();

private:
    std::vector<std::string> RecorderCommand() const override;
    long Underruns(Seconds from, Seconds to) const override;
};
