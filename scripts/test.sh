#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest:
# the sanitizer builds first (Address+UndefinedBehavior, Thread, libFuzzer), then a Release build
# with g++ (built only), the plain build last. Warnings are errors in every one of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh" --test

build() {  # build DIR CMAKE-ARGS...: every target, warnings as errors
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DECHOMEMO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null || cmake --build "$dir" -j 1
}

stage() {  # stage NAME CTEST-ARGS... -- CMAKE-ARGS...
  local name=$1; shift
  local ctest_args=()
  while [[ $1 != -- ]]; do ctest_args+=("$1"); shift; done; shift
  echo "=== $name"
  build "$root/build-$name" "$@"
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
# A Release build with g++, whose optimiser warns of its own; built only, the plain build
# runs the same tests.
echo "=== release"
build "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
# The plain build runs every test; its summary is the last thing printed.
echo "=== main"
build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE fuzz
