// No libPitchlet.so anywhere the loader looks: a message naming it, then exit status 1.
#include "GameTestSupport.h"
#include "Module1.h"

#include <gtest/gtest.h>

namespace {

using NoLibraryDeathTest = ::testing::Test;

TEST_F(NoLibraryDeathTest, FirstCallShowsTheLoaderMessageAndExits1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AnsweringMessageBoxes([] { Module1::sndInit(0, -1); }), ::testing::ExitedWithCode(1),
        "\\[box Echomemo\\] libPitchlet.so を読み込めません。.*libPitchlet.so: cannot open shared object file");
}

}  // namespace
