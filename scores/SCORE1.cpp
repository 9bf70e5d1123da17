#include "SCORE1.h"

#include "Profile.h"
#include "ShowScores.h"

#include <QByteArray>
#include <QStringDecoder>

#include <limits>
#include <optional>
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
    const QByteArray path = file.toLocal8Bit();
    for (int place = 1; place <= 5; ++place) {
        QString value;
        if (const std::optional<QByteArray> section = LevelSection()) {
            char buffer[255];
            const int32_t length = GetPrivateProfileStringA(
                section->constData(), PlaceKey(place).constData(), "", buffer, sizeof buffer,
                path.constData());
            // A stateful decoder holds back a character cut by the read's 254-byte limit
            // instead of showing its bytes as stray symbols.
            QStringDecoder decode(QStringDecoder::System);
            value = decode(QByteArrayView(buffer, length));
        }
        if (value.isEmpty()) {
            ScoreCount = static_cast<int16_t>(place - 1);
            return;
        }
        // Only the first ";" separates: a name may hold more. No ";" at all is a bare score.
        const qsizetype separator = value.indexOf(u';');
        const QString scorePart = separator < 0 ? value : value.left(separator);
        const std::optional<int32_t> score = ParseScore(scorePart);
        if (!score) {
            throw ScoreLoadError("Score" + std::to_string(place) + " is not a score: \"" +
                                 scorePart.toStdString() + "\"");
        }
        ScoreTable[place].EntryScore = *score;
        ScoreTable[place].EntryName = separator < 0 ? QString() : value.mid(separator + 1);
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
                               value.toLocal8Bit().constData(), file.toLocal8Bit().constData());
}

int16_t IsHighScore(int32_t score) {
    const int n = ScoreCount;
    if (n < 5) {
        return -1;  // free places take every score
    }
    if (score == ScoreTable[5].EntryScore) {
        return 0;
    }
    for (int place = 1; place <= n; ++place) {
        if (ScoreTable[place].EntryScore >= score) {
            return -1;
        }
    }
    return 0;
}

void AddScore(const QString &name, int32_t score) {
    const int n = ScoreCount;
    ScoreTable[n + 1] = ScoreEntry{OneLine(name), score};
    for (int pass = 1; pass <= n + 1; ++pass) {
        for (int j = 2; j <= n + 1; ++j) {
            if (ScoreTable[j].EntryScore < ScoreTable[j - 1].EntryScore) {
                std::swap(ScoreTable[j], ScoreTable[j - 1]);
            }
        }
    }
    if (n < 5) {
        ScoreCount = static_cast<int16_t>(n + 1);
    }
    for (int place = 1; place <= ScoreCount; ++place) {
        // QString::trimmed also strips the ideographic space, so a name typed with full-width
        // spaces around it is stored like one typed with ASCII spaces.
        const QString value = QString::number(ScoreTable[place].EntryScore) + u';' +
                              ScoreTable[place].EntryName.trimmed();
        WriteScore(ScoreFile, static_cast<int16_t>(place), value);
    }
}

}  // namespace SCORE1
