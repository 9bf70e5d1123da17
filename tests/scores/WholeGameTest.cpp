// One game played through the main window to its end, with the real score file beside the
// program: the last pair named opens the entry, the name lands in the file, the menu shows it.
#include "Form1.h"
#include "NextModal.h"
#include "SCORE1.h"
#include "TestFiles.h"
#include "frmScores.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

TEST(WholeGameTest, FinishedGameEntersTheTableAndTheMenuShowsIt) {
    // The path comes from the program itself and not from a scratch folder, so the file is removed
    // here and again at the end.
    const std::filesystem::path file = Form1::ScoreFilePath().toStdString();
    std::filesystem::remove(file);
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "dummy");  // the real tone player, heard by nobody
    }

    Form1 form;
    // The reader refers to form and has to be cleared while form still exists.
    SetScoreLevelReader([&form] { return form.Level; });
    // Start() does not return until its modal dialog is closed, so the click on its button must
    // come from inside that dialog's loop.
    OnNextModal([&] { form.Start(); }, [](QWidget &volume) {
        for (QPushButton *button : volume.findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("ＯＫ")) {
                button->click();
            }
        }
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A reference, so the checks below see the state as the game changes it.
    const Form1::GameState &game = form.state();
    ASSERT_EQ(game.NoteCount, 8);

    // Looking up both cards of a note in CardNote makes each try a hit: 8 pairs in 8 tries, which
    // is the score expected later.
    for (int16_t note = 0; note < game.NoteCount; ++note) {
        std::vector<int> cards;
        for (int k = 0; k < 2 * game.NoteCount; ++k) {
            if (game.CardNote[static_cast<std::size_t>(k)] == note) {
                cards.push_back(k);
            }
        }
        ASSERT_EQ(cards.size(), 2u);
        QTest::mouseClick(form.img_Card(cards[0]), Qt::LeftButton);
        QTest::mouseClick(form.img_Card(cards[1]), Qt::LeftButton);
        const auto name = [&] { QTest::mouseClick(form.Btn_Kenban(note), Qt::LeftButton); };
        // Naming any pair but the last opens no dialog, and OnNextModal would report that as a
        // failure.
        if (note + 1 < game.NoteCount) {
            name();
            continue;
        }
        OnNextModal(name, [](QWidget &modal) {
            auto *dialog = qobject_cast<frmScores *>(&modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->txtName->isVisible());
            EXPECT_EQ(dialog->txtScore->text(), QStringLiteral("8"));
            QTest::keyClicks(dialog->txtName, QStringLiteral("Mimi"));
            // The first Return goes to the name field, the second to the dialog, which must then
            // close: OnNextModal fails the test if it is still open.
            QTest::keyClick(dialog->txtName, Qt::Key_Return);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
    }
    EXPECT_EQ(game.Tries, 8);
    EXPECT_EQ(ReadBytes(file), "[HiScores1]\nScore1=8;Mimi\n");

    OnNextModal([&] { form.mnuSukoa()->trigger(); }, [](QWidget &modal) {
        auto *dialog = qobject_cast<frmScores *>(&modal);
        ASSERT_NE(dialog, nullptr);
        // Opened from the menu, the dialog only shows the table, so there is no field for a name.
        EXPECT_FALSE(dialog->txtName->isVisible());
        ASSERT_EQ(dialog->lstNames->count(), 1);
        EXPECT_EQ(dialog->lstNames->item(0)->text(), QStringLiteral("Mimi"));
        EXPECT_EQ(dialog->lstScores->item(0)->text(), QStringLiteral("8"));
        dialog->btnOK->click();
    });
    // Looking at the table must leave the file as it was.
    EXPECT_EQ(ReadBytes(file), "[HiScores1]\nScore1=8;Mimi\n");

    form.close();
    SetScoreLevelReader({});
    std::filesystem::remove(file);
}

// The score file lies in the program's own folder whatever bytes its name is made of: a name
// that is not UTF-8 cannot be held as text, and the file once went to the root instead.
TEST(WholeGameTest, ScoreFileLiesInTheProgramsFolderOfAnyName) {
    const std::string names[] = {"plain", "\xff\xfe-\x80\x81", "\x8e\x52\x93\x63 sjis",
                                 "caf\xc3\xa9"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ScratchFolder scratch;
        const std::filesystem::path folder = scratch.path() / name;
        std::filesystem::create_directory(folder);
        const std::filesystem::path probe = folder / "scores_path_probe";
        std::filesystem::copy_file(SCORES_PATH_PROBE, probe);
        const std::string command = "'" + probe.native() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadBytes(folder / "Echomemo.INI"), "[HiScores1]\nScore1=5;probe\n");
    }
}

}  // namespace
