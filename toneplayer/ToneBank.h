// The tone bank: the sound device and one looping buffer per note index, made and
// rendered once by sndInit and released by sndQuit. Guarded by playerLock.
#pragma once

#include "ToneMath.h"
#include "platform/dsound.h"

namespace pitchlet {

extern IDirectSound *soundDevice;
extern IDirectSoundBuffer *toneBuffers[kNoteCount];

// Stops and releases every tone buffer in ascending order, then the device. Lock held.
void ReleaseAll();

}  // namespace pitchlet
