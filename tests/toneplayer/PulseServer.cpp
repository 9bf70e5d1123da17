#include "PulseServer.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char *kScript = R"(load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=out rate=44100 channels=1 format=s16le
set-default-sink out
)";

std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Stop(pid_t &pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    WaitForExit(pid, 3s);  // kills it when it does not end
    pid = -1;
}

// What the server and its clients are given in place of the user's session.
std::vector<std::string> Environment(const fs::path &folder) {
    return {"XDG_RUNTIME_DIR=" + (folder / "run").string(), "HOME=" + (folder / "home").string(),
            "PULSE_SERVER=unix:" + (folder / "run" / "pulse" / "native").string(),
            "PULSE_CLIENTCONFIG=" + (folder / "client.conf").string(),
            // No session bus: the server would look for one and wait.
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "DBUS_SYSTEM_BUS_ADDRESS=disabled:"};
}

}  // namespace

bool PulseServer::Installed() { return access("/usr/bin/pulseaudio", X_OK) == 0; }

PulseServer::PulseServer() {
    std::string pattern = (fs::temp_directory_path() / "pitchlet-pulse-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for pulseaudio");
    folder_ = pattern;
    fs::create_directories(folder_ / "run");
    fs::create_directories(folder_ / "home");
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(folder_ / "server.pa") << kScript;
    // A client that finds no server must not start the user's own.
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";

    const std::vector<std::string> env = Environment(folder_);
    clientEnv_ = {env[2], env[3], env[4]};
    // Runs as root too: pulseaudio only warns that it is not meant to. Both programs end
    // with this process also when it is killed before any destructor runs.
    server_ = Spawn({"setpriv", "--pdeathsig", "TERM", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm=yes", "--log-target=file:" + (folder_ / "server.log").string(),
                     "-F", (folder_ / "server.pa").string()},
                    env);
    for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
        if (fs::exists(folder_ / "run" / "pulse" / "native")) {
            pid_t probe = Spawn({"sh", "-c", "pactl info >/dev/null 2>&1"}, env);
            if (WaitForExit(probe, 5s) == 0) break;
        }
        int status = 0;
        const bool ended = waitpid(server_, &status, WNOHANG) == server_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (!ended) Stop(server_);
            server_ = -1;
            const std::string log = Read(folder_ / "server.log");
            fs::remove_all(folder_);
            throw std::runtime_error("pulseaudio did not start: " + log);
        }
        std::this_thread::sleep_for(20ms);
    }
}

PulseServer::~PulseServer() {
    Stop(recorder_);
    Stop(server_);
    fs::remove_all(folder_);
}

void PulseServer::UseInThisProcess() const {
    for (const std::string &entry : clientEnv_) {
        const size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
}

void PulseServer::StartRecording() {
    const fs::path file = folder_ / "monitor.raw";
    fs::remove(file);
    // A recorder that asks for a short latency keeps the sink waking often, and a stream that
    // joins it then never stalls; a desktop's idle sink sleeps long, as it does with this one.
    recorder_ = Spawn({"setpriv", "--pdeathsig", "TERM", "parec", "-d", "out.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                       "--latency-msec=1000", file.string()},
                      Environment(folder_));
    // The monitor delivers silence all the time, so a growing file means it records.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        std::error_code error;
        if (fs::file_size(file, error) > 4410 && !error) return;
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("parec delivered nothing within 10 s");
}

fs::path PulseServer::StopRecording() {
    Stop(recorder_);
    return folder_ / "monitor.raw";
}
