// The kernels built for AVX2 + FMA (compiled with -mavx2 -mfma, on x86-64 only; the caller
// checks the CPU before using the table).
#define KERNEL_VEC_BYTES 32
#define KERNEL_NS avx2
#include "kernels/kernel_set.h"
#include "kernels/kernels_impl.inl"

// After the matrix kernels, whose vector type and stores it uses.
#include "kernels/depthwise_impl.inl"

namespace ncnn {
namespace kernels {

const KernelSet& x86_avx2_kernel_table() {
    static const KernelSet set = {"avx2",
                                  avx2::kNR,
                                  avx2::sgemm,
                                  avx2::sgemv,
                                  avx2::sgemv_in_order,
                                  avx2::conv2d_direct,
                                  avx2::conv2d_narrow,
                                  avx2::depthwise_conv2d};
    return set;
}

}  // namespace kernels
}  // namespace ncnn
