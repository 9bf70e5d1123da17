// Stores one score where the program would: in Form1's score file beside this executable.
#include "Form1.h"
#include "SCORE1.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    SetScoreLevelReader([] { return int16_t{0}; });
    SCORE1::ScoreFile = Form1::ScoreFilePath();
    return SCORE1::AddScore(QStringLiteral("probe"), 5) ? 0 : 1;
}
