// The tone player's six routines, bound from libPitchlet.so at their first call.
#pragma once

#include "toneplayer.h"

#include <cstdint>

namespace Module1 {

// The library's bare file name: the platform's library search (the executable's RUNPATH
// included) finds it.
inline constexpr const char *LibraryFile = "libPitchlet.so";

int32_t sndInit(uintptr_t windowHandle, int32_t flag);
void sndQuit();
void sndPlay(const char *noteString);
int32_t sndStatus();
PlayEndCallback sndSetCallback(PlayEndCallback callback);
void sndAbort(int32_t flag);

}  // namespace Module1
