#!/usr/bin/env bash
# Fuzzes the network loaders (parameters and weights) for a few seconds each with clang's
# libFuzzer and AddressSanitizer; fails on any finding. Builds in build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-10}
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_MODULES=nn -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target fuzz_load_param fuzz_load_model

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/param" "$work/model"

# Seeds: a small hand-made network and, when present, the exported cascade networks (parameters
# followed by weights, as fuzz_load_param reads them); for the weights, valid fp32 and fp16
# weights of the fixed network in fuzz_load_model.cpp.
python3 - "$work" "$root/models" <<'PY'
import os, struct, sys
work, models = sys.argv[1], sys.argv[2]
def words(*w):
    return b"".join(struct.pack("<i", x) if isinstance(x, int) else struct.pack("<f", x) for x in w)
param = words(7767517, 3, 3, 16, 0, 1, 0, 0, 12, 1, 12, 2, 3, -233,
              6, 1, 1, 0, 1, 0, 10, 1, 3, 5, 1, 6, 270, -233,
              26, 1, 1, 1, 2, 0, 0.1, -233)
weights = words(0, *([0.01] * 270), *([0.0] * 10))
open(os.path.join(work, "param", "example"), "wb").write(param + weights)
for name in ("pnet", "rnet", "onet"):
    p, b = os.path.join(models, name + ".param.bin"), os.path.join(models, name + ".bin")
    if os.path.exists(p) and os.path.exists(b):
        open(os.path.join(work, "param", name), "wb").write(open(p, "rb").read() + open(b, "rb").read())
def tagged(n):
    return words(0, *([0.1] * n))
def raw(n):
    return words(*([0.05] * n))
model = tagged(108) + raw(4) + raw(4) + tagged(36) + raw(4) + tagged(72) + raw(2)
open(os.path.join(work, "model", "fp32"), "wb").write(model)
half = struct.pack("<I", 0x01306B47) + struct.pack("<108e", *([0.1] * 108))
open(os.path.join(work, "model", "fp16"), "wb").write(half + raw(4) + raw(4) + tagged(36) + raw(4) + tagged(72) + raw(2))
PY

for target in param model; do
  echo "== fuzz_load_$target for ${seconds}s"
  "$build/nn/fuzz/fuzz_load_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/$target"
done
echo "== fuzzing found nothing"
