// What the player sees of a form: its pixels as drawn, at 96 logical dots an inch.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The designs' twips are laid out for 96 dpi; a test of the look measures nothing else.
inline bool At96Dpi() {
    return QGuiApplication::primaryScreen()->logicalDotsPerInch() == 96.0;
}

// The window as drawn now, one image pixel a logical pixel.
inline QImage Drawn(QWidget *window) {
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

// The smallest rectangle around every pixel of `area` that is not `back`; empty when none is.
inline QRect InkBounds(const QImage &image, const QRect &area, QColor back) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) != back) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// The pixels of `area` that are not `color`.
inline int PixelsOtherThan(const QImage &image, const QRect &area, QColor color) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.pixelColor(x, y) != color;
        }
    }
    return count;
}

// A label with a single border, drawn on `window` over `back`: the border runs along its edges,
// and its text lies inside the border with at least one clear pixel on every side, placed as
// the label's alignment says (left-aligned at the inner edge, or centred).
inline void ExpectTextInsideBorder(QWidget *window, const QLabel *label, QColor back) {
    const std::string name = label->objectName().toStdString() + " \"" + label->text().toStdString() + '"';
    const QImage image = Drawn(window);
    const QRect box(label->mapTo(window, QPoint(0, 0)), label->size());
    for (const QRect &edge : {QRect(box.topLeft(), QSize(box.width(), 1)),
                              QRect(box.bottomLeft(), QSize(box.width(), 1)),
                              QRect(box.topLeft(), QSize(1, box.height())),
                              QRect(box.topRight(), QSize(1, box.height()))}) {
        EXPECT_EQ(PixelsOtherThan(image, edge, back), edge.width() * edge.height())
            << name << ": a gap in the border";
    }
    const QRect inner = box.adjusted(1, 1, -1, -1);
    const QRect ink = InkBounds(image, inner, back);
    ASSERT_FALSE(ink.isEmpty()) << name << ": no text drawn";
    EXPECT_TRUE(inner.adjusted(1, 1, -1, -1).contains(ink))
        << name << ": text at the border, clipped (inner " << inner.x() << ',' << inner.y() << ' '
        << inner.width() << 'x' << inner.height() << ", text " << ink.x() << ',' << ink.y() << ' '
        << ink.width() << 'x' << ink.height() << ')';
    const int leftGap = ink.left() - inner.left();
    const int rightGap = inner.right() - ink.right();
    if (label->alignment() & Qt::AlignHCenter) {
        EXPECT_LE(std::abs(leftGap - rightGap), 2) << name << ": not centred";
    } else {
        // Only the small margin and the glyph's own side bearing lie before the text.
        EXPECT_LE(leftGap, 4) << name << ": text pushed right";
    }
}
