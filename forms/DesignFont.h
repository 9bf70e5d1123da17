// The forms name the fonts of their design; these map them onto fonts installed here.
#pragma once

#include <QFont>

namespace DesignFont {

inline constexpr const char *PGothic = "ＭＳ Ｐゴシック";
inline constexpr const char *Gothic = "ＭＳ ゴシック";
inline constexpr const char *SansSerif = "MS Sans Serif";

// Registers the substitutions ("ＭＳ Ｐゴシック" → IPAPGothic, "ＭＳ ゴシック" → IPAGothic,
// "MS Sans Serif" → the default sans). Needs a QGuiApplication; safe to call more than once.
void Install();

// A font of the design: face name as designed, size in points (fractions kept), weight.
// The design's Japanese character set has no separate setting in Qt: the face carries it.
QFont Make(const char *face, double points, bool bold);

}  // namespace DesignFont
