// A tone player that exports only sndInit, sndPlay and sndQuit serves the game in full; a
// routine it lacks ends the program with a message naming it.
#include "BoardFixture.h"
#include "Module1.h"
#include "frmSetting.h"

namespace {

TEST(MinimalLibraryTest, StartPlayAndQuit) {
    StubLog::path();
    StubLog::clear();
    Form1 form;
    int shown = 0;
    form.SetScoreTable({[&](int32_t, const QString &, const QString &) { ++shown; },
                        [](const QString &, const QString &) {}});
    ModalWatcher watcher([](QWidget *modal) {
        auto *dialog = qobject_cast<frmSetting *>(modal);
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->Command1(0), Qt::LeftButton);
        QTest::mouseClick(dialog->Command1(1), Qt::LeftButton);
    });
    form.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (int16_t note = 0; note < form.state().NoteCount; ++note) {
        std::vector<int> cards;
        for (int k = 0; k < 16; ++k) {
            if (form.state().CardNote[static_cast<std::size_t>(k)] == note) {
                cards.push_back(k);
            }
        }
        ASSERT_EQ(cards.size(), 2u);
        ClickThrough(&form, form.img_Card(cards[0]));
        ClickThrough(&form, form.img_Card(cards[1]));
        ClickThrough(&form, form.Btn_Kenban(note), QPoint(12, 85));  // below the black keys
    }
    EXPECT_EQ(form.state().PairsNamed, 8);
    EXPECT_EQ(shown, 1);
    ClickThrough(&form, form.Command1(1));
    EXPECT_FALSE(form.isVisible());
    // The scale, then two cards and a key for each of the eight pairs.
    EXPECT_EQ(StubLog::plays().size(), 1u + 8u * 3u);
    EXPECT_EQ(StubLog::count("sndInit"), 1);
    EXPECT_EQ(StubLog::lines().back(), "sndQuit");
}

using MinimalLibraryDeathTest = ::testing::Test;

TEST_F(MinimalLibraryDeathTest, MissingRoutineIsNamedThenExitStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto calls = [] {
        Module1::sndInit(0, -1);
        Module1::sndStatus();
    };
    EXPECT_EXIT(AnsweringMessageBoxes(calls), ::testing::ExitedWithCode(1),
        "\\[box Echomemo\\] libPitchlet.so に sndStatus が見つかりません。.*undefined symbol: sndStatus");
}

}  // namespace
