#include "Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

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

// The line that starts at pos (< the text's size). Lines end at LF; a CR right before the LF
// belongs to the ending, a CR anywhere else is text.
Line LineAt(const std::string &text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) {
        return {pos, text.size(), text.size()};
    }
    const std::size_t end = lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
    return {pos, end, lf + 1};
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

// The header line of the first section of the name, by one pass over the file from start.
// Only a '[' with nothing but blanks before it on its line can open a section, so the pass goes
// from one '[' to the next and parses only the lines those begin.
std::optional<std::size_t> FindSection(const std::string &text, std::size_t start,
                                       std::string_view section) {
    for (std::size_t open = text.find('[', start); open != std::string::npos;
         open = text.find('[', open + 1)) {
        std::size_t begin = open;
        while (begin > start && IsBlank(text[begin - 1])) {
            --begin;
        }
        if (begin > start && text[begin - 1] != '\n') {
            continue;
        }
        const ParsedLine parsed = Parse(text, LineAt(text, begin));
        if (parsed.kind == LineKind::Section && SameName(parsed.name, section)) {
            return begin;
        }
    }
    return std::nullopt;
}

struct Location {
    Line lastUsed{};  // last non-blank line of the section (its header at least)
    std::optional<ParsedLine> key;
};

// The section's lines from its header to the next section; only the first line of the key
// counts. lastUsed is only complete when the key is missing: the scan stops at the key.
Location Locate(const std::string &text, std::size_t header, std::string_view key) {
    Location found;
    found.lastUsed = LineAt(text, header);
    for (std::size_t pos = found.lastUsed.next; pos < text.size();) {
        const Line line = LineAt(text, pos);
        const ParsedLine parsed = Parse(text, line);
        if (parsed.kind == LineKind::Section) {
            break;
        }
        if (!Trim(std::string_view(text.data() + line.begin, line.end - line.begin)).empty()) {
            found.lastUsed = line;
        }
        if (parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
            found.key = parsed;
            break;
        }
        pos = line.next;
    }
    return found;
}

enum class ReadResult { Read, Missing, Failed };

constexpr std::size_t EditRoom = 4096;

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
    // Read straight into a string of the file's size, with room for an entry's few lines, so a
    // large file is never held twice while it grows or is edited. Up to the end, whatever the
    // size said: the file may grow meanwhile.
    text.resize(static_cast<std::size_t>(info.st_size) + EditRoom);
    std::size_t size = 0;
    for (;;) {
        if (size == text.size()) {
            text.resize(size + 65536);
        }
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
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
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text.resize(size);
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
std::string_view LineEnding(const std::string &text, std::size_t start) {
    const std::size_t lf = text.find('\n', start);
    return lf != std::string::npos && lf > start && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::size_t TextStart(const std::string &text) {
    return text.starts_with(Bom) ? Bom.size() : 0;
}

}  // namespace

std::optional<std::size_t> ProfileText::SectionHeader(std::string_view section) const {
    if (!found_ || !SameName(found_->name, section)) {
        found_ = Found{std::string(section), FindSection(text_, TextStart(text_), section)};
    }
    return found_->header;
}

std::optional<std::string_view> ProfileText::Value(std::string_view section,
                                                   std::string_view key) const {
    const std::optional<std::size_t> header = SectionHeader(Trim(section));
    if (!header) {
        return std::nullopt;
    }
    const Location found = Locate(text_, *header, Trim(key));
    if (!found.key) {
        return std::nullopt;
    }
    return std::string_view(text_).substr(found.key->valueBegin,
                                          found.key->valueEnd - found.key->valueBegin);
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
    const std::string_view eol = LineEnding(text_, TextStart(text_));
    const std::optional<std::size_t> header = SectionHeader(sectionName);
    if (!header) {
        if (text_.size() > TextStart(text_) && text_.back() != '\n') {
            text_ += eol;
        }
        found_->header = text_.size();
        text_.append("[").append(sectionName).append("]").append(eol);
        text_.append(keyName).append("=").append(newValue).append(eol);
        return true;
    }
    // Every change lies after the header, so the section stays where it was found.
    const Location found = Locate(text_, *header, keyName);
    if (found.key) {
        text_.replace(found.key->valueBegin, found.key->valueEnd - found.key->valueBegin,
                      newValue);
        return true;
    }
    std::string added;
    if (found.lastUsed.next == found.lastUsed.end) {
        added += eol;  // the section's last line ends the file without a line ending
    }
    added.append(keyName).append("=").append(newValue).append(eol);
    text_.insert(found.lastUsed.next, added);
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
