#!/usr/bin/env bash
# Installs the Debian packages the build needs that are not there yet.
# Quiet and quick when everything is installed. Usage: deps.sh [--test]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins libsdl2-dev fonts-ipafont-gothic
          libgtest-dev libgmock-dev libbenchmark-dev)
# qt6-qpa-plugins holds the X11 window plugin; it is only a recommendation of the Qt libraries.
if [[ "${1:-}" == "--test" ]]; then
  # Sanitizer and fuzzing toolchain, the virtual X server, its input tools and a window manager
  # for the window tests, and the sound servers for the audio tests: PulseAudio (with parec to
  # record it), and PipeWire with its session manager, its pulse service and pw-record, beside
  # it. Not pipewire-audio-client-libraries: it takes the place of pulseaudio. A private session
  # bus for PipeWire comes from dbus-daemon.
  packages+=(clang libclang-rt-14-dev xvfb xdotool libx11-dev openbox pulseaudio pulseaudio-utils
             pipewire pipewire-pulse wireplumber pipewire-bin dbus-daemon)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
