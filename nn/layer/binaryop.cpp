// BinaryOp.
#include "layer/binaryop.h"

#include <algorithm>
#include <cmath>

namespace ncnn {

int BinaryOp::load_param(const ParamDict& pd) {
    using namespace binaryop_param;
    // Missing keys default to add, no scalar, and b=0.
    op_type = pd.get(kOpType, 0);
    with_scalar = pd.get(kWithScalar, 0);
    b = pd.get(kB, 0.f);
    // Only the op type is range-checked. That range check is what lets apply treat its default
    // branch as kRAtan2.
    return op_type >= kAdd && op_type <= kRAtan2 ? 0 : -1;
}

namespace {

// The reversed ops (RSub, RDiv, RPow, RAtan2) swap the operands, so y is the left operand.
float apply(int op, float x, float y) {
    switch (op) {
        case BinaryOp::kAdd:
            return x + y;
        case BinaryOp::kSub:
            return x - y;
        case BinaryOp::kMul:
            return x * y;
        case BinaryOp::kDiv:
            return x / y;
        case BinaryOp::kMax:
            return std::max(x, y);
        case BinaryOp::kMin:
            return std::min(x, y);
        case BinaryOp::kPow:
            return std::pow(x, y);
        case BinaryOp::kRSub:
            return y - x;
        case BinaryOp::kRDiv:
            return y / x;
        case BinaryOp::kRPow:
            return std::pow(y, x);
        case BinaryOp::kAtan2:
            return std::atan2(x, y);
        default:
            return std::atan2(y, x);
    }
}

// The operand's sizes as (w, h, c) after matching it to a blob of rank `rank` with sizes `ref`.
void broadcast_shape(const Mat& m, int rank, const int ref[3], int out[3]) {
    out[0] = m.w;
    out[1] = m.dims >= 2 ? m.h : 1;
    out[2] = m.dims >= 3 ? m.c : 1;
    // Worked example: against a 3-D blob of (w=4, h=4, c=8), a 1-D operand of length 8 becomes (1,
    // 1, 8) and broadcasts over w and h. One of length 4 stays (4, 1, 1) and matches w.
    if (m.dims == 1 && rank == 3 && m.w == ref[2]) {
        out[0] = 1;
        out[2] = m.w;
    } else if (m.dims == 1 && rank == 2 && m.w == ref[1]) {
        out[0] = 1;
        out[1] = m.w;
    }
}

}  // namespace

int BinaryOp::forward_inplace(Mat& blob) const {
    float* p = blob;
    const size_t n = blob.total();
    // Add is kept out of the switch in apply so its loop stays a plain vectorisable add.
    if (op_type == kAdd) {
        for (size_t i = 0; i < n; i++) p[i] += b;
        return 0;
    }
    for (size_t i = 0; i < n; i++) p[i] = apply(op_type, p[i], b);
    return 0;
}

int BinaryOp::forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const {
    // In scalar mode the vector form routes through Layer::forward, which clones the bottom and
    // runs forward_inplace.
    if (with_scalar) return Layer::forward(bottoms, tops);
    const Mat& A = bottoms[0];
    const Mat& B = bottoms[1];
    // bottoms[1] is read without a size check, so this relies on accepts having required two
    // bottoms.
    if (A.empty() || B.empty() || A.dims > 3 || B.dims > 3) return -1;
    const int rank = std::max(A.dims, B.dims);
    const int a_own[3] = {A.w, A.h, A.c}, b_own[3] = {B.w, B.h, B.c};
    int as[3], bs[3];
    broadcast_shape(A, rank, b_own, as);
    broadcast_shape(B, rank, a_own, bs);
    int os[3];
    for (int i = 0; i < 3; i++) {
        // Two sizes that differ and are both above 1 cannot broadcast, so the shapes are rejected
        // with -1.
        if (as[i] != bs[i] && as[i] != 1 && bs[i] != 1) return -1;
        os[i] = std::max(as[i], bs[i]);
    }
    Mat& top = tops[0];
    if (rank == 1)
        top.create(os[0]);
    else if (rank == 2)
        top.create(os[0], os[1]);
    else
        top.create(os[0], os[1], os[2]);
    if (top.empty()) return -100;

    const float* pa = A;
    const float* pb = B;
    float* po = top;
    // Element (x, y, q) of an operand: q*cstep + y*w + x, with broadcast axes pinned at 0.
    // Its own row stride is its own w (the 1-D special cases put their length on h or c, where
    // the row or channel step of a dense vector is 1).
    auto steps = [](const Mat& m, const int s[3], size_t st[3]) {
        // A stride of 0 pins a broadcast axis at index 0, so the same element is read for every
        // output index on that axis.
        st[0] = s[0] == 1 ? 0 : 1;
        if (m.dims == 1) {
            st[1] = s[1] == 1 ? 0 : 1;
            st[2] = s[2] == 1 ? 0 : 1;
        } else {
            st[1] = s[1] == 1 ? 0 : static_cast<size_t>(m.w);
            st[2] = s[2] == 1 ? 0 : m.cstep;
        }
    };
    size_t sa[3], sb[3];
    steps(A, as, sa);
    steps(B, bs, sb);
    // When both operands have the same shape and rank, no axis is broadcast. Add can then use unit
    // strides directly.
    const bool same = as[0] == bs[0] && as[1] == bs[1] && as[2] == bs[2] && A.dims == B.dims;
    for (int q = 0; q < os[2]; q++) {
        for (int y = 0; y < os[1]; y++) {
            // Output rows are dense at top.w within each channel, with channels top.cstep apart.
            float* o = po + q * top.cstep + static_cast<size_t>(y) * top.w;
            const float* ra = pa + q * sa[2] + y * sa[1];
            const float* rb = pb + q * sb[2] + y * sb[1];
            if (same && op_type == kAdd) {
                for (int x = 0; x < os[0]; x++) o[x] = ra[x] + rb[x];
                continue;
            }
            for (int x = 0; x < os[0]; x++) o[x] = apply(op_type, ra[x * sa[0]], rb[x * sb[0]]);
        }
    }
    return 0;
}

}  // namespace ncnn
