// The high-score table as the game sees it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

// Where the table reads the game's current level (0 or 1); it is asked anew at every key.
void SetScoreLevelReader(std::function<int16_t()> reader);

// A stored score that is not a number: the load stops and the table stays as it was.
struct ScoreLoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// End of a game: loads the level's table and shows the score dialog modally, taking a
// name when the score enters the table. Throws ScoreLoadError (no dialog shown).
void ShowScores(int32_t score, const QString &title, const QString &file);

// The menu's look at the table: always view mode, never writes. Throws ScoreLoadError.
void ShowScoresView(const QString &title, const QString &file);
