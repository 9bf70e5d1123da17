#include "ShowScores.h"

// Placeholder until the table lands: the game can already call it.
void SetScoreLevelReader(std::function<int16_t()>) {}
void ShowScores(int32_t, const QString &, const QString &) {}
void ShowScoresView(const QString &, const QString &) {}
