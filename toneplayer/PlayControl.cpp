#include "PlayControl.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "NoteLanguage.h"
#include "StepSequencer.h"
#include "toneplayer.h"

namespace pitchlet {

namespace {

std::atomic<bool> copyAllocationFails{false};

std::unique_ptr<char[]> AllocateCopy(size_t bytes) {
    if (copyAllocationFails.load()) return nullptr;
    return std::unique_ptr<char[]>(new (std::nothrow) char[bytes]);
}

// Only a to z: the bytes from 0x80 up take the same path whichever case they are in.
void UpperCase(char *text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

}  // namespace

void SetCopyAllocationFailsForTesting(bool fails) { copyAllocationFails.store(fails); }

}  // namespace pitchlet

using namespace pitchlet;

extern "C" void sndPlay(const char *noteString) {
    try {
        // A null string, one that cannot be copied, or any string while another plays is
        // dropped; the player stays as it was.
        if (noteString == nullptr || playing.load() != 0) return;
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(playerLock);
            // Checked again under the lock: of two sndPlay calls at once, one starts.
            if (playing.load() != 0) return;
            const size_t length = std::strlen(noteString);
            // Every read position, one past the NUL included, must fit in 32 bits.
            if (length >= std::numeric_limits<uint32_t>::max()) return;
            std::unique_ptr<char[]> copy = AllocateCopy(length + 1);
            if (!copy) return;
            std::memcpy(copy.get(), noteString, length + 1);
            UpperCase(copy.get());
            noteText = std::move(copy);
            noteTextLength = static_cast<uint32_t>(length);

            currentNote = 24;
            readPos = 0;
            for (int16_t &slot : voiceNotes) slot = -1;
            quarterMs = 500;
            gateOpen = 0;
            noteVolume = 0;
            defaultLength = 4;
            inChord = 0;
            playing.store(1);
            notifyAtEnd = 1;
            gatePercent = 100;
            generation = ++stringGeneration;
        }
        RunSteps(generation);
    } catch (...) {
    }
}

extern "C" int32_t sndStatus(void) { return playing.load(); }

extern "C" PlayEndCallback sndSetCallback(PlayEndCallback callback) {
    endCallback.store(callback);
    return callback;
}

extern "C" void sndAbort(int32_t flag) {
    try {
        std::lock_guard<std::mutex> lock(playerLock);
        notifyAtEnd = static_cast<int16_t>(static_cast<uint16_t>(flag & 0xFFFF));
        readPos = noteTextLength;
    } catch (...) {
    }
}
