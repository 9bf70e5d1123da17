// A bare SDL2 stream of the tone player's format and block (44100 Hz 16-bit mono, 256
// frames) that plays silence: what SDL and its driver cost by themselves.
#pragma once

#include <SDL.h>

// Opens it on the default device, paused; 0 when it cannot (SDL_GetError tells why).
// SDL's audio must be started.
inline SDL_AudioDeviceID OpenBareSdlStream() {
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 256;
    wanted.callback = [](void *, Uint8 *stream, int length) { SDL_memset(stream, 0, length); };
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
}
