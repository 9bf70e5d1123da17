// With the real tone player on SDL's disk driver: what the player hears, and shutting down while
// a string plays. Skipped until libPitchlet.so has been built beside the tests.
#include "Form1.h"
#include "GameTestSupport.h"
#include "frmSetting.h"

#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Rate = 44100;  // the tone player's output: 16-bit mono

class RealLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QCoreApplication::applicationDirPath() + "/libPitchlet.so")) {
            GTEST_SKIP() << "libPitchlet.so not built yet";
        }
        audioFile = "/tmp/echomemo-disk-" + std::to_string(::getpid()) + ".raw";
        QFile::remove(QString::fromStdString(audioFile));
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
        form.SetScoreTable({[](int32_t, const QString &, const QString &) {},
                            [](const QString &, const QString &) {}});
    }

    void TearDown() override {
        if (!audioFile.empty()) {
            QFile::remove(QString::fromStdString(audioFile));
        }
    }

    std::vector<int16_t> Samples() const {
        QFile file(QString::fromStdString(audioFile));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::vector<int16_t> samples(static_cast<std::size_t>(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }

    std::string audioFile;
    Form1 form;
};

struct Window {
    double loudest;
    double hertz;  // by zero crossings
};

// 50 ms windows of the file.
std::vector<Window> Windows(const std::vector<int16_t> &samples) {
    constexpr std::size_t size = Rate / 20;
    std::vector<Window> windows;
    for (std::size_t start = 0; start + size <= samples.size(); start += size) {
        double loudest = 0;
        int crossings = 0;
        for (std::size_t i = start; i < start + size; ++i) {
            loudest = std::max(loudest, std::abs(static_cast<double>(samples[i])));
            if (i > start && (samples[i - 1] < 0) != (samples[i] < 0)) {
                ++crossings;
            }
        }
        windows.push_back({loudest, crossings / 2.0 * 20.0});
    }
    return windows;
}

TEST_F(RealLibraryTest, VolumeDialogScaleReachesTheAudioFileOnce) {
    ModalWatcher watcher([](QWidget *modal) {
        auto *dialog = qobject_cast<frmSetting *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->Command1(0)->click();
        // Again while the scale plays, then "ＯＫ": the scale neither restarts nor stops.
        QTimer::singleShot(1000, dialog, [dialog] { dialog->Command1(0)->click(); });
        QTimer::singleShot(1500, dialog, [dialog] { dialog->Command1(1)->click(); });
    });
    form.Start();
    QTest::qWait(4500);
    form.close();

    std::vector<Window> sounding;
    for (const Window &w : Windows(Samples())) {
        if (w.loudest > 1000) {
            sounding.push_back(w);
        }
    }
    // Eight half-second notes without gaps; the disk driver stretches wall time by about 11 %.
    const double seconds = sounding.size() / 20.0;
    EXPECT_GT(seconds, 3.6);
    EXPECT_LT(seconds, 5.2);
    ASSERT_GE(sounding.size(), 8u);
    // Each window's pitch as the nearest note of the scale; the edge windows hold part silence.
    const std::array<double, 8> scale{261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
    std::vector<int> notes;
    for (std::size_t i = 1; i + 1 < sounding.size(); ++i) {
        int nearest = 0;
        for (int n = 1; n < 8; ++n) {
            if (std::abs(sounding[i].hertz - scale[static_cast<std::size_t>(n)]) <
                std::abs(sounding[i].hertz - scale[static_cast<std::size_t>(nearest)])) {
                nearest = n;
            }
        }
        notes.push_back(nearest);
    }
    // Runs of windows on one note; a run of one or two windows is a window on a note's edge
    // (two tones in it) or a momentary stall of the disk driver on a busy machine.
    std::vector<std::pair<int, int>> runs;  // note, windows
    for (int n : notes) {
        if (runs.empty() || runs.back().first != n) {
            runs.emplace_back(n, 0);
        }
        ++runs.back().second;
    }
    std::vector<int> heard;
    for (const auto &[note, windows] : runs) {
        if (windows >= 3 && (heard.empty() || heard.back() != note)) {
            heard.push_back(note);
        }
    }
    // Up the scale once, never from its start again, and each note about eleven windows long.
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7})) << ::testing::PrintToString(notes);
    for (int n = 0; n < 8; ++n) {
        EXPECT_GE(std::count(notes.begin(), notes.end(), n), 5) << "note " << n;
    }
}

struct CloseCase {
    const char *name;
    bool scale;  // the test scale rather than a card's note
};

class CloseWhilePlayingTest : public RealLibraryTest,
                              public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWhilePlayingTest, EndsCleanly) {
    const bool scale = GetParam().scale;
    ModalWatcher watcher([scale](QWidget *modal) {
        auto *dialog = qobject_cast<frmSetting *>(modal);
        ASSERT_NE(dialog, nullptr);
        if (scale) {
            dialog->Command1(0)->click();
        }
        dialog->Command1(1)->click();
    });
    form.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    if (!scale) {
        ClickThrough(&form, form.img_Card(0));
    }
    QTest::qWait(100);
    ClickThrough(&form, form.Command1(1));
    EXPECT_FALSE(form.isVisible());
    // The string's later steps would have come in this time; none may touch the released tones.
    QTest::qWait(700);
    const auto samples = Samples();
    EXPECT_FALSE(samples.empty());
}

INSTANTIATE_TEST_SUITE_P(Strings, CloseWhilePlayingTest,
                         ::testing::Values(CloseCase{"Note", false}, CloseCase{"Scale", true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
