#include "PipeWireServer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A session bus that activates no services: there are no service folders in it.
constexpr const char *kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Added to pipewire's own configuration: the sink, at the graph's rate.
constexpr const char *kNullSink = R"(context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = out
      node.description = "Null sink"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
    }
  }
]
)";

// How close to a client's leaving a report comes when the leaving caused it (1-5 ms seen).
constexpr double kLeaving = 0.02;

void Write(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

bool PipeWireServer::Installed() {
    for (const char *program : {"/usr/bin/pipewire", "/usr/bin/wireplumber", "/usr/bin/pipewire-pulse",
                                "/usr/bin/pw-record", "/usr/bin/dbus-daemon"})
        if (access(program, X_OK) != 0) return false;
    return true;
}

PipeWireServer::PipeWireServer() : SoundServer("pipewire", 48000, 2, false) {
    const fs::path &folder = Folder();
    const fs::path run = folder / "run", config = folder / "config";
    std::string bus = kBusConfig;
    bus.replace(bus.find("@SOCKET@"), 8, (run / "bus").string());
    Write(folder / "bus.conf", bus);
    Write(config / "pipewire" / "pipewire.conf.d" / "null-sink.conf", kNullSink);
    // The machine's own devices stay the user's: the session manager looks for none.
    Write(config / "wireplumber" / "main.lua.d" / "51-no-devices.lua",
          "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    Write(config / "wireplumber" / "bluetooth.lua.d" / "51-no-devices.lua", "bluez_monitor.enabled = false\n");
    // A client that finds no server must not start one.
    Write(folder / "client.conf", "autospawn = no\n");

    clientEnv_ = {"XDG_RUNTIME_DIR=" + run.string(), "PIPEWIRE_RUNTIME_DIR=" + run.string(),
                  "PULSE_SERVER=unix:" + (run / "pulse" / "native").string(),
                  "PULSE_CLIENTCONFIG=" + (folder / "client.conf").string()};
    std::vector<std::string> env = clientEnv_;
    env.insert(env.end(), {"HOME=" + (folder / "home").string(), "XDG_CONFIG_HOME=" + config.string(),
                           "XDG_STATE_HOME=" + (folder / "home" / "state").string(),
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "bus").string(),
                           // No system bus: nothing of the machine's is looked up there.
                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder / "no-system-bus").string(),
                           // Information level: where the graph and pipewire-pulse tell of
                           // streams that ran dry; the nodes' debug level, where the driver
                           // tells of a cycle that the graph had not finished.
                           "PIPEWIRE_DEBUG=3,pw.node:4"});

    StartProgram({"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork", "--nopidfile"}, env);
    WaitUntil("the session bus listened", 10s, [&] { return fs::exists(run / "bus"); });
    StartProgram({"pipewire"}, env);
    WaitUntil("pipewire listened", 10s, [&] { return fs::exists(run / "pipewire-0"); });
    StartProgram({"wireplumber"}, env);
    StartProgram({"pipewire-pulse"}, env);
    // The session manager makes the sink the default once it has started.
    WaitUntil("the null sink was the default", 10s, [&] {
        return Succeeds("pw-metadata 0 default.audio.sink | grep -q '\"out\"'", env);
    });
    WaitUntil("pipewire-pulse answered", 10s, [&] {
        return fs::exists(run / "pulse" / "native") && Succeeds("pactl info", env);
    });
}

std::vector<std::string> PipeWireServer::RecorderCommand() const {
    return {"pw-record", "--target", "out", "-P", "{ stream.capture.sink = true }", "--rate", "48000",
            "--channels", "2", "--format", "s16", "-"};
}

long PipeWireServer::Underruns(Seconds from, Seconds to) const {
    // A cycle the graph had not finished, a client of the graph that was not done in time, a
    // driver that missed its cycle, and a pulse stream whose buffer ran empty. A stream that
    // closes does all of that as it goes: what comes with a client's leaving is not counted.
    long underruns = 0;
    const auto count = [&](const char *file, std::initializer_list<const char *> needles) {
        std::vector<Seconds> reports, leavings;
        for (const std::string &line : LogLines(file)) {
            // Each line starts with its level and its time: "[I][10422.473437] ...".
            if (line.size() < 4 || line[0] != '[' || line[2] != ']' || line[3] != '[') continue;
            const Seconds when = std::strtod(line.c_str() + 4, nullptr);
            if (line.find(" disconnected") != std::string::npos || line.find(") destroy") != std::string::npos)
                leavings.push_back(when);
            for (const char *needle : needles)
                if (line.find(needle) != std::string::npos && when >= from && when <= to) reports.push_back(when);
        }
        for (const Seconds report : reports)
            underruns += std::none_of(leavings.begin(), leavings.end(),
                                      [&](Seconds leaving) { return std::abs(leaving - report) < kLeaving; });
    };
    count("pipewire.log", {"graph not finished", "client too slow", "XRun"});
    count("pipewire-pulse.log", {"UNDERFLOW"});
    return underruns;
}
