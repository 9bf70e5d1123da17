// Arbitrary byte strings played to their end against the recording device and the fake
// timer: no crash, no read past the copy's NUL (address checks), every string ends
// within a bound of steps, idle and silent afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EventLog.h"
#include "FakeTimer.h"
#include "RecordingSound.h"
#include "toneplayer.h"

namespace {

using namespace pitchlet::testing;

struct Harness {
    Harness() {
        log.SetEnabled(false);
        if (sndInit(1, -1) != 1) std::abort();
    }
    ~Harness() { sndQuit(); }
    EventLog log;
    RecordingSound sound{log};
    FakeTimer timer{log};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Harness harness;
    const std::string text(reinterpret_cast<const char *>(data), size);
    sndPlay(text.c_str());
    // Every timer is armed by a note, chord or rest (at least one byte each) or by the
    // rest part owed to one of them.
    const size_t length = std::strlen(text.c_str());
    const int bound = static_cast<int>(2 * length + 1);
    const int steps = harness.timer.FireAll(bound + 1);
    if (steps > bound || harness.timer.Pending() != 0) std::abort();
    if (sndStatus() != 0) std::abort();
    if (harness.sound.PlayingCount() != 0 || harness.sound.Violations() != 0) std::abort();
    return 0;
}
