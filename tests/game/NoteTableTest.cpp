// Note strings and names, the keyboard and its clicks, with the recording stand-in library.
#include "BoardFixture.h"
#include "NoteTable.h"
#include "Twips.h"

namespace {

// The expected string is written without its terminator; WithNul adds the NUL that must also reach
// the tone player.
struct PlayCase {
    int16_t note;
    const char *bytes;
};

class PlayNoteTest : public BoardTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayNoteTest, HandsTheNoteStringAndANul) {
    form.PlayNote(GetParam().note);
    const auto plays = StubLog::plays();
    // Exactly one entry is required, so the log must hold nothing from before the call. The ASSERT
    // also guards the index on the next line.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0], WithNul(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Notes, PlayNoteTest,
                         ::testing::Values(PlayCase{0, "T120 O2 C"}, PlayCase{7, "T120 O2 >C"},
                                           PlayCase{8, "T120 O2 C+"}, PlayCase{10, "T120 O2 F+"},
                                           PlayCase{12, "T120 O2 A+"}));

// Note 12 is the last one, so 13 is the first value past the end; the negative and extreme 16-bit
// values check the other bounds. The label is filled beforehand so that clearing it would be
// noticed as well as overwriting it.
TEST_F(BoardTest, NumbersOutsideTheTableDoNothing) {
    form.lbl_Ans()->setText(QStringLiteral("ミ"));
    for (int16_t n : {int16_t{13}, int16_t{27}, int16_t{-1}, int16_t{32767}, int16_t{-32768}}) {
        form.PlayNote(n);
        form.ShowNoteName(n);
    }
    EXPECT_TRUE(StubLog::plays().empty());
    EXPECT_EQ(Answer(), "ミ");
}

struct NameCase {
    int16_t note;
    const char16_t *name;
};

class ShowNoteNameTest : public BoardTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ShowNoteNameTest, ShowsTheName) {
    form.ShowNoteName(GetParam().note);
    EXPECT_EQ(Answer(), QString::fromUtf16(GetParam().name));
}

// The sharp sign in the names is the full-width U+FF03, so an ordinary # would not compare equal.
INSTANTIATE_TEST_SUITE_P(Names, ShowNoteNameTest,
                         ::testing::Values(NameCase{0, u"低いド"}, NameCase{7, u"高いド"},
                                           NameCase{10, u"ファ\uFF03"}, NameCase{8, u"ド\uFF03"},
                                           NameCase{3, u"ファ"}));

// A point on the keyboard, in twips within Frame2, and the key a click there presses.
struct KeyPoint {
    int left;
    int top;
    // The number serves both as the index of the key's button and as its index in NoteTable.
    int key;
};

class KeyboardClickTest : public BoardTest, public ::testing::WithParamInterface<KeyPoint> {};

// The click goes to the frame at a point, and ClickThrough finds the control on top there. For
// example (390, 600) is pixel (26, 40), which lies on white key 0 and also on black key 8; the
// black one must win.
TEST_P(KeyboardClickTest, ReachesTheKeyOnTop) {
    const KeyPoint p = GetParam();
    ClickThrough(&form, form.Frame2(), QPoint(Twips::ToPixels(p.left), Twips::ToPixels(p.top)));
    const auto plays = StubLog::plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0], WithNul(NoteTable[static_cast<std::size_t>(p.key)].noteString));
}

INSTANTIATE_TEST_SUITE_P(
    Points, KeyboardClickTest,
    ::testing::Values(KeyPoint{390, 600, 8},     // C# over the right of the first white key
                      KeyPoint{690, 600, 8},     // C# over the left of the second
                      KeyPoint{420, 1400, 0},    // below C#: the first white key
                      KeyPoint{810, 300, 9},     // D# over D
                      KeyPoint{1140, 300, 9},    // D# over E
                      KeyPoint{1650, 1000, 10},  // F#
                      KeyPoint{2070, 1000, 11},  // G#
                      KeyPoint{2820, 1000, 12},  // A# over B
                      KeyPoint{1530, 400, 3},    // F: no black key between E and F
                      KeyPoint{3300, 400, 7},    // high C
                      KeyPoint{3200, 1500, 7}));

// White keys are 28 pixels apart, so key 7 starts at 12 + 7 * 28 = 208. Black keys are 57 high
// against 93, which leaves the lower part of each white key free to click.
TEST_F(BoardTest, KeyboardLiesWhereDesigned) {
    EXPECT_EQ(form.Frame2()->geometry(), QRect(304, 324, 245, 117));
    EXPECT_EQ(form.Btn_Kenban(0)->geometry(), QRect(12, 16, 25, 93));
    EXPECT_EQ(form.Btn_Kenban(7)->geometry(), QRect(208, 16, 25, 93));
    EXPECT_EQ(form.Btn_Kenban(8)->geometry(), QRect(24, 16, 25, 57));
    EXPECT_EQ(form.Btn_Kenban(12)->geometry(), QRect(164, 16, 25, 57));
    EXPECT_EQ(form.lbl_Ans()->geometry(), QRect(172, 336, 121, 41));
    EXPECT_TRUE(form.lbl_Ans()->text().isEmpty());
    for (int i = 0; i < Form1::KeyCount; ++i) {
        EXPECT_TRUE(form.Btn_Kenban(i)->text().isEmpty());
        EXPECT_TRUE(form.Btn_Kenban(i)->toolTip().isEmpty());
        EXPECT_TRUE(form.Btn_Kenban(i)->isVisible());
        EXPECT_EQ(form.Btn_Kenban(i)->parentWidget(), form.Frame2());
    }
}

TEST_F(BoardTest, FocusRunsThroughTheCommandsThenTheKeys) {
    form.activateWindow();
    form.Command1(0)->setFocus();
    ASSERT_TRUE(form.Command1(0)->hasFocus());
    std::vector<QWidget *> expected{form.Command1(1), form.Command1(2)};
    for (int i = 0; i < Form1::KeyCount; ++i) {
        expected.push_back(form.Btn_Kenban(i));
    }
    expected.push_back(form.Command1(0));  // and round again
    for (QWidget *next : expected) {
        // Tab is sent to whichever widget has the focus now, so each step starts from the result
        // of the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

// The five black keys belong to no pair at level 0 but must still sound there. With no pair
// waiting, none of the presses may count as a try.
TEST_F(BoardTest, KeysSoundAtBothLevelsWithoutAPairWaiting) {
    for (int16_t level : {int16_t{0}, int16_t{1}}) {
        Deal(level);
        // Clearing after the deal leaves only the thirteen key presses in the log.
        StubLog::clear();
        for (int i = 0; i < Form1::KeyCount; ++i) {
            Key(i);
        }
        const auto plays = StubLog::plays();
        ASSERT_EQ(plays.size(), 13u);
        for (std::size_t i = 0; i < plays.size(); ++i) {
            EXPECT_EQ(plays[i], WithNul(NoteTable[i].noteString));
        }
        EXPECT_EQ(g().Tries, 0);
    }
}

}  // namespace
