// No libPitchlet.so anywhere the loader looks: a message naming it, then exit status 1.
#include "GameTestSupport.h"
#include "Module1.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using NoLibraryDeathTest = ::testing::Test;

TEST_F(NoLibraryDeathTest, FirstCallShowsTheLoaderMessageAndExits1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ModalWatcher watcher([](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (box != nullptr) {
                    std::fprintf(stderr, "[box %s] %s\n", qPrintable(box->windowTitle()),
                                 qPrintable(box->text()));
                    box->button(QMessageBox::Ok)->click();
                }
            });
            Module1::sndInit(0, -1);
        },
        ::testing::ExitedWithCode(1),
        "\\[box Echomemo\\] libPitchlet.so を読み込めません。.*libPitchlet.so: cannot open shared object file");
}

}  // namespace
