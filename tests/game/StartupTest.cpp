// Start-up with a sound device (the recording stand-in), the volume dialog and shut-down.
#include "DesignFont.h"
#include "Form1.h"
#include "GameTestSupport.h"
#include "Twips.h"
#include "frmSetting.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Works out the expected place by the twips route: pixels times 15, the edge in twips, then back
// to pixels. A 586 px window on a 1024 px screen gives 15360 and 8790, an edge of 3285 twips and
// so 219 px. Adding the screen's own origin keeps the result right on a screen that does not start
// at 0,0.
QPoint CentredOn(const QRect &screen, const QRect &outer) {
    return {screen.x() + Twips::ToPixels(Twips::CenterEdge(screen.width() * 15.0, outer.width() * 15.0)),
            screen.y() + Twips::ToPixels(Twips::CenterEdge(screen.height() * 15.0, outer.height() * 15.0))};
}

// GoogleTest builds a new fixture for each test, so no test sees a form that another has started
// or closed.
class StartupTest : public ::testing::Test {
protected:
    // The form is already constructed when this runs, so the log is emptied after its constructor
    // and before Start. The counts and the first log line checked below depend on that.
    void SetUp() override {
        StubLog::path();
        StubLog::clear();
        form.SetScoreTable({[](int32_t, const QString &, const QString &) {},
                            [](const QString &, const QString &) {}});
    }
    Form1 form;
};

TEST_F(StartupTest, VolumeDialogComesFirstThenTheCentredDealtWindow) {
    // Starts as true so that the check after Start fails if the dialog callback never ran.
    bool mainVisibleDuringDialog = true;
    QString title;
    QPoint dialogPlace;
    QPoint dialogExpected;
    // Set up before Start, because the dialog is answered while Start is still running. The
    // callback stores what it sees in the locals above, and the test checks them once Start has
    // returned.
    ModalWatcher watcher([&](QWidget *modal) {
        auto *dialog = qobject_cast<frmSetting *>(modal);
        ASSERT_NE(dialog, nullptr);
        mainVisibleDuringDialog = form.isVisible();
        title = dialog->windowTitle();
        dialogPlace = dialog->frameGeometry().topLeft();
        dialogExpected = CentredOn(dialog->screen()->geometry(), dialog->frameGeometry());
        QTest::mouseClick(dialog->Command1(0), Qt::LeftButton);
        QTest::mouseClick(dialog->Command1(0), Qt::LeftButton);  // the library drops this one
        QTest::mouseClick(dialog->Command1(1), Qt::LeftButton);
    });
    form.Start();
    EXPECT_EQ(watcher.seen, std::vector<std::string>{"frmSetting"});
    EXPECT_FALSE(mainVisibleDuringDialog);
    EXPECT_EQ(title, "Form2");
    EXPECT_EQ(dialogPlace, dialogExpected);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.frameGeometry().topLeft(),
              CentredOn(form.screen()->geometry(), form.frameGeometry()));
    EXPECT_EQ(form.Level, 0);
    EXPECT_EQ(form.state().NoteCount, 8);
    EXPECT_FALSE(form.dealing());

    const auto lines = StubLog::lines();
    ASSERT_FALSE(lines.empty());
    // The first entry carries the main form's window id, so the sound is set up before any string
    // is played.
    EXPECT_EQ(lines[0], "sndInit " + std::to_string(form.winId()) + " -1");
    const auto plays = StubLog::plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0], WithNul("T120 O2 CDEFGAB>C"));
    EXPECT_EQ(plays[1], plays[0]);
    EXPECT_EQ(StubLog::count("sndQuit"), 0);

    form.close();
    EXPECT_EQ(StubLog::lines().back(), "sndQuit");
    // Nothing but the three routines the game calls.
    for (const std::string &line : StubLog::lines()) {
        // The first two routines are logged with arguments and are matched by prefix; sndQuit has
        // none and must match whole.
        EXPECT_TRUE(line.rfind("sndInit", 0) == 0 || line.rfind("sndPlay", 0) == 0 ||
                    line == "sndQuit")
            << line;
    }
}

// Leaves the dialog by its close box and the game by its menu. A count of exactly one catches both
// a missed and a repeated unloading.
TEST_F(StartupTest, EveryWayOfClosingUnloadsOnce) {
    ModalWatcher watcher([](QWidget *modal) { modal->close(); });  // the dialog's close box
    form.Start();
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.state().NoteCount, 8);  // the close box did what "ＯＫ" does
    form.mnuQuit()->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(StubLog::count("sndQuit"), 1);
}

TEST(frmSettingTest, Design) {
    frmSetting dialog;
    EXPECT_EQ(dialog.windowTitle(), "Form2");
    EXPECT_EQ(dialog.size(), QSize(243, 122));
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);

    struct LabelRow {
        const char *name;
        QRect place;
        const char16_t *caption;
    };
    for (const LabelRow &row : {LabelRow{"Label1", {24, 8, 201, 29}, u"音の大きさを調整して下さい"},
                                LabelRow{"Label2", {24, 36, 201, 25}, u"よければＯＫを押して下さい。"}}) {
        auto *label = dialog.controls().get<QLabel>(row.name);
        ASSERT_NE(label, nullptr) << row.name;
        EXPECT_EQ(label->geometry(), row.place);
        EXPECT_EQ(label->text(), QString::fromUtf16(row.caption));
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        // QFontInfo reports the font actually in use, not the one requested, so this also needs
        // the font to be installed.
        EXPECT_EQ(QFontInfo(label->font()).family(), "IPAPGothic");
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 12.0);
    }
    EXPECT_EQ(dialog.Command1(0)->text(), "音を出す");
    EXPECT_EQ(dialog.Command1(0)->geometry(), QRect(20, 72, 77, 37));
    EXPECT_EQ(dialog.Command1(1)->text(), "ＯＫ");
    EXPECT_EQ(dialog.Command1(1)->geometry(), QRect(152, 72, 77, 37));
    EXPECT_FALSE(dialog.Command1(0)->isDefault());
    EXPECT_FALSE(dialog.Command1(1)->isDefault());
}

// Return and Space on the first button each play once, making two. The count must then stay at two
// through Tab, the closing Return and the call with an unknown index.
TEST(frmSettingTest, KeysPressTheFocusedButtonOnlyAndEscapeDoesNotClose) {
    StubLog::path();
    StubLog::clear();
    frmSetting dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    dialog.Command1(0)->setFocus();
    // Escape would close a plain QDialog by rejecting it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.Command1(0), Qt::Key_Return);
    QTest::keyClick(dialog.Command1(0), Qt::Key_Space);
    EXPECT_EQ(StubLog::plays().size(), 2u);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.Command1(0), Qt::Key_Tab);
    EXPECT_TRUE(dialog.Command1(1)->hasFocus());
    QTest::keyClick(dialog.Command1(1), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(StubLog::plays().size(), 2u);
    dialog.Command1_Click(7);  // no such button: nothing
    EXPECT_EQ(StubLog::plays().size(), 2u);
}

}  // namespace
