// The main window as designed: its frame, controls, pictures and menu.
#include "BoardFixture.h"
#include "FormLook.h"
#include "NoteTable.h"

#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <string>

namespace {

// The fixed border is checked as equal minimum and maximum sizes. Positions and colours are read
// from the central widget, so the menu bar and window frame don't enter the 572 by 457 client
// area.
TEST_F(BoardTest, WindowFrameAndClientArea) {
    EXPECT_EQ(form.windowTitle(), "Echomemo");
    EXPECT_FALSE(form.windowIcon().isNull());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // fixed border
    EXPECT_EQ(form.centralWidget()->size(), QSize(572, 457));
    EXPECT_EQ(form.centralWidget()->palette().color(QPalette::Window), QColor(0, 255, 255));
    EXPECT_EQ(form.frm_Card()->palette().color(QPalette::Window), QColor(0, 255, 255));
    EXPECT_EQ(form.Frame2()->palette().color(QPalette::Window), QColor(0, 255, 255));
    EXPECT_EQ(form.frm_Card()->geometry(), QRect(24, 44, 525, 277));
    // The test sets no focus itself, so this pins which control holds it once the window is up:
    // the first command button.
    EXPECT_EQ(QApplication::focusWidget(), form.Command1(0));
}

TEST_F(BoardTest, LabelsAndCommands) {
    struct Row {
        QWidget *control;
        QRect place;
        const char16_t *caption;
        double points;
        bool bold;
    };
    // Each row's control must be a label or a push button, because the loop below reads the
    // caption through one of those two types.
    const std::vector<Row> rows{
        {form.Label(1), {24, 8, 265, 33}, u"Echomemo Ver1.2", 18, false},
        {form.Label(2), {444, 8, 53, 29}, u"回数", 18, false},
        {form.Label(3), {496, 8, 53, 29}, u"0", 18, false},
        {form.Command1(0), {24, 332, 121, 49}, u"はじめから", 14.25, true},
        {form.Command1(1), {24, 392, 121, 49}, u"おしまい", 14.25, true},
        {form.Command1(2), {172, 392, 121, 49}, u"ヒントを出す", 14.25, true},
    };
    for (const Row &row : rows) {
        const std::string name = row.control->objectName().toStdString();
        EXPECT_EQ(row.control->geometry(), row.place) << name;
        // QLabel and QPushButton share no base class with text(), so the cast picks the branch: a
        // null result for QLabel means the control is read as a button.
        const QString text = qobject_cast<QLabel *>(row.control)
                                 ? qobject_cast<QLabel *>(row.control)->text()
                                 : qobject_cast<QPushButton *>(row.control)->text();
        EXPECT_EQ(text, QString::fromUtf16(row.caption)) << name;
        // QFontInfo reports the family the system really matched, while font() only repeats what
        // was asked for. This line therefore fails when the font isn't installed, even if the
        // request was right.
        EXPECT_EQ(QFontInfo(row.control->font()).family(), "IPAPGothic") << name;
        EXPECT_DOUBLE_EQ(row.control->font().pointSizeF(), row.points) << name;
        EXPECT_EQ(row.control->font().bold(), row.bold) << name;
    }
    EXPECT_EQ(form.Label(1)->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(form.Label(2)->frameShape(), QFrame::Box);
    EXPECT_EQ(form.Label(3)->frameShape(), QFrame::Box);
    EXPECT_EQ(form.lbl_Ans()->frameShape(), QFrame::Box);
    // With autoFillBackground off, a label doesn't paint its own background, so the cyan of the
    // window shows through.
    for (QLabel *label : {form.Label(1), form.Label(2), form.Label(3), form.lbl_Ans()}) {
        EXPECT_FALSE(label->autoFillBackground());
    }
    EXPECT_DOUBLE_EQ(form.lbl_Ans()->font().pointSizeF(), 24.0);
    EXPECT_EQ(form.Command1(0)->toolTip(), "ゲームをはじめからやり直します");
    EXPECT_EQ(form.Command1(1)->toolTip(), "ｹﾞｰﾑを終わります");
    EXPECT_EQ(form.Command1(2)->toolTip(), "ヒントが出ます。 ハイスコアは載りません");
}

// Cards stand in three rows of nine, 56 pixels apart across and 84 down. Card 14 is in row 1,
// column 5, so it sits at 12 + 5 * 56 = 292 and 16 + 84 = 100. Widths and heights vary by a pixel
// between cards, so the sampled rectangles are written out and not computed.
TEST_F(BoardTest, CardGrid) {
    struct Place {
        int card;
        QRect inFrame;
    };
    for (const Place &p : {Place{0, {12, 16, 52, 80}}, Place{8, {460, 16, 52, 80}},
                           Place{9, {12, 100, 52, 80}}, Place{11, {124, 100, 51, 81}},
                           Place{14, {292, 100, 52, 80}}, Place{15, {348, 100, 51, 80}},
                           Place{18, {12, 184, 51, 80}}, Place{26, {460, 184, 51, 80}}}) {
        EXPECT_EQ(form.img_Card(p.card)->geometry(), p.inFrame) << p.card;
        EXPECT_EQ(form.img_Card(p.card)->parentWidget(), form.frm_Card());
    }
    // Copies of a QPixmap share one cacheKey, so equal keys prove that the cards show the same
    // picture and not separately loaded ones.
    const qint64 picture = form.img_Card(0)->pixmap().cacheKey();
    for (int k = 0; k < Form1::CardCount; ++k) {
        EXPECT_TRUE(form.img_Card(k)->hasScaledContents());
        EXPECT_EQ(form.img_Card(k)->pixmap().cacheKey(), picture);
        // The larger deal uses 13 pairs, cards 0 to 25, so card 26 belongs to no deal and stays
        // hidden.
        EXPECT_EQ(form.img_Card(k)->isVisible(), k != 26) << k;
        EXPECT_EQ(form.img_Card(k)->focusPolicy(), Qt::NoFocus);
    }
    // The picture is larger than the 52 by 80 control, which is why the cards need scaled
    // contents.
    EXPECT_EQ(form.img_Card(0)->pixmap().size(), QSize(64, 96));
}

TEST_F(BoardTest, Menu) {
    const QList<QAction *> bar = form.menuBar()->actions();
    // The size checks are ASSERTs because the lines after them index into the lists.
    ASSERT_EQ(bar.size(), 1);
    EXPECT_EQ(bar[0]->text(), "各種設定");
    const QList<QAction *> items = form.mnuSetei()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], form.mnuReStart());
    EXPECT_EQ(items[0]->text(), "はじめから");
    EXPECT_EQ(items[1]->menu(), form.mnu_LevelMain());
    EXPECT_EQ(items[1]->text(), "レベル");
    EXPECT_EQ(items[2]->text(), "スコアを見る");
    EXPECT_EQ(items[3]->text(), "終了");
    const QList<QAction *> levels = form.mnu_LevelMain()->actions();
    ASSERT_EQ(levels.size(), 2);
    EXPECT_EQ(levels[0]->text(), "半音無し（全８音）");
    EXPECT_EQ(levels[1]->text(), "半音あり（全１３音）");
    EXPECT_TRUE(levels[0]->isChecked());
    EXPECT_FALSE(levels[1]->isChecked());
    // An ampersand in an action's text would mark the next letter as a keyboard mnemonic, so its
    // absence together with the empty shortcuts means the menu has no accelerators.
    for (QAction *item : {items[0], items[1], items[2], items[3], levels[0], levels[1]}) {
        EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
        EXPECT_FALSE(item->text().contains('&'));
    }
}

}  // namespace

// The look as drawn at 96 dpi, in an active window.
class Form1LookTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!At96Dpi()) {
            GTEST_SKIP() << "the screen is not at 96 dpi";
        }
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QColor Cyan = QColor(0, 255, 255);
};

TEST_F(Form1LookTest, BorderedLabelsShowTheirWholeTextAtTheirInnerEdge) {
    ExpectTextInsideBorder(&form, form.Label(2), Cyan);
    ExpectTextInsideBorder(&form, form.Label(3), Cyan);
    // The widest of the note names the game shows.
    const QFontMetrics metrics(form.lbl_Ans()->font());
    QString widest;
    for (const NoteRow &row : NoteTable) {
        const QString name = QString::fromUtf8(row.name);
        if (metrics.horizontalAdvance(name) > metrics.horizontalAdvance(widest)) {
            widest = name;
        }
    }
    form.lbl_Ans()->setText(widest);
    ExpectTextInsideBorder(&form, form.lbl_Ans(), Cyan);
}

TEST_F(Form1LookTest, FramesFillWithTheirBackColour) {
    for (QWidget *frame : {form.frm_Card(), form.Frame2()}) {
        const QImage image = Drawn(&form);
        const QPoint origin = frame->mapTo(&form, QPoint(0, 0));
        // Inside the frame's edge, between the controls it holds.
        const QRect inside = QRect(origin, frame->size()).adjusted(3, 3, -3, -3);
        int other = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                QWidget *on = frame->childAt(frame->mapFrom(&form, QPoint(x, y)));
                other += on == nullptr && image.pixelColor(x, y) != Cyan;
            }
        }
        EXPECT_EQ(other, 0) << frame->objectName().toStdString();
    }
}

TEST_F(Form1LookTest, KeysKeepTheirFaceInEveryState) {
    struct Key {
        int index;
        QColor face;
        int top;  // below the black keys that lie over the white ones
    };
    // Each state is entered as a player enters it; `enter` says whether the key is in it.
    struct State {
        const char *name;
        std::function<bool(const Key &, QPushButton *, QPoint)> enter;
        std::function<void(QPushButton *, QPoint)> leave;
    };
    const State states[] = {
        {"normal", [](const Key &, QPushButton *, QPoint) { return true; },
         [](QPushButton *, QPoint) {}},
        // Tabbed to: the platform style marks a focus reached from the keyboard.
        {"focused",
         [this](const Key &k, QPushButton *key, QPoint) {
             QWidget *before = k.index == 0 ? form.Command1(2) : form.Btn_Kenban(k.index - 1);
             before->setFocus(Qt::OtherFocusReason);
             QTest::keyClick(before, Qt::Key_Tab);
             return key->hasFocus();
         },
         [](QPushButton *, QPoint) {}},
        {"pressed",
         [](const Key &, QPushButton *key, QPoint on) {
             QTest::mousePress(key, Qt::LeftButton, {}, on);
             return key->isDown();
         },
         [](QPushButton *key, QPoint on) { QTest::mouseRelease(key, Qt::LeftButton, {}, on); }},
        {"hovered",
         [](const Key &, QPushButton *key, QPoint on) {
             QTest::mouseMove(key, on);
             return key->underMouse();
         },
         [this](QPushButton *, QPoint) { QTest::mouseMove(&form, QPoint(1, 1)); }},
        {"default",
         [](const Key &, QPushButton *key, QPoint) {
             key->setDefault(true);
             return key->isDefault();
         },
         [](QPushButton *key, QPoint) { key->setDefault(false); }},
    };
    for (const Key &k : {Key{0, Qt::white, 57}, Key{3, Qt::white, 57}, Key{8, Qt::black, 0},
                         Key{10, Qt::black, 0}}) {
        QPushButton *key = form.Btn_Kenban(k.index);
        const QPoint on(key->width() / 2, (k.top + key->height()) / 2);
        for (const State &state : states) {
            const std::string what = "key " + std::to_string(k.index) + ' ' + state.name;
            form.Command1(0)->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(state.enter(k, key, on)) << what;
            // The face, but for a rim of 4 pixels where an edge or a focus mark may lie.
            const QRect face = QRect(key->mapTo(&form, QPoint(0, k.top)),
                                     QSize(key->width(), key->height() - k.top))
                                   .adjusted(4, 4, -4, -4);
            EXPECT_EQ(PixelsOtherThan(Drawn(&form), face, k.face), 0) << what;
            state.leave(key, on);
        }
    }
}

TEST_F(Form1LookTest, LevelMenuMarksTheChosenLevelOnly) {
    QMenu *menu = form.mnu_LevelMain();
    menu->popup(form.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Each item drawn as it is and drawn as an item that cannot be checked at all.
    const auto drawn = [menu](QAction *item) {
        return Drawn(menu).copy(menu->actionGeometry(item));
    };
    QAction *chosen = form.mnu_Level(0);
    QAction *other = form.mnu_Level(1);
    ASSERT_TRUE(chosen->isChecked());
    ASSERT_FALSE(other->isChecked());
    const QImage chosenDrawn = drawn(chosen);
    const QImage otherDrawn = drawn(other);
    chosen->setCheckable(false);
    other->setCheckable(false);
    const QImage chosenPlain = drawn(chosen);
    const QImage otherPlain = drawn(other);
    chosen->setCheckable(true);
    other->setCheckable(true);
    chosen->setChecked(true);
    menu->close();
    EXPECT_NE(chosenDrawn, chosenPlain) << "no mark beside the chosen level";
    EXPECT_EQ(otherDrawn, otherPlain) << "a mark beside the other level";
}
