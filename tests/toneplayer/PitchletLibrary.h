// libPitchlet.so loaded the way the game loads it: dlopen by path, then each routine by name.
#pragma once

#include <dlfcn.h>

#include "toneplayer.h"

struct PitchletLibrary {
    decltype(&::sndInit) init = nullptr;
    decltype(&::sndQuit) quit = nullptr;
    decltype(&::sndPlay) play = nullptr;
    decltype(&::sndStatus) status = nullptr;
    decltype(&::sndSetCallback) setCallback = nullptr;
    decltype(&::sndAbort) abort = nullptr;
};

// Every routine null when the library cannot be loaded; it is never unloaded.
inline PitchletLibrary LoadPitchlet(const char *path) {
    PitchletLibrary l;
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return l;
    l.init = reinterpret_cast<decltype(l.init)>(dlsym(handle, "sndInit"));
    l.quit = reinterpret_cast<decltype(l.quit)>(dlsym(handle, "sndQuit"));
    l.play = reinterpret_cast<decltype(l.play)>(dlsym(handle, "sndPlay"));
    l.status = reinterpret_cast<decltype(l.status)>(dlsym(handle, "sndStatus"));
    l.setCallback = reinterpret_cast<decltype(l.setCallback)>(dlsym(handle, "sndSetCallback"));
    l.abort = reinterpret_cast<decltype(l.abort)>(dlsym(handle, "sndAbort"));
    return l;
}
