// The built program on a real (virtual) X screen, driven only by real pointer and key
// events, listened to through SDL's disk audio driver and through a private sound server.
#include "AudioTrack.h"
#include "Process.h"
#include "SoundServer.h"
#include "X11Session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int ScreenW = 1280, ScreenH = 1024;
constexpr int px(int twips) { return twips / 15; }

// A copy of the program and its library in a folder of its own, so that the score file
// it keeps beside itself stays out of the build tree.
class Installed {
public:
    Installed() : dir_(fs::temp_directory_path() / ("echomemo-e2e-" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(ECHOMEMO_EXE, dir_ / "Echomemo");
        fs::copy_file(PITCHLET_LIB, dir_ / "libPitchlet.so");
        fs::permissions(dir_ / "Echomemo", fs::perms::owner_all, fs::perm_options::add);
    }
    ~Installed() { fs::remove_all(dir_); }
    std::string exe() const { return (dir_ / "Echomemo").string(); }
    std::string file(const char *name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

bool Near(int actual, double expected) { return std::abs(actual - expected) <= 1.0; }

// Rows and columns of the window's cyan client area (the menu bar above it is not cyan).
struct CyanArea {
    int top = -1, height = 0, width = 0;
};
CyanArea MeasureCyan(const std::vector<std::vector<Rgb>> &pixels) {
    const Rgb cyan{0, 255, 255};
    CyanArea area;
    for (int y = 0; y < int(pixels.size()); ++y) {
        if (pixels[y][2] == cyan) {
            if (area.top < 0) area.top = y;
            ++area.height;
        } else if (area.top >= 0) {
            break;
        }
    }
    if (area.top >= 0)
        for (const Rgb &p : pixels[area.top + 2]) area.width += p == cyan;
    return area;
}

std::vector<int> NoteIndexes(const std::vector<HeardNote> &notes) {
    std::vector<int> out;
    for (const HeardNote &n : notes) out.push_back(n.noteIndex);
    return out;
}

}  // namespace

TEST(EndToEnd, VolumeDialogScaleMainWindowCardKeyAndQuit) {
    Installed program;
    X11Session x(ScreenW, ScreenH);
    const std::string audio = program.file("out.raw");
    pid_t game = Spawn({program.exe()}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                                         "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});

    auto dialog = x.waitForWindow("Form2", 20s);
    ASSERT_TRUE(dialog) << "the volume dialog did not appear";
    EXPECT_EQ(dialog->width, px(3645));
    EXPECT_EQ(dialog->height, px(1830));
    EXPECT_TRUE(Near(dialog->x, (ScreenW - dialog->width) / 2.0)) << dialog->x;
    EXPECT_TRUE(Near(dialog->y, (ScreenH - dialog->height) / 2.0)) << dialog->y;
    for (const WindowInfo &w : x.visibleWindows()) EXPECT_NE(w.title, "Echomemo") << "main window shown too early";

    // "音を出す", then "ＯＫ" once the 4 s scale has played out.
    x.click(dialog->x + px(300 + 1155 / 2), dialog->y + px(1080 + 555 / 2));
    std::this_thread::sleep_for(4500ms);
    x.click(dialog->x + px(2280 + 1155 / 2), dialog->y + px(1080 + 555 / 2));

    auto main = x.waitForWindow("Echomemo", 20s, px(8580));
    ASSERT_TRUE(main) << "the main window did not appear";
    EXPECT_TRUE(Near(main->x, (ScreenW - main->width) / 2.0)) << main->x;
    EXPECT_TRUE(Near(main->y, (ScreenH - main->height) / 2.0)) << main->y;
    std::this_thread::sleep_for(500ms);  // let the first paint land
    CyanArea client = MeasureCyan(x.grab(*main));
    EXPECT_EQ(client.width, 572);
    EXPECT_EQ(client.height, 457);
    ASSERT_GE(client.top, 0);

    // A face-down card of the first deal (card 0), then the lowest white key, low on its face
    // where no black key covers it.
    const int clientX = main->x, clientY = main->y + client.top;
    x.click(clientX + px(360 + 180 + 390), clientY + px(660 + 240 + 600));
    std::this_thread::sleep_for(800ms);
    x.click(clientX + px(4560 + 180 + 187), clientY + px(4860 + 240 + 1200));
    std::this_thread::sleep_for(800ms);

    // "おしまい" ends the program.
    x.click(clientX + px(360 + 1815 / 2), clientY + px(5880 + 735 / 2));
    auto status = WaitForExit(game, 20s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);

    std::vector<int> heard = NoteIndexes(HearNotes(ReadRawSamples(audio)));
    ASSERT_GE(heard.size(), 10u) << ::testing::PrintToString(heard);
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 8),
              (std::vector<int>{24, 26, 28, 29, 31, 33, 35, 36}))
        << ::testing::PrintToString(heard);
    // The card holds one of level 0's notes; the key is middle C.
    const std::vector<int> levelZero{24, 26, 28, 29, 31, 33, 35, 36};
    EXPECT_NE(std::find(levelZero.begin(), levelZero.end(), heard[8]), levelZero.end()) << heard[8];
    EXPECT_EQ(heard[9], 24);
}

// "音を出す" pressed the moment the volume dialog is up, while the server may still be
// starting the program's stream: the scale sounds whole, every note for its 500 ms. On each
// way to a server: PulseAudio, PipeWire's pulse service, PipeWire through SDL's own driver.
class EndToEndServer : public ::testing::TestWithParam<SoundPath> {};

TEST_P(EndToEndServer, VolumeDialogScaleThroughASoundServer) {
    const SoundPath &path = GetParam();
    if (!ServerInstalled(path.server) && getenv("CI") == nullptr) GTEST_SKIP() << "no " << path.name << " server";
    Installed program;
    X11Session x(ScreenW, ScreenH);
    std::unique_ptr<SoundServer> server;
    ASSERT_NO_THROW(server = StartServer(path.server));
    Recording recording;
    // A run in which the server reports an underrun is played again.
    for (int attempt = 1;; ++attempt) {
        ASSERT_NO_THROW(server->StartRecording());
        std::vector<std::string> env = server->ClientEnvironment();
        env.insert(env.end(), {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                               std::string("SDL_AUDIODRIVER=") + path.sdlDriver});
        pid_t game = Spawn({program.exe()}, env);

        auto dialog = x.waitForWindow("Form2", 20s);
        ASSERT_TRUE(dialog) << "the volume dialog did not appear";
        x.click(dialog->x + px(300 + 1155 / 2), dialog->y + px(1080 + 555 / 2));  // "音を出す"
        // The scale, however late a stream that stalled at the start plays it, then silence.
        EXPECT_TRUE(server->WaitForQuiet(400ms, 10s, 500)) << "the scale did not end within 10 s";
        x.click(dialog->x + px(2280 + 1155 / 2), dialog->y + px(1080 + 555 / 2));  // "ＯＫ"
        auto main = x.waitForWindow("Echomemo", 20s, px(8580));
        ASSERT_TRUE(main) << "the main window did not appear";
        const int menu = main->height - px(6855);
        x.click(main->x + px(360 + 1815 / 2), main->y + menu + px(5880 + 735 / 2));  // "おしまい"
        auto status = WaitForExit(game, 20s);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(*status, 0);
        recording = server->StopRecording();
        const std::string underrun = server->UnderrunDuringRecording(recording.samples);
        if (underrun.empty()) break;
        if (attempt == 3) {
            std::printf("[ UNDERRUN ] %s, as in each of 3 runs: judged as is\n", underrun.c_str());
            break;
        }
        std::printf("[ UNDERRUN ] %s: played again (run %d of 3)\n", underrun.c_str(), attempt + 1);
    }

    const std::vector<HeardNote> heard = HearNotes(recording.samples, int(recording.rate));
    EXPECT_EQ(NoteIndexes(heard), (std::vector<int>{24, 26, 28, 29, 31, 33, 35, 36}))
        << ::testing::PrintToString(NoteIndexes(heard));
    // Heard in steps of 512 samples (11.6 ms at 44.1 kHz) at either edge.
    for (const HeardNote &note : heard)
        EXPECT_NEAR(note.length * 1000.0 / recording.rate, 500.0, 25.0) << note.noteIndex;
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEndServer, ::testing::ValuesIn(kServerPaths),
                         [](const ::testing::TestParamInfo<SoundPath> &info) { return std::string(info.param.name); });

TEST(EndToEnd, WithoutSoundDeviceTheMessageComesFirstThenTheMainWindow) {
    Installed program;
    X11Session x(ScreenW, ScreenH);
    pid_t game = Spawn({program.exe()}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                                         "SDL_AUDIODRIVER=no-such-driver"});

    auto message = x.waitForWindow("Echomemo", 20s);
    ASSERT_TRUE(message) << "no window appeared";
    EXPECT_NE(message->width, px(8580)) << "the main window came before the message";
    EXPECT_EQ(x.visibleWindows().size(), 1u);

    // Its OK button is the default: Enter, with the pointer over the box so it has the keys.
    x.pointTo(message->x + message->width / 2, message->y + 5);
    x.key("Return");
    ASSERT_TRUE(x.waitUntilGone(message->id, 10s));

    auto main = x.waitForWindow("Echomemo", 20s, px(8580));
    ASSERT_TRUE(main) << "the main window did not appear";
    std::this_thread::sleep_for(300ms);
    CyanArea client = MeasureCyan(x.grab(*main));
    ASSERT_GE(client.top, 0);
    // Its client area at the design place, not centred.
    EXPECT_EQ(main->x, px(1755));
    EXPECT_EQ(main->y + client.top, px(3030));
    x.click(main->x + px(360 + 1815 / 2), main->y + client.top + px(5880 + 735 / 2));
    auto status = WaitForExit(game, 20s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
}

// Under a window manager the frame is known only once a window is shown: the windows must still
// come out centred on their outer size, and the score table's short form keep its outer height.
TEST(EndToEnd, UnderAWindowManagerFramedWindowsAreCentredOnTheirOuterSize) {
    Installed program;
    X11Session x(ScreenW, ScreenH);
    x.startWindowManager();
    pid_t game = Spawn({program.exe()}, {"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                                         "SDL_AUDIODRIVER=dummy"});
    const auto expectCentred = [](const WindowInfo &w, int outerHeight) {
        EXPECT_GT(w.frameTop, 0) << "no frame: the window manager does not manage " << w.title;
        EXPECT_TRUE(Near(w.outerX(), (ScreenW - w.outerWidth()) / 2.0)) << w.outerX();
        EXPECT_TRUE(Near(w.outerY(), (ScreenH - outerHeight) / 2.0)) << w.outerY();
    };
    // The frame arrives a moment after the window; give the program that moment to follow it.
    const auto settled = [&x](const std::string &title, int width) {
        std::optional<WindowInfo> w = x.waitForWindow(title, 20s, width);
        std::this_thread::sleep_for(500ms);
        return w ? x.waitForWindow(title, 1s, width) : w;
    };

    auto dialog = settled("Form2", px(3645));
    ASSERT_TRUE(dialog) << "the volume dialog did not appear";
    EXPECT_EQ(dialog->height, px(1830));
    expectCentred(*dialog, dialog->outerHeight());
    x.click(dialog->x + px(2280 + 1155 / 2), dialog->y + px(1080 + 555 / 2));  // "ＯＫ"

    auto main = settled("Echomemo", px(8580));
    ASSERT_TRUE(main) << "the main window did not appear";
    expectCentred(*main, main->outerHeight());
    CyanArea client = MeasureCyan(x.grab(*main));
    EXPECT_EQ(client.width, 572);
    EXPECT_EQ(client.height, 457);
    ASSERT_GT(client.top, 0);

    // "スコアを見る", the menu's third item, from the keyboard once the menu is open.
    x.click(main->x + 25, main->y + client.top / 2);
    for (const char *k : {"Down", "Down", "Down", "Return"}) x.key(k);
    auto scores = settled("Echomemo", px(4230));
    ASSERT_TRUE(scores) << "the score table did not appear";
    // Centred for its full height, then shortened to an outer height of 3360 twips.
    EXPECT_EQ(scores->outerHeight(), px(3360));
    expectCentred(*scores, px(3420) + scores->frameTop + scores->frameBottom);
    x.key("Return");
    ASSERT_TRUE(x.waitUntilGone(scores->id, 10s));

    x.click(main->x + px(360 + 1815 / 2), main->y + client.top + px(5880 + 735 / 2));  // "おしまい"
    auto status = WaitForExit(game, 20s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
}
