// The bare SDL stream as a program of its own, playing silence until it gets SIGTERM, to set
// beside the game's idle cost on the same driver.
#include <signal.h>

#include "BareSdlStream.h"

int main() {
    // Blocked before SDL starts its threads, so that only sigwait takes it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
    const SDL_AudioDeviceID id = OpenBareSdlStream();
    if (id == 0) return 1;
    SDL_PauseAudioDevice(id, 0);
    int signal = 0;
    sigwait(&term, &signal);
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
