#include "ScoreMessages.h"

#include "SCORE1.h"
#include "ScoreText.h"

#include <QMessageBox>

QString ScoreNotStoredText(const QString &file) {
    return QStringLiteral("スコアを記録できません。\n%1").arg(ScoreText::ShownPath(file));
}

QString ScoreUnreadableText(const QString &file, const ScoreLoadError &error) {
    return QStringLiteral("スコアファイルが読めません（[%1] %2）。\n%3")
        .arg(error.Section, error.Key, ScoreText::ShownPath(file));
}

void TellScoreMessage(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}
