// The score file against what a player's machine does to it: a game killed in the middle of an
// entry, two games ending at the same moment, a disk that fills up.
#include "Profile.h"
#include "ScoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ScoreFileFaultTest = ScoreFixture;

struct Entry {
    int32_t score;
    std::string name;
};

// The level's section as an entry writes it when every place is present.
std::string SectionText(const std::vector<Entry> &table) {
    std::string text = "[HiScores1]\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
        text += "Score" + std::to_string(i + 1) + "=" + std::to_string(table[i].score) + ";" +
                table[i].name + "\n";
    }
    return text;
}

// The table's rules on a model: the new entry after every equal score, a sixth dropped.
void Enter(std::vector<Entry> &table, Entry entry) {
    auto at = table.begin();
    while (at != table.end() && at->score <= entry.score) {
        ++at;
    }
    table.insert(at, std::move(entry));
    if (table.size() > 5) {
        table.pop_back();
    }
}

// A child process that runs `body` and ends; nothing of the test framework runs in it.
pid_t Child(const std::function<void()> &body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Entry i of the kill loop: mostly a new best, every third one lower in the table. (Its name is
// not "k" + std::to_string(i), on which GCC 12's -Wrestrict at -O3 warns falsely.)
Entry KillLoopEntry(int i) {
    return {100000 - 2 * i + (i % 3 == 0 ? 5 : 0), std::string("k").append(std::to_string(i))};
}

// Killed at random moments of a loop of entries, the game leaves the old table or a later whole
// one, every other byte of the file as it was, and no more than one temporary file.
TEST_F(ScoreFileFaultTest, KilledEntryLeavesTheOldTableOrALaterWholeOne) {
    const std::string head = "; kept\r\n[HiScores2]\nScore1=3;\x8e\x52\x93\x63\n\n";
    const std::string tail = "[Tail]\nX=\xff\xfe\n";
    std::vector<Entry> table;
    for (int i = 1; i <= 5; ++i) {
        table.push_back({200000 + i, "start" + std::to_string(i)});
    }
    setBytes(head + SectionText(table) + tail);

    constexpr int Kills = 300;
    constexpr int EntriesPerChild = 200;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::mt19937 random(10);
    std::uniform_int_distribution<int> delay(0, 8000);  // µs after the child starts
    int kills = 0;
    int changed = 0;
    int leftTemporary = 0;
    for (int run = 0; run < Kills && std::chrono::steady_clock::now() < deadline; ++run) {
        const int first = run * EntriesPerChild;
        const pid_t pid = Child([&] {
            for (int i = first; i < first + EntriesPerChild; ++i) {
                const Entry entry = KillLoopEntry(i);
                SCORE1::AddScore(QString::fromStdString(entry.name), entry.score);
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        Wait(pid);
        ++kills;

        const std::string after = bytes();
        ASSERT_TRUE(after.starts_with(head)) << "after kill " << kills;
        ASSERT_TRUE(after.ends_with(tail)) << "after kill " << kills;
        const std::string section =
            after.substr(head.size(), after.size() - head.size() - tail.size());
        // The table after some of this child's entries, in order, and none of them halfway.
        std::vector<Entry> model = table;
        bool found = section == SectionText(model);
        for (int i = first; !found && i < first + EntriesPerChild; ++i) {
            Enter(model, KillLoopEntry(i));
            found = section == SectionText(model);
        }
        ASSERT_TRUE(found) << "after kill " << kills << " the table is no whole one:\n" << section;
        changed += section != SectionText(table) ? 1 : 0;
        table = model;
        const std::set<std::string> beside = folder.names();
        ASSERT_LE(beside.size(), 3u);
        ASSERT_TRUE(beside.contains("Echomemo.INI"));
        for (const std::string &name : beside) {
            ASSERT_TRUE(name == "Echomemo.INI" || name == "Echomemo.INI.lock" ||
                        name == "Echomemo.INI.tmp")
                << name;
        }
        leftTemporary += beside.contains("Echomemo.INI.tmp") ? 1 : 0;
    }
    std::cout << kills << " kills, " << changed << " of them after the table had changed, "
              << leftTemporary << " leaving a temporary file\n";
    EXPECT_GE(kills, 100);

    // The next entry takes over what a killed one left: only the file and its lock remain.
    ASSERT_TRUE(SCORE1::AddScore(QStringLiteral("last"), 1));
    EXPECT_EQ(folder.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));
}

// Two games ending at the same moment, each having loaded the table before the other wrote:
// both entries that qualify are in the file afterwards, in order.
TEST_F(ScoreFileFaultTest, TwoGamesEnteringAtOnceBothKeepTheirEntries) {
    struct Game {
        int16_t level;
        int32_t score;
        const char *name;
    };
    struct RaceCase {
        const char *what;
        Game a, b;
        std::set<std::string> outcomes;  // the file afterwards, either game first
    };
    const std::string three = "Score1=10;P1\nScore2=20;P2\nScore3=30;P3\n";
    const std::string both = "[HiScores1]\n" + three + "[HiScores2]\n" + three;
    const RaceCase cases[] = {
        {"same level", {0, 15, "A"}, {0, 25, "B"},
         {"[HiScores1]\nScore1=10;P1\nScore2=15;A\nScore3=20;P2\nScore4=25;B\nScore5=30;P3\n"
          "[HiScores2]\n" + three}},
        {"same level, same score", {0, 20, "A"}, {0, 20, "B"},
         {"[HiScores1]\nScore1=10;P1\nScore2=20;P2\nScore3=20;A\nScore4=20;B\nScore5=30;P3\n"
          "[HiScores2]\n" + three,
          "[HiScores1]\nScore1=10;P1\nScore2=20;P2\nScore3=20;B\nScore4=20;A\nScore5=30;P3\n"
          "[HiScores2]\n" + three}},
        {"different levels", {0, 15, "A"}, {1, 5, "B"},
         {"[HiScores1]\nScore1=10;P1\nScore2=15;A\nScore3=20;P2\nScore4=30;P3\n"
          "[HiScores2]\nScore1=5;B\nScore2=10;P1\nScore3=20;P2\nScore4=30;P3\n"}},
    };
    for (const RaceCase &c : cases) {
        SCOPED_TRACE(c.what);
        for (int trial = 0; trial < 40; ++trial) {
            setBytes(both);
            int start[2];
            ASSERT_EQ(::pipe(start), 0);
            std::vector<pid_t> games;
            for (const Game &game : {c.a, c.b}) {
                games.push_back(Child([&] {
                    ::close(start[1]);
                    level = game.level;
                    SCORE1::LoadScores(SCORE1::ScoreFile);
                    char go = 0;
                    (void)::read(start[0], &go, 1);  // both start when the test closes the pipe
                    SCORE1::AddScore(QString::fromLatin1(game.name), game.score);
                }));
            }
            ::close(start[0]);
            ::close(start[1]);
            for (pid_t game : games) {
                EXPECT_EQ(Wait(game), 0);
            }
            ASSERT_TRUE(c.outcomes.contains(bytes())) << "trial " << trial << ":\n" << bytes();
        }
    }
}

// A disk with no room for the new file (a small tmpfs of our own): the entry fails whole,
// the file keeps the old table and every other byte, and the table in memory is the file's.
TEST_F(ScoreFileFaultTest, FullDiskKeepsTheOldTableWhole) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root; the disk-room seam of the profile "
                        "tests covers a full disk without it";
    }
    // A mount namespace of this process's own: the tmpfs goes when the process does.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "cannot make a mount namespace here: " << std::strerror(errno);
    }
    ScratchFolder disk;
    ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=8k"), 0)
        << std::strerror(errno);
    const std::filesystem::path file = disk.path() / "Echomemo.INI";
    SCORE1::ScoreFile = QString::fromStdString(file.string());

    // One page of the two holds the file, just short of a second page: four long names, and an
    // entry among them makes the file longer than a page while the old one is still there.
    std::string text = "[HiScores1]\n";
    for (int i = 1; i <= 4; ++i) {
        text += "Score" + std::to_string(i) + "=" + std::to_string(10 * i) + ";" +
                std::string(900, static_cast<char>('a' + i)) + "\n";
    }
    text += "[Tail]\nX=" + std::string(4088 - text.size() - 10, 'x') + "\n";
    ASSERT_EQ(text.size(), 4088u);
    WriteBytes(file, text);
    SCORE1::LoadScores(SCORE1::ScoreFile);
    ASSERT_EQ(tableScores(), (std::vector<int32_t>{10, 20, 30, 40}));

    EXPECT_FALSE(SCORE1::AddScore(QStringLiteral("new"), 25));
    EXPECT_EQ(ReadBytes(file), text);
    EXPECT_EQ(tableScores(), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(disk.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));
    ::umount2(disk.path().c_str(), MNT_DETACH);
}

}  // namespace
