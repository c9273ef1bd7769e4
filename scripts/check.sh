#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs the dependencies, then checks the formatting,
# builds and tests a normal build (every test program also once whole), builds every target with
# clang and runs clang-tidy on the product folders, tests an address + undefined-behaviour
# sanitizer build and a thread-sanitizer build of the threaded suites, and fuzzes the network
# loaders for a few seconds. Each stage's wall and CPU seconds are printed at the end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

jobs=$(nproc)
# Many test cases spend most of their time waiting (database busy timeouts, hand-overs between
# threads, the stand-in camera's frame pacing), so twice as many cases run as there are cores.
test_jobs=$(( jobs * 2 ))
started=$SECONDS
# Sets cpu_now to the CPU seconds (user + system) of the finished child processes so far.
# `times` must run in this shell: in a command substitution it would count only the subshell's.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times > "$times_file"
  cpu_now=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/);
                           printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
stage_name="" stage_wall=0 stage_cpu=0 summary=""
stage() {
  local now=$SECONDS cpu
  cpu_seconds
  cpu=$cpu_now
  if [ -n "$stage_name" ]; then
    summary+="  $stage_name: $(( now - stage_wall )) s wall, $(( cpu - stage_cpu )) s cpu"$'\n'
  fi
  stage_name=$1 stage_wall=$now stage_cpu=$cpu
  echo "== $1 ($(( now - started )) s so far)"
}
configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
  cmake --build "$root/$dir" -j"$jobs"
}
product_folders="minicv nn models iris eyedetect synth camsim acquisition users app tools"
# The builds that run tests carry line tables only (-g1): enough for the sanitizers' reports and
# for backtraces, at two thirds of the compile time of full debug information.
release_flags="-O2 -g1 -DNDEBUG"
sanitize_flags="-O1 -g1"
# The normal build compiles every test file on its own, which shows that each includes what it
# uses; the other builds compile each test program's files as one unit, at half the cost.
unity_tests="-DTOLVANE_UNITY_TESTS=ON"

stage "formatting"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

stage "normal build"
configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$release_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$release_flags"
(cd build/release && ctest -j"$test_jobs" --output-on-failure --timeout 600)

stage "clang build and clang-tidy"
# Unoptimised and without debug information: this build is there to compile, not to run.
CC=clang CXX=clang++ configure_and_build build/clang -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$unity_tests"
run-clang-tidy -p build/clang -j"$jobs" -quiet \
  "^$root/($(echo "$product_folders" | tr ' ' '|'))/.*\.(c|cpp)$"

stage "address + undefined-behaviour sanitizer build"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$sanitize_flags" \
  -DCMAKE_C_FLAGS_DEBUG="$sanitize_flags" -DTOLVANE_SANITIZE=address,undefined -DTOLVANE_BUILD_BENCH=OFF \
  "$unity_tests"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 \
  ctest -j"$test_jobs" --output-on-failure --timeout 1200 -LE 'nosan|whole')

stage "thread sanitizer build (threaded suites)"
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=thread \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$release_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$release_flags" \
  -DTOLVANE_BUILD_BENCH=OFF "$unity_tests"
# OpenCV's own worker pool (TBB) hands work over in ways the sanitizer cannot see; run its loops
# on the calling thread so that the report covers our threads only.
(cd build/tsan && OPENCV_FOR_THREADS_NUM=1 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest -j"$test_jobs" --output-on-failure --timeout 1200 -L threaded -LE whole)

if [ -f scripts/fuzz.sh ]; then
  stage "fuzzing"
  bash scripts/fuzz.sh
fi
stage "all checks passed"
printf 'Stages:\n%s' "$summary"
