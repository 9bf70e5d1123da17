// The high-score table's data and rules: one level's five best scores, read from and written to
// the score file key by key.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

struct ScoreEntry {
    QString EntryName;    // as typed; trimmed only when written
    int32_t EntryScore = 0;
};

// Places 1 to 6: 1 to ScoreCount are the table, the next one is the room for a new entry.
class ScorePlaces {
public:
    ScoreEntry &operator[](int place) { return places_.at(static_cast<std::size_t>(place - 1)); }
    const ScoreEntry &operator[](int place) const {
        return places_.at(static_cast<std::size_t>(place - 1));
    }

private:
    std::array<ScoreEntry, 6> places_{};
};

namespace SCORE1 {

inline ScorePlaces ScoreTable;
inline int16_t ScoreCount = 0;
inline int32_t NewScore = 0;
inline QString ScoreFile;
inline int16_t ViewOnly = 0;  // -1 true: the dialog only shows the table
inline QString ScoreTitle;

// Reads the current level's table into places 1 to n and sets ScoreCount to n. Throws
// ScoreLoadError on a score part that is not a 32-bit number: the places before it are read,
// that place and ScoreCount are as they were.
void LoadScores(const QString &file);

// Sets the key of the place in the current level's section; a failed write is not reported.
void WriteScore(const QString &file, int16_t place, const QString &value);

// -1 when the score enters the table held now, else 0.
int16_t IsHighScore(int32_t score);

// Puts the entry in score order (after equal scores), drops a sixth and writes every kept place.
void AddScore(const QString &name, int32_t score);

// The level as the game reports it now; anything but 0 or 1 reads and writes nothing.
int16_t CurrentLevel();

}  // namespace SCORE1
