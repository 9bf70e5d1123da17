#include "PulseServer.h"

#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char *kScript = R"(load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=out rate=44100 channels=1 format=s16le
set-default-sink out
)";

}  // namespace

bool PulseServer::Installed() { return access("/usr/bin/pulseaudio", X_OK) == 0; }

PulseServer::PulseServer() : SoundServer("pulse", 44100, 1, true) {
    const fs::path &folder = Folder();
    std::ofstream(folder / "server.pa") << kScript;
    // A client that finds no server must not start the user's own.
    std::ofstream(folder / "client.conf") << "autospawn = no\n";
    clientEnv_ = {"PULSE_SERVER=unix:" + (folder / "run" / "pulse" / "native").string(),
                  "PULSE_CLIENTCONFIG=" + (folder / "client.conf").string(),
                  // No session bus: the server would look for one and wait.
                  "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    std::vector<std::string> env = clientEnv_;
    env.insert(env.end(), {"XDG_RUNTIME_DIR=" + (folder / "run").string(), "HOME=" + (folder / "home").string(),
                           "DBUS_SYSTEM_BUS_ADDRESS=disabled:"});
    // Runs as root too: pulseaudio only warns that it is not meant to. Its debug log is
    // where it tells of a stream that ran dry.
    StartProgram({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--disable-shm=yes", "--log-target=stderr", "--log-level=debug", "-F",
                  (folder / "server.pa").string()},
                 env);
    WaitUntil("pulseaudio answered", 10s, [&] {
        return fs::exists(folder / "run" / "pulse" / "native") && Succeeds("pactl info", env);
    });
}

std::vector<std::string> PulseServer::RecorderCommand() const {
    // A recorder that asks for a short latency keeps the sink waking often, and a stream that
    // joins it then never stalls; a desktop's idle sink sleeps long, as it does with this one.
    return {"parec", "-d", "out.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=1",
            "--latency-msec=1000"};
}

long PulseServer::Underruns(Seconds, Seconds) const {
    // A stream that runs dry says so ("Implicit underrun"), and again when its samples come
    // back ("end of underrun"); only the two together are a gap in what it played. The latter
    // alone comes once or twice as a stream starts, and the former alone as it ends. Its log
    // has no times: that pair is what tells a gap in the sound.
    long underruns = 0;
    bool dry = false;
    for (const std::string &line : LogLines("pulseaudio.log")) {
        if (line.find("Implicit underrun") != std::string::npos) {
            dry = true;
        } else if (line.find("due to end of underrun") != std::string::npos) {
            underruns += dry;
            dry = false;
        } else if (line.find("Freeing input") != std::string::npos) {
            dry = false;
        }
    }
    return underruns;
}
