#include "DesignFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace DesignFont {

void Install() {
    QFont::insertSubstitution(QString::fromUtf8(PGothic), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QString::fromUtf8(Gothic), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QString::fromUtf8(SansSerif),
                              QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

QFont Make(const char *face, double points, bool bold) {
    QFont font(QString::fromUtf8(face));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

}  // namespace DesignFont
