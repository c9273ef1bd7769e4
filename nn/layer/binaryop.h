// BinaryOp (ncnn type 40): element-wise a op b with broadcasting, or a op scalar in place.
// Broadcasting: the output takes the larger rank; a lower-rank operand is padded on its outer
// axes, except that a 1-D operand against a 3-D one matches c when its length equals c (else w)
// and against a 2-D one matches h when its length equals h (else w). Each axis then needs equal
// sizes or a size of 1.
#pragma once

#include "layer.h"

namespace ncnn {

namespace binaryop_param {
constexpr int kOpType = 0;
constexpr int kWithScalar = 1;
constexpr int kB = 2;
}  // namespace binaryop_param

class BinaryOp : public Layer {
  public:
    enum Op {
        kAdd = 0,
        kSub = 1,
        kMul = 2,
        kDiv = 3,
        kMax = 4,
        kMin = 5,
        kPow = 6,
        kRSub = 7,
        kRDiv = 8,
        kRPow = 9,
        kAtan2 = 10,
        kRAtan2 = 11,
    };

    int load_param(const ParamDict& pd) override;
    bool accepts(int bottom_count, int top_count) const override {
        return top_count == 1 && bottom_count == (with_scalar ? 1 : 2);
    }
    bool support_inplace() const override { return with_scalar != 0; }
    int forward_inplace(Mat& blob) const override;
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override;

    int op_type = kAdd;
    int with_scalar = 0;
    float b = 0.f;
};

}  // namespace ncnn
