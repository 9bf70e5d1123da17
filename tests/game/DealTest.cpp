// The deal at both levels, and the events that arrive in the middle of one.
#include "BoardFixture.h"

#include <QAction>
#include <QMenu>

#include <array>

namespace {

// Every note of the level on exactly two of its cards, those cards face down, all others hidden.
void ExpectWholeDeal(const Form1 &form) {
    const Form1::GameState &g = form.state();
    const int m = form.Level == 0 ? 8 : 13;
    ASSERT_EQ(g.NoteCount, m);
    std::array<int, 13> uses{};
    for (int k = 0; k < 2 * m; ++k) {
        const int16_t note = g.CardNote[static_cast<std::size_t>(k)];
        ASSERT_GE(note, 0);
        ASSERT_LT(note, m);
        ++uses[static_cast<std::size_t>(note)];
    }
    for (int note = 0; note < m; ++note) {
        EXPECT_EQ(uses[static_cast<std::size_t>(note)], 2) << "note " << note;
    }
    for (int k = 0; k < Form1::CardCount; ++k) {
        EXPECT_EQ(form.img_Card(k)->isVisible(), k < 2 * m) << "card " << k;
    }
}

TEST_F(BoardTest, EveryDealAtBothLevelsIsWholeAndFresh) {
    int differentLayouts = 0;
    std::array<int16_t, Form1::CardCount> previous{};
    for (int round = 0; round < 150; ++round) {
        const auto level = static_cast<int16_t>(round % 3 == 0 ? 1 : 0);
        // Leave the last game in some state: a card turned, hints on, a try counted.
        if (round > 0) {
            Command(2);
            const auto [a, b] = Mismatch();
            Card(a);
            Card(b);
            Card(CardsOf(2).first);
        }
        Deal(level);
        ExpectWholeDeal(form);
        EXPECT_EQ(g().TurnState, 0);
        EXPECT_EQ(g().PendingNote, 13);
        EXPECT_EQ(g().PairsNamed, 0);
        EXPECT_EQ(g().Tries, 0);
        EXPECT_EQ(g().FirstNote, 27);
        EXPECT_EQ(g().FirstCard, 27);
        EXPECT_EQ(g().HintOn, Form1::False);
        EXPECT_EQ(g().HintUsed, Form1::False);
        EXPECT_EQ(Counter(), "0");
        EXPECT_TRUE(Answer().isEmpty());
        EXPECT_EQ(form.Command1(2)->text(), "ヒントを出す");
        differentLayouts += g().CardNote != previous;
        previous = g().CardNote;
    }
    EXPECT_GT(differentLayouts, 140);  // reseeded at every deal: repeats only by chance
}

TEST_F(BoardTest, LevelZeroAfterLevelOneHidesTheUpperCardsAndKeepsTheirNotes) {
    Deal(1);
    const auto upper = g().CardNote;
    Deal(0);
    ExpectWholeDeal(form);
    for (int k = 16; k < 26; ++k) {
        EXPECT_FALSE(form.img_Card(k)->isVisible());
        EXPECT_EQ(g().CardNote[static_cast<std::size_t>(k)], upper[static_cast<std::size_t>(k)]);
    }
}

TEST_F(BoardTest, LevelOutsideTheTwoShowsNothing) {
    Deal(0);
    form.Level = 2;
    form.NewGame();
    for (int k = 0; k < Form1::CardCount; ++k) {
        EXPECT_FALSE(form.img_Card(k)->isVisible());
    }
    EXPECT_EQ(g().NoteCount, 8);
}

// Something the player does while the deal that follows runs.
struct MidDealCase {
    const char *name;
    std::function<void(BoardTest &, Form1 &)> during;
    int16_t levelAfter;
};

class MidDealTest : public BoardTest, public ::testing::WithParamInterface<MidDealCase> {
protected:
    // Runs `during` at the deal's first pause, with the deal about to deal card 1 next.
    void DealWith(int16_t level, const std::function<void()> &during) {
        QTimer::singleShot(0, &form, [&] {
            ASSERT_TRUE(form.dealing());
            during();
        });
        Deal(level);
        ASSERT_FALSE(form.dealing());
    }
};

TEST_P(MidDealTest, TheFinishedDealIsWholeForTheCurrentLevel) {
    for (int round = 0; round < 20; ++round) {
        DealWith(0, [&] { GetParam().during(*this, form); });
        EXPECT_EQ(form.Level, GetParam().levelAfter);
        ExpectWholeDeal(form);
        EXPECT_TRUE(form.mnu_Level(form.Level)->isChecked());
        EXPECT_FALSE(form.mnu_Level(1 - form.Level)->isChecked());
        form.mnu_Level(0)->trigger();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, MidDealTest,
    ::testing::Values(
        MidDealCase{"RestartButton", [](BoardTest &, Form1 &f) { f.Command1(0)->click(); }, 0},
        MidDealCase{"RestartMenu", [](BoardTest &, Form1 &f) { f.mnuReStart()->trigger(); }, 0},
        MidDealCase{"LevelOne", [](BoardTest &, Form1 &f) { f.mnu_Level(1)->trigger(); }, 1},
        MidDealCase{"LevelOneThenZero",
                    [](BoardTest &, Form1 &f) {
                        QTimer::singleShot(0, &f, [&f] { f.mnu_Level(0)->trigger(); });
                        f.mnu_Level(1)->trigger();
                    },
                    0},
        MidDealCase{"LevelZeroThenOne",
                    [](BoardTest &, Form1 &f) {
                        QTimer::singleShot(0, &f, [&f] { f.mnu_Level(1)->trigger(); });
                        f.mnu_Level(0)->trigger();
                    },
                    1},
        MidDealCase{"HintAndKeys",
                    [](BoardTest &, Form1 &f) {
                        f.Command1(2)->click();
                        f.Btn_Kenban(3)->click();
                    },
                    0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MidDealTest, CardsWithoutANoteOfThisDealAreNotJudged) {
    Deal(1);  // the cards hold notes of an earlier deal
    StubLog::clear();
    DealWith(0, [&] {
        for (int k = 1; k < 16; ++k) {
            ClickThrough(&form, form.img_Card(k));
        }
    });
    EXPECT_TRUE(StubLog::plays().empty());
    EXPECT_EQ(g().TurnState, 0);
    ExpectWholeDeal(form);
    // A card that has its note takes part as usual.
    DealWith(0, [&] { ClickThrough(&form, form.img_Card(0)); });
    EXPECT_EQ(g().TurnState, 1);
    EXPECT_EQ(g().FirstCard, 0);
    EXPECT_FALSE(form.img_Card(0)->isVisible());
    ASSERT_EQ(StubLog::plays().size(), 1u);
}

TEST_F(MidDealTest, ClosingMidDealTouchesNothingAfterwards) {
    std::array<int16_t, Form1::CardCount> atClose{};
    QTimer::singleShot(0, &form, [&] {
        ASSERT_TRUE(form.dealing());
        form.close();
        atClose = form.state().CardNote;
    });
    form.mnu_Level(1)->trigger();
    EXPECT_FALSE(form.dealing());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.state().CardNote, atClose);  // the deal stopped
    EXPECT_TRUE(form.mnu_Level(0)->isChecked());  // the level menu was left as it was
    EXPECT_FALSE(form.mnu_Level(1)->isChecked());
    EXPECT_EQ(StubLog::count("sndQuit"), 1);
    form.NewGame();  // a late call finds the window gone and does nothing
    EXPECT_EQ(form.state().CardNote, atClose);
}

}  // namespace
