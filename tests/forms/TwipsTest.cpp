#include "Twips.h"

#include <gtest/gtest.h>

namespace {

struct EdgeCase {
    double screen;
    double window;
    int edge;
};

class CenterEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CenterEdgeTest, RoundsHalfToEvenThenHalvesTowardZero) {
    const EdgeCase c = GetParam();
    EXPECT_EQ(Twips::CenterEdge(c.screen, c.window), c.edge);
}

INSTANTIATE_TEST_SUITE_P(
    Differences, CenterEdgeTest,
    ::testing::Values(EdgeCase{107, 100, 3},           // 7 → 3
                      EdgeCase{100, 107, -3},          // -7 → -3, toward zero
                      EdgeCase{102.5, 100, 1},         // 2.5 rounds to 2
                      EdgeCase{103.5, 100, 2},         // 3.5 rounds to 4
                      EdgeCase{100, 102.5, -1},        // -2.5 rounds to -2
                      EdgeCase{100, 100, 0},
                      EdgeCase{15360, 8790, 3285},     // 1024 px screen, 586 px window
                      EdgeCase{15360, 16875, -757},    // window larger than the screen
                      EdgeCase{19200, 8580.4, 5310})); // 10619.6 → 10620

struct PixelCase {
    double twips;
    int pixels;
};

class TwipsToPixelsTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(TwipsToPixelsTest, FifteenTwipsAPixel) {
    EXPECT_EQ(Twips::ToPixels(GetParam().twips), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TwipsToPixelsTest,
                         ::testing::Values(PixelCase{1440, 96}, PixelCase{8580, 572},
                                           PixelCase{6855, 457}, PixelCase{765, 51},
                                           PixelCase{7, 0}, PixelCase{8, 1},
                                           PixelCase{-3, 0}, PixelCase{0, 0}));

TEST(TwipsFromPixels, InvertsWholePixels) {
    for (int px : {0, 1, 96, 572, -40}) {
        EXPECT_EQ(Twips::ToPixels(Twips::FromPixels(px)), px);
    }
}

}  // namespace

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

TEST(CenterOnScreenTest, PlacesTheOuterWindowFromItsSizeInTwips) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    window.resize(301, 200);
    CenterOnScreen(&window);
    const QRect outer = window.frameGeometry();
    EXPECT_EQ(outer.x(),
              screen.x() + Twips::ToPixels(Twips::CenterEdge(screen.width() * 15.0, outer.width() * 15.0)));
    EXPECT_EQ(outer.y(),
              screen.y() + Twips::ToPixels(Twips::CenterEdge(screen.height() * 15.0, outer.height() * 15.0)));
    // Within a pixel of the middle either way.
    EXPECT_LE(std::abs(2 * outer.x() + outer.width() - screen.width()), 2);
}

TEST(CenterOnScreenTest, WindowLargerThanTheScreenGetsNegativeEdges) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    window.resize(screen.width() + 100, screen.height() + 60);
    CenterOnScreen(&window);
    // From the outer size: the platform may add a frame.
    const QRect outer = window.frameGeometry();
    EXPECT_LT(outer.x(), screen.x());
    EXPECT_LT(outer.y(), screen.y());
    EXPECT_EQ(outer.x(), screen.x() - (outer.width() - screen.width()) / 2);
    EXPECT_EQ(outer.y(), screen.y() - (outer.height() - screen.height()) / 2);
}

}  // namespace
