// Starting and waiting for the programs a window test drives.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Starts argv[0] (searched on PATH) with the current environment plus `extraEnv`
// ("NAME=value", overriding). Descriptors without close-on-exec are inherited. Throws when
// it cannot start.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv);

// The exit status, or nothing when the process is still running at the timeout
// (it is then killed). A death by signal reads as 128 + the signal.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout);
