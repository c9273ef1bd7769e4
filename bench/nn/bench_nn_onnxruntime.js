// ONNX Runtime's time for one inference of each of the five networks, one thread, on the shapes
// bench_nn uses (compare with bench_nn_torch.py); prints each and, given bench_nn's JSON output,
// the ratio ours / ONNX Runtime. Run by hand, never by the tests.
//
// Once, in a folder outside the repository (the package's install script would download from
// elsewhere; the CPU library it ships is all this needs):
//     mkdir -p ~/ort && cd ~/ort && npm install --ignore-scripts onnxruntime-node
// The networks, from the installed weights (models/*.bin read back into PyTorch):
//     /usr/bin/python3 training/export_onnx.py ~/ort/models
// Then, pinned to one core as bench_nn is:
//     build/release/bench/nn/bench_nn --benchmark_format=json > ours.json
//     NODE_PATH=~/ort/node_modules taskset -c 2 node bench/nn/bench_nn_onnxruntime.js \
//         ~/ort/models ours.json
//
// Each network is first checked against PyTorch's outputs for a fixed input (written beside it
// by the export); a time is the median of single runs over about a second after a warm-up, with
// graph optimisation on and one intra- and inter-op thread. A run is awaited as a promise, which
// adds a few microseconds: noticeable only on the R stage.
"use strict";

const fs = require("fs");
const path = require("path");
const ort = require("onnxruntime-node");

const CASES = [
    ["BM_PStage_3x125x140", "pnet", [1, 3, 140, 125]],
    ["BM_RStage_3x24x24", "rnet", [1, 3, 24, 24]],
    ["BM_OStage_3x48x48", "onet", [1, 3, 48, 48]],
    ["BM_IrisBox_3x256x192", "RFB_Final_onnx", [1, 3, 192, 256]],
    ["BM_IrisSeg_1x121x121", "deepIrisSeg121", [1, 1, 121, 121]],
];
const TOLERANCE = 1e-4;

function readFloats(file) {
    const b = fs.readFileSync(file);
    return new Float32Array(b.buffer, b.byteOffset, b.length / 4);
}

async function checkOutputs(session, dir, model, feeds) {
    const result = await session.run(feeds);
    let worst = 0;
    session.outputNames.forEach((name, k) => {
        const want = readFloats(path.join(dir, `${model}.out${k}.f32`));
        const got = result[name].data;
        if (got.length !== want.length) throw new Error(`${model}: output ${k} has ${got.length} values, PyTorch ${want.length}`);
        for (let i = 0; i < got.length; i++) worst = Math.max(worst, Math.abs(got[i] - want[i]));
    });
    if (!(worst <= TOLERANCE)) throw new Error(`${model}: differs from PyTorch by ${worst}`);
    return worst;
}

async function medianUs(session, feeds, seconds) {
    for (let i = 0; i < 20; i++) await session.run(feeds);
    const times = [];
    const end = process.hrtime.bigint() + BigInt(Math.round(seconds * 1e9));
    while (process.hrtime.bigint() < end || times.length < 20) {
        const t0 = process.hrtime.bigint();
        await session.run(feeds);
        times.push(Number(process.hrtime.bigint() - t0) / 1e3);
    }
    times.sort((a, b) => a - b);
    return times[times.length >> 1];
}

function readOurs(file) {
    const ours = {};
    if (!file) return ours;
    const scale = { us: 1, ms: 1e3, ns: 1e-3 };
    for (const b of JSON.parse(fs.readFileSync(file, "utf8")).benchmarks)
        ours[b.name] = b.real_time * scale[b.time_unit];
    return ours;
}

async function main() {
    const [dir, oursFile] = process.argv.slice(2);
    if (!dir) {
        console.error("usage: bench_nn_onnxruntime.js ONNX_DIR [bench_nn.json]");
        process.exit(2);
    }
    const ours = readOurs(oursFile);
    const options = {
        executionProviders: ["cpu"],
        graphOptimizationLevel: "all",
        executionMode: "sequential",
        intraOpNumThreads: 1,
        interOpNumThreads: 1,
    };
    console.log(`onnxruntime-node ${require("onnxruntime-node/package.json").version}`);
    console.log("network".padEnd(24) + "ort us".padStart(10) + "ours us".padStart(10) + "ours/ort".padStart(10) + "  max |ort - torch|");
    for (const [bench, model, shape] of CASES) {
        const session = await ort.InferenceSession.create(path.join(dir, `${model}.onnx`), options);
        const feeds = { [session.inputNames[0]]: new ort.Tensor("float32", readFloats(path.join(dir, `${model}.in.f32`)), shape) };
        const diff = await checkOutputs(session, dir, model, feeds);
        const t = await medianUs(session, feeds, 1.0);
        const mine = ours[bench];
        const cols = mine === undefined ? "".padStart(20) : mine.toFixed(1).padStart(10) + (mine / t).toFixed(2).padStart(10);
        console.log(bench.padEnd(24) + t.toFixed(1).padStart(10) + cols + `  ${diff.toExponential(1)}`);
    }
}

main().catch((e) => {
    console.error(e.message);
    process.exit(1);
});
