#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest:
# the sanitizer builds first (Address+UndefinedBehavior, Thread, libFuzzer), the plain build last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh" --test

stage() {  # stage NAME CTEST-ARGS... -- CMAKE-ARGS...
  local name=$1; shift
  local ctest_args=()
  while [[ $1 != -- ]]; do ctest_args+=("$1"); shift; done; shift
  echo "=== $name"
  cmake -S "$root" -B "$root/build-$name" -G Ninja "$@" >/dev/null
  cmake --build "$root/build-$name" -j "$jobs" >/dev/null || cmake --build "$root/build-$name" -j 1
  (cd "$root/build-$name" && ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}")
}

# Leak reports from system libraries we do not own are suppressed; ours still fail the run.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
stage asan -L sanitize -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECHOMEMO_SANITIZER=address \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage tsan -L sanitize -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECHOMEMO_SANITIZER=thread \
  -DECHOMEMO_BUILD_GAME=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage fuzz -L fuzz -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECHOMEMO_FUZZ=ON -DECHOMEMO_BUILD_GAME=OFF \
  -DECHOMEMO_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# The plain build runs every test; its summary is the last thing printed.
echo "=== main"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs" >/dev/null || cmake --build "$root/build" -j 1
cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE fuzz
