#include "SoundServer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PipeWireServer.h"
#include "Process.h"
#include "PulseServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How long a frame may take from the server to the recorder's file, at most.
constexpr double kRecorderDelay = 0.2;
// Past the sound's last frame, what the server reports still touches it.
constexpr double kAfterTheSound = 0.05;
// Below the servers' own audio threads (88), above every ordinary one.
constexpr int kRecorderPriority = 10;

SoundServer::Seconds Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    WaitForExit(pid, 3s);  // kills it when it does not end
}

// Runs argv with its output and errors in `log`; it ends, too, when this process dies.
pid_t SpawnLogged(const std::vector<std::string> &argv, const std::vector<std::string> &env, const fs::path &out,
                  const fs::path &log) {
    std::vector<std::string> line{"setpriv", "--pdeathsig", "TERM", "sh", "-c", "exec \"$@\" >\"$0\" 2>\"$LOG\"",
                                  out.string()};
    line.insert(line.end(), argv.begin(), argv.end());
    std::vector<std::string> withLog = env;
    withLog.push_back("LOG=" + log.string());
    return Spawn(line, withLog);
}

}  // namespace

SoundServer::SoundServer(const std::string &name, unsigned rate, unsigned channels, bool bitExact)
    : rate_(rate), channels_(channels), bitExact_(bitExact) {
    std::string pattern = (fs::temp_directory_path() / ("pitchlet-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for " + name);
    folder_ = pattern;
    fs::create_directories(folder_ / "run");
    fs::create_directories(folder_ / "home");
    fs::permissions(folder_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

SoundServer::~SoundServer() {
    if (recorder_ > 0) Stop(recorder_);
    for (auto p = programs_.rbegin(); p != programs_.rend(); ++p) Stop(*p);
    fs::remove_all(folder_);
}

pid_t SoundServer::StartProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    const std::string name = fs::path(argv[0]).filename().string();
    const pid_t pid = SpawnLogged(argv, env, "/dev/null", folder_ / (name + ".log"));
    programs_.push_back(pid);
    return pid;
}

std::string SoundServer::Logs() const {
    std::string logs;
    for (const auto &entry : fs::directory_iterator(folder_))
        if (entry.path().extension() == ".log")
            logs += "\n--- " + entry.path().filename().string() + "\n" + ReadFile(entry.path());
    return logs;
}

void SoundServer::ThrowWithLogs(const std::string &what) const { throw std::runtime_error(what + Logs()); }

void SoundServer::WaitUntil(const char *what, std::chrono::milliseconds timeout,
                            const std::function<bool()> &ready) const {
    for (const auto deadline = Clock::now() + timeout; !ready();) {
        for (const pid_t pid : programs_) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) ThrowWithLogs(std::string("a server program ended before ") + what);
        }
        if (Clock::now() > deadline) ThrowWithLogs(std::string("timed out waiting until ") + what);
        std::this_thread::sleep_for(20ms);
    }
}

bool SoundServer::Succeeds(const std::string &shellCommand, const std::vector<std::string> &env) const {
    const pid_t probe = Spawn({"sh", "-c", "{ " + shellCommand + "; } >/dev/null 2>&1"}, env);
    return WaitForExit(probe, 5s) == 0;
}

std::vector<std::string> SoundServer::LogLines(const char *file) const {
    std::ifstream in(folder_ / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void SoundServer::UseInThisProcess() const {
    for (const std::string &entry : clientEnv_) {
        const size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
}

uintmax_t SoundServer::FileFrames() const {
    std::error_code error;
    const uintmax_t bytes = fs::file_size(folder_ / "monitor.raw", error);
    return error ? 0 : bytes / (channels_ * sizeof(int16_t));
}

void SoundServer::StartRecording() {
    // One recorder serves one recording after another: it takes a second or two to deliver
    // at first (parec), and a sink that it joins takes a moment to settle. Restarted once its
    // file has grown large.
    if (recorder_ <= 0 || FileFrames() > 120u * rate_) {
        if (recorder_ > 0) Stop(recorder_);
        const fs::path file = folder_ / "monitor.raw";
        fs::remove(file);
        recorder_ = SpawnLogged(RecorderCommand(), clientEnv_, file, folder_ / "recorder.log");
        // A recorder that a busy machine keeps waiting loses a block of the monitor now and
        // then, and what follows comes a block early. Where the system lets it, it runs
        // before any ordinary thread, as the servers' own audio threads do.
        const sched_param priority{kRecorderPriority};
        sched_setscheduler(recorder_, SCHED_FIFO, &priority);
        // The monitor delivers silence all the time, so a growing file means it records.
        const auto deadline = Clock::now() + 10s;
        while (FileFrames() < rate_ / 20) {
            if (Clock::now() > deadline) ThrowWithLogs("the recorder delivered nothing within 10 s");
            std::this_thread::sleep_for(10ms);
        }
    }
    start_ = FileFrames();
    started_ = Now();
    underrunsBefore_ = Underruns(started_, started_);
}

std::string SoundServer::UnderrunDuringRecording(std::span<const int16_t> samples) const {
    size_t first = 0, last = samples.size();
    while (first < last && std::abs(samples[first]) <= kRinging) ++first;
    while (last > first && std::abs(samples[last - 1]) <= kRinging) --last;
    if (first == last) return "";
    // A frame reaches the file a little after the server played it: the span reaches back
    // by more than that, and past the sound's end by less than the silence a test leaves
    // before it closes.
    const Seconds from = started_ + static_cast<double>(first) / rate_ - kRecorderDelay;
    const Seconds to = started_ + static_cast<double>(last) / rate_ + kAfterTheSound;
    if (Underruns(from, to) > underrunsBefore_) return "the server reported an underrun";
    // A client whose thread was kept waiting past a cycle leaves that cycle silent, and no
    // server says so: a silence inside the sound, longer than a tone ever stays near zero
    // and shorter than the rest that parts two notes.
    const size_t shortest = rate_ / 500, longest = rate_ / 100;  // 2 ms, 10 ms
    size_t quiet = 0;
    for (size_t i = first; i < last; ++i) {
        if (std::abs(samples[i]) <= kRinging) {
            ++quiet;
            continue;
        }
        if (quiet >= shortest && quiet < longest) {
            char what[80];
            std::snprintf(what, sizeof what, "a gap of %.1f ms inside the sound, %.1f ms into it",
                          1000.0 * double(quiet) / rate_, 1000.0 * double(i - quiet - first) / rate_);
            return what;
        }
        quiet = 0;
    }
    return "";
}

Recording SoundServer::Recorded() const {
    std::ifstream in(folder_ / "monitor.raw", std::ios::binary);
    const size_t frameBytes = channels_ * sizeof(int16_t);
    in.seekg(static_cast<std::streamoff>(start_ * frameBytes));
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    Recording recording{{}, rate_};
    recording.samples.resize(bytes.size() / frameBytes);
    for (size_t i = 0; i < recording.samples.size(); ++i)
        recording.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[i * frameBytes]) |
                                                    (static_cast<uint8_t>(bytes[i * frameBytes + 1]) << 8));
    return recording;
}

uintmax_t SoundServer::RecordedFrames() const { return FileFrames() - start_; }

bool SoundServer::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout,
                               int threshold) const {
    const size_t quietSamples = static_cast<size_t>(quiet.count()) * rate_ / 1000;
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        const std::vector<int16_t> samples = Recorded().samples;
        size_t last = samples.size();
        while (last > 0 && std::abs(samples[last - 1]) <= threshold) --last;
        if (last > 0 && samples.size() - last >= quietSamples) return true;
    }
    return false;
}

Recording SoundServer::StopRecording() { return Recorded(); }

bool ServerInstalled(ServerKind kind) {
    return kind == ServerKind::PulseAudio ? PulseServer::Installed() : PipeWireServer::Installed();
}

std::unique_ptr<SoundServer> StartServer(ServerKind kind) {
    if (kind == ServerKind::PulseAudio) return std::make_unique<PulseServer>();
    return std::make_unique<PipeWireServer>();
}
