#include "Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<bool(const std::string &)> &BeforeReplaceHook() {
    static std::function<bool(const std::string &)> hook;
    return hook;
}

std::optional<std::size_t> &DiskRoom() {
    static std::optional<std::size_t> room;
    return room;
}

// Long enough for any other game's write to end; short enough that a player is not kept waiting.
std::chrono::milliseconds &LockWait() {
    static std::chrono::milliseconds wait{5000};
    return wait;
}

constexpr std::string_view Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

struct Line {
    std::size_t begin;  // first byte
    std::size_t end;    // end of the text, before the line ending
    std::size_t next;   // first byte after the line ending
};

// Lines end at LF; a CR right before the LF belongs to the ending, a CR anywhere else is text.
std::vector<Line> SplitLines(const std::string &text, std::size_t start) {
    std::vector<Line> lines;
    std::size_t pos = start;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t stop = lf == std::string::npos ? text.size() : lf;
        std::size_t end = stop;
        if (lf != std::string::npos && end > pos && text[end - 1] == '\r') {
            --end;
        }
        const std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::size_t valueBegin = 0;  // offsets into the file's text
    std::size_t valueEnd = 0;
};

ParsedLine Parse(const std::string &text, const Line &line) {
    ParsedLine parsed;
    const std::string_view whole(text.data() + line.begin, line.end - line.begin);
    const std::string_view trimmed = Trim(whole);
    if (trimmed.empty() || trimmed.front() == ';') {
        return parsed;
    }
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = Trim(trimmed.substr(1, close - 1));
        }
        return parsed;
    }
    const std::size_t eq = whole.find('=');
    if (eq == std::string_view::npos) {
        return parsed;
    }
    const std::string_view name = Trim(whole.substr(0, eq));
    if (name.empty()) {
        return parsed;
    }
    std::size_t begin = line.begin + eq + 1;
    std::size_t end = line.end;
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    // A stray CR at the end (a last line without LF, or CR CR LF) is part of no value.
    while (end > begin && (IsBlank(text[end - 1]) || text[end - 1] == '\r')) {
        --end;
    }
    parsed.kind = LineKind::Key;
    parsed.name = name;
    parsed.valueBegin = begin;
    parsed.valueEnd = end;
    return parsed;
}

struct Location {
    std::optional<std::size_t> sectionLine;
    std::size_t lastUsedLine = 0;  // last non-blank line of the section (its header at least)
    std::optional<std::size_t> keyLine;
    ParsedLine key;
};

// Only the first section of the name counts, and in it only the first line of the key.
Location Locate(const std::string &text, const std::vector<Line> &lines,
                std::string_view section, std::string_view key) {
    Location found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = Parse(text, lines[i]);
        if (parsed.kind == LineKind::Section) {
            if (found.sectionLine) {
                break;
            }
            if (SameName(parsed.name, section)) {
                found.sectionLine = i;
                found.lastUsedLine = i;
            }
            continue;
        }
        if (!found.sectionLine) {
            continue;
        }
        if (!Trim(std::string_view(text.data() + lines[i].begin, lines[i].end - lines[i].begin))
                 .empty()) {
            found.lastUsedLine = i;
        }
        if (!found.keyLine && parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
            found.keyLine = i;
            found.key = parsed;
        }
    }
    return found;
}

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadWholeFile(const char *path, std::string &text, mode_t &mode) {
    text.clear();
    // O_NONBLOCK: a FIFO put where the file should be must not hang the game; it is refused below.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    mode = info.st_mode & 07777;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return ReadResult::Failed;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ReadResult::Read;
}

bool WriteAll(int fd, const std::string &content) {
    std::size_t done = 0;
    while (done < content.size()) {
        std::size_t want = content.size() - done;
        std::optional<std::size_t> &room = DiskRoom();
        if (room) {
            if (*room == 0) {
                errno = ENOSPC;
                return false;
            }
            want = std::min(want, *room);
        }
        const ssize_t put = ::write(fd, content.data() + done, want);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
        if (room) {
            *room -= static_cast<std::size_t>(put);
        }
    }
    return true;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// An exclusive flock on "<file>.lock", released when the object goes. The lock file stays: removing
// it would let a writer lock a file that another has just unlinked.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool Take(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, NewFileMode());
        if (fd_ < 0 && errno == EACCES) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // flock needs no write
        }
        if (fd_ < 0) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + LockWait();
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    int fd_ = -1;
};

// Opens the new content's file beside the target. Where the file system allows, it has no name
// while it is written, so a writer killed meanwhile leaves nothing behind; it takes the one
// temporary name only for the moment before the rename. Elsewhere it is made under that name.
int OpenTemporary(const std::string &folder, const std::string &temp, bool &unnamed) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamed = fd >= 0;
    if (unnamed || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool NameTemporary(int fd, const std::string &temp) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Writes the whole content to the one temporary name beside the file, syncs it and renames it
// over the file, so a reader (or the next start after a crash) sees either the old file or the
// new one, never a mix. Only called under the file's lock, so the name is this writer's; one
// left by a writer that was killed is removed first.
bool ReplaceFile(const std::string &path, const std::string &content, mode_t mode) {
    const std::string temp = path + ".tmp";
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    bool unnamed = false;
    const int fd = OpenTemporary(folder, temp, unnamed);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    if (ok && unnamed) {
        ok = NameTemporary(fd, temp);
    }
    ok = (::close(fd) == 0) && ok;
    if (ok && BeforeReplaceHook()) {
        ok = BeforeReplaceHook()(temp);
    }
    if (ok) {
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is synced; the file is whole either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The file a write must replace: a symbolic link is followed, so the link stays and its target
// gets the new content. Empty when the path names a link to nothing, anything but a plain file,
// or a file marked read-only.
std::string WriteTarget(const char *path) {
    struct stat link {};
    if (::lstat(path, &link) != 0) {
        return errno == ENOENT ? std::string(path) : std::string();
    }
    std::string target = path;
    if (S_ISLNK(link.st_mode)) {
        char *resolved = ::realpath(path, nullptr);
        if (resolved == nullptr) {
            return {};
        }
        target = resolved;
        std::free(resolved);
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // Write permission is judged on the file itself: replacing it needs only the folder's, and
    // a root process passes access(); a file without any write bit is meant to stay as it is.
    const bool markedReadOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (::access(target.c_str(), W_OK) != 0 || markedReadOnly) {
        return {};
    }
    return target;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The ending of the file's first line, so that added lines match the file.
std::string_view LineEnding(const std::string &text, const std::vector<Line> &lines) {
    for (const Line &line : lines) {
        if (line.next > line.end) {
            return text.compare(line.end, 2, "\r\n") == 0 ? "\r\n" : "\n";
        }
    }
    return "\n";
}

std::size_t TextStart(const std::string &text) {
    return text.starts_with(Bom) ? Bom.size() : 0;
}

}  // namespace

std::optional<std::string_view> ProfileText::Value(std::string_view section,
                                                   std::string_view key) const {
    const Location found =
        Locate(text_, SplitLines(text_, TextStart(text_)), Trim(section), Trim(key));
    if (!found.keyLine) {
        return std::nullopt;
    }
    return std::string_view(text_).substr(found.key.valueBegin,
                                          found.key.valueEnd - found.key.valueBegin);
}

bool ProfileText::CanSet(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    return !sectionName.empty() && !keyName.empty() && !HasLineBreak(section) &&
           !HasLineBreak(key) && !HasLineBreak(value) &&
           keyName.find('=') == std::string_view::npos &&
           sectionName.find(']') == std::string_view::npos;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!CanSet(section, key, value)) {
        return false;
    }
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    const std::string_view newValue = Trim(value);
    const std::size_t start = TextStart(text_);
    const std::vector<Line> lines = SplitLines(text_, start);
    const Location found = Locate(text_, lines, sectionName, keyName);
    const std::string_view eol = LineEnding(text_, lines);

    if (found.keyLine) {
        text_.replace(found.key.valueBegin, found.key.valueEnd - found.key.valueBegin, newValue);
    } else if (found.sectionLine) {
        const Line &after = lines[found.lastUsedLine];
        std::string added;
        if (after.next == after.end) {
            added += eol;  // the section's last line ends the file without a line ending
        }
        added.append(keyName).append("=").append(newValue).append(eol);
        text_.insert(after.next, added);
    } else {
        if (text_.size() > start && text_.back() != '\n') {
            text_ += eol;
        }
        text_.append("[").append(sectionName).append("]").append(eol);
        text_.append(keyName).append("=").append(newValue).append(eol);
    }
    return true;
}

bool ReadProfile(const char *path, ProfileText &profile) {
    std::string text;
    mode_t mode = 0;
    const ReadResult read = ReadWholeFile(path, text, mode);
    profile = ProfileText(read == ReadResult::Read ? std::move(text) : std::string());
    return read != ReadResult::Failed;
}

ProfileEdit EditPrivateProfile(const char *path, const std::function<bool(ProfileText &)> &edit) {
    if (path == nullptr || *path == '\0') {
        return ProfileEdit::Failed;
    }
    const std::string target = WriteTarget(path);
    if (target.empty()) {
        return ProfileEdit::Failed;
    }
    // Held from the read to the rename: whatever another writer stored before is in what is read.
    FileLock lock;
    if (!lock.Take(target + ".lock")) {
        return ProfileEdit::Failed;
    }
    std::string text;
    mode_t mode = 0;
    switch (ReadWholeFile(target.c_str(), text, mode)) {
    case ReadResult::Read:
        break;
    case ReadResult::Missing:
        mode = NewFileMode();
        break;
    case ReadResult::Failed:
        return ProfileEdit::Failed;  // never replace a file that could not be read whole
    }
    ProfileText profile(std::move(text));
    if (!edit(profile)) {
        return ProfileEdit::Declined;
    }
    return ReplaceFile(target, profile.bytes(), mode) ? ProfileEdit::Written : ProfileEdit::Failed;
}

int32_t GetPrivateProfileStringA(const char *section, const char *key, const char *defaultValue,
                                 char *buffer, int32_t size, const char *path) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::string_view result = defaultValue == nullptr ? "" : defaultValue;
    ProfileText profile;
    if (section != nullptr && key != nullptr && path != nullptr && ReadProfile(path, profile)) {
        if (const std::optional<std::string_view> value = profile.Value(section, key)) {
            result = *value;
        }
    }
    result = result.substr(0, result.find('\0'));
    const std::size_t count = std::min(result.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, result.data(), count);
    buffer[count] = '\0';
    return static_cast<int32_t>(count);
}

int32_t WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                   const char *path) {
    if (section == nullptr || key == nullptr || value == nullptr ||
        !ProfileText::CanSet(section, key, value)) {
        return 0;
    }
    return EditPrivateProfile(path, [&](ProfileText &profile) {
               return profile.Set(section, key, value);
           }) == ProfileEdit::Written
               ? 1
               : 0;
}

namespace ProfileTesting {

void SetBeforeReplaceHook(std::function<bool(const std::string &tempPath)> hook) {
    BeforeReplaceHook() = std::move(hook);
}

void SetDiskRoom(std::optional<std::size_t> bytes) {
    DiskRoom() = bytes;
}

void SetLockWait(std::chrono::milliseconds wait) {
    LockWait() = wait;
}

}  // namespace ProfileTesting
