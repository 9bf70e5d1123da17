// Start-up when the tone player cannot open the sound device (the stand-in's sndInit gives 0).
#include "BoardFixture.h"
#include "NoteTable.h"
#include "Twips.h"

#include <QMessageBox>

namespace {

TEST(NoSoundTest, OneMessageThenTheWindowAtItsDesignPlaceWithoutADeal) {
    StubLog::path();
    StubLog::clear();
    Form1 form;
    form.SetScoreTable({[](int32_t, const QString &, const QString &) {},
                        [](const QString &, const QString &) {}});
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QList<QAbstractButton *> buttons;
    bool mainVisible = true;
    ModalWatcher watcher([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        buttons = box->buttons();
        mainVisible = form.isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    form.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(50);  // no second box comes
    EXPECT_EQ(watcher.seen, std::vector<std::string>{"QMessageBox"});
    EXPECT_EQ(text, "DirectSound が使えません。");
    EXPECT_EQ(title, "Echomemo");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons.size(), 1);
    EXPECT_FALSE(mainVisible);
    EXPECT_EQ(StubLog::count("sndInit"), 1);

    // The client area at its design place, 1755 and 3030 twips from the screen's edges.
    EXPECT_EQ(form.centralWidget()->mapToGlobal(QPoint(0, 0)),
              QPoint(Twips::ToPixels(1755), Twips::ToPixels(3030)));
    for (int k = 0; k < 26; ++k) {
        EXPECT_TRUE(form.img_Card(k)->isVisible()) << k;
    }
    EXPECT_FALSE(form.img_Card(26)->isVisible());
    EXPECT_EQ(form.Label(3)->text(), "0");
    EXPECT_EQ(form.state().NoteCount, 0);
    EXPECT_EQ(form.state().PendingNote, 0);

    // Cards do not react; keys still reach the tone player and count nothing.
    StubLog::clear();
    for (int k : {0, 5, 25}) {
        ClickThrough(&form, form.img_Card(k));
        EXPECT_TRUE(form.img_Card(k)->isVisible());
    }
    EXPECT_TRUE(StubLog::plays().empty());
    ClickThrough(&form, form.Btn_Kenban(4), QPoint(12, 85));
    ASSERT_EQ(StubLog::plays().size(), 1u);
    EXPECT_EQ(StubLog::plays()[0], WithNul("T120 O2 G"));
    EXPECT_EQ(form.state().Tries, 0);

    // A restart deals a game that plays as usual.
    ClickThrough(&form, form.Command1(0));
    EXPECT_EQ(form.state().NoteCount, 8);
    ClickThrough(&form, form.img_Card(0));
    EXPECT_FALSE(form.img_Card(0)->isVisible());
    EXPECT_EQ(StubLog::plays().size(), 2u);
    form.close();
    EXPECT_EQ(StubLog::count("sndQuit"), 1);
}

}  // namespace
