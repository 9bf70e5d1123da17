/* Pitchlet: a small tone player. Sixty pre-rendered sine tones, played from note
 * strings without blocking the caller.
 *
 * Argument widths: a window handle and a routine's address are pointer-sized
 * (uintptr_t, or the callback's own pointer type); every other argument and
 * result is a 32-bit integer. sndAbort looks only at the low 16 bits of its flag.
 */
#ifndef PITCHLET_TONEPLAYER_H
#define PITCHLET_TONEPLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PITCHLET_BUILDING)
#define PITCHLET_API __attribute__((visibility("default")))
#else
#define PITCHLET_API
#endif

/* Called once when a note string ends, unless it was ended by sndAbort(0). */
typedef void (*PlayEndCallback)(void);

/* Opens the default sound device for the window and renders the tones.
 * flag != 0: keep sounding while another window has the focus.
 * Returns 1 when ready, 0 when the device or the tones could not be made. */
PITCHLET_API int32_t sndInit(uintptr_t windowHandle, int32_t flag);

/* Stops and releases every tone and the device. Harmless when nothing is open. */
PITCHLET_API void sndQuit(void);

/* Plays a NUL-terminated 8-bit note string; returns at once. The text is copied.
 * While another string plays, the new one is dropped. */
PITCHLET_API void sndPlay(const char *noteString);

/* 1 while a string plays, else 0. */
PITCHLET_API int32_t sndStatus(void);

/* Registers the end-of-string routine (0 for none) and returns the same value. */
PITCHLET_API PlayEndCallback sndSetCallback(PlayEndCallback callback);

/* Ends the playing string after its current note; flag's low 16 bits all zero:
 * no callback at that end. */
PITCHLET_API void sndAbort(int32_t flag);

#ifdef __cplusplus
}
#endif

#endif
