// The high-score table's data and rules: one level's five best scores, read from the score file
// and written back to it as one table.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

struct ScoreEntry {
    QString EntryName;    // as typed; trimmed only when written
    int32_t EntryScore = 0;
    // The value's bytes as the file holds them, for an entry read from it (never empty then); an
    // entry that only moves is written back with exactly these. Empty for a new entry.
    QByteArray StoredValue;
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

// A stored score that is not a number: the load stops and the table stays as it was.
struct ScoreLoadError : std::runtime_error {
    ScoreLoadError(const std::string &what, QString section, QString key)
        : std::runtime_error(what), Section(std::move(section)), Key(std::move(key)) {}
    QString Section;  // where the bad value is, "HiScores1" and "Score3" say
    QString Key;
};

// Where the table reads the game's current level (0 or 1); it is asked anew at every key.
void SetScoreLevelReader(std::function<int16_t()> reader);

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

// -1 when the score enters the table held now, as AddScore will sort it (a file edited by hand
// may hold it out of order), else 0.
int16_t IsHighScore(int32_t score);

// Puts the entry in score order (after equal scores), drops a sixth and writes every kept place,
// all in one replacement of the file. The table it goes into is the level's table as the file
// holds it at that moment, read under the file's lock, so an entry another game stored since
// the table was loaded is kept. Returns false when the file could not be written (the table in
// memory is then what the file holds); throws ScoreLoadError, writing nothing, when the level's
// table in the file cannot be read.
bool AddScore(const QString &name, int32_t score);

// The level as the game reports it now; anything but 0 or 1 reads and writes nothing.
int16_t CurrentLevel();

}  // namespace SCORE1
