// The game as `cmake --install` lays it out under a fresh prefix, started from there on a
// private X server and listened to through SDL's disk audio driver.
#include "AudioTrack.h"
#include "Process.h"
#include "X11Session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int px(int twips) { return twips / 15; }

// A prefix of its own, removed with everything in it.
class ScratchPrefix {
public:
    ScratchPrefix()
        : dir_(fs::temp_directory_path() / ("echomemo-install-" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ScratchPrefix() { fs::remove_all(dir_); }
    ScratchPrefix(const ScratchPrefix &) = delete;
    ScratchPrefix &operator=(const ScratchPrefix &) = delete;
    const fs::path &path() const { return dir_; }

private:
    fs::path dir_;
};

// A started program that is ended, if it still runs, when the test leaves.
class Running {
public:
    explicit Running(pid_t pid) : pid_(pid) {}
    ~Running() {
        if (pid_ > 0) WaitForExit(pid_, 0ms);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    std::optional<int> stop() {
        kill(pid_, SIGTERM);
        const std::optional<int> status = WaitForExit(pid_, 20s);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

}  // namespace

TEST(Install, TheInstalledGameStartsAndPlaysItsScale) {
    ScratchPrefix prefix;
    const std::optional<int> installed = WaitForExit(
        Spawn({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.path().string()}, {}), 120s);
    ASSERT_TRUE(installed) << "the install did not end";
    ASSERT_EQ(*installed, 0);
    const fs::path program = prefix.path() / INSTALL_BINDIR / "Echomemo";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_TRUE(fs::is_regular_file(prefix.path() / INSTALL_LIBDIR / "libPitchlet.so"));
    EXPECT_TRUE(fs::is_regular_file(prefix.path() / INSTALL_INCLUDEDIR / "toneplayer.h"));
    EXPECT_FALSE(fs::exists(prefix.path() / INSTALL_BINDIR / "libPitchlet.so"));

    X11Session x(1280, 1024);
    const std::string audio = (prefix.path() / "out.raw").string();
    // Nothing but the program's own run path leads to the library.
    Running game(Spawn({program.string()},
                       {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb", "LD_LIBRARY_PATH=",
                        "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio}));

    auto dialog = x.waitForWindow("Form2", 20s);
    ASSERT_TRUE(dialog) << "the volume dialog did not appear";
    // "音を出す", and the 4 s scale plays out.
    x.click(dialog->x + px(300 + 1155 / 2), dialog->y + px(1080 + 555 / 2));
    std::this_thread::sleep_for(4500ms);
    const std::optional<int> status = game.stop();
    ASSERT_TRUE(status) << "the program did not end";

    std::vector<int> heard;
    for (const HeardNote &note : HearNotes(ReadRawSamples(audio))) heard.push_back(note.noteIndex);
    EXPECT_EQ(heard, (std::vector<int>{24, 26, 28, 29, 31, 33, 35, 36}))
        << ::testing::PrintToString(heard);
}
