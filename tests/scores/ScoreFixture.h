// A score file in a scratch folder, the level the table reads, and the table's data reset.
#pragma once

#include "SCORE1.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ScoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The reader captures this and returns the current value of level, so a test may change
        // level at any time. TearDown has to remove it before the fixture is destroyed.
        SetScoreLevelReader([this] { return level; });
        SCORE1::ScoreTable = ScorePlaces{};
        SCORE1::ScoreCount = 0;
        SCORE1::NewScore = 0;
        SCORE1::ViewOnly = 0;
        SCORE1::ScoreTitle.clear();
        SCORE1::ScoreFile = path();
    }
    void TearDown() override { SetScoreLevelReader({}); }

    QString path() const { return QString::fromStdString((folder.path() / "Echomemo.INI").string()); }
    std::string bytes() const { return ReadBytes(path().toStdString()); }
    void setBytes(const std::string &content) const { WriteBytes(path().toStdString(), content); }

    // The table in memory: scores in place order, named P1, P2, ... after their places.
    static void setTable(const std::vector<int32_t> &scores) {
        SCORE1::ScoreCount = static_cast<int16_t>(scores.size());
        for (std::size_t i = 0; i < scores.size(); ++i) {
            SCORE1::ScoreTable[static_cast<int>(i) + 1] =
                ScoreEntry{QStringLiteral("P%1").arg(i + 1), scores[i], {}};
        }
    }
    // The same table as a level-0 file holds it, and nothing else in the file.
    static std::string levelText(const std::vector<int32_t> &scores) {
        std::string text = "[HiScores1]\n";
        for (std::size_t i = 0; i < scores.size(); ++i) {
            text += "Score" + std::to_string(i + 1) + "=" + std::to_string(scores[i]) + ";P" +
                    std::to_string(i + 1) + "\n";
        }
        return text;
    }
    void fileWith(const std::vector<int32_t> &scores) const { setBytes(levelText(scores)); }
    static std::vector<int32_t> tableScores() {
        std::vector<int32_t> scores;
        for (int place = 1; place <= SCORE1::ScoreCount; ++place) {
            scores.push_back(SCORE1::ScoreTable[place].EntryScore);
        }
        return scores;
    }
    static std::vector<QString> tableNames() {
        std::vector<QString> names;
        for (int place = 1; place <= SCORE1::ScoreCount; ++place) {
            names.push_back(SCORE1::ScoreTable[place].EntryName);
        }
        return names;
    }

    // Level 0 selects the section HiScores1.
    int16_t level = 0;
    ScratchFolder folder;
};

// GoogleTest finds this overload by argument type and prints the text in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
