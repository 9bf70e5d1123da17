/* A stand-in for libPitchlet.so that records every call, one line each, in the file named by
 * PITCHLET_STUB_LOG (nothing is recorded without it). sndPlay's argument is written as the hex
 * of its bytes, the terminating NUL included.
 * STUB_INIT_RESULT: what sndInit returns. STUB_MINIMAL: export only sndInit, sndPlay, sndQuit. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static void record(const char *line) {
    const char *path = getenv("PITCHLET_STUB_LOG");
    if (path == NULL || *path == '\0') {
        return;
    }
    FILE *log = fopen(path, "a");
    if (log == NULL) {
        return;
    }
    fputs(line, log);
    fputc('\n', log);
    fclose(log);
}

EXPORT int32_t sndInit(uintptr_t windowHandle, int32_t flag) {
    char line[96];
    snprintf(line, sizeof line, "sndInit %llu %d", (unsigned long long)windowHandle, (int)flag);
    record(line);
    return STUB_INIT_RESULT;
}

EXPORT void sndQuit(void) {
    record("sndQuit");
}

EXPORT void sndPlay(const char *noteString) {
    static const char digits[] = "0123456789abcdef";
    size_t n = strlen(noteString) + 1;
    char *line = malloc(8 + 2 * n + 1);
    if (line == NULL) {
        return;
    }
    memcpy(line, "sndPlay ", 8);
    for (size_t i = 0; i < n; ++i) {
        unsigned char byte = (unsigned char)noteString[i];
        line[8 + 2 * i] = digits[byte >> 4];
        line[8 + 2 * i + 1] = digits[byte & 15];
    }
    line[8 + 2 * n] = '\0';
    record(line);
    free(line);
}

#ifndef STUB_MINIMAL
typedef void (*PlayEndCallback)(void);

EXPORT int32_t sndStatus(void) {
    record("sndStatus");
    return 0;
}

EXPORT PlayEndCallback sndSetCallback(PlayEndCallback callback) {
    record("sndSetCallback");
    return callback;
}

EXPORT void sndAbort(int32_t flag) {
    (void)flag;
    record("sndAbort");
}
#endif
