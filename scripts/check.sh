#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs the dependencies, then builds and tests
# a normal build, an address + undefined-behaviour sanitizer build, a thread-sanitizer
# build of the threaded suites, and fuzzes the network loaders for a few seconds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

jobs=$(nproc)
started=$SECONDS
stage() { echo "== $1 ($(( SECONDS - started )) s so far)"; }
configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
  cmake --build "$root/$dir" -j"$jobs"
}

stage "normal build"
configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build/release && ctest -j"$jobs" --output-on-failure --timeout 600)

stage "address + undefined-behaviour sanitizer build"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DTOLVANE_SANITIZE=address,undefined -DTOLVANE_BUILD_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest -j"$jobs" --output-on-failure --timeout 1200 -LE nosan)

stage "thread sanitizer build (threaded suites)"
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=thread \
  -DTOLVANE_BUILD_BENCH=OFF
# OpenCV's own worker pool (TBB) hands work over in ways the sanitizer cannot see; run its loops
# on the calling thread so that the report covers our threads only.
(cd build/tsan && OPENCV_FOR_THREADS_NUM=1 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest -j"$jobs" --output-on-failure --timeout 1200 -L threaded)

if [ -f scripts/fuzz.sh ]; then
  stage "fuzzing"
  bash scripts/fuzz.sh
fi
stage "all checks passed"
