// The kernels for the compiler's baseline instruction set.
#define KERNEL_VEC_BYTES 16
#define KERNEL_NS generic
#include "kernels/kernel_set.h"
#include "kernels/kernels_impl.inl"

// After the matrix kernels, whose vector type and stores it uses.
#include "kernels/depthwise_impl.inl"

namespace ncnn {
namespace kernels {

const KernelSet& generic_kernels() {
    static const KernelSet set = {"generic",
                                  generic::kNR,
                                  generic::sgemm,
                                  generic::sgemv,
                                  generic::sgemv_in_order,
                                  generic::conv2d_direct,
                                  generic::conv2d_narrow,
                                  generic::depthwise_conv2d};
    return set;
}

}  // namespace kernels
}  // namespace ncnn
