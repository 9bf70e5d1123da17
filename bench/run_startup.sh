#!/usr/bin/env bash
# Start-up and idle figures of the game: builds it and the probe, then measures on a private X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target Echomemo Pitchlet startup_probe bare_sdl_stream >/dev/null
"$root/build/bin/startup_probe" "$root/build/bin/Echomemo" "${1:-5}"
