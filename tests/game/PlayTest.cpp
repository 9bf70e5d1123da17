// Turns, pairs and naming, the commands and the menus, through real clicks.
#include "BoardFixture.h"
#include "NoteTable.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>

#include <random>

namespace {

// One row of the transitions: from a state reached by `setup`, an event, and what must follow.
struct TransitionCase {
    // Becomes the suffix of the test's name, so it may hold only letters and digits and must be
    // unique among the rows.
    const char *name;
    // Level 0 deals notes 0 to 7, and level 1 deals 0 to 12.
    int16_t level;
    std::function<void(BoardTest &)> setup;  // after a fresh deal
    std::function<void(BoardTest &)> event;
    // Receives the state and the number of plays as they stood between setup and event, so a row
    // can check what the event alone changed.
    std::function<void(BoardTest &, const Form1::GameState &before, int playsBefore)> expect;
};

// The table's lambdas are not members of the fixture, so the helpers they call are made public
// here. The lambdas take a BoardTest because TransitionCase is declared before this class; casting
// down is valid since the only object passed is the running TransitionTest.
class TransitionTest : public BoardTest, public ::testing::WithParamInterface<TransitionCase> {
public:
    using BoardTest::Card;
    using BoardTest::CardsOf;
    using BoardTest::Command;
    using BoardTest::Counter;
    using BoardTest::Answer;
    using BoardTest::g;
    using BoardTest::Key;
    using BoardTest::Mismatch;
    using BoardTest::NamePair;
    Form1 &Form() { return form; }
    int Shown() const { return static_cast<int>(shown.size()); }
    // Cards are chosen by the note they carry, so the rows don't depend on where a deal puts them.
    void TurnFirstOf(int16_t note) { Card(CardsOf(note).first); }
    using BoardTest::WaitPair;
};

// Each call reads the whole log again, including anything the deal or the setup played, so callers
// compare two counts.
int Plays() {
    return static_cast<int>(StubLog::plays().size());
}

// An empty array stands for no play at all, since back() on an empty vector is undefined.
QByteArray LastPlay() {
    const auto plays = StubLog::plays();
    return plays.empty() ? QByteArray() : plays.back();
}

TEST_P(TransitionTest, Follows) {
    const TransitionCase &c = GetParam();
    Deal(c.level);
    c.setup(*this);
    // This is a copy. A reference would follow the event and make every before and after
    // comparison trivially equal.
    const Form1::GameState before = g();
    const int playsBefore = Plays();
    c.event(*this);
    c.expect(*this, before, playsBefore);
}


INSTANTIATE_TEST_SUITE_P(
    Rules, TransitionTest,
    ::testing::Values(
        TransitionCase{
            "FirstCardTurnsUpAndSounds", 0, [](BoardTest &) {},
            [](BoardTest &b) { static_cast<TransitionTest &>(b).TurnFirstOf(3); },
            [](BoardTest &b, const Form1::GameState &, int playsBefore) {
                auto &t = static_cast<TransitionTest &>(b);
                const int card = t.CardsOf(3).first;
                // A card is face up when its image control is hidden, and face down when it is
                // visible. The tests below read visibility this way round.
                EXPECT_FALSE(t.Form().img_Card(card)->isVisible());
                // TurnState is 1 while one card of a turn is up, and 0 when no turn is half done.
                EXPECT_EQ(t.g().TurnState, 1);
                EXPECT_EQ(t.g().FirstNote, 3);
                EXPECT_EQ(t.g().FirstCard, card);
                EXPECT_EQ(t.g().PairCards[0], card);
                EXPECT_EQ(Plays(), playsBefore + 1);
                EXPECT_EQ(LastPlay(), WithNul("T120 O2 F"));
                EXPECT_TRUE(t.Answer().isEmpty());
            }},
        TransitionCase{
            "MatchWaitsToBeNamed", 1,
            [](BoardTest &b) { static_cast<TransitionTest &>(b).TurnFirstOf(10); },
            [](BoardTest &b) { auto &t = static_cast<TransitionTest &>(b); t.Card(t.CardsOf(10).second); },
            [](BoardTest &b, const Form1::GameState &, int playsBefore) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_FALSE(t.Form().img_Card(t.CardsOf(10).second)->isVisible());
                EXPECT_EQ(t.g().PendingNote, 10);
                EXPECT_EQ(t.g().PairCards[1], t.CardsOf(10).second);
                // The turn is over once the cards match; from here PendingNote and PairCards
                // record the pair that waits for its key. No try is counted until that key comes.
                EXPECT_EQ(t.g().TurnState, 0);
                EXPECT_EQ(t.g().Tries, 0);
                EXPECT_EQ(Plays(), playsBefore + 1);
            }},
        TransitionCase{
            "MismatchTurnsTheFirstBackAndCountsOne", 0,
            [](BoardTest &b) { auto &t = static_cast<TransitionTest &>(b); t.Card(t.Mismatch().first); },
            [](BoardTest &b) { auto &t = static_cast<TransitionTest &>(b); t.Card(t.Mismatch().second); },
            [](BoardTest &b, const Form1::GameState &, int playsBefore) {
                // Mismatch() is called anew in setup, event and here, so the row relies on it
                // giving the same two cards as long as the deal is unchanged.
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_TRUE(t.Form().img_Card(t.Mismatch().first)->isVisible());
                EXPECT_TRUE(t.Form().img_Card(t.Mismatch().second)->isVisible());
                EXPECT_EQ(t.g().Tries, 1);
                EXPECT_EQ(t.Counter(), "1");
                EXPECT_EQ(t.g().TurnState, 0);
                EXPECT_EQ(Plays(), playsBefore + 1);
                EXPECT_EQ(LastPlay(), WithNul("T120 O2 D"));  // the second card's note
            }},
        TransitionCase{
            "CardWhilePairWaitsChangesNothing", 0,
            [](BoardTest &b) {
                auto &t = static_cast<TransitionTest &>(b);
                t.Command(2);  // hints on: even then no name
                t.WaitPair(5);
                // The marker is set last, after the hints and the pair have written to the label,
                // so that even an emptied label would be noticed.
                t.Form().lbl_Ans()->setText(QStringLiteral("ラ"));
            },
            [](BoardTest &b) { auto &t = static_cast<TransitionTest &>(b); t.Card(t.CardsOf(0).first); },
            [](BoardTest &b, const Form1::GameState &before, int playsBefore) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_EQ(Plays(), playsBefore);
                EXPECT_TRUE(t.Form().img_Card(t.CardsOf(0).first)->isVisible());
                EXPECT_EQ(t.g().PendingNote, before.PendingNote);
                EXPECT_EQ(t.g().TurnState, before.TurnState);
                EXPECT_EQ(t.g().Tries, before.Tries);
                EXPECT_EQ(t.Answer(), "ラ");
            }},
        TransitionCase{
            "RightKeyNamesThePairAndCountsATry", 1,
            [](BoardTest &b) { static_cast<TransitionTest &>(b).WaitPair(12); },
            [](BoardTest &b) { static_cast<TransitionTest &>(b).Key(12); },
            [](BoardTest &b, const Form1::GameState &, int playsBefore) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_EQ(t.g().PairsNamed, 1);
                EXPECT_EQ(t.g().Tries, 1);
                EXPECT_EQ(t.Counter(), "1");
                // PendingNote equal to NoteCount means that no pair waits, here 13. Zero could not
                // serve, because it is the first note.
                EXPECT_EQ(t.g().PendingNote, 13);
                EXPECT_EQ(t.Answer(), "ラ＃");  // shown with the hints off
                EXPECT_FALSE(t.Form().img_Card(t.CardsOf(12).first)->isVisible());
                EXPECT_FALSE(t.Form().img_Card(t.CardsOf(12).second)->isVisible());
                EXPECT_EQ(LastPlay(), WithNul("T120 O2 A+"));
                EXPECT_EQ(Plays(), playsBefore + 1);
                // Only one of the thirteen pairs is named, so the score must not be offered yet.
                EXPECT_EQ(t.Shown(), 0);
            }},
        TransitionCase{
            "WrongKeyTurnsBothBack", 0,
            [](BoardTest &b) { static_cast<TransitionTest &>(b).WaitPair(2); },
            [](BoardTest &b) { static_cast<TransitionTest &>(b).Key(4); },
            [](BoardTest &b, const Form1::GameState &, int) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_TRUE(t.Form().img_Card(t.CardsOf(2).first)->isVisible());
                EXPECT_TRUE(t.Form().img_Card(t.CardsOf(2).second)->isVisible());
                EXPECT_EQ(t.g().Tries, 1);
                // A wrong key costs a try just as a right one does, but the pair goes back face
                // down and PairsNamed stays as it was.
                EXPECT_EQ(t.g().PairsNamed, 0);
                EXPECT_EQ(t.g().PendingNote, 8);
                EXPECT_TRUE(t.Answer().isEmpty());
            }},
        TransitionCase{
            "BlackKeyAtLevelZeroIsAlwaysWrong", 0,
            [](BoardTest &b) { static_cast<TransitionTest &>(b).WaitPair(0); },
            [](BoardTest &b) { static_cast<TransitionTest &>(b).Key(8); },
            [](BoardTest &b, const Form1::GameState &, int) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_TRUE(t.Form().img_Card(t.CardsOf(0).first)->isVisible());
                EXPECT_EQ(t.g().Tries, 1);
                // At level 0 the value for no pair, 8, is also the number of the C+ key. A key
                // handler must therefore check that a pair waits before it compares the two
                // numbers.
                EXPECT_EQ(t.g().PendingNote, 8);
                EXPECT_EQ(LastPlay(), WithNul("T120 O2 C+"));
            }},
        TransitionCase{
            "KeyDuringATurnOnlySoundsAndNamesWithHints", 1,
            [](BoardTest &b) {
                auto &t = static_cast<TransitionTest &>(b);
                // Hints must be on before the key is pressed, because the name appears at the
                // press and only if they are on.
                t.Command(2);
                t.TurnFirstOf(4);
            },
            [](BoardTest &b) { static_cast<TransitionTest &>(b).Key(9); },
            [](BoardTest &b, const Form1::GameState &before, int playsBefore) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_EQ(Plays(), playsBefore + 1);
                EXPECT_EQ(LastPlay(), WithNul("T120 O2 D+"));
                EXPECT_EQ(t.Answer(), "レ＃");
                // The half-finished turn survives the key press, with the same first card still
                // up.
                EXPECT_EQ(t.g().TurnState, 1);
                EXPECT_EQ(t.g().FirstCard, before.FirstCard);
                EXPECT_EQ(t.g().Tries, 0);
            }},
        TransitionCase{
            "KeyBetweenTurnsWithoutHintsOnlySounds", 0, [](BoardTest &) {},
            [](BoardTest &b) { static_cast<TransitionTest &>(b).Key(6); },
            [](BoardTest &b, const Form1::GameState &, int playsBefore) {
                auto &t = static_cast<TransitionTest &>(b);
                EXPECT_EQ(Plays(), playsBefore + 1);
                EXPECT_TRUE(t.Answer().isEmpty());
                EXPECT_EQ(t.g().Tries, 0);
            }},
        TransitionCase{
            "HintsNameEveryCardTurned", 1,
            [](BoardTest &b) { static_cast<TransitionTest &>(b).Command(2); },
            [](BoardTest &b) { static_cast<TransitionTest &>(b).TurnFirstOf(11); },
            [](BoardTest &b, const Form1::GameState &, int) {
                EXPECT_EQ(static_cast<TransitionTest &>(b).Answer(), "ソ＃");
            }},
        TransitionCase{
            "CardWithoutHintsEmptiesTheName", 0,
            [](BoardTest &b) {
                auto &t = static_cast<TransitionTest &>(b);
                t.NamePair(1);  // leaves "レ" shown
                // A failed ASSERT inside this lambda leaves only the lambda; the event and the
                // expectations still run.
                ASSERT_EQ(t.Answer(), "レ");
            },
            [](BoardTest &b) { static_cast<TransitionTest &>(b).TurnFirstOf(6); },
            [](BoardTest &b, const Form1::GameState &, int) {
                EXPECT_TRUE(static_cast<TransitionTest &>(b).Answer().isEmpty());
            }}),
    [](const auto &info) { return std::string(info.param.name); });

// A perfect game and its score, at both levels.
class PerfectGameTest : public BoardTest, public ::testing::WithParamInterface<int16_t> {};

// Without mistakes each pair costs one try, at its key, so the score equals the number of notes: 8
// at level 0 and 13 at level 1.
TEST_P(PerfectGameTest, EndsWithTheCounterAtTheNoteCountAndOneScoreCall) {
    Deal(GetParam());
    const int16_t m = g().NoteCount;
    for (int16_t note = 0; note < m; ++note) {
        NamePair(note);
    }
    EXPECT_EQ(g().Tries, m);
    EXPECT_EQ(Counter(), QString::number(m));
    EXPECT_EQ(g().PairsNamed, m);
    EXPECT_EQ(g().PendingNote, m);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].score, m);
    EXPECT_EQ(shown[0].title, "Echomemo");
    EXPECT_EQ(shown[0].file, QCoreApplication::applicationDirPath() + "/Echomemo.INI");
    // All cards of the deal, 16 or 26, remain face up after the last pair.
    for (int k = 0; k < 2 * m; ++k) {
        EXPECT_FALSE(form.img_Card(k)->isVisible());
    }
    // Game over: keys only sound, and the table is not offered again.
    const int plays = Plays();
    for (int i = 0; i < Form1::KeyCount; ++i) {
        Key(i);
    }
    EXPECT_EQ(Plays(), plays + 13);
    EXPECT_EQ(g().Tries, m);
    EXPECT_EQ(shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Levels, PerfectGameTest, ::testing::Values(int16_t{0}, int16_t{1}));

// The mismatch costs one try, the wrong key another, and the eight correct names eight more, so
// the score is 1 + 1 + 8 = 10. Pair 7 was turned back by the wrong key, so the loop can name all
// eight.
TEST_F(BoardTest, MistakesCountTowardTheScore) {
    Deal(0);
    const auto [a, b] = Mismatch();
    Card(a);
    Card(b);          // one try
    const auto [c, d] = CardsOf(7);
    Card(c);
    Card(d);
    Key(0);           // wrong: one try, both back
    for (int16_t note = 0; note < 8; ++note) {
        NamePair(note);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].score, 10);
}

TEST_F(BoardTest, DoubleClickTurnsACardOnce) {
    Deal(0);
    const auto [a, b] = Mismatch();
    Card(a);
    // What the platform delivers for a double-click: press, release, double-click, release.
    QWidget *second = form.img_Card(b);
    const QPointF at = second->rect().center();
    QTest::mouseClick(second, Qt::LeftButton, {}, at.toPoint());
    // The second press of a double-click arrives as its own event type, built here by hand. By
    // then the mismatch has been judged and the card is face down again, so taking this press for
    // a click would start a new turn.
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, second->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &twice);
    QTest::mouseRelease(second, Qt::LeftButton, {}, at.toPoint());
    // One mismatch judged: one try, both cards face down again, no new turn begun.
    EXPECT_EQ(g().Tries, 1);
    EXPECT_TRUE(form.img_Card(a)->isVisible());
    EXPECT_TRUE(form.img_Card(b)->isVisible());
    // If the double-click had begun a turn with the second card, this click would complete another
    // mismatch: the card would come back and Tries would reach 2.
    Card(a);
    EXPECT_FALSE(form.img_Card(a)->isVisible());
    EXPECT_EQ(g().Tries, 1);
}

struct HintCase {
    const char *name;
    int presses;        // of the hint button during the game
    bool restartAfter;  // a restart after the presses
    bool offered;
};

class HintUsedTest : public BoardTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(HintUsedTest, DecidesWhetherTheScoreIsOffered) {
    const HintCase c = GetParam();
    Deal(0);
    // One pair is named before the hint button is touched, so the cases start from a game in
    // progress.
    NamePair(0);
    for (int i = 0; i < c.presses; ++i) {
        Command(2);
    }
    if (c.restartAfter) {
        Command(0);
    }
    // HintUsed stays set once the button has been pressed, even if a second press turns the hints
    // off. Only the restart clears it.
    EXPECT_EQ(g().HintUsed, (c.presses > 0 && !c.restartAfter) ? Form1::True : Form1::False);
    EXPECT_EQ(form.Command1(2)->text(), c.presses % 2 == 1 && !c.restartAfter ? "ヒントを消す" : "ヒントを出す");
    EXPECT_EQ(form.Command1(2)->toolTip(), "ヒントが出ます。 ハイスコアは載りません");
    for (int16_t note = 0; note < 8; ++note) {
        // Pair 0 is still face up unless the game was restarted, and a named pair can't be turned
        // again. The loop therefore names seven pairs in the first case and eight in the second,
        // ending at eight named either way.
        if (form.img_Card(CardsOf(note).first)->isVisible()) {
            NamePair(note);
        }
    }
    EXPECT_EQ(g().PairsNamed, 8);
    EXPECT_EQ(shown.size(), c.offered ? 1u : 0u);
    EXPECT_EQ(Answer(), "高いド");  // the last name stays shown
}

INSTANTIATE_TEST_SUITE_P(
    Presses, HintUsedTest,
    ::testing::Values(HintCase{"None", 0, false, true}, HintCase{"Once", 1, false, false},
                      HintCase{"Twice", 2, false, false}, HintCase{"ThenRestart", 1, true, true},
                      HintCase{"TwiceThenRestart", 2, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardTest, HintOffEmptiesTheName) {
    Deal(0);
    Command(2);
    Card(CardsOf(4).first);
    EXPECT_EQ(Answer(), "ソ");
    Command(2);
    EXPECT_TRUE(Answer().isEmpty());
    // The two flags part here: hints are off again, but the game remembers that they were used.
    EXPECT_EQ(g().HintOn, Form1::False);
    EXPECT_EQ(g().HintUsed, Form1::True);
}

// With scoresThrow set, the fixture's score functions fail after recording the call. The game must
// finish its own bookkeeping, so the pair is no longer pending and the window stays open.
TEST_F(BoardTest, FailingScoreTableIsContained) {
    scoresThrow = true;
    Deal(0);
    for (int16_t note = 0; note < 8; ++note) {
        NamePair(note);
    }
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(g().PendingNote, 8);
    EXPECT_TRUE(form.isVisible());
    form.mnuSukoa()->trigger();
    EXPECT_EQ(viewed.size(), 1u);
    EXPECT_TRUE(form.isVisible());
}

// The cards can already be seen before any deal, but they carry no notes yet and must neither turn
// nor sound.
TEST_F(BoardTest, BeforeTheFirstDealCardsAreIgnoredAndKeysSound) {
    for (int k = 0; k < 26; ++k) {
        Card(k);
        EXPECT_TRUE(form.img_Card(k)->isVisible());
    }
    EXPECT_EQ(Plays(), 0);
    Key(7);
    EXPECT_EQ(LastPlay(), WithNul("T120 O2 >C"));
    EXPECT_EQ(g().Tries, 0);
}

TEST_F(BoardTest, TriesAreHeldAtTheLargest16BitValue) {
    Deal(0);
    ::unsetenv("PITCHLET_STUB_LOG");  // tens of thousands of notes: keep the log out of it
    const auto [a, b] = Mismatch();
    // The handlers are called directly. A mismatch leaves both cards face down, so the same two
    // can be used again, one try each time; 32770 rounds go three past the 16-bit limit.
    for (int i = 0; i < 32770; ++i) {
        form.img_Card_Click(static_cast<int16_t>(a));
        form.img_Card_Click(static_cast<int16_t>(b));
    }
    EXPECT_EQ(g().Tries, 32767);
    EXPECT_EQ(Counter(), "32767");
    // Naming a pair counts a try along a different path from a mismatch, so the limit is checked
    // there too.
    NamePair(0);
    EXPECT_EQ(g().Tries, 32767);
    ::setenv("PITCHLET_STUB_LOG", StubLog::path().c_str(), 1);
}

TEST_F(BoardTest, EnterOrSpaceOnTheFocusedRestartDeals) {
    form.activateWindow();
    form.Command1(0)->setFocus();
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    // Each round first brings Tries to 1, so that a key that does nothing can't pass.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        Deal(0);
        Card(Mismatch().first);
        Card(Mismatch().second);
        ASSERT_EQ(g().Tries, 1);
        QTest::keyClick(form.Command1(0), key);
        EXPECT_EQ(g().Tries, 0) << key;
        EXPECT_EQ(Counter(), "0");
    }
}

// The level menu: the mark follows the choice, and every choice deals at once.
TEST_F(BoardTest, LevelItemsMoveTheMarkAndDeal) {
    Deal(0);
    EXPECT_TRUE(form.mnu_Level(0)->isChecked());
    NamePair(3);
    form.mnu_Level(1)->trigger();
    EXPECT_EQ(form.Level, 1);
    EXPECT_EQ(g().NoteCount, 13);
    EXPECT_EQ(g().PairsNamed, 0);
    EXPECT_FALSE(form.mnu_Level(0)->isChecked());
    EXPECT_TRUE(form.mnu_Level(1)->isChecked());
    // Card 25 is the last of the 26 that level 1 uses.
    EXPECT_TRUE(form.img_Card(25)->isVisible());

    // The checked item again: a new game at the same level, the mark where it was.
    WaitPair(4);
    // A lone checkable action unticks itself when triggered a second time, so the mark is checked
    // again after this.
    form.mnu_Level(1)->trigger();
    EXPECT_EQ(form.Level, 1);
    EXPECT_EQ(g().PendingNote, 13);
    EXPECT_EQ(Counter(), "0");
    EXPECT_TRUE(form.mnu_Level(1)->isChecked());
    EXPECT_FALSE(form.mnu_Level(0)->isChecked());

    form.mnu_Level(0)->trigger();
    EXPECT_EQ(form.Level, 0);
    // Level 0 uses cards 0 to 15, so 16 is the first that must disappear.
    EXPECT_FALSE(form.img_Card(16)->isVisible());
    EXPECT_TRUE(form.mnu_Level(0)->isChecked());
    EXPECT_FALSE(form.mnu_Level(1)->isChecked());
    form.mnu_Level_Click(5);  // no such item
    EXPECT_EQ(form.Level, 0);
}

// The game is first put in a state where much could be disturbed: a pair named, hints on and
// another pair waiting.
TEST_F(BoardTest, ScoreViewMidGameLeavesTheGameAsItWas) {
    Deal(1);
    NamePair(2);
    Command(2);
    WaitPair(9);
    const Form1::GameState before = g();
    const QString counter = Counter();
    const QString answer = Answer();
    // Card visibility belongs to the controls and not to GameState, so it is saved separately.
    std::vector<bool> faceDown;
    for (int k = 0; k < Form1::CardCount; ++k) {
        faceDown.push_back(form.img_Card(k)->isVisible());
    }
    form.mnuSukoa()->trigger();
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].title, "Echomemo");
    EXPECT_EQ(viewed[0].file, QCoreApplication::applicationDirPath() + "/Echomemo.INI");
    // Viewing goes through its own callback; the one that offers a finished game's score must not
    // be called.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(g().CardNote, before.CardNote);
    EXPECT_EQ(g().PendingNote, before.PendingNote);
    EXPECT_EQ(g().Tries, before.Tries);
    EXPECT_EQ(g().HintOn, before.HintOn);
    EXPECT_EQ(g().HintUsed, before.HintUsed);
    EXPECT_EQ(Counter(), counter);
    EXPECT_EQ(Answer(), answer);
    for (int k = 0; k < Form1::CardCount; ++k) {
        EXPECT_EQ(form.img_Card(k)->isVisible(), faceDown[static_cast<std::size_t>(k)]);
    }
}

TEST_F(BoardTest, QuitButtonAndMenuCloseWithoutAsking) {
    Deal(0);
    // Quitting with a pair waiting shows that even an unfinished game closes without a question.
    WaitPair(1);
    Command(1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(StubLog::count("sndQuit"), 1);
    EXPECT_TRUE(QApplication::topLevelWidgets().size() >= 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The state's invariants, between events.
void ExpectConsistent(const Form1 &form) {
    const Form1::GameState &g = form.state();
    // The checks below hold only between deals. A failing ASSERT here returns from this function
    // alone, so the caller has to test HasFatalFailure.
    ASSERT_FALSE(form.dealing());
    const int m = g.NoteCount;
    ASSERT_TRUE(m == 8 || m == 13);
    ASSERT_EQ(m, form.Level == 0 ? 8 : 13);
    // Counts how many cards carry each note. With 2 * m cards and every one of the m notes found
    // twice, no card can carry a note outside the level.
    std::array<int, 13> uses{};
    for (int k = 0; k < 2 * m; ++k) {
        ++uses[static_cast<std::size_t>(g.CardNote[static_cast<std::size_t>(k)])];
    }
    for (int note = 0; note < m; ++note) {
        ASSERT_EQ(uses[static_cast<std::size_t>(note)], 2);
    }
    int faceUp = 0;
    for (int k = 0; k < Form1::CardCount; ++k) {
        // Cards beyond the deal are hidden too, but that doesn't mean face up, so they must stay
        // out of the count.
        if (k >= 2 * m) {
            ASSERT_FALSE(form.img_Card(k)->isVisible()) << k;
        } else {
            faceUp += !form.img_Card(k)->isVisible();
        }
    }
    const bool pairWaits = g.PendingNote < m;
    ASSERT_TRUE(g.TurnState == 0 || g.TurnState == 1);
    ASSERT_FALSE(pairWaits && g.TurnState == 1);
    // Every face-up card must be accounted for. With three pairs named and a fourth waiting, that
    // is 2 * 3 + 0 + 2 = 8; with three named and one card turned it is 7.
    ASSERT_EQ(faceUp, 2 * g.PairsNamed + g.TurnState + (pairWaits ? 2 : 0));
    if (pairWaits) {
        ASSERT_EQ(g.CardNote[static_cast<std::size_t>(g.PairCards[0])], g.PendingNote);
        ASSERT_EQ(g.CardNote[static_cast<std::size_t>(g.PairCards[1])], g.PendingNote);
        // Clicking the same card twice must not make a pair of it.
        ASSERT_NE(g.PairCards[0], g.PairCards[1]);
    }
    ASSERT_GE(g.Tries, 0);
    ASSERT_EQ(form.Label(3)->text(), QString::number(g.Tries));
    ASSERT_EQ(form.Command1(2)->text(), g.HintOn == Form1::True ? "ヒントを消す" : "ヒントを出す");
    // The two marks must differ, and the next line requires the current level's to be the one set.
    ASSERT_NE(form.mnu_Level(form.Level)->isChecked(), form.mnu_Level(1 - form.Level)->isChecked());
    ASSERT_TRUE(form.mnu_Level(form.Level)->isChecked());
}

TEST_F(BoardTest, MonkeyKeepsTheInvariants) {
    // The seed is fixed, and the standard defines the generator's output, so a failing run repeats
    // the same draws.
    std::mt19937 random(20240611);
    Deal(0);
    ::unsetenv("PITCHLET_STUB_LOG");
    const auto randomEvent = [&] {
        switch (random() % 9) {
        case 0:
        case 1:
        case 2:
            // The range takes in cards that are face up or not in the deal, which must be harmless
            // to click.
            Card(static_cast<int>(random() % Form1::CardCount));
            break;
        case 3:
        case 4:
            Key(static_cast<int>(random() % Form1::KeyCount));
            break;
        case 5:
            // Restart comes up one time in four, and the hint button otherwise. Button 1 is left
            // out because it closes the window and would end the run.
            Command(random() % 4 == 0 ? 0 : 2);
            break;
        case 6:
            form.mnu_Level(static_cast<int>(random() % 2))->trigger();
            break;
        case 7:
            (random() % 2 ? form.mnuReStart() : form.mnuSukoa())->trigger();
            break;
        case 8:  // a flurry that arrives while the next deal runs
            for (int i = 0; i < 6; ++i) {
                // Drawn now and captured by value, so the sequence of random numbers doesn't
                // depend on when or in what order the timers fire.
                const unsigned what = random();
                QTimer::singleShot(0, &form, [&, what] {
                    // The remainder by 4 picks the action and the quotient picks its target. For
                    // what = 41 the action is 1, a level item, and 41 / 4 % 2 = 0 chooses level 0.
                    switch (what % 4) {
                    case 0:
                        ClickThrough(&form, form.img_Card(static_cast<int>(what / 4 % 27)));
                        break;
                    case 1:
                        form.mnu_Level(static_cast<int>(what / 4 % 2))->trigger();
                        break;
                    case 2:
                        ClickThrough(&form, form.Btn_Kenban(static_cast<int>(what / 4 % 13)));
                        break;
                    default:
                        form.Command1(0)->click();
                        break;
                    }
                });
            }
            form.mnuReStart()->trigger();
            // Runs timers that are still queued, so the flurry is spent before the invariants are
            // checked.
            QCoreApplication::processEvents();  // whatever the deal left over
            break;
        }
    };
    for (int i = 0; i < 4000; ++i) {
        randomEvent();
        ExpectConsistent(form);
        // Stops at the first broken state and reports its event number, as later failures would
        // only follow from it.
        if (HasFatalFailure()) {
            FAIL() << "after event " << i;
        }
    }
    ::setenv("PITCHLET_STUB_LOG", StubLog::path().c_str(), 1);
}

}  // namespace
