#include "Profile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    // The explicit length keeps inner NULs, where the one-argument string constructor would stop
    // at the first. For "a\0b" N is 4, so 3 bytes are taken.
    return std::string(literal, N - 1);
}

// Strips blanks but no tabs or line ends. For a string of blanks the first erase empties it; the
// second search then gives npos, and npos + 1 wraps to 0, which is a valid position in an empty
// string.
std::string Trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class ProfileTest : public ::testing::Test {
protected:
    void TearDown() override {
        ProfileTesting::SetBeforeReplaceHook({});
        ProfileTesting::SetDiskRoom(std::nullopt);
        ProfileTesting::SetLockWait(std::chrono::seconds(5));
    }

    std::string file() const { return (folder.path() / "Echomemo.INI").string(); }

    // Reads through a buffer prefilled with '#', so the terminating NUL must come from the call
    // itself. The size has to be at least 1, because the checks below look for that NUL.
    std::string read(const char *section, const char *key, const char *def = "",
                     int32_t size = 255) const {
        std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 1), '#');
        const int32_t n =
            GetPrivateProfileStringA(section, key, def, buffer.data(), size, file().c_str());
        // The return value counts the characters copied, without the NUL.
        EXPECT_EQ(std::string(buffer.data()).size(), static_cast<std::size_t>(n));
        return std::string(buffer.data(), static_cast<std::size_t>(n));
    }

    ScratchFolder folder;
};

// The content is a std::string since it may hold NUL bytes; the names are plain C strings, as the
// call takes them.
struct ReadCase {
    const char *what;
    std::string content;
    const char *section;
    const char *key;
    std::string expected;
};

TEST_F(ProfileTest, ReadsWhatTheFileSays) {
    const std::string garbage = Bytes("\x00\xff\xfe\r\x01[\x80]=\x00\n");
    const ReadCase cases[] = {
        {"plain", "[S]\nK=v\n", "S", "K", "v"},
        {"names ignore case", "[hiscores1]\nSCORE1=12;A\n", "HiScores1", "Score1", "12;A"},
        {"spaces around names and value", "  [ S ]  \n  K  =  a b  \n", "S", "K", "a b"},
        {"only the first = separates", "[S]\nK=a=b;c\n", "S", "K", "a=b;c"},
        {"empty value", "[S]\nK=\nL=x\n", "S", "K", ""},
        {"missing key", "[S]\nL=x\n", "S", "K", "dflt"},
        {"missing section", "[T]\nK=x\n", "S", "K", "dflt"},
        {"key in another section", "[T]\nK=x\n[S]\nL=y\n", "S", "K", "dflt"},
        {"key before any section", "K=x\n[S]\n", "S", "K", "dflt"},
        {"[ inside a line opens nothing", "[T]\nK=[S]\nX [S]\n\t [S]\nK=v\n", "S", "K", "v"},
        {"comment line", "[S]\n;K=x\nK=y\n", "S", "K", "y"},
        {"CR LF endings", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", "v"},
        {"no line ending at the end", "[S]\nK=v", "S", "K", "v"},
        {"byte-order mark", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
        {"first of two sections", "[S]\nK=1\n[T]\n[S]\nK=2\nL=3\n", "S", "L", "dflt"},
        {"first of two keys", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        {"line without =", "[S]\nK\nK=v\n", "S", "K", "v"},
        {"value ends at a NUL", Bytes("[S]\nK=ab\0cd\n"), "S", "K", "ab"},
        {"garbage around", garbage + "[S]\n" + garbage + "K=v\n" + garbage, "S", "K", "v"},
        {"lone CR is text", "[S]\nX=1\rK=v\n", "S", "K", "dflt"},
        {"stray CR ends the last line", "[S]\nK=v\r", "S", "K", "v"},
        {"CR CR LF", "[S]\r\nK=v\r\r\nL=w\r\n", "S", "K", "v"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file(), c.content);
        EXPECT_EQ(read(c.section, c.key, "dflt"), c.expected);
    }
}

TEST_F(ProfileTest, CutsTheValueToTheBuffer) {
    WriteBytes(file(), "[S]\nK=" + std::string(300, 'x') + "\n");
    // The size includes the NUL: 255 leaves room for 254 characters and 1 for none. The default is
    // cut the same way, so size 5 turns "long default" into "long".
    EXPECT_EQ(read("S", "K", "", 255), std::string(254, 'x'));
    EXPECT_EQ(read("S", "K", "", 1), "");
    EXPECT_EQ(read("S", "missing", "long default", 5), "long");

    // With size 0 not even a NUL may be stored, so this calls the function directly instead of
    // going through read().
    char untouched = '#';
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", &untouched, 0, file().c_str()), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(ProfileTest, MissingFileReadsTheDefaultAndCreatesNothing) {
    EXPECT_EQ(read("S", "K", "dflt"), "dflt");
    EXPECT_EQ(read("S", "K", ""), "");
    EXPECT_EQ(folder.entries(), 0);
}

// The field after holds the whole expected file, so a change to any other byte fails the case.
struct WriteCase {
    const char *what;
    std::string before;
    const char *section;
    const char *key;
    const char *value;
    std::string after;
};

TEST_F(ProfileTest, WriteChangesOnlyWhatItSets) {
    // A new key goes behind the section's last line that is not blank: "A=1", blank, "[T]" becomes
    // "A=1", "K=v", blank, "[T]". New lines take the file's own line ending, and a last line
    // without one gets it before anything is added.
    const WriteCase cases[] = {
        {"replaces in place, spacing kept", "; top\n[S]\n  k  =  old  \n[T]\nk=x\n", "S", "K",
         "new", "; top\n[S]\n  k  =  new  \n[T]\nk=x\n"},
        {"replaces an empty value", "[S]\nK=\n", "S", "K", "v", "[S]\nK=v\n"},
        {"adds a key after the section's last line", "[S]\nA=1\n\n[T]\nB=2\n", "S", "K", "v",
         "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
        {"adds a key to a header-only section", "[S]\n[T]\n", "S", "K", "v",
         "[S]\nK=v\n[T]\n"},
        {"adds a key to a last line without ending", "[S]\nA=1", "S", "K", "v",
         "[S]\nA=1\nK=v\n"},
        {"adds a section at the end", "[T]\nB=2\n", "S", "K", "v", "[T]\nB=2\n[S]\nK=v\n"},
        {"adds a section after a last line without ending", "[T]\nB=2", "S", "K", "v",
         "[T]\nB=2\n[S]\nK=v\n"},
        {"keeps CR LF", "[S]\r\nA=1\r\n[T]\r\n", "S", "K", "v", "[S]\r\nA=1\r\nK=v\r\n[T]\r\n"},
        {"keeps CR LF for a new section", "[T]\r\nB=2\r\n", "S", "K", "v",
         "[T]\r\nB=2\r\n[S]\r\nK=v\r\n"},
        {"keeps the byte-order mark", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2",
         "\xEF\xBB\xBF[S]\nK=2\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", "S", "K", "v", "\xEF\xBB\xBF[S]\nK=v\n"},
        {"writes the first of two sections", "[S]\nK=1\n[S]\nK=2\n", "S", "K", "3",
         "[S]\nK=3\n[S]\nK=2\n"},
        {"writes the first of two keys", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
        {"value trimmed as it would be read", "[S]\nK=1\n", "S", "K", "  v  ", "[S]\nK=v\n"},
        {"keeps garbage lines", Bytes("\x00\xff\n[S]\n\x01\x02\n"), "S", "K", "v",
         Bytes("\x00\xff\n[S]\n\x01\x02\nK=v\n")},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file(), c.before);
        EXPECT_NE(WritePrivateProfileStringA(c.section, c.key, c.value, file().c_str()), 0);
        EXPECT_EQ(ReadBytes(file()), c.after);
        // Reading back must give the value without its outer blanks: "  v  " is stored as "K=v"
        // and read as "v".
        EXPECT_EQ(read(c.section, c.key), Trimmed(c.value));
    }
}

TEST_F(ProfileTest, WriteCreatesTheFile) {
    ASSERT_NE(WritePrivateProfileStringA("HiScores1", "Score1", "12;A", file().c_str()), 0);
    EXPECT_EQ(ReadBytes(file()), "[HiScores1]\nScore1=12;A\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));
}

TEST_F(ProfileTest, RefusesWhatCouldBreakLinesOrNames) {
    struct Refused {
        const char *what;
        const char *section;
        const char *key;
        const char *value;
    };
    // The blank key counts as empty because names are trimmed. A null value, which deletes the key
    // in the Win32 function of this name, is refused here and the old value stays.
    const Refused cases[] = {
        {"LF in value", "S", "K", "a\n[T]\nK=evil"},
        {"CR in value", "S", "K", "a\rb"},
        {"LF in key", "S", "K\nL", "v"},
        {"CR in section", "S\r", "K", "v"},
        {"= in key", "S", "K=L", "v"},
        {"] in section", "S]x", "K", "v"},
        {"empty key", "S", "  ", "v"},
        {"empty section", "", "K", "v"},
        {"no value", "S", "K", nullptr},
    };
    const std::string before = "[S]\r\nK=old\r\n";
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file(), before);
        EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, file().c_str()), 0);
        EXPECT_EQ(ReadBytes(file()), before);
        EXPECT_EQ(folder.entries(), 1);
    }
    // The same refusal with no file present must not create one.
    std::filesystem::remove(file());
    EXPECT_EQ(WritePrivateProfileStringA("S", "K", "a\nb", file().c_str()), 0);
    EXPECT_EQ(folder.entries(), 0);
}

TEST_F(ProfileTest, InterruptedWriteLeavesTheOldFileWhole) {
    const std::string before = "[S]\nK=old\n[T]\nL=1\n";
    WriteBytes(file(), before);
    std::string tempSeen;
    std::string tempContent;
    ProfileTesting::SetBeforeReplaceHook([&](const std::string &temp) {
        tempSeen = temp;
        tempContent = ReadBytes(temp);
        return false;
    });
    EXPECT_EQ(WritePrivateProfileStringA("S", "K", "new", file().c_str()), 0);
    EXPECT_EQ(ReadBytes(file()), before);
    // The new file was complete beside the old one when the write stopped, and is gone now.
    EXPECT_EQ(tempSeen, file() + ".tmp");
    EXPECT_EQ(tempContent, "[S]\nK=new\n[T]\nL=1\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));

    ProfileTesting::SetBeforeReplaceHook({});
    EXPECT_NE(WritePrivateProfileStringA("S", "K", "new", file().c_str()), 0);
    EXPECT_EQ(ReadBytes(file()), tempContent);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));
}

TEST_F(ProfileTest, WriteThatCannotBeDoneFailsAndKeepsEverything) {
    // The parent folder does not exist, and the write must fail without creating it.
    const std::string missingFolder = (folder.path() / "gone" / "Echomemo.INI").string();
    EXPECT_EQ(WritePrivateProfileStringA("S", "K", "v", missingFolder.c_str()), 0);
    EXPECT_EQ(folder.entries(), 0);

    // An empty keptBytes marks an entry from which nothing can be read, so the read below must
    // give the default.
    struct OddFile {
        const char *what;
        std::function<void(const std::string &)> make;
        std::string keptBytes;  // for a file that holds bytes
    };
    const OddFile cases[] = {
        // Neither can be read whole, so neither is ever replaced; the FIFO must not block.
        {"a folder", [](const std::string &p) { std::filesystem::create_directory(p); }, ""},
        {"a FIFO", [](const std::string &p) { ::mkfifo(p.c_str(), 0644); }, ""},
        {"a read-only file",
         [](const std::string &p) {
             WriteBytes(p, "[S]\nK=1\n");
             ::chmod(p.c_str(), 0444);
         },
         "[S]\nK=1\n"},
        {"a link to nothing",
         [](const std::string &p) { std::filesystem::create_symlink("nowhere.INI", p); }, ""},
    };
    for (const OddFile &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder, so the entry count covers just the odd file and a possible
        // leftover.
        ScratchFolder scratch;
        const std::string path = (scratch.path() / "Echomemo.INI").string();
        c.make(path);
        // symlink_status does not follow links, so the link to nothing is seen as a link and not
        // as a missing file.
        const auto before = std::filesystem::symlink_status(path).type();

        char buffer[255] = "#";
        // The result is a length: 4 for "dflt", 1 for the stored "1".
        EXPECT_EQ(GetPrivateProfileStringA("S", "K", "dflt", buffer, sizeof buffer, path.c_str()),
                  c.keptBytes.empty() ? 4 : 1);
        // Mode 0444 by itself would not stop a rename over the file, which needs write permission
        // on the folder; the call has to fail all the same.
        EXPECT_EQ(WritePrivateProfileStringA("S", "K", "v", path.c_str()), 0);

        EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
        EXPECT_EQ(scratch.entries(), 1);
        if (!c.keptBytes.empty()) {
            EXPECT_EQ(ReadBytes(path), c.keptBytes);
        }
    }
}

TEST_F(ProfileTest, WriteThroughALinkChangesItsTarget) {
    const std::filesystem::path target = folder.path() / "kept" / "scores.ini";
    std::filesystem::create_directory(target.parent_path());
    WriteBytes(target, "[S]\nK=1\n");
    std::filesystem::create_symlink(target, file());

    ASSERT_NE(WritePrivateProfileStringA("S", "K", "2", file().c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(ReadBytes(target), "[S]\nK=2\n");
    EXPECT_EQ(read("S", "K"), "2");
    // The lock lives beside the file that is replaced, so every link to it shares one lock.
    EXPECT_EQ(NamesIn(target.parent_path()),
              (std::set<std::string>{"scores.ini", "scores.ini.lock"}));
}

TEST_F(ProfileTest, ReplacedFileKeepsItsPermissions) {
    WriteBytes(file(), "[S]\nK=1\n");
    ::chmod(file().c_str(), 0640);
    ASSERT_NE(WritePrivateProfileStringA("S", "K", "2", file().c_str()), 0);
    // A replacement is a new file with a mode of its own, so 0640 has to be carried over from the
    // old one. The mask 07777 drops the file type bits from st_mode.
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A disk that fills up at any byte of the new file: the write fails and the old file stays
// whole, with nothing left beside it but the lock file.
TEST_F(ProfileTest, FullDiskAtAnyByteKeepsTheOldFile) {
    const std::string before = "[S]\nK=old\n[T]\nL=1\n";
    const std::string after = "[S]\nK=a longer value\n[T]\nL=1\n";
    for (std::size_t room = 0; room < after.size(); ++room) {
        SCOPED_TRACE(room);
        WriteBytes(file(), before);
        ProfileTesting::SetDiskRoom(room);
        EXPECT_EQ(WritePrivateProfileStringA("S", "K", "a longer value", file().c_str()), 0);
        EXPECT_EQ(ReadBytes(file()), before);
        EXPECT_EQ(folder.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));
    }
    ProfileTesting::SetDiskRoom(after.size());
    EXPECT_NE(WritePrivateProfileStringA("S", "K", "a longer value", file().c_str()), 0);
    EXPECT_EQ(ReadBytes(file()), after);
}

// The lock is held from the read to the rename: a write waits for another writer's, and gives
// up (failing, the file untouched) when the lock cannot be had in time.
TEST_F(ProfileTest, WriteWaitsForTheLockAndFailsWithoutIt) {
    WriteBytes(file(), "[S]\nK=1\n");
    const int held = ::open((file() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ProfileTesting::SetLockWait(std::chrono::milliseconds(50));
    EXPECT_EQ(WritePrivateProfileStringA("S", "K", "2", file().c_str()), 0);
    EXPECT_EQ(ReadBytes(file()), "[S]\nK=1\n");

    // Released while the write waits: the write then reads what the holder left.
    ProfileTesting::SetLockWait(std::chrono::seconds(5));
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteBytes(file(), "[S]\nK=1\nL=from the other writer\n");
        ::close(held);
    });
    EXPECT_NE(WritePrivateProfileStringA("S", "K", "2", file().c_str()), 0);
    holder.join();
    EXPECT_EQ(ReadBytes(file()), "[S]\nK=2\nL=from the other writer\n");
}

// A temporary file left by a writer that was killed is taken over and removed by the next one;
// a reader neither uses nor makes one.
TEST_F(ProfileTest, StaleTemporaryFileIsRemovedByTheNextWrite) {
    WriteBytes(file(), "[S]\nK=1\n");
    WriteBytes(file() + ".tmp", "[S]\nK=half");
    EXPECT_EQ(read("S", "K"), "1");
    EXPECT_NE(WritePrivateProfileStringA("S", "K", "2", file().c_str()), 0);
    EXPECT_EQ(ReadBytes(file()), "[S]\nK=2\n");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"Echomemo.INI", "Echomemo.INI.lock"}));
}

// One edit of several keys is one replacement; a declined edit writes nothing, makes no file.
TEST_F(ProfileTest, EditIsOneReplacementOrNone) {
    int replacements = 0;
    ProfileTesting::SetBeforeReplaceHook([&](const std::string &) {
        ++replacements;
        return true;
    });
    WriteBytes(file(), "[S]\nA=1\n");
    EXPECT_EQ(EditPrivateProfile(file().c_str(),
                                 [](ProfileText &text) {
                                     // A section added by the edit is found again by it.
                                     return text.Set("S", "A", "2") && text.Set("S", "B", "3") &&
                                            text.Set("T", "C", "4") && text.Set("t", "D", "5") &&
                                            text.Value("S", "B") == "3";
                                 }),
              ProfileEdit::Written);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(ReadBytes(file()), "[S]\nA=2\nB=3\n[T]\nC=4\nD=5\n");

    std::filesystem::remove(file());
    EXPECT_EQ(EditPrivateProfile(file().c_str(),
                                 [](ProfileText &text) {
                                     text.Set("S", "A", "1");
                                     return false;
                                 }),
              ProfileEdit::Declined);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(replacements, 1);
}

}  // namespace
