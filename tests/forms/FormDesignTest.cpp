#include "DesignFont.h"
#include "FormDesign.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(DesignColorTest, ReadsBlueGreenRed) {
    EXPECT_EQ(DesignColor(0x00FFFF00), QColor(0, 255, 255));  // cyan
    EXPECT_EQ(DesignColor(0x000000FF), QColor(255, 0, 0));
    EXPECT_EQ(DesignColor(0x0080FFFF), QColor(255, 255, 128));
    EXPECT_EQ(DesignColor(0x00123456), QColor(0x56, 0x34, 0x12));
}

TEST(DesignFontTest, DesignNamesMapOntoInstalledFonts) {
    EXPECT_EQ(QFontInfo(DesignFont::Make(DesignFont::PGothic, 18, false)).family(), "IPAPGothic");
    EXPECT_EQ(QFontInfo(DesignFont::Make(DesignFont::Gothic, 12, false)).family(), "IPAGothic");
    const QFont bold = DesignFont::Make(DesignFont::PGothic, 14.25, true);
    EXPECT_DOUBLE_EQ(bold.pointSizeF(), 14.25);
    EXPECT_TRUE(bold.bold());
    EXPECT_FALSE(QFontInfo(DesignFont::Make(DesignFont::SansSerif, 9, false)).family().isEmpty());
}

// A frame holding two overlapping buttons, the later one on top, and a few other kinds.
constexpr std::array<ControlDesign, 7> kTable{{
    {.kind = ControlKind::Frame, .name = "Box", .left = 150, .top = 300, .width = 3000, .height = 1500,
     .backColor = 0x00FFFF00},
    {.kind = ControlKind::GraphicalButton, .name = "Key", .index = 0, .container = "Box",
     .left = 150, .top = 150, .width = 600, .height = 1200, .backColor = 0x00FFFFFF},
    {.kind = ControlKind::GraphicalButton, .name = "Key", .index = 1, .container = "Box",
     .left = 450, .top = 150, .width = 600, .height = 600, .backColor = 0x00000000},
    {.kind = ControlKind::Label, .name = "Title", .left = 0, .top = 0, .width = 1500, .height = 300,
     .caption = "回数", .font = ControlFont{DesignFont::PGothic, 18}, .singleBorder = true,
     .align = ControlAlign::Center, .transparent = true},
    {.kind = ControlKind::Image, .name = "Pic", .left = 3300, .top = 300, .width = 780, .height = 1200,
     .tooltip = "絵"},
    {.kind = ControlKind::ListBox, .name = "List", .left = 0, .top = 2000, .width = 1500, .height = 900,
     .backColor = 0x0080FFFF, .foreColor = 0x000000FF},
    {.kind = ControlKind::LineEdit, .name = "Edit", .left = 1500, .top = 2000, .width = 1500,
     .height = 300, .hidden = true},
}};

class FormDesignTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.resize(400, 300);
        controls = BuildForm(&client, kTable);
        client.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&client));
    }
    QWidget client;
    FormControls controls;
};

TEST_F(FormDesignTest, PlacesControlsInPixelsWithinTheirContainers) {
    auto *box = controls.get<QGroupBox>("Box");
    auto *key1 = controls.get<QPushButton>("Key", 1);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(key1, nullptr);
    EXPECT_EQ(box->geometry(), QRect(10, 20, 200, 100));
    EXPECT_EQ(key1->parentWidget(), box);
    EXPECT_EQ(key1->geometry(), QRect(30, 10, 40, 40));
    EXPECT_EQ(controls.get<QWidget>("Pic")->geometry(), QRect(220, 20, 52, 80));
    EXPECT_EQ(controls.find("Key"), nullptr);  // an array has no element -1
    EXPECT_EQ(controls.find("Key", 2), nullptr);
    EXPECT_EQ(key1->objectName(), "Key(1)");
}

TEST_F(FormDesignTest, LaterRowsLieOnTopWhereControlsOverlap) {
    auto *key0 = controls.get<QPushButton>("Key", 0);
    auto *key1 = controls.get<QPushButton>("Key", 1);
    QSignalSpy white(key0, &QPushButton::clicked);
    QSignalSpy black(key1, &QPushButton::clicked);
    // (35, 20) within the frame lies on both keys.
    const QPoint overlap = key0->mapFrom(controls.find("Box"), QPoint(35, 20));
    ASSERT_TRUE(key0->rect().contains(overlap));
    const QPoint inClient = key0->mapTo(&client, overlap);
    QWidget *hit = client.childAt(inClient);
    ASSERT_EQ(hit, key1);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&client, inClient));
    EXPECT_EQ(black.count(), 1);
    EXPECT_EQ(white.count(), 0);
}

TEST_F(FormDesignTest, FocusFollowsTableOrder) {
    auto *key0 = controls.get<QWidget>("Key", 0);
    auto *key1 = controls.get<QWidget>("Key", 1);
    auto *list = controls.get<QWidget>("List");
    client.activateWindow();
    key0->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(key0->hasFocus());
    QTest::keyClick(key0, Qt::Key_Tab);
    EXPECT_TRUE(key1->hasFocus());
    QTest::keyClick(key1, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(controls.get<QWidget>("Title")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(controls.get<QWidget>("Pic")->focusPolicy(), Qt::NoFocus);
}

TEST_F(FormDesignTest, CaptionsFontsColoursAndVisibility) {
    auto *title = controls.get<QLabel>("Title");
    EXPECT_EQ(title->text(), "回数");
    EXPECT_EQ(QFontInfo(title->font()).family(), "IPAPGothic");
    EXPECT_EQ(title->frameShape(), QFrame::Box);
    EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(title->autoFillBackground());
    auto *list = controls.get<QListWidget>("List");
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(255, 255, 128));
    EXPECT_EQ(list->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(controls.get<QGroupBox>("Box")->palette().color(QPalette::Window), QColor(0, 255, 255));
    EXPECT_TRUE(controls.get<QGroupBox>("Box")->title().isEmpty());
    EXPECT_EQ(controls.get<QWidget>("Pic")->toolTip(), "絵");
    EXPECT_FALSE(controls.get<QLineEdit>("Edit")->isVisible());
    EXPECT_TRUE(controls.get<QWidget>("List")->isVisible());
}

TEST_F(FormDesignTest, ImageStretchesItsPictureAndReportsClicks) {
    auto *pic = controls.get<DesignImage>("Pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(pic->hasScaledContents());
    QSignalSpy clicks(pic, &DesignImage::clicked);
    QTest::mouseClick(pic, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    // Released outside: no click.
    QTest::mousePress(pic, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(pic, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(FormDesignErrors, ContainerMustComeFirst) {
    QWidget client;
    const std::array<ControlDesign, 1> table{{
        {.kind = ControlKind::Label, .name = "Orphan", .container = "Missing"},
    }};
    EXPECT_THROW(BuildForm(&client, table), std::logic_error);
}

}  // namespace
