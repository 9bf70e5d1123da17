// The high-score table as the game sees it.
#pragma once

#include <QString>

#include <cstdint>

// End of a game: loads the level's table and shows the score dialog modally, taking a
// name when the score enters the table. A table that cannot be read is said in a message box,
// then ScoreLoadError (SCORE1.h) is thrown (no score dialog shown).
void ShowScores(int32_t score, const QString &title, const QString &file);

// The menu's look at the table: always view mode, never writes. A table that cannot be read is
// said in a message box, then ScoreLoadError is thrown.
void ShowScoresView(const QString &title, const QString &file);
