// The high-score table as the game sees it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// Where the table reads the game's current level (0 or 1); it is asked anew at every key.
void SetScoreLevelReader(std::function<int16_t()> reader);

// A stored score that is not a number: the load stops and the table stays as it was.
struct ScoreLoadError : std::runtime_error {
    ScoreLoadError(const std::string &what, QString section, QString key)
        : std::runtime_error(what), Section(std::move(section)), Key(std::move(key)) {}
    QString Section;  // where the bad value is, "HiScores1" and "Score3" say
    QString Key;
};

// End of a game: loads the level's table and shows the score dialog modally, taking a
// name when the score enters the table. A table that cannot be read is said in a message box,
// then ScoreLoadError is thrown (no score dialog shown).
void ShowScores(int32_t score, const QString &title, const QString &file);

// The menu's look at the table: always view mode, never writes. A table that cannot be read is
// said in a message box, then ScoreLoadError is thrown.
void ShowScoresView(const QString &title, const QString &file);
