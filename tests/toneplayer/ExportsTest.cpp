// libPitchlet.so exports the six routines under their plain names and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(ExportsTest, ExactlyTheSixRoutines) {
    // -D reads the dynamic symbol table, and --defined-only leaves out what the library merely
    // imports.
    const std::string command = std::string("nm -D --defined-only '") + PITCHLET_LIBRARY + "'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (name.empty()) {  // undefined-address symbols print no address
            name = type;
            type = address;
        }
        names.insert(name);
        // "T" marks a global symbol in the code section. Comparing both sets catches a stray data
        // export as well as a routine exported as something other than code.
        if (type == "T") functions.insert(name);
    }
    // A failed nm gives a non-zero status, so its missing output is not mistaken for missing
    // exports.
    ASSERT_EQ(pclose(pipe), 0) << command;
    const std::set<std::string> six = {"sndAbort",       "sndInit",  "sndPlay", "sndQuit",
                                       "sndSetCallback", "sndStatus"};
    EXPECT_EQ(names, six);
    EXPECT_EQ(functions, six);
}

}  // namespace
