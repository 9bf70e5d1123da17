#include "Profile.h"
#include "ScoreFixture.h"

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace {

using ScoreTableTest = ScoreFixture;

// The section as written: "[HiScores1]" and one line per kept place.
std::string Section(const std::vector<int32_t> &scores, const std::vector<QString> &names) {
    // The names are trimmed here because the file holds them trimmed while the table in memory
    // keeps them as typed.
    std::string text = "[HiScores1]\n";
    for (std::size_t i = 0; i < scores.size(); ++i) {
        text += "Score" + std::to_string(i + 1) + "=" + std::to_string(scores[i]) + ";" +
                names[i].trimmed().toStdString() + "\n";
    }
    return text;
}

// If taken is false, the after and names fields stay empty and are not looked at.
struct RuleCase {
    std::vector<int32_t> before;
    int32_t score;
    bool taken;
    std::vector<int32_t> after;
    std::vector<QString> names;  // after the entry, "new" for the entry
};

TEST_F(ScoreTableTest, EntersScoresByTheRules) {
    const QString n = QStringLiteral("new");
    const RuleCase cases[] = {
        {{}, 40, true, {40}, {n}},
        {{20}, 15, true, {15, 20}, {n, "P1"}},
        {{20}, 20, true, {20, 20}, {"P1", n}},
        {{20}, 21, true, {20, 21}, {"P1", n}},
        {{10, 20, 30, 40}, 25, true, {10, 20, 25, 30, 40}, {"P1", "P2", n, "P3", "P4"}},
        {{10, 20, 30, 40}, 41, true, {10, 20, 30, 40, 41}, {"P1", "P2", "P3", "P4", n}},
        {{10, 20, 30, 40, 50}, 9, true, {9, 10, 20, 30, 40}, {n, "P1", "P2", "P3", "P4"}},
        {{10, 20, 30, 40, 50}, 49, true, {10, 20, 30, 40, 49}, {"P1", "P2", "P3", "P4", n}},
        {{10, 20, 30, 40, 50}, 50, false, {}, {}},
        {{10, 20, 30, 40, 50}, 60, false, {}, {}},
        {{10, 20, 30, 40, 50}, 30, true, {10, 20, 30, 30, 40}, {"P1", "P2", "P3", n, "P4"}},
        {{10, 20, 30, 50, 50}, 50, false, {}, {}},
        {{10, 20, 30, 50, 50}, 49, true, {10, 20, 30, 49, 50}, {"P1", "P2", "P3", n, "P4"}},
        {{50, 10, 30}, 20, true, {10, 20, 30, 50}, {"P2", n, "P3", "P1"}},
        // A full table out of order is judged as it will be sorted: 10, 20, 30, 40, 50.
        {{50, 10, 20, 30, 40}, 50, false, {}, {}},
        {{50, 10, 20, 30, 40}, 40, true, {10, 20, 30, 40, 40}, {"P2", "P3", "P4", "P5", n}},
        {{-5}, -10, true, {-10, -5}, {n, "P1"}},
        {{-2147483647 - 1, 2147483647}, 0, true, {-2147483647 - 1, 0, 2147483647},
         {"P1", n, "P2"}},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before) + " with " + std::to_string(c.score));
        std::filesystem::remove(path().toStdString());
        if (!c.before.empty()) {
            fileWith(c.before);
        }
        SCORE1::LoadScores(path());
        const int16_t high = SCORE1::IsHighScore(c.score);
        EXPECT_EQ(high, c.taken ? -1 : 0);
        if (!c.taken) {
            EXPECT_EQ(bytes(), levelText(c.before));
            continue;
        }
        EXPECT_TRUE(SCORE1::AddScore(n, c.score));
        EXPECT_EQ(tableScores(), c.after);
        EXPECT_EQ(tableNames(), c.names);
        // Every kept place is written, also those that did not move; a dropped sixth is not.
        EXPECT_EQ(bytes(), Section(c.after, c.names));
    }
}

TEST_F(ScoreTableTest, NameIsTrimmedInTheFileOnly) {
    struct NameCase {
        QString typed;
        std::string stored;
    };
    // The ideographic space counts as white space at both ends and stays inside a name. A
    // semicolon in a name needs no escape, since the first one in the line ends the score.
    const NameCase cases[] = {
        {QStringLiteral("  Bob  "), "12;Bob"},
        {QStringLiteral(""), "12;"},
        {QStringLiteral("   "), "12;"},
        {QStringLiteral("山田　太郎"), "12;山田　太郎"},
        {QStringLiteral("　花子　"), "12;花子"},
        {QStringLiteral("a;b"), "12;a;b"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        std::filesystem::remove(path().toStdString());
        setTable({});
        SCORE1::AddScore(c.typed, 12);
        // Memory holds the name as typed until the next load replaces it with the stored form.
        EXPECT_EQ(SCORE1::ScoreTable[1].EntryName, c.typed);
        EXPECT_EQ(bytes(), "[HiScores1]\nScore1=" + c.stored + "\n");
        SCORE1::LoadScores(path());
        ASSERT_EQ(SCORE1::ScoreCount, 1);
        // The expected name is all that follows the first semicolon: "12;a;b" gives "a;b".
        EXPECT_EQ(SCORE1::ScoreTable[1].EntryName.toStdString(),
                  c.stored.substr(c.stored.find(';') + 1));
        EXPECT_EQ(SCORE1::ScoreTable[1].EntryScore, 12);
    }
}

TEST_F(ScoreTableTest, NameWithALineBreakInjectsNothing) {
    setTable({});
    // Written as it stands, this name would open a second section with a score of its own. Each
    // line break becomes one blank, so it stays a single value.
    SCORE1::AddScore(QStringLiteral("x\n[HiScores2]\nScore1=1;evil"), 12);
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=12;x [HiScores2] Score1=1;evil\n");

    // Now with an entry already in the file: 5 pushes the 10 to place 2. CR and LF are replaced
    // one by one, which is why "x\r\ny" ends up with two blanks.
    setBytes("[HiScores1]\nScore1=10;A\n");
    SCORE1::LoadScores(path());
    SCORE1::AddScore(QStringLiteral("x\r\ny"), 5);
    // Every place is written, and the table in memory says what the file says.
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=5;x  y\nScore2=10;A\n");
    EXPECT_EQ(SCORE1::ScoreTable[1].EntryName, QStringLiteral("x  y"));
    SCORE1::LoadScores(path());
    EXPECT_EQ(SCORE1::ScoreCount, 2);
    EXPECT_EQ(SCORE1::ScoreTable[1].EntryName, QStringLiteral("x  y"));
}

// A write that fails says so, and the table in memory is then what the file holds.
TEST_F(ScoreTableTest, FailedWriteLeavesTheFileAndShowsWhatItHolds) {
    fileWith({10, 20});
    ::chmod(path().toStdString().c_str(), 0444);
    SCORE1::LoadScores(path());
    EXPECT_FALSE(SCORE1::AddScore(QStringLiteral("me"), 5));
    EXPECT_EQ(tableScores(), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(bytes(), levelText({10, 20}));
    EXPECT_EQ(folder.entries(), 1);

    SCORE1::ScoreFile = path() + "/no/such/folder/Echomemo.INI";
    EXPECT_FALSE(SCORE1::AddScore(QStringLiteral("me"), 5));
    EXPECT_EQ(SCORE1::ScoreCount, 0);
    EXPECT_EQ(folder.entries(), 1);
}

// With failsAt set the load must throw, and scores and names are not used.
struct LoadCase {
    const char *what;
    std::string content;
    int16_t level;
    std::optional<int> failsAt;  // place whose score part is malformed
    std::vector<int32_t> scores;
    std::vector<QString> names;
};

TEST_F(ScoreTableTest, LoadsTheCurrentLevelsTable) {
    // "12;" and 300 bytes: the read keeps 254, which ends two bytes into the 84th character;
    // that character is left out.
    std::string longName;
    for (int i = 0; i < 100; ++i) {
        longName += "あ";
    }
    // The arithmetic: 254 less 3 for "12;" leaves 251 bytes, and at 3 bytes a character that is 83
    // whole ones and 2 bytes over.
    const QString cutName(83, QChar(u'あ'));
    const std::string both = "[HiScores1]\nScore1=1;a\n[HiScores2]\nScore1=2;b\nScore2=3;c\n";
    // Loading goes from Score1 upward and ends at the first key that is missing or empty, so a
    // Score2 without a Score1 gives an empty table, and Score6 is not read. A score is an optional
    // minus and digits within 32 bits; anything else makes the whole load fail, even after a good
    // first place.
    const LoadCase cases[] = {
        {"Score1 missing", "[HiScores1]\nScore2=5;B\n", 0, {}, {}, {}},
        {"empty Score3 ends it", "[HiScores1]\nScore1=1;A\nScore2=2;B\nScore3=\nScore4=4;D\n", 0,
         {}, {1, 2}, {"A", "B"}},
        {"all five", "[HiScores1]\nScore1=1;A\nScore2=2;B\nScore3=3;C\nScore4=4;D\nScore5=5;E\n"
                     "Score6=6;F\n",
         0, {}, {1, 2, 3, 4, 5}, {"A", "B", "C", "D", "E"}},
        {"empty name", "[HiScores1]\nScore1=12;\n", 0, {}, {12}, {""}},
        {"only the first ; separates", "[HiScores1]\nScore1=12;A;B\n", 0, {}, {12}, {"A;B"}},
        {"no ; is a bare score", "[HiScores1]\nScore1=12\n", 0, {}, {12}, {""}},
        {"Japanese name", "[HiScores1]\nScore1=7;山田　太郎\n", 0, {}, {7}, {"山田　太郎"}},
        {"name past the read's 254 bytes", "[HiScores1]\nScore1=12;" + longName + "\n", 0, {},
         {12}, {cutName}},
        {"32-bit extremes", "[HiScores1]\nScore1=-2147483648;lo\nScore2=2147483647;hi\n", 0, {},
         {-2147483647 - 1, 2147483647}, {"lo", "hi"}},
        {"leading zeros", "[HiScores1]\nScore1=007;b\n", 0, {}, {7}, {"b"}},
        {"level 0 reads HiScores1", both, 0, {}, {1}, {"a"}},
        {"level 1 reads HiScores2", both, 1, {}, {2, 3}, {"b", "c"}},
        {"other level reads nothing", both, 2, {}, {}, {}},
        {"not a number", "[HiScores1]\nScore1=1;A\nScore2=abc;B\n", 0, 2, {}, {}},
        {"empty score part", "[HiScores1]\nScore1=;Bob\n", 0, 1, {}, {}},
        {"beyond 32 bits", "[HiScores1]\nScore1=99999999999;A\n", 0, 1, {}, {}},
        {"just beyond", "[HiScores1]\nScore1=2147483648;A\n", 0, 1, {}, {}},
        {"just below", "[HiScores1]\nScore1=-2147483649;A\n", 0, 1, {}, {}},
        {"sign alone", "[HiScores1]\nScore1=-;A\n", 0, 1, {}, {}},
        {"plus sign", "[HiScores1]\nScore1=+5;A\n", 0, 1, {}, {}},
        {"space inside", "[HiScores1]\nScore1=1 2;A\n", 0, 1, {}, {}},
        {"malformed in the other level", "[HiScores2]\nScore1=abc\n[HiScores1]\nScore1=3\n", 0,
         {}, {3}, {""}},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.what);
        setBytes(c.content);
        level = c.level;
        // Stale places and count: a failed load must keep them, a good one must not show them.
        setTable({90, 91, 92, 93, 94});
        SCORE1::ScoreCount = 3;
        if (c.failsAt) {
            EXPECT_THROW(SCORE1::LoadScores(path()), ScoreLoadError);
            EXPECT_EQ(SCORE1::ScoreCount, 3);
            // setTable gave place p the score 89 + p, so a failure at place 2 must still find 91
            // there.
            EXPECT_EQ(SCORE1::ScoreTable[*c.failsAt].EntryScore, 89 + *c.failsAt);
            EXPECT_EQ(SCORE1::ScoreTable[*c.failsAt].EntryName, QStringLiteral("P%1").arg(*c.failsAt));
        } else {
            SCORE1::LoadScores(path());
            EXPECT_EQ(tableScores(), c.scores);
            EXPECT_EQ(tableNames(), c.names);
        }
        // Loading must not write, whether it succeeds or throws.
        EXPECT_EQ(bytes(), c.content);
    }
}

TEST_F(ScoreTableTest, NoFileIsAnEmptyTableAndStaysNoFile) {
    setTable({1, 2});
    SCORE1::LoadScores(path());
    EXPECT_EQ(SCORE1::ScoreCount, 0);
    EXPECT_EQ(folder.entries(), 0);
}

TEST_F(ScoreTableTest, LevelIsAskedAtEveryKey) {
    setBytes("[HiScores1]\nScore1=1;a\nScore2=2;b\nScore3=3;c\n"
             "[HiScores2]\nScore1=10;A\nScore2=20;B\nScore3=30;C\n");
    std::vector<int16_t> levels = {0, 1, 0};
    std::size_t asked = 0;
    SetScoreLevelReader([&] { return asked < levels.size() ? levels[asked++] : int16_t{7}; });
    SCORE1::LoadScores(path());
    EXPECT_EQ(tableScores(), (std::vector<int32_t>{1, 20, 3}));

    // An entry asks once: the table is written whole, to the section of the level it is made in.
    setBytes("[HiScores2]\nScore1=5;P1\n");
    levels = {1, 0};
    asked = 0;
    SCORE1::AddScore(QStringLiteral("x"), 99);
    EXPECT_EQ(bytes(), "[HiScores2]\nScore1=5;P1\nScore2=99;x\n");
}

TEST_F(ScoreTableTest, WritesOnlyTheCurrentLevelsKeys) {
    const std::string before =
        "\xEF\xBB\xBF; scores\r\n[Other]\r\nScore1=keep\r\n\r\n[HiScores2]\r\nScore1=3;Z\r\n"
        "\r\n[hiscores1]\r\nscore1 = 20; Old \r\n; note\r\n\r\n[Tail]\r\nX=1";
    setBytes(before);
    SCORE1::LoadScores(path());
    ASSERT_EQ(tableScores(), (std::vector<int32_t>{20}));
    EXPECT_EQ(tableNames(), (std::vector<QString>{QStringLiteral(" Old")}));
    SCORE1::AddScore(QStringLiteral("New"), 10);
    EXPECT_EQ(bytes(),
              "\xEF\xBB\xBF; scores\r\n[Other]\r\nScore1=keep\r\n\r\n[HiScores2]\r\nScore1=3;Z\r\n"
              "\r\n[hiscores1]\r\nscore1 = 10;New \r\n; note\r\nScore2=20; Old\r\n\r\n[Tail]\r\n"
              "X=1");
}

// Files nobody wrote by these rules: each gives a defined table, and an entry added to it keeps
// every byte of the file outside the level's keys.
TEST_F(ScoreTableTest, BadFilesGiveADefinedOutcomeAndLoseNothing) {
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once.
    const std::string garbage = std::string("\x00\x01\xff\xfe\x7f[[]]==;;\r\x80\x81", 16);
    const std::string hugeLine = std::string(1 << 20, 'x');
    const std::string hugeName = std::string(1 << 20, 'n');
    struct BadCase {
        const char *what;
        std::string content;
        std::optional<int> failsAt;
        std::vector<int32_t> scores;
        std::vector<std::string> kept;  // must still be in the file after an entry of 1000
    };
    // That leading NUL decides two cases: with it the value of Score1 is empty and the table ends
    // there; without it, by substr(1), the value is a malformed score and the load throws. With
    // duplicates, the first section or key is read and written, and the second must stay as it
    // was.
    const BadCase cases[] = {
        {"binary garbage around the section", garbage + "\n[HiScores1]\n" + garbage +
                                                  "\nScore1=5;A\n" + garbage + "\n",
         {}, {5}, {garbage + "\n[HiScores1]\n" + garbage + "\n", "\n" + garbage + "\n"}},
        {"binary garbage as a score", "[HiScores1]\nScore1=" + garbage.substr(1) + "\n", 1, {}, {}},
        {"a NUL ends the value", "[HiScores1]\nScore1=" + garbage + "\n", {}, {}, {}},
        {"a 1 MiB line", hugeLine + "\n[HiScores1]\nScore1=5;A\n", {}, {5}, {hugeLine + "\n"}},
        {"a 1 MiB name is read cut", "[HiScores1]\nScore1=5;" + hugeName + "\n", {}, {5}, {}},
        {"CR LF", "[HiScores1]\r\nScore1=5;A\r\n[X]\r\n", {}, {5},
         {"[HiScores1]\r\nScore1=5;A\r\nScore2=1000;Z\r\n[X]\r\n"}},
        {"byte-order mark", "\xEF\xBB\xBF[HiScores1]\nScore1=5;A\n", {}, {5},
         {"\xEF\xBB\xBF[HiScores1]\nScore1=5;A\nScore2=1000;Z\n"}},
        {"duplicate sections", "[HiScores1]\nScore1=5;A\n[HiScores1]\nScore1=1;B\nScore2=2;C\n",
         {}, {5}, {"[HiScores1]\nScore1=1;B\nScore2=2;C\n"}},
        {"duplicate keys", "[HiScores1]\nScore1=5;A\nScore1=1;B\n", {}, {5}, {"Score1=1;B\n"}},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        setBytes(c.content);
        setTable({});
        if (c.failsAt) {
            EXPECT_THROW(SCORE1::LoadScores(path()), ScoreLoadError);
            EXPECT_EQ(bytes(), c.content);
            continue;
        }
        SCORE1::LoadScores(path());
        EXPECT_EQ(tableScores(), c.scores);
        if (c.what == std::string("a 1 MiB name is read cut")) {
            // Of the 254 bytes read, "5;" takes 2, which leaves 252 letters.
            EXPECT_EQ(SCORE1::ScoreTable[1].EntryName.toStdString(), std::string(252, 'n'));
        }
        // 1000 is above every score in these files, so it goes last and moves no other place.
        SCORE1::AddScore(QStringLiteral("Z"), 1000);
        const std::string after = bytes();
        for (const std::string &kept : c.kept) {
            EXPECT_NE(after.find(kept), std::string::npos);
        }
        // The table reads back as it was written.
        const std::vector<int32_t> written = tableScores();
        SCORE1::LoadScores(path());
        EXPECT_EQ(tableScores(), written);
    }
}

// Names in other encodings: shown as text, but their bytes go back to the file as they were,
// also when their places move; only the new entry is written as UTF-8.
TEST_F(ScoreTableTest, EveryNameKeepsItsBytes) {
    const std::string yamada = "\x8e\x52\x93\x63\x81\x40\x91\xbe\x98\x59";  // code page 932
    const std::string soft = "\x83\x5c\x83\x74\x83\x67";                  // a 0x5C trail byte
    const std::string other = "[HiScores2]\n  Score1 =  3;" + yamada + "\n";
    setBytes("[HiScores1]\nScore1=10;" + yamada + "\nScore2=20;ab\xff\nScore3=030;caf\xc3\xa9\n"
             "Score4=40;" + soft + "\n" + other);
    SCORE1::LoadScores(path());
    EXPECT_EQ(tableNames(),
              (std::vector<QString>{QStringLiteral("山田　太郎"), QStringLiteral("ab\uFFFD"),
                                    QStringLiteral("café"), QStringLiteral("ソフト")}));
    EXPECT_EQ(tableScores(), (std::vector<int32_t>{10, 20, 30, 40}));
    ASSERT_TRUE(SCORE1::AddScore(QStringLiteral("新"), 15));
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=10;" + yamada + "\nScore2=15;新\nScore3=20;ab\xff\n"
                       "Score4=030;caf\xc3\xa9\nScore5=40;" + soft + "\n" + other);
    EXPECT_EQ(SCORE1::ScoreTable[4].EntryName, QStringLiteral("café"));
}

// A table ends at its first missing or empty key, and what lies beyond is no part of it. An
// entry that fills that key leaves the key after the new table empty, so nothing beyond joins
// the table: not a value that is no score (the level would never load again), not an old entry.
TEST_F(ScoreTableTest, EntryKeepsTheTableEndingWhereItIsWritten) {
    struct EndCase {
        const char *what;
        std::string before;
        std::string after;
    };
    const EndCase cases[] = {
        {"empty key, then no score", "[HiScores1]\nScore1=10;A\nScore2=\nScore3=abc\n[X]\nY=1\n",
         "[HiScores1]\nScore1=10;A\nScore2=20;B\nScore3=\n[X]\nY=1\n"},
        {"empty key, then an old entry", "[HiScores1]\nScore1=10;A\nScore2=\nScore3=5;Old\n",
         "[HiScores1]\nScore1=10;A\nScore2=20;B\nScore3=\n"},
        {"missing key, then no score", "[HiScores1]\nScore1=10;A\nScore3=abc\n",
         "[HiScores1]\nScore1=10;A\nScore3=\nScore2=20;B\n"},
        {"empty key that reads empty", "[HiScores1]\nScore1=10;A\nScore2=\nScore3=\nScore4=x\n",
         "[HiScores1]\nScore1=10;A\nScore2=20;B\nScore3=\nScore4=x\n"},
        {"only the key right after the table",
         "[HiScores1]\nScore1=10;A\nScore2=11;A\nScore3=12;A\nScore4=\nScore5=13;A\nScore6=abc\n",
         "[HiScores1]\nScore1=10;A\nScore2=11;A\nScore3=12;A\nScore4=20;B\nScore5=\nScore6=abc\n"},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.what);
        setBytes(c.before);
        SCORE1::LoadScores(path());
        const int16_t before = SCORE1::ScoreCount;
        ASSERT_TRUE(SCORE1::AddScore(QStringLiteral("B"), 20));
        EXPECT_EQ(bytes(), c.after);
        const std::vector<int32_t> written = tableScores();
        EXPECT_EQ(written.size(), static_cast<std::size_t>(before) + 1);
        SCORE1::LoadScores(path());
        EXPECT_EQ(tableScores(), written);
    }
}

}  // namespace
