// A private PipeWire at its defaults, as a desktop runs it: a private session bus, then
// pipewire (48 kHz graph, a stereo null sink), wireplumber and pipewire-pulse. A client gets
// there through SDL's pipewire driver or through pipewire-pulse. Recorded with pw-record at
// the graph's rate and channels, so the recording needs no second resampling; what a client
// wrote comes out resampled and mixed to stereo, not sample for sample.
#pragma once

#include "SoundServer.h"

class PipeWireServer final : public SoundServer {
public:
    // Starts the programs and waits until the sink is the default one; throws with their logs
    // when they cannot.
    PipeWireServer();

    static bool Installed();

private:
    std::vector<std::string> RecorderCommand() const override;
    long Underruns(Seconds from, Seconds to) const override;
};
