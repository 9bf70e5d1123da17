/*
 * Starts a child with a merged environment and later collects it by pid. Each started child has to
 * be waited for once, here or by the caller, or it stays behind as a zombie.
 */
#include "Process.h"

#include <cstring>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv) {
    std::vector<std::string> env;
    // An inherited entry is dropped when extraEnv sets the same name. The comparison takes in the
    // '=', so DISPLAY=:5 replaces DISPLAY=:0 but leaves DISPLAYS=1 alone.
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        bool overridden = false;
        for (const std::string &x : extraEnv)
            overridden = overridden || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    // These arrays only point into argv and env, so both must stay unchanged until the spawn
    // returns.
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data());
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + strerror(rc));
    return pid;
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this blocking wait ends soon and reaps the
            // child.
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
