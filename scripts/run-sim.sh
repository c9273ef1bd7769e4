#!/usr/bin/env bash
# Builds and starts tolvane-sim: the program linked with the stand-in camera, which shows a
# synthetic person. With a display ($DISPLAY set) the operator uses the window. Without one the
# window runs under Xvfb and tolvane-tour takes a short tour through its own buttons (register,
# verify, search, verify with another person, delete, clear), printing each result box and saving
# a screenshot of the window after every step into the folder it names.
# The stand-in camera follows its CAMSIM_* variables (see camsim/camsim_control.h), for instance
# CAMSIM_PERSON=2 for another synthetic person.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build="$root/build/sim"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTOLVANE_MODULES="minicv;nn;models;iris;eyedetect;synth;camsim;acquisition;users;app" \
  -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF -DTOLVANE_BUILD_TOUR=ON

if [ -n "${DISPLAY:-}" ]; then
  cmake --build "$build" --target tolvane-sim
  exec "$build/app/tolvane-sim" "$@"
fi

cmake --build "$build" --target tolvane-tour
out="$root/build/sim-tour-$(date +%Y%m%d-%H%M%S)"
echo "No display: running the window under Xvfb for a short tour; screenshots go to $out"
xvfb-run -a -s "-screen 0 1400x1000x24" "$build/app/tolvane-tour" "$out"
