#include "FormLook.h"
#include "NextModal.h"
#include "ScoreFixture.h"
#include "Twips.h"
#include "frmScores.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

class frmScoresTest : public ScoreFixture {
protected:
    // A level-0 file holding the scores in place order, named P1, P2, ...
    void fileWith(const std::vector<int32_t> &scores) const {
        std::string text = "[HiScores1]\n";
        for (std::size_t i = 0; i < scores.size(); ++i) {
            text += "Score" + std::to_string(i + 1) + "=" + std::to_string(scores[i]) + ";P" +
                    std::to_string(i + 1) + "\n";
        }
        setBytes(text);
    }

    // Opens the dialog with `open` and runs `act` on it inside its modal loop. `act` is expected
    // to close it; a dialog left open is a failure and is closed so the test goes on.
    static void withDialog(const std::function<void()> &open,
                           const std::function<void(frmScores &)> &act) {
        OnNextModal(open, [&](QWidget &modal) {
            auto *dialog = qobject_cast<frmScores *>(&modal);
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
    }

    static QStringList rows(const QListWidget *list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            texts << list->item(i)->text();
        }
        return texts;
    }

    static void expectEntryMode(const frmScores &dialog) {
        EXPECT_TRUE(dialog.txtName->isVisible());
        EXPECT_TRUE(dialog.txtScore->isVisible());
        EXPECT_TRUE(dialog.txtScore->isReadOnly());
        EXPECT_TRUE(dialog.btnNewScore->isVisible());
        EXPECT_TRUE(dialog.btnNewScore->isDefault());
        EXPECT_FALSE(dialog.btnOK->isVisible());
        // The design's size is the client area's.
        EXPECT_EQ(dialog.size(), QSize(Twips::ToPixels(4230), Twips::ToPixels(3420)));
    }

    static void expectViewMode(const frmScores &dialog) {
        EXPECT_FALSE(dialog.txtName->isVisible());
        EXPECT_FALSE(dialog.txtScore->isVisible());
        EXPECT_FALSE(dialog.btnNewScore->isVisible());
        EXPECT_TRUE(dialog.btnOK->isVisible());
        EXPECT_TRUE(dialog.btnOK->isDefault());
        EXPECT_EQ(dialog.frameGeometry().height(), Twips::ToPixels(3360));  // outer, frame included
    }

    // Where an entry-mode opening puts the dialog's top edge (an empty table, nothing stored).
    int entryModeTop() const {
        int top = 0;
        const QString empty = path() + QStringLiteral(".empty");
        withDialog([&] { ShowScores(1, title, empty); }, [&](frmScores &dialog) {
            expectEntryMode(dialog);
            top = dialog.frameGeometry().top();
            dialog.close();
        });
        return top;
    }

    const QString title = QStringLiteral("Echomemo");
};

TEST_F(frmScoresTest, EmptyTableTakesAnEntryTypedAndStoredWithEnter) {
    withDialog([&] { ShowScores(15, title, path()); }, [&](frmScores &dialog) {
        expectEntryMode(dialog);
        EXPECT_EQ(dialog.windowTitle(), title);
        EXPECT_EQ(QApplication::focusWidget(), dialog.txtName);
        EXPECT_EQ(dialog.txtScore->text(), QStringLiteral("15"));
        EXPECT_EQ(dialog.lstNames->count(), 0);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

        QTest::keyClicks(dialog.txtName, QStringLiteral("abcdefghijklmnopqrstu"));
        EXPECT_EQ(dialog.txtName->text(), QStringLiteral("abcdefghijklmnopqrst"));
        const int top = dialog.frameGeometry().top();
        QTest::keyClick(dialog.txtName, Qt::Key_Return);

        expectViewMode(dialog);
        EXPECT_EQ(dialog.frameGeometry().top(), top);
        EXPECT_EQ(rows(dialog.lstNames), QStringList{QStringLiteral("abcdefghijklmnopqrst")});
        EXPECT_EQ(rows(dialog.lstScores), QStringList{QStringLiteral("15")});
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=15;abcdefghijklmnopqrst\n");
}

TEST_F(frmScoresTest, FullTableEntryDropsTheWorstAndListsTheNameAsTyped) {
    fileWith({10, 20, 30, 40, 50});
    withDialog([&] { ShowScores(9, title, path()); }, [&](frmScores &dialog) {
        expectEntryMode(dialog);
        EXPECT_EQ(rows(dialog.lstScores),
                  (QStringList{"10", "20", "30", "40", "50"}));
        QTest::keyClicks(dialog.txtName, QStringLiteral("  Ann  "));
        QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier);  // the access key of "&OK"
        // An access key clicks the button after showing it pressed for a moment.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.btnNewScore->isHidden(); }));

        expectViewMode(dialog);
        EXPECT_EQ(rows(dialog.lstNames), (QStringList{"  Ann  ", "P1", "P2", "P3", "P4"}));
        EXPECT_EQ(rows(dialog.lstScores), (QStringList{"9", "10", "20", "30", "40"}));
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    });
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=9;Ann\nScore2=10;P1\nScore3=20;P2\nScore4=30;P3\n"
                       "Score5=40;P4\n");
}

TEST_F(frmScoresTest, AccessKeyAndEnterTogetherStoreOneEntry) {
    fileWith({10});
    withDialog([&] { ShowScores(9, title, path()); }, [&](frmScores &dialog) {
        QTest::keyClicks(dialog.txtName, QStringLiteral("Bo"));
        QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier);  // clicks a moment later
        QTest::keyClick(dialog.txtName, Qt::Key_Return);       // clicks at once
        QTest::qWait(300);
        expectViewMode(dialog);
        EXPECT_EQ(rows(dialog.lstNames), (QStringList{"Bo", "P1"}));
        dialog.btnOK->click();
    });
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=9;Bo\nScore2=10;P1\n");
}

TEST_F(frmScoresTest, ViewModeShowsTheTableAndWritesNothing) {
    struct ViewCase {
        const char *what;
        std::vector<int32_t> table;
        std::function<void(const QString &, const QString &)> open;
    };
    const ViewCase cases[] = {
        {"score that does not enter", {10, 20, 30, 40, 50},
         [](const QString &t, const QString &f) { ShowScores(50, t, f); }},
        {"menu with free places", {20, 1500}, [](const QString &t, const QString &f) {
             ShowScoresView(t, f);
         }},
        {"menu with a full table above 1000", {1001, 1002, 1003, 1004, 1005},
         [](const QString &t, const QString &f) { ShowScoresView(t, f); }},
        {"menu with an empty table", {}, [](const QString &t, const QString &f) {
             ShowScoresView(t, f);
         }},
    };
    const int centredTop = entryModeTop();
    for (const ViewCase &c : cases) {
        SCOPED_TRACE(c.what);
        fileWith(c.table);
        const std::string before = bytes();
        withDialog([&] { c.open(title, path()); }, [&](frmScores &dialog) {
            expectViewMode(dialog);
            EXPECT_EQ(dialog.lstScores->count(), static_cast<int>(c.table.size()));
            EXPECT_EQ(dialog.lstNames->count(), static_cast<int>(c.table.size()));
            // Centred for the entry-mode height, then shortened below that top edge.
            EXPECT_EQ(dialog.frameGeometry().top(), centredTop);
            QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_TRUE(dialog.isVisible());
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
        EXPECT_EQ(bytes(), before);
    }
}

TEST_F(frmScoresTest, EntryModeAfterViewModeStartsFromTheDesign) {
    fileWith({20});
    withDialog([&] { ShowScoresView(title, path()); },
               [](frmScores &dialog) { dialog.btnOK->click(); });
    withDialog([&] { ShowScores(25, title, path()); }, [](frmScores &dialog) {
        expectEntryMode(dialog);
        EXPECT_EQ(dialog.txtName->text(), QString());
        EXPECT_EQ(dialog.txtScore->text(), QStringLiteral("25"));
        EXPECT_EQ(rows(dialog.lstNames), QStringList{QStringLiteral("P1")});
        QTest::keyClick(dialog.txtName, Qt::Key_Return);
        dialog.btnOK->click();
    });
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=20;P1\nScore2=25;\n");
}

TEST_F(frmScoresTest, HeadingsShowTheirWholeTextAtTheirInnerEdge) {
    if (!At96Dpi()) {
        GTEST_SKIP() << "the screen is not at 96 dpi";
    }
    withDialog([&] { ShowScoresView(title, path()); }, [](frmScores &dialog) {
        for (const QLabel *heading : {dialog.Label1, dialog.Label2, dialog.Label3}) {
            ExpectTextInsideBorder(&dialog, heading, QColor(0, 255, 255));
        }
        dialog.btnOK->click();
    });
}

TEST_F(frmScoresTest, EscapeDoesNothingAndAWindowCloseStoresNothing) {
    fileWith({20});
    const std::string before = bytes();
    withDialog([&] { ShowScores(5, title, path()); }, [](frmScores &dialog) {
        QTest::keyClicks(dialog.txtName, QStringLiteral("Zed"));
        QTest::keyClick(dialog.txtName, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        expectEntryMode(dialog);
        dialog.close();
    });
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(SCORE1::ScoreCount, 1);
}

TEST_F(frmScoresTest, FailedLoadShowsNoDialogFromEitherPath) {
    setBytes("[HiScores1]\nScore1=10;A\nScore2=abc;B\n");
    const std::string before = bytes();
    SCORE1::NewScore = 77;
    SCORE1::ViewOnly = 0;
    const std::function<void()> paths[] = {
        [&] { ShowScores(5, title, path()); },
        [&] { ShowScoresView(title, path()); },
    };
    for (const auto &open : paths) {
        bool shown = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        guard.start(0);
        EXPECT_THROW(open(), ScoreLoadError);
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown);
        EXPECT_EQ(SCORE1::ScoreFile, path());
        EXPECT_EQ(SCORE1::ScoreTitle, title);
        EXPECT_EQ(SCORE1::NewScore, 77);
        EXPECT_EQ(SCORE1::ViewOnly, 0);
        EXPECT_EQ(bytes(), before);
    }
}

}  // namespace
