// The score file's 8-bit text as the table holds it: player names and the file's path.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ScoreText {

// A name as stored, for showing: UTF-8 (the system's encoding) when it is that, else code page
// 932 when it decodes as that (what files made on the game's first system hold), else UTF-8
// with replacement characters. `shown` is what the read keeps of it; the encoding is judged on
// the whole name, and a character that `shown` cuts off at its end is left out.
QString Name(QByteArrayView whole, QByteArrayView shown);

// A path held as text without losing a byte: UTF-8, with each byte that is not part of UTF-8
// held as U+DC80 + its low 7 bits (so a folder name in any encoding survives), and back.
QString PathFromBytes(QByteArrayView bytes);
QByteArray PathBytes(const QString &path);

// The path for a message: what cannot be shown as UTF-8 becomes replacement characters.
QString ShownPath(const QString &path);

}  // namespace ScoreText
