// The main window as designed: its frame, controls, pictures and menu.
#include "BoardFixture.h"

#include <QAction>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>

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
