// What the player is told when the score file fails the table: one short message box each.
#pragma once

#include <QString>

class QWidget;
struct ScoreLoadError;

// The texts, naming the file; shown in a message box with an OK button, captioned with the title.
QString ScoreNotStoredText(const QString &file);
QString ScoreUnreadableText(const QString &file, const ScoreLoadError &error);

void TellScoreMessage(QWidget *parent, const QString &title, const QString &text);
