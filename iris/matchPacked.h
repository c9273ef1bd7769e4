// Packed-bit form of the matcher: payloads read as 64-bit words, the eleven masked distances
// counted with popcount. Internal to the matcher; exposed for its tests and benchmarks.
#pragma once

#include <cstdint>

#include "irisTemplate.h"

namespace qzIrisAlg {
namespace match {

constexpr int kShifts = 2 * MATCH_SHIFT_MAX + 1;  // windows 2..12 of the wrapped code rows
constexpr int kFirstWindow = CODE_WRAP_COLS - MATCH_SHIFT_MAX;
constexpr int kRowWords = APP_POINT_COLS / 64;                 // 4
constexpr int kCodeBitBase = APP_POINT_ROWS * APP_POINT_COLS;  // 3072
constexpr int kPad = 64;  // readable zero bytes behind a copied payload
// Row 12 k + p starts 3240 k bits (405 k bytes) after row p: every kernel's row of point row p
// has the same bit phase and the same mask.
constexpr int kKernels = CODE_GRID_ROWS / APP_POINT_ROWS;  // 8
constexpr int kKernelBytes = APP_POINT_ROWS * CODE_GRID_COLS / 8;
static_assert(APP_POINT_ROWS * CODE_GRID_COLS % 8 == 0, "kernel blocks are byte aligned");

// A payload copied so that word loads may run past its end.
struct PaddedPayload {
    alignas(64) uint8_t bytes[FEATURE_PAYLOAD_LEN + kPad];
    explicit PaddedPayload(const uint8_t* payload);
};

// Bit position of code row `row`, column 0, in the payload.
constexpr int CodeRowBit(int row) { return kCodeBitBase + CODE_GRID_COLS * row; }

// a, b: payloads (FEATURE_PAYLOAD_LEN readable bytes each, nothing behind); mask: the common
// mask, 12 rows of 4 words. d[s]: differing code bits under the mask between window
// kFirstWindow + s of a's rows and window CODE_WRAP_COLS of b's rows.
using DistanceFn = void (*)(const uint8_t* a, const uint8_t* b, const uint64_t (*mask)[kRowWords],
                            uint32_t* d);

// The whole packed comparison of two payloads (FEATURE_PAYLOAD_LEN bytes each, nothing read
// behind them): the mask counts, the eleven distances and the score.
using CompareFn = float (*)(const uint8_t* a, const uint8_t* b);

float CompareGeneric(const uint8_t* a, const uint8_t* b);
// Null when the processor lacks the instructions.
CompareFn ComparePopcnt();
CompareFn CompareAvx2();
CompareFn CompareAvx512();
// The fastest one this processor runs, chosen once.
CompareFn BestCompare();

// The score from the mask counts and the eleven distances, in single precision.
float Score(int nA, int nB, int nAB, const uint32_t* d);

}  // namespace match
}  // namespace qzIrisAlg
