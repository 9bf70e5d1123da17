#include "SCORE1.h"

#include "Profile.h"
#include "ScoreText.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::function<int16_t()> &LevelReader() {
    static std::function<int16_t()> reader;
    return reader;
}

// "HiScores1" for level 0, "HiScores2" for level 1; nothing for any other level.
std::optional<QByteArray> LevelSection() {
    switch (SCORE1::CurrentLevel()) {
    case 0:
        return QByteArray("HiScores1");
    case 1:
        return QByteArray("HiScores2");
    default:
        return std::nullopt;
    }
}

QByteArray PlaceKey(int place) {
    return QByteArray("Score") + QByteArray::number(place);
}

// What the table writes: an optional minus sign and decimal digits, within 32 bits.
std::optional<int32_t> ParseScore(const QString &text) {
    qsizetype i = 0;
    const bool negative = text.startsWith(u'-');
    if (negative) {
        i = 1;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// A value in the score file is one line: a pasted line break becomes a space, so every place
// of the table can be written and the file never holds a name the table does not.
QString OneLine(QString name) {
    name.replace(u'\r', u' ');
    name.replace(u'\n', u' ');
    return name;
}

// A read of a value keeps it up to a NUL, and at most 254 bytes of it (a 255-byte buffer).
constexpr qsizetype ReadLimit = 254;

QByteArrayView UpToNul(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    return QByteArrayView(value.data(), static_cast<qsizetype>(value.size()));
}

// One place of a level's table as the file holds it.
enum class PlaceRead { End, Entry, Malformed };

PlaceRead ReadPlace(const ProfileText &profile, const QByteArray &section, int place,
                    ScoreEntry &entry, QString &scorePart) {
    const std::optional<std::string_view> value =
        profile.Value(section.toStdString(), PlaceKey(place).toStdString());
    if (!value) {
        return PlaceRead::End;
    }
    const QByteArrayView whole = UpToNul(*value);  // what the read keeps, and at most 254 bytes
    const QByteArrayView read = whole.first(std::min(whole.size(), ReadLimit));
    if (read.isEmpty()) {
        return PlaceRead::End;
    }
    // Only the first ";" separates: a name may hold more. No ";" at all is a bare score.
    const qsizetype separator = read.indexOf(';');
    scorePart = QString::fromUtf8(separator < 0 ? read : read.first(separator));
    const std::optional<int32_t> score = ParseScore(scorePart);
    if (!score) {
        return PlaceRead::Malformed;
    }
    entry.EntryScore = *score;
    entry.EntryName = separator < 0 ? QString()
                                    : ScoreText::Name(whole.sliced(separator + 1),
                                                      read.sliced(separator + 1));
    entry.StoredValue = QByteArray(value->data(), static_cast<qsizetype>(value->size()));
    return PlaceRead::Entry;
}

ScoreLoadError Malformed(const QByteArray &section, int place, const QString &scorePart) {
    return ScoreLoadError("Score" + std::to_string(place) + " is not a score: \"" +
                             scorePart.toStdString() + "\"",
                         QString::fromLatin1(section), QString::fromLatin1(PlaceKey(place)));
}

// The exchange sort of the table's rules: n + 1 passes over places 1 to n + 1, whole records
// exchanged only when the later score is strictly lower, so an equal score stays after.
// Returns the table's new count: a sixth record drops out.
int16_t PlaceNewEntry(ScorePlaces &table, int n, ScoreEntry entry) {
    table[n + 1] = std::move(entry);
    for (int pass = 1; pass <= n + 1; ++pass) {
        for (int j = 2; j <= n + 1; ++j) {
            if (table[j].EntryScore < table[j - 1].EntryScore) {
                std::swap(table[j], table[j - 1]);
            }
        }
    }
    return static_cast<int16_t>(n < 5 ? n + 1 : 5);
}

// A place's value as written: an entry read from the file keeps its bytes; a new one is its
// score, ";" and its name without the spaces around it, as UTF-8.
QByteArray PlaceValue(const ScoreEntry &entry) {
    // (A lone CR, which is text in a line of the file, cannot be written elsewhere safely.)
    if (!entry.StoredValue.isEmpty() && !entry.StoredValue.contains('\r')) {
        return entry.StoredValue;
    }
    // QString::trimmed also strips the ideographic space, so a name typed with full-width
    // spaces around it is stored like one typed with ASCII spaces.
    return (QString::number(entry.EntryScore) + u';' + OneLine(entry.EntryName).trimmed())
        .toUtf8();
}

}  // namespace

void SetScoreLevelReader(std::function<int16_t()> reader) {
    LevelReader() = std::move(reader);
}

namespace SCORE1 {

int16_t CurrentLevel() {
    // Without a reader there is no level: nothing is read or written rather than a guessed one.
    return LevelReader() ? LevelReader()() : int16_t{-1};
}

void LoadScores(const QString &file) {
    // One reading of the file for the whole table: a game storing its entry meanwhile replaces
    // the file whole, so the table is the old one or the new one.
    ProfileText profile;
    if (!ReadProfile(ScoreText::PathBytes(file).constData(), profile)) {
        profile = ProfileText();  // a file that cannot be read holds no table
    }
    for (int place = 1; place <= 5; ++place) {
        const std::optional<QByteArray> section = LevelSection();
        ScoreEntry entry;
        QString scorePart;
        const PlaceRead read =
            section ? ReadPlace(profile, *section, place, entry, scorePart) : PlaceRead::End;
        if (read == PlaceRead::End) {
            ScoreCount = static_cast<int16_t>(place - 1);
            return;
        }
        if (read == PlaceRead::Malformed) {
            throw Malformed(*section, place, scorePart);
        }
        ScoreTable[place] = std::move(entry);
    }
    ScoreCount = 5;
}

void WriteScore(const QString &file, int16_t place, const QString &value) {
    const std::optional<QByteArray> section = LevelSection();
    if (!section) {
        return;
    }
    // A failed write leaves the old value in the file; the table in memory is not touched.
    WritePrivateProfileStringA(section->constData(), PlaceKey(place).constData(),
                               value.toUtf8().constData(), ScoreText::PathBytes(file).constData());
}

int16_t IsHighScore(int32_t score) {
    const int n = ScoreCount;
    if (n < 5) {
        return -1;  // free places take every score
    }
    // Sorted as AddScore will sort it, the table has its worst score fifth, wherever a file
    // edited by hand put it; a score not below that one would be dropped as the sixth, so no
    // name is asked for it.
    int32_t worst = ScoreTable[1].EntryScore;
    for (int place = 2; place <= n; ++place) {
        worst = std::max(worst, ScoreTable[place].EntryScore);
    }
    return score < worst ? -1 : 0;
}

bool AddScore(const QString &name, int32_t score) {
    const ScoreEntry entry{OneLine(name), score, {}};
    const std::optional<QByteArray> section = LevelSection();
    if (!section) {
        ScoreCount = PlaceNewEntry(ScoreTable, ScoreCount, entry);  // no level: nothing written
        return true;
    }
    ScorePlaces table;
    int16_t count = 0;
    std::optional<ScoreLoadError> unreadable;
    const ProfileEdit edit = EditPrivateProfile(
        ScoreText::PathBytes(ScoreFile).constData(), [&](ProfileText &profile) {
            // The table as the file holds it now, by the same rules as a load.
            int n = 0;
            for (; n < 5; ++n) {
                QString scorePart;
                const PlaceRead read = ReadPlace(profile, *section, n + 1, table[n + 1], scorePart);
                if (read == PlaceRead::End) {
                    break;
                }
                if (read == PlaceRead::Malformed) {
                    unreadable = Malformed(*section, n + 1, scorePart);
                    return false;
                }
            }
            count = PlaceNewEntry(table, n, entry);
            const std::string sectionName = section->toStdString();
            for (int place = 1; place <= count; ++place) {
                profile.Set(sectionName, PlaceKey(place).toStdString(),
                            PlaceValue(table[place]).toStdString());
            }
            // The table ends where the written one does: a place that ended it (missing or
            // empty) is now filled, so a value beyond it, never part of the table, would join
            // it (or, being no score, make the level unreadable). The key after the table is
            // emptied then; no key is removed.
            if (count < 5) {
                const std::string next = PlaceKey(count + 1).toStdString();
                const std::optional<std::string_view> beyond = profile.Value(sectionName, next);
                if (beyond && !UpToNul(*beyond).isEmpty()) {
                    profile.Set(sectionName, next, "");
                }
            }
            return true;
        });
    switch (edit) {
    case ProfileEdit::Written:
        for (int place = 1; place <= count; ++place) {
            ScoreTable[place] = table[place];
        }
        ScoreCount = count;
        return true;
    case ProfileEdit::Declined:
        throw *unreadable;
    case ProfileEdit::Failed:
        break;
    }
    // Not stored: what the dialog lists afterwards is what the file holds.
    try {
        LoadScores(ScoreFile);
    } catch (const ScoreLoadError &) {
        // The table in memory stays as it was loaded.
    }
    return false;
}

}  // namespace SCORE1
