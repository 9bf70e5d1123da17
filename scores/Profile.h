// Private-profile files ("[section]" lines and "key=value" lines) on plain text files.
// The score table calls these routines directly; there is no system library to bind.
//
// Reading and writing agree on what a file says:
// - section and key names compare case-insensitively (ASCII letters), spaces and tabs around
//   names and values do not count, lines starting with ';' are comments;
// - lines end with LF or CR LF; a UTF-8 byte-order mark at the start is kept and skipped;
// - when a section name or a key appears twice, the first one is the one read and written; the
//   later ones stay in the file untouched.
//
// Every write replaces the file whole, under a lock on "<file>.lock" beside it that is held from
// reading the file to the rename, through one temporary file "<file>.tmp" that is only ever
// made under that lock (a stale one left by a crash is removed there). So the file is always
// the old one or the new one, two writers never lose each other's changes, and a crash leaves
// nothing beside the file but its lock file and at most that one temporary file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A profile file's bytes, read whole, with the rules above. Reads and changes cost the size of
// the section they touch, once its header is found by one pass over the file.
class ProfileText {
public:
    explicit ProfileText(std::string bytes = {}) : text_(std::move(bytes)) {}

    const std::string &bytes() const { return text_; }

    // The key's whole value, spaces around it dropped; nothing when the section or key is missing.
    std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;

    // What Set refuses: an empty section or key, a line break in any of the three, '=' in the
    // key or ']' in the section.
    static bool CanSet(std::string_view section, std::string_view key, std::string_view value);

    // Sets the key in the section to the value (spaces around it dropped), adding the key or the
    // section where missing and keeping every other byte. False, nothing changed, when refused.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

private:
    // The header line of the first section of the name, or nothing. The last section asked for
    // is remembered: an entry's reads and writes of one section pass over the file once, and
    // every Set changes only what follows the header of the section it is given.
    std::optional<std::size_t> SectionHeader(std::string_view section) const;

    struct Found {
        std::string name;
        std::optional<std::size_t> header;
    };
    std::string text_;
    mutable std::optional<Found> found_;
};

// Reads the file whole. A missing file is an empty text; false when it exists but cannot be
// read (not a plain file, no permission).
bool ReadProfile(const char *path, ProfileText &profile);

enum class ProfileEdit { Written, Declined, Failed };

// One change of the file as one unit: takes its lock (waiting a few seconds at most), reads it,
// hands its text to `edit` and, unless edit returns false (Declined, nothing written), replaces
// the file with the edited text. Failed, with the file as it was: the lock not had, the file not
// readable, or the replacement not made (read-only file or folder, full disk, a link to nothing).
// A link is followed: its target gets the new content.
ProfileEdit EditPrivateProfile(const char *path, const std::function<bool(ProfileText &)> &edit);

// Copies the key's value (or the default when the file, the section or the key is missing) into
// the buffer, cut to size - 1 bytes and ended by a NUL; returns the bytes copied without the NUL.
// A value holding a NUL byte ends there. size <= 0 or no buffer copies nothing and returns 0.
int32_t GetPrivateProfileStringA(const char *section, const char *key, const char *defaultValue,
                                 char *buffer, int32_t size, const char *path);

// Sets the key in the section to the value, creating the file, section or key where missing and
// keeping every other byte of the file, in one replacement as above. Returns non-zero on
// success; on failure nothing has changed. Refused (0, nothing written) as ProfileText::Set.
int32_t WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                   const char *path);

namespace ProfileTesting {

// Called with the temporary file's path once it is written and synced, just before it replaces
// the file. Returning false stops the write there as an interruption would: the temporary file
// is removed and the write fails. An empty function removes the hook.
void SetBeforeReplaceHook(std::function<bool(const std::string &tempPath)> hook);

// The disk takes only this many more bytes (of all the writes that follow), then reports itself
// full as a real one does, after a short write; no value lifts the limit.
void SetDiskRoom(std::optional<std::size_t> bytes);

// How long a write waits for the lock before it fails (a few seconds unless set).
void SetLockWait(std::chrono::milliseconds wait);

}  // namespace ProfileTesting
