#include "FormLook.h"
#include "NextModal.h"
#include "ScoreFixture.h"
#include "ShowScores.h"
#include "Twips.h"
#include "frmScores.h"

#include "Profile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another game holding the score file's lock.
class FileHold {
public:
    explicit FileHold(const std::string &lockFile)
        : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~FileHold() { ::close(fd_); }
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;

private:
    int fd_;
};

class frmScoresTest : public ScoreFixture {
protected:
    // Opens the dialog with `open` and runs `act` on it inside its modal loop. `act` is expected
    // to close it; a dialog left open is a failure and is closed so the test goes on.
    static void withDialog(const std::function<void()> &open,
                           const std::function<void(frmScores &)> &act) {
        OnNextModal(open, [&](QWidget &modal) {
            auto *dialog = qobject_cast<frmScores *>(&modal);
            // A failed ASSERT returns from this lambda only, so `act` never gets a null dialog,
            // while the test body carries on after withDialog.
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

    // isVisible() is true only while the dialog itself is shown, so both mode checks must run
    // inside the modal loop.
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
        // The default button is what Enter presses: in entry mode that stores the score, here it
        // closes the dialog.
        EXPECT_TRUE(dialog.btnOK->isDefault());
        EXPECT_EQ(dialog.frameGeometry().height(), Twips::ToPixels(3360));  // outer, frame included
    }

    // Where an entry-mode opening puts the dialog's top edge (an empty table, nothing stored).
    int entryModeTop() const {
        int top = 0;
        // A path of its own keeps this probe away from the file the calling test compares.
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

        // Types 21 letters; the field keeps the first 20, so the final "u" is lost.
        QTest::keyClicks(dialog.txtName, QStringLiteral("abcdefghijklmnopqrstu"));
        EXPECT_EQ(dialog.txtName->text(), QStringLiteral("abcdefghijklmnopqrst"));
        // Read before Enter, because the switch to view mode changes the height and must leave the
        // top edge where it was.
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
        // 9 beats 10 and takes place 1, the others move down one, and 50 falls off the five-place
        // table.
        QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier);  // the access key of "&OK"
        // An access key clicks the button after showing it pressed for a moment.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.btnNewScore->isHidden(); }));

        expectViewMode(dialog);
        EXPECT_EQ(rows(dialog.lstNames), (QStringList{"  Ann  ", "P1", "P2", "P3", "P4"}));
        EXPECT_EQ(rows(dialog.lstScores), (QStringList{"9", "10", "20", "30", "40"}));
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    });
    // The file holds the name without its outer blanks, although the list still shows it as typed.
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=9;Ann\nScore2=10;P1\nScore3=20;P2\nScore4=30;P3\n"
                       "Score5=40;P4\n");
}

TEST_F(frmScoresTest, AccessKeyAndEnterTogetherStoreOneEntry) {
    fileWith({10});
    withDialog([&] { ShowScores(9, title, path()); }, [&](frmScores &dialog) {
        QTest::keyClicks(dialog.txtName, QStringLiteral("Bo"));
        QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier);  // clicks a moment later
        QTest::keyClick(dialog.txtName, Qt::Key_Return);       // clicks at once
        // Keeps the event loop running long enough for the delayed access-key click to arrive
        // after Enter has already stored the entry. A second store would list "Bo" twice.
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
        // Takes the title and the file path, so each case picks its own way into the dialog.
        std::function<void(const QString &, const QString &)> open;
    };
    // The first case ties with the last place: 50 against a full table ending in 50 does not
    // enter, so even ShowScores opens in view mode.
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
    // Measured once before the loop, since it opens and closes an entry-mode dialog of its own.
    const int centredTop = entryModeTop();
    for (const ViewCase &c : cases) {
        SCOPED_TRACE(c.what);
        fileWith(c.table);
        const std::string before = bytes();
        withDialog([&] { c.open(title, path()); }, [&](frmScores &dialog) {
            expectViewMode(dialog);
            // Free places get no row: two stored scores give two rows, and an empty table gives
            // none.
            EXPECT_EQ(dialog.lstScores->count(), static_cast<int>(c.table.size()));
            EXPECT_EQ(dialog.lstNames->count(), static_cast<int>(c.table.size()));
            // Centred for the entry-mode height, then shortened below that top edge.
            EXPECT_EQ(dialog.frameGeometry().top(), centredTop);
            // Escape must leave the dialog open; the Enter that follows is what closes it.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_TRUE(dialog.isVisible());
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
        EXPECT_EQ(bytes(), before);
    }
}

// Opens view mode first, so that hidden fields or a shortened height carried over from it would
// fail the entry-mode check.
TEST_F(frmScoresTest, EntryModeAfterViewModeStartsFromTheDesign) {
    fileWith({20});
    withDialog([&] { ShowScoresView(title, path()); },
               [](frmScores &dialog) { dialog.btnOK->click(); });
    withDialog([&] { ShowScores(25, title, path()); }, [](frmScores &dialog) {
        expectEntryMode(dialog);
        EXPECT_EQ(dialog.txtName->text(), QString());
        EXPECT_EQ(dialog.txtScore->text(), QStringLiteral("25"));
        EXPECT_EQ(rows(dialog.lstNames), QStringList{QStringLiteral("P1")});
        // Enter with no name typed still stores the score: 25 ranks behind 20 and its line ends
        // right after the semicolon.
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
        // The typed name makes a wrong store visible, as closing the window must drop it from the
        // file and from the table in memory.
        QTest::keyClicks(dialog.txtName, QStringLiteral("Zed"));
        QTest::keyClick(dialog.txtName, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        expectEntryMode(dialog);
        dialog.close();
    });
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(SCORE1::ScoreCount, 1);
}

// The message box that `open` shows next: its caption, its text and its one OK button, which
// is pressed. Returns whether one was shown.
bool AnswerMessage(const std::function<void()> &open, const QString &text) {
    bool shown = false;
    OnNextModal(open, [&](QWidget &modal) {
        auto *box = qobject_cast<QMessageBox *>(&modal);
        ASSERT_NE(box, nullptr) << "not a message box";
        shown = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Echomemo"));
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    return shown;
}

// Both ways to the table name the key that spoils it, show no table and write nothing.
TEST_F(frmScoresTest, UnreadableTableIsSaidAndShowsNoDialog) {
    setBytes("[HiScores1]\nScore1=10;A\nScore2=abc;B\n");
    const std::string before = bytes();
    SCORE1::NewScore = 77;
    SCORE1::ViewOnly = 0;
    const QString text =
        QStringLiteral("スコアファイルが読めません（[HiScores1] Score2）。\n") + path();
    const std::function<void()> paths[] = {
        [&] { ShowScores(5, title, path()); },
        [&] { ShowScoresView(title, path()); },
    };
    for (const auto &open : paths) {
        bool tableShown = false;
        EXPECT_TRUE(AnswerMessage(
            [&] {
                // Anything modal after the message box would be the table.
                QTimer guard;
                guard.setSingleShot(true);
                QObject::connect(&guard, &QTimer::timeout, [&] {
                    QWidget *modal = QApplication::activeModalWidget();
                    if (qobject_cast<QMessageBox *>(modal) != nullptr) {
                        guard.start(200);  // not yet answered (a busy machine): look again
                    } else if (modal != nullptr) {
                        tableShown = qobject_cast<frmScores *>(modal) != nullptr;
                        modal->close();
                    }
                });
                EXPECT_THROW(
                    {
                        guard.start(200);
                        open();
                    },
                    ScoreLoadError);
                QCoreApplication::processEvents();
            },
            text));
        EXPECT_FALSE(tableShown);
        EXPECT_EQ(SCORE1::ScoreFile, path());
        EXPECT_EQ(SCORE1::ScoreTitle, title);
        EXPECT_EQ(SCORE1::NewScore, 77);
        EXPECT_EQ(SCORE1::ViewOnly, 0);
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(folder.entries(), 1);
    }
}

// An entry that cannot be stored is said, naming the file; the dialog then lists what the file
// holds, and the file is as it was.
TEST_F(frmScoresTest, EntryNotStoredIsSaidAndTheFileIsListed) {
    struct Failure {
        const char *what;
        std::function<void(const std::string &file)> make;
        std::vector<int32_t> table;  // in the file, and listed afterwards
    };
    std::optional<FileHold> lock;
    const Failure cases[] = {
        {"read-only file", [](const std::string &f) { ::chmod(f.c_str(), 0444); }, {10, 20}},
        {"full disk", [](const std::string &) { ProfileTesting::SetDiskRoom(30); }, {10, 20}},
        {"lock held by another game",
         [&](const std::string &f) {
             ProfileTesting::SetLockWait(std::chrono::milliseconds(100));
             lock.emplace(f + ".lock");
         },
         {10, 20}},
        {"link to nothing",
         [](const std::string &f) {
             std::filesystem::remove(f);
             std::filesystem::create_symlink("nowhere.INI", f);
         },
         {}},
    };
    for (const Failure &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const std::string file = (scratch.path() / "Echomemo.INI").string();
        WriteBytes(file, levelText(c.table));
        c.make(file);
        const std::string before = ReadBytes(file);
        withDialog([&] { ShowScores(5, title, QString::fromStdString(file)); },
                   [&](frmScores &dialog) {
                       expectEntryMode(dialog);
                       QTest::keyClicks(dialog.txtName, QStringLiteral("Me"));
                       EXPECT_TRUE(AnswerMessage(
                           [&] { QTest::keyClick(dialog.txtName, Qt::Key_Return); },
                           QStringLiteral("スコアを記録できません。\n") +
                               QString::fromStdString(file)));
                       expectViewMode(dialog);
                       QStringList scores;
                       for (int32_t score : c.table) {
                           scores << QString::number(score);
                       }
                       EXPECT_EQ(rows(dialog.lstScores), scores);
                       dialog.btnOK->click();
                   });
        EXPECT_EQ(ReadBytes(file), before);
        ProfileTesting::SetDiskRoom(std::nullopt);
        ProfileTesting::SetLockWait(std::chrono::seconds(5));
        lock.reset();
    }
}

// The file changed under the open dialog: the entry is not stored, that is said, nothing is
// written, and the lists show the table as it then is, emptied when there is none.
TEST_F(frmScoresTest, EntryIntoAFileChangedMeanwhileIsSaid) {
    struct Change {
        const char *what;
        std::function<void()> make;
        QString message;
        QStringList listed;  // the scores
    };
    const Change cases[] = {
        {"a table that cannot be read",
         [&] { setBytes("[HiScores1]\nScore1=10;A\nScore2=2O;B\n"); },
         QStringLiteral("スコアファイルが読めません（[HiScores1] Score2）。\n") + path(),
         {"10", "20"}},
        {"a folder in its place",
         [&] {
             std::filesystem::remove(path().toStdString());
             std::filesystem::create_directory(path().toStdString());
         },
         QStringLiteral("スコアを記録できません。\n") + path(), {}},
    };
    const auto atPath = [&] {
        return std::filesystem::is_directory(path().toStdString()) ? std::string("a folder")
                                                                   : bytes();
    };
    for (const Change &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path().toStdString());
        fileWith({10, 20});
        std::string before;
        withDialog([&] { ShowScores(5, title, path()); }, [&](frmScores &dialog) {
            c.make();
            before = atPath();
            EXPECT_TRUE(AnswerMessage([&] { QTest::keyClick(dialog.txtName, Qt::Key_Return); },
                                      c.message));
            expectViewMode(dialog);
            EXPECT_EQ(rows(dialog.lstScores), c.listed);
            EXPECT_EQ(dialog.lstNames->count(), c.listed.size());
            dialog.btnOK->click();
        });
        EXPECT_EQ(atPath(), before);
        EXPECT_EQ(folder.entries(), 2);  // the file (or the folder) and its lock
    }
}

// The 20 characters are characters: one outside the BMP (an emoji, two UTF-16 units) as the
// 20th is taken whole, as the 21st refused whole; it is never cut in half.
TEST_F(frmScoresTest, NameLimitCountsCharactersNotHalves) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const auto type = [](QLineEdit *box, const QString &text) {
        // As an input method delivers it: the whole character in one key event.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(box, &press);
    };
    withDialog([&] { ShowScores(15, title, path()); }, [&](frmScores &dialog) {
        QTest::keyClicks(dialog.txtName, QString(19, u'a'));
        type(dialog.txtName, emoji);
        EXPECT_EQ(dialog.txtName->text(), QString(19, u'a') + emoji);
        type(dialog.txtName, emoji);
        QTest::keyClicks(dialog.txtName, QStringLiteral("b"));
        EXPECT_EQ(dialog.txtName->text(), QString(19, u'a') + emoji);
        dialog.txtName->end(false);
        QTest::keyClick(dialog.txtName, Qt::Key_Backspace);
        EXPECT_EQ(dialog.txtName->text(), QString(19, u'a'));
        type(dialog.txtName, emoji);
        QTest::keyClick(dialog.txtName, Qt::Key_Return);
        dialog.btnOK->click();
    });
    EXPECT_EQ(bytes(), "[HiScores1]\nScore1=15;" + std::string(19, 'a') + "\xF0\x9F\x98\x80\n");
}

// A name of the game's first system (code page 932) is listed as its Japanese text.
TEST_F(frmScoresTest, ShiftJisNamesAreListedAsJapanese) {
    setBytes("[HiScores1]\nScore1=10;\x8e\x52\x93\x63\x81\x40\x91\xbe\x98\x59\n"
             "Score2=20;ab\xff\nScore3=30;\x83\x5c\x83\x74\x83\x67\n");
    withDialog([&] { ShowScoresView(title, path()); }, [&](frmScores &dialog) {
        EXPECT_EQ(rows(dialog.lstNames),
                  (QStringList{QStringLiteral("山田　太郎"), QStringLiteral("ab\uFFFD"),
                               QStringLiteral("ソフト")}));
        dialog.btnOK->click();
    });
}

}  // namespace
