// Private-profile files ("[section]" lines and "key=value" lines) on plain text files.
// The score table calls these two routines directly; there is no system library to bind.
//
// Reading and writing agree on what a file says:
// - section and key names compare case-insensitively (ASCII letters), spaces and tabs around
//   names and values do not count, lines starting with ';' are comments;
// - lines end with LF or CR LF; a UTF-8 byte-order mark at the start is kept and skipped;
// - when a section name or a key appears twice, the first one is the one read and written; the
//   later ones stay in the file untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Copies the key's value (or the default when the file, the section or the key is missing) into
// the buffer, cut to size - 1 bytes and ended by a NUL; returns the bytes copied without the NUL.
// A value holding a NUL byte ends there. size <= 0 or no buffer copies nothing and returns 0.
int32_t GetPrivateProfileStringA(const char *section, const char *key, const char *defaultValue,
                                 char *buffer, int32_t size, const char *path);

// Sets the key in the section to the value, creating the file, section or key where missing and
// keeping every other byte of the file. The file is replaced whole through a temporary file in
// its folder, so it is either the old file or the new one. Returns non-zero on success; on
// failure nothing has changed. Refused (0, nothing written): a missing argument, an empty section
// or key, a line break in any of them, '=' in the key or ']' in the section.
int32_t WritePrivateProfileStringA(const char *section, const char *key, const char *value,
                                   const char *path);

namespace ProfileTesting {

// Called with the temporary file's path once it is written and synced, just before it replaces
// the file. Returning false stops the write there as an interruption would: the temporary file
// is removed and the write fails. An empty function removes the hook.
void SetBeforeReplaceHook(std::function<bool(const std::string &tempPath)> hook);

}  // namespace ProfileTesting
