#include "ShowScores.h"

#include "SCORE1.h"
#include "ScoreMessages.h"
#include "frmScores.h"

namespace {

void ShowDialog() {
    frmScores dialog;
    dialog.exec();
}

// The player is told which key spoils the table; the failure then goes on to the caller.
void Load() {
    try {
        SCORE1::LoadScores(SCORE1::ScoreFile);
    } catch (const ScoreLoadError &error) {
        TellScoreMessage(nullptr, SCORE1::ScoreTitle,
                         ScoreUnreadableText(SCORE1::ScoreFile, error));
        throw;
    }
}

}  // namespace

void ShowScores(int32_t score, const QString &title, const QString &file) {
    SCORE1::ScoreFile = file;
    SCORE1::ScoreTitle = title;
    Load();
    if (SCORE1::IsHighScore(score) != 0) {
        SCORE1::NewScore = score;
        SCORE1::ViewOnly = 0;
    } else {
        SCORE1::ViewOnly = -1;
    }
    ShowDialog();
}

// The menu's look at the table takes no score: it can never enter or write anything.
void ShowScoresView(const QString &title, const QString &file) {
    SCORE1::ScoreFile = file;
    SCORE1::ScoreTitle = title;
    Load();
    SCORE1::ViewOnly = -1;
    ShowDialog();
}
