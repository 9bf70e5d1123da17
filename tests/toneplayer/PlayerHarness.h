// A fixture with the recording sound device and the fake timer installed, and helpers
// that turn the raw log into the player's events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "FakeTimer.h"
#include "PlayControl.h"
#include "RecordingSound.h"
#include "toneplayer.h"

namespace pitchlet::testing {

class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        sndSetCallback(nullptr);
        sndQuit();
        log.Clear();
    }
    void TearDown() override {
        timer.FireAll(100000);
        sndQuit();
        sndSetCallback(nullptr);
        SetCopyAllocationFailsForTesting(false);
        EXPECT_EQ(sound.ViolationTexts(), std::vector<std::string>{});
    }
    // Opens the bank at 44100 and forgets the calls that made it.
    void OpenBank() {
        ASSERT_EQ(sndInit(0x1234, -1), 1);
        log.Clear();
    }

    EventLog log;
    RecordingSound sound{log};
    FakeTimer timer{log};
};

// "toneK.SetVolume(v)" + "toneK.Play(looping)" -> "play K vV"; "toneK.Stop" +
// "toneK.SetCurrentPosition(0)" -> "stop K"; everything else as logged.
inline std::vector<std::string> PlayerEvents(const std::vector<std::string> &raw) {
    std::vector<std::string> events;
    auto split = [](const std::string &text, std::string &buffer, std::string &call) {
        const size_t dot = text.find('.');
        if (text.rfind("tone", 0) != 0 || dot == std::string::npos) return false;
        buffer = text.substr(4, dot - 4);
        call = text.substr(dot + 1);
        return true;
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        std::string buffer, call, nextBuffer, nextCall;
        const bool paired = i + 1 < raw.size() && split(raw[i], buffer, call) &&
                            split(raw[i + 1], nextBuffer, nextCall) && buffer == nextBuffer;
        if (paired && call.rfind("SetVolume(", 0) == 0 && nextCall == "Play(looping)") {
            events.push_back("play " + buffer + " v" + call.substr(10, call.size() - 11));
            ++i;
        } else if (paired && call == "Stop" && nextCall == "SetCurrentPosition(0)") {
            events.push_back("stop " + buffer);
            ++i;
        } else {
            events.push_back(raw[i]);
        }
    }
    return events;
}

}  // namespace pitchlet::testing
